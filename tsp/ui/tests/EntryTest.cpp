// The eight TUISPI_ entry points over a fake relay.

#include <gtest/gtest.h>

#include "platform/registry/Key.h"
#include "platform/tapi/Constants.h"
#include "tests/support/Privilege.h"
#include "tsp/ui/QLTSPUI.h"
#include "tsp/ui/app/Library.h"
#include "tsp/ui/tests/Fixture.h"

namespace tsp::ui::testing {
namespace {

using platform::registry::Hive;
using platform::registry::Key;

class EntryTest : public UiTest {};

TEST_F(EntryTest, BaseAnswersAndRelayedProviderRequests)
{
    // These four answer without the provider even though a working callback is passed; the empty
    // call list below checks it.
    EXPECT_EQ(TUISPI_phoneConfigDialog(Relay::callback, 1, nullptr, u"tapi/phone"), PHONEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(TUISPI_lineConfigDialogEdit(Relay::callback, 1, nullptr, u"tapi/line", nullptr, 0, nullptr),
              LINEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(TUISPI_providerGenericDialog(Relay::callback, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(TUISPI_providerGenericDialogData(nullptr, nullptr, 0), 0);
    EXPECT_TRUE(relay.calls.empty());

    // Remove is the provider's: request 4 for (provider, type 3), its result handed back, on a
    // block that is zero but for the request code.
    relay.answer = [](DWORD_PTR, DWORD, uint8_t* block) {
        block[8] = 0x77; // an answer left in the block must not reach the next request
        // 0x80000011 does not fit a positive LONG, so the cast makes it the negative error value
        // that providerRemove has to return unchanged.
        return static_cast<LONG>(0x80000011);
    };
    EXPECT_EQ(TUISPI_providerRemove(Relay::callback, nullptr, 7), static_cast<LONG>(0x80000011));
    // Relay::callback copies the block before the answer runs, so the 0x77 cannot show in the
    // first record; a block kept between calls would show it in this second one.
    EXPECT_EQ(TUISPI_providerRemove(Relay::callback, nullptr, 7), static_cast<LONG>(0x80000011));
    ASSERT_EQ(relay.calls.size(), 2u);
    for (const auto& call : relay.calls) {
        EXPECT_EQ(call.object, 7u);
        EXPECT_EQ(call.type, 3u);
        std::vector<uint8_t> expected(308, 0);
        expected[88] = 4;
        EXPECT_EQ(call.block, expected);
    }
    // With no callback there is no provider to ask, and the remove counts as done: 0, not the
    // error the relay would give.
    EXPECT_EQ(TUISPI_providerRemove(nullptr, nullptr, 7), 0);
}

TEST_F(EntryTest, LineConfigDialogChecksTheClassAndTheProvidersAnswer)
{
    // A null class and a wrong class get different errors, and both are settled before the
    // provider is asked.
    EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 5, nullptr, nullptr), LINEERR_INVALPOINTER);
    EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 5, nullptr, u"tapi/phone"), LINEERR_INVALDEVICECLASS);
    EXPECT_TRUE(relay.calls.empty());

    // A provider that did not answer: a box, no sheet.
    relay.answer = [](DWORD_PTR, DWORD, uint8_t*) { return static_cast<LONG>(0x80000024); };
    shell.boxes.expect("Error Reading Settings", 1,
                       "The service provider did not answer. Close all applications that may be using TAPI and retry.");
    // The upper-case class passes the check, since the failure is now the provider's and not
    // LINEERR_INVALDEVICECLASS: the comparison ignores case.
    EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 5, nullptr, u"TAPI/LINE"), LINEERR_OPERATIONFAILED);
    ASSERT_EQ(relay.calls.size(), 1u);
    EXPECT_EQ(relay.calls[0].object, 5u);
    EXPECT_EQ(relay.calls[0].type, 1u);
    EXPECT_EQ(shell.sheetsRun(), 0u);

    // Device IDs that are not the provider's lines: nothing shown.
    answerProviderId(3, 5, 4);
    // The answer gives base 5 and 4 lines, so the provider owns 5 to 8. 4 is one below, 9 is one
    // past the end (5 + 4), and 0 and 0xFFFFFFFF are the extremes.
    for (DWORD device : {0u, 4u, 9u, 0xFFFFFFFFu})
        EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, device, nullptr, u"tapi/line"), LINEERR_BADDEVICEID)
            << device;
    // Device 5 is within the range just given, but without a callback no range can be asked for,
    // so it is refused like a foreign ID.
    EXPECT_EQ(TUISPI_lineConfigDialog(nullptr, 5, nullptr, u"tapi/line"), LINEERR_BADDEVICEID);
    EXPECT_EQ(shell.sheetsRun(), 0u);
    EXPECT_EQ(shell.boxes.shown().size(), 1u);
}

TEST_F(EntryTest, LineConfigDialogEditsTheLinesOwnKey)
{
    const std::vector<uint8_t> record = golden(1, 1);
    {
        // The key belongs to provider 3, not the fixture's default 2, so the entry finds it only
        // by using the ID in the provider's answer.
        auto key = Key::create(Hive::LocalMachine, lineKey(2, 3));
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setBinary("DeviceConfiguration", record).ok());
    }
    answerProviderId(3, 5, 4);
    shell.onSheet([](SheetRun& run) {
        EXPECT_EQ(run.current().text(1015), "100");
        run.current().userType(1015, "4003");
        return run.rules->ok() ? 1 : 2;
    });
    EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 7, nullptr, u"tapi/line"), 0);
    ASSERT_EQ(shell.sheetCaptions.size(), 1u);
    EXPECT_EQ(shell.sheetCaptions[0], "Port 2 KWX Configuration");
    std::vector<uint8_t> expected = record;
    // The field is ten UTF-16 units, bytes 64 to 83; putText zeroes the units after 4003, so
    // nothing of the old text can remain.
    putText(expected, 64, 10, u"4003");
    const std::vector<uint8_t> written = stored(2, 3);
    ASSERT_EQ(written.size(), expected.size());
    // Offset 0 is the writer's allocation, not part of the comparison.
    EXPECT_TRUE(std::equal(written.begin() + 4, written.end(), expected.begin() + 4));
    // The request was made on a zeroed block: the owner at 4 is 0.
    EXPECT_EQ(wordOf(relay.calls.at(0).block, 4), 0u);
}

TEST_F(EntryTest, NoWindowWhereNoneCanBeShown)
{
    answerProviderId(2, 2, 24);
    shell.refuseWith("not the GUI thread");
    // An answer is set, yet no call reaches the relay: whether a window can be shown is decided
    // before the provider is asked.
    EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 5, nullptr, u"tapi/line"), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(TUISPI_providerConfig(Relay::callback, nullptr, 2), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(EditCfgWithUI(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(EditCfgWithProviderUI(Relay::callback, 0, 2, 4), 0);
    EXPECT_TRUE(relay.calls.empty());
    EXPECT_EQ(shell.sheetsRun() + shell.dialogsRun(), 0u);
    const auto lines = debugLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "QLTSPUI: no window can be shown: not the GUI thread"), 4);

    // One window tree at a time: a call while one is up is refused as busy.
    shell.refuseWith(std::nullopt);
    installProvider(1, nullptr);
    shell.onSheet([&](SheetRun& run) {
        // This call comes while the outer sheet is up, so it must return with an error rather than
        // open a second sheet. The outer call is not disturbed and returns 0 once cancelled.
        EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 2, nullptr, u"tapi/line"), LINEERR_OPERATIONFAILED);
        return run.rules->cancel();
    });
    EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 2, nullptr, u"tapi/line"), 0);
    const auto after = debugLines();
    EXPECT_EQ(std::count(after.begin(), after.end(), "QLTSPUI: no window can be shown: busy"), 1);
}

// A provider list of these file names in the registry where the client library reads it.
void writeProviderList(const std::vector<std::string>& files)
{
    auto key = Key::create(Hive::LocalMachine, "Software\\Telephony\\Providers");
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->setDword("NumProviders", static_cast<uint32_t>(files.size())).ok());
    for (size_t i = 0; i < files.size(); ++i) {
        // IDs start at 1 while the value names count from 0: the first file has ProviderID0 = 1.
        ASSERT_TRUE(key->setDword("ProviderID" + std::to_string(i), static_cast<uint32_t>(i + 1)).ok());
        ASSERT_TRUE(key->setString("ProviderFilename" + std::to_string(i), files[i]).ok());
    }
}

std::optional<uint32_t> recordedProviderId()
{
    auto key = Key::open(Hive::LocalMachine, "Software\\Tessaro Labs, Inc.\\Telephony");
    if (!key)
        return std::nullopt;
    auto id = key->readDword("PermanentProviderID");
    // A missing key or value gives nullopt, which tells an ID that was never recorded apart from a
    // recorded 0.
    return id ? std::optional<uint32_t>(*id) : std::nullopt;
}

TEST_F(EntryTest, ProviderInstallRefusesASecondInstanceAndRecordsTheId)
{
    for (const char* installed : {"QLTSP32.TSP", "c:\\x\\qltsp32.tsp", "/x/QltSp32.tsp"}) {
        // The three names differ in case, directory and kind of slash, so the match has to ignore
        // all of these. The name comes second in the list, so looking at the first entry is not
        // enough.
        writeProviderList({"TESTTSP.TSP", installed});
        EXPECT_EQ(TUISPI_providerInstall(Relay::callback, nullptr, 9), LINEERR_NOMULTIPLEINSTANCE) << installed;
        EXPECT_FALSE(recordedProviderId()) << installed;
    }
    // Many entries make the list grow past its first block.
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i)
        many.push_back("PROVIDER" + std::to_string(i) + ".TSP");
    writeProviderList(many);
    EXPECT_EQ(TUISPI_providerInstall(Relay::callback, nullptr, 9), 0);
    EXPECT_EQ(recordedProviderId(), 9u);
    EXPECT_TRUE(relay.calls.empty());

    // No client library: the install fails.
    Library::instance().resetForTest(NativeApi{}, "/nonexistent/tapi32.dll");
    // The list cannot be read without the library, and the install then fails instead of taking
    // the list for empty.
    EXPECT_EQ(TUISPI_providerInstall(Relay::callback, nullptr, 9), LINEERR_OPERATIONFAILED);
}

TEST_F(EntryTest, ProviderInstallFailsWhenTheIdCannotBeRecorded)
{
    const auto who = tests::support::unprivilegedUser();
    if (!who)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    // The list has no QLTSP32.TSP, so the check for a second instance passes and what is left to
    // fail is writing the ID.
    writeProviderList({"TESTTSP.TSP"});
    roots.shareWith(tests::support::spareGroup());
    const int result = tests::support::runAs(*who, {}, [] {
        return TUISPI_providerInstall(Relay::callback, nullptr, 9) == LINEERR_OPERATIONFAILED ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(recordedProviderId());
}

TEST_F(EntryTest, ProviderConfigNeedsEveryLineKey)
{
    const std::string notInitialised =
        "TSP registry has not been initialized. Close all applications that may be using TAPI and retry.";
    shell.boxes.expect("Error Reading Settings", 1, notInitialised);
    EXPECT_EQ(TUISPI_providerConfig(Relay::callback, nullptr, 2), LINEERR_OPERATIONFAILED);

    ASSERT_TRUE(Key::create(Hive::LocalMachine, "Software\\Tessaro Labs, Inc.\\Telephony\\Provider2").ok());
    shell.boxes.expect("Error Reading Settings", 1,
                       "No devices found in the TSP registry. Close all applications that may be using TAPI and retry.");
    EXPECT_EQ(TUISPI_providerConfig(Relay::callback, nullptr, 2), LINEERR_OPERATIONFAILED);

    // Keys 0, 1 and 3 leave a gap, and the box must name the missing index 2.
    for (uint32_t i : {0u, 1u, 3u})
        ASSERT_TRUE(Key::create(Hive::LocalMachine, lineKey(i)).ok());
    shell.boxes.expect("Error Reading Settings", 1, "TSP line device 2 registry is missing or corrupt.");
    EXPECT_EQ(TUISPI_providerConfig(Relay::callback, nullptr, 2), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(shell.dialogsRun(), 0u);

    ASSERT_TRUE(Key::create(Hive::LocalMachine, lineKey(2)).ok());
    // With the gap filled the same call reaches the dialog, which lists the four ports in order.
    shell.onDialog(158, [](DialogRun& run) {
        EXPECT_EQ(run.controls->items(1276), (std::vector<std::string>{"Port 0", "Port 1", "Port 2", "Port 3"}));
        run.controls->userClick(1278);
    });
    EXPECT_EQ(TUISPI_providerConfig(Relay::callback, nullptr, 2), 0);
    shell.boxes.verify();
}

} // namespace
} // namespace tsp::ui::testing
