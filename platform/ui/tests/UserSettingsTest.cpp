// The per-user settings and the input service of the Services bundle (Qt-free).

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/registry/Key.h"
#include "platform/ui/Services.h"
#include "platform/ui/UserSettings.h"
#include "platform/ui/testing/Recording.h"
#include "tests/support/TempRoots.h"

namespace platform::ui::tests {
namespace {

using platform::registry::Access;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::ValueType;

TEST(UserSettingsTest, ATextIsStoredAsSzUnderTheApplicationsSectionKeyAndReadBack)
{
    ::tests::support::TempRoots roots;
    UserSettings settings("Tablon");
    EXPECT_EQ(settings.keyPath("Settings"), "Software\\Program Settings\\Tablon\\Settings");
    EXPECT_EQ(settings.read("Settings", "BoardLeft", "1200"), "1200"); // no key yet

    ASSERT_TRUE(settings.write("Settings", "BoardLeft", "2250"));
    ASSERT_TRUE(settings.write("Settings", "Empty", ""));
    EXPECT_EQ(settings.read("Settings", "BoardLeft", "1200"), "2250");
    // An empty text is a stored value, not a missing one.
    EXPECT_EQ(settings.read("Settings", "Empty", "8"), "");
    EXPECT_EQ(settings.read("Settings", "BoardTop", "60"), "60");
    EXPECT_EQ(UserSettings("Other").read("Settings", "BoardLeft", "none"), "none");

    auto key = Key::open(Hive::CurrentUser, "Software\\Program Settings\\Tablon\\Settings", Access::Read);
    ASSERT_TRUE(key.ok());
    auto info = key.value().valueInfo("BoardLeft");
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info.value().type, ValueType::Sz);
    EXPECT_EQ(key.value().readString("BoardLeft").value(), "2250");

    // A section with a backslash is a key below the application's.
    ASSERT_TRUE(settings.write("ql_dial\\5", "DialString", "5550105"));
    auto sub = Key::open(Hive::CurrentUser, "Software\\Program Settings\\Tablon\\ql_dial", Access::Read);
    ASSERT_TRUE(sub.ok());
    auto below = sub.value().openSubKey("5");
    ASSERT_TRUE(below.ok());
    EXPECT_EQ(below.value().readString("DialString").value(), "5550105");
    EXPECT_EQ(settings.read("ql_dial\\5", "DialString", ""), "5550105");
    EXPECT_EQ(settings.read("ql_dial\\6", "DialString", "none"), "none");
}

TEST(UserSettingsTest, AValueOfAnotherTypeReadsAsMissing)
{
    ::tests::support::TempRoots roots;
    UserSettings settings("Tablon");
    auto key = Key::create(Hive::CurrentUser, settings.keyPath("Settings"), Access::All);
    ASSERT_TRUE(key.ok());
    const std::array<uint8_t, 4> bytes{'1', '2', '3', 0};
    ASSERT_TRUE(key.value().setDword("Dword", 1234).ok());
    ASSERT_TRUE(key.value().setString("Expand", "1234", ValueType::ExpandSz).ok());
    ASSERT_TRUE(key.value().setBinary("Binary", bytes).ok());
    ASSERT_TRUE(key.value().setMultiString("Multi", {"1234"}).ok());
    for (const char* name : {"Dword", "Expand", "Binary", "Multi"})
        EXPECT_EQ(settings.read("Settings", name, "default"), "default") << name;
    // Written again, the value is a text once more.
    ASSERT_TRUE(settings.write("Settings", "Dword", "77"));
    EXPECT_EQ(settings.read("Settings", "Dword", "default"), "77");
}

TEST(UserSettingsTest, EachUserHasOwnSettings)
{
    ::tests::support::TempRoots first;
    ASSERT_TRUE(UserSettings("Tablon").write("Settings", "BoardLeft", "2250"));
    {
        ::tests::support::TempRoots second; // another user's root
        EXPECT_EQ(UserSettings("Tablon").read("Settings", "BoardLeft", "none"), "none");
        ASSERT_TRUE(UserSettings("Tablon").write("Settings", "BoardLeft", "900"));
    }
    EXPECT_EQ(UserSettings("Tablon").read("Settings", "BoardLeft", "none"), "2250");
}

TEST(InputServiceTest, ABundleWithoutAnInputServiceCancelsEveryBox)
{
    testing::ScriptedMessages messages;
    testing::ScriptedFiles files;
    testing::ScriptedPrint print;
    testing::RecordingProcesses processes;
    testing::RecordingHelp help;
    Services services{messages, files, print, processes, help};
    EXPECT_EQ(services.input.ask("How many?", "Question", "8"), std::nullopt);
    EXPECT_EQ(&services.input, &unansweredInput());
}

TEST(InputServiceTest, TheScriptedBoxesTakeTheirAnswersInOrderAndCheckThePrompt)
{
    testing::ScriptedMessages messages;
    testing::ScriptedFiles files;
    testing::ScriptedPrint print;
    testing::RecordingProcesses processes;
    testing::RecordingHelp help;
    testing::ScriptedInput input;
    Services services{messages, files, print, processes, help, input};
    input.expect("24", "How many channels?");
    input.expect(std::nullopt);
    EXPECT_EQ(services.input.ask("How many channels?", "Question", "8"), std::optional<std::string>("24"));
    EXPECT_EQ(services.input.ask("Again?", "Question", ""), std::nullopt);
    ASSERT_EQ(input.asked().size(), 2u);
    EXPECT_EQ(input.asked()[0].title, "Question");
    EXPECT_EQ(input.asked()[0].fallback, "8");
    EXPECT_EQ(input.outstanding(), 0u);

    // A box nobody expected, or one with another prompt, fails the test.
    input.expect("1", "Which board?");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(input.ask("Which port?", "Question", ""), std::optional<std::string>("1")),
                            "expected \"Which board?\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(input.ask("More?", "Question", ""), std::nullopt), "unexpected input box");
    input.expect("never");
    EXPECT_NONFATAL_FAILURE(input.verify(), "was not shown");
}

} // namespace
} // namespace platform::ui::tests
