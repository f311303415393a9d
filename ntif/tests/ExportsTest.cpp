// The library as programs load it: exactly the 41 plain names of the ordinal table, and the
// exports working from first use in a process without the driver service.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "ntif/KWXNTIF.h"
#include "ntif/Ordinals.h"
#include "platform/eventlog/EventReader.h"
#include "platform/registry/Key.h"
#include "tests/support/Exports.h"
#include "tests/support/TempRoots.h"

namespace {

TEST(ExportsTest, TheExportedSetIsTheOrdinalTable)
{
    for (size_t i = 0; i < ntif::kExportOrdinals.size(); ++i)
        EXPECT_EQ(ntif::kExportOrdinals[i].ordinal, i + 1);
    std::set<std::string> expected;
    for (const auto& entry : ntif::kExportOrdinals)
        expected.emplace(entry.name);
    EXPECT_EQ(expected.size(), ntif::kExportCount);

    const auto exported = tests::support::exportedSymbols(tests::support::libraryPath("libKWXNTIF.so"), false);
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(*exported, expected);
}

TEST(ExportsTest, WithoutTheDriverServiceTheLibraryStartsWithNoBoards)
{
    tests::support::TempRoots roots;
    auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                               "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration");
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->setString("PBX Type", "MITEL").ok());
    ASSERT_TRUE(key->createSubKey("Board 0AC074565").ok());

    EXPECT_EQ(KWXIF_GetNumDevices(), 0u);
    EXPECT_EQ(KWX_ConfigGetNumDevices(), 0u);
    uint32_t length = 0, status = 0, state = 0;
    EXPECT_EQ(KWXIF_SendCommandB(0x02312345, 1, nullptr, &length, 100, &status), KWXIF_UNKNOWN_BOARD);
    EXPECT_EQ(KWXIF_GetStatus(0x02312345, &state, &status), KWXIF_UNKNOWN_BOARD);
    KWX_SystemConfig record{};
    EXPECT_EQ(KWX_ConfigGetSystem(&record), 101u);
    EXPECT_EQ(record.pbxType, 7u);
    EXPECT_EQ(KWX_GetServiceStatus(&state), 114u);

    // Bounded: a text of any length is cut to 1024 characters.
    const std::string longText(3000, 'x');
    EXPECT_EQ(KWXIF_ReportEvent(2, 4112, "Failed to download flash image to board #%s. Code %ld.", "AC074565", -1L), 0u);
    EXPECT_EQ(KWXIF_ReportEvent(1, 4096, "%s", longText.c_str()), 0u);
    auto records = platform::eventlog::EventReader::open().value().read().value();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.source, "qlpcload");
        if (record.eventId == 4112) {
            EXPECT_EQ(record.strings.at(0), "Failed to download flash image to board #AC074565. Code -1.");
            EXPECT_EQ(record.type, platform::eventlog::EventType::Error);
        } else {
            EXPECT_EQ(record.strings.at(0).size(), 1024u);
            EXPECT_EQ(record.type, platform::eventlog::EventType::Warning);
        }
    }
}

TEST(ExportsTest, EachThreadHasItsOwnSerialText)
{
    const char* mine = KWX_SerialNumberToString(0x02312345);
    EXPECT_STREQ(KWX_SerialNumberToString((1u << 25) | (2u << 20) | 1000000u), "AB1000000");
    mine = KWX_SerialNumberToString(0x02312345);
    std::string other;
    std::thread([&] { other = KWX_SerialNumberToString(0x00000005); }).join();
    EXPECT_STREQ(mine, "AC074565");
    EXPECT_EQ(other, "00000005");
}

} // namespace
