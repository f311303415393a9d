// EditCfgWithUI: the edit session, the sheet's rules as the pages meet them, the Station page.

#include <gtest/gtest.h>

#include "tsp/ui/QLTSPUI.h"
#include "tsp/ui/app/Library.h"
#include "tsp/ui/tests/Fixture.h"

namespace tsp::ui::testing {
namespace {

// The key that EditCfgWithUI writes to in these tests; stored(3) reads the same line back.
const std::u16string kLine3 = u"Software\\Tessaro Labs, Inc.\\Telephony\\Provider2\\LineDevice3";

class SheetTest : public UiTest {
protected:
    // Takes the length from the record's own size word at offset 8, low byte first: 0x94, 0x01, 0,
    // 0 gives 148 + 256 = 404. The record must not be null and must really hold that many bytes.
    // The top byte is widened to unsigned before its shift, as 24 places could reach the sign bit
    // of an int.
    std::vector<uint8_t> resultBytes(const tspconfig_tag* record)
    {
        const auto* at = reinterpret_cast<const uint8_t*>(record);
        const uint32_t size = at[8] | at[9] << 8 | at[10] << 16 | static_cast<uint32_t>(at[11]) << 24;
        return {at, at + size};
    }
    // Equal but for offset 0 (the holder's allocation).
    static void expectRecord(std::vector<uint8_t> actual, std::vector<uint8_t> expected)
    {
        // Leaves just this helper when the sizes differ; the calling test runs on.
        ASSERT_EQ(actual.size(), expected.size());
        putWord(actual, 0, 0);
        putWord(expected, 0, 0);
        EXPECT_EQ(actual, expected);
    }
    // A view into the vector, not a copy: the vector must outlive its use and must not be resized
    // meanwhile.
    const tspconfig_tag* asRecord(const std::vector<uint8_t>& bytes)
    {
        return reinterpret_cast<const tspconfig_tag*>(bytes.data());
    }
};

TEST_F(SheetTest, WithoutARecordTheProvidersKindGivesTheDefaults)
{
    // The kind is unknown until a record or the provider's "Company/Version" tells it.
    shell.boxes.expect("Error Reading Settings", 1, "TSP line device 0 registry is missing or corrupt.");
    EXPECT_EQ(EditCfgWithUI(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(shell.sheetsRun(), 0u);

    // No line gets a record, so the provider's word is the one source for the kind. 0x10001 leads
    // to the defaults in golden(1, 2), compared below.
    installProvider(0, nullptr, 0x10001);
    shell.onSheet([](SheetRun& run) {
        EXPECT_EQ(run.tabs(), (std::vector<std::string>{"Station", "Board", "Call", "Tones", "Lucent", "About KWX"}));
        EXPECT_EQ(run.current().text(1015), "100");
        EXPECT_EQ(run.current().text(1016), "4000");
        EXPECT_EQ(run.current().text(1057), "Status");
        EXPECT_FALSE(run.rules->applyEnabled());
        // Nothing was changed and Apply is disabled, yet OK still yields a record.
        return run.rules->ok() ? 1 : 2;
    });
    tspconfig_tag* edited = EditCfgWithUI(nullptr, nullptr, 0);
    ASSERT_NE(edited, nullptr);
    expectRecord(resultBytes(edited), golden(1, 2));
    EXPECT_EQ(shell.sheetCaptions.at(0), "Port 0 KWX Configuration");
    DestroyCfg(edited);
    DestroyCfg(edited);
}

TEST_F(SheetTest, ARecordWhoseEntriesLieOutsideItsCopyIsRefused)
{
    std::vector<uint8_t> record = golden(1, 1);
    putWord(record, 0, 196); // copied as 196 bytes, its tones and buttons left behind
    shell.boxes.expect("Error Reading Settings", 1, "TSP line device 3 registry is missing or corrupt.");
    EXPECT_EQ(EditCfgWithUI(asRecord(record), kLine3.c_str(), 3), nullptr);
    EXPECT_EQ(shell.sheetsRun(), 0u);
}

TEST_F(SheetTest, ApplyWritesOnceAndOkReturnsTheEditedRecord)
{
    const std::vector<uint8_t> record = golden(1, 1);
    // The fields edited below, at their places in the record. Texts are counted in two-byte units:
    // the station number's 10 units at 64 end at 84, where the next word starts, and the 16 units
    // at 88 end at 120.
    std::vector<uint8_t> expected = record;
    putText(expected, 64, 10, u"4003");
    putWord(expected, 84, 5000);
    putText(expected, 88, 16, u"#41");
    putText(expected, 120, 16, u"#42");
    shell.onSheet([&](SheetRun& run) {
        FakeControls& page = run.current();
        page.userType(1015, "4003");
        page.userType(1016, "5000");
        page.userType(1017, "#41");
        EXPECT_TRUE(run.rules->applyEnabled());
        page.userType(1018, "#42");
        EXPECT_EQ(page.text(1057), "The dial string used on this PBX to clear message waiting indicators.");
        EXPECT_TRUE(run.rules->apply());
        EXPECT_FALSE(run.rules->applyEnabled());
        // Compared while the sheet is still open, so it's Apply that wrote this and not OK.
        expectRecord(stored(3), expected);
        return run.rules->ok() ? 1 : 2;
    });
    tspconfig_tag* edited = EditCfgWithUI(asRecord(record), kLine3.c_str(), 3);
    ASSERT_NE(edited, nullptr);
    expectRecord(resultBytes(edited), expected);
    DestroyCfg(edited);

    // Apply, then Cancel: none comes back, but what Apply wrote stays.
    shell.onSheet([](SheetRun& run) {
        run.current().userType(1015, "4009");
        EXPECT_TRUE(run.rules->apply());
        return run.rules->cancel();
    });
    // This session starts again from the unchanged record, not from the result of the first one.
    EXPECT_EQ(EditCfgWithUI(asRecord(record), kLine3.c_str(), 3), nullptr);
    EXPECT_EQ(textOf(stored(3), 64, 10), u"4009");
}

// Leaving the page and Apply both validate it, so each bad entry brings its box twice, and each
// box is queued before the call that shows it. 15 fails as no multiple of 10. -10 and 4294967300
// are multiples but lie outside the range, whose top, 4294967290, is the last multiple of 10 that
// fits in 32 bits.
TEST_F(SheetTest, BadEntriesKeepThePageWithTheFocusInTheField)
{
    const std::vector<uint8_t> record = golden(1, 1);
    struct Case {
        const char* typed;
        const char* box;
    };
    shell.onSheet([&](SheetRun& run) {
        FakeControls& page = run.current();
        for (const Case& c : {Case{"15", "Please enter a multiple of 10"}, Case{"abc", "Please enter an integer."},
                              Case{"-10", "Please enter an integer between 0 and 4294967290."},
                              Case{"4294967300", "Please enter an integer between 0 and 4294967290."}}) {
            page.userType(1016, c.typed);
            shell.boxes.expect("KWX Configuration", 1, c.box);
            EXPECT_FALSE(run.select("About KWX")) << c.typed;
            EXPECT_EQ(page.focus(), 1016);
            shell.boxes.expect("KWX Configuration", 1, c.box);
            EXPECT_FALSE(run.rules->apply()) << c.typed;
            EXPECT_EQ(run.rules->current(), 0);
        }
        // Nine characters at most in the station number.
        page.userType(1015, "1234567890");
        EXPECT_EQ(page.text(1015), "123456789");
        // The last bad entry is still in the field; without a good value here the page could not
        // be left.
        page.userType(1016, "4000");
        EXPECT_TRUE(run.select("About KWX"));
        EXPECT_EQ(run.current().text(1101).rfind("KWX Configuration", 0), 0u);
        return run.rules->cancel();
    });
    EXPECT_EQ(EditCfgWithUI(asRecord(record), kLine3.c_str(), 3), nullptr);
    // None of the refused Applies, nor the Cancel, may have written anything.
    EXPECT_TRUE(stored(3).empty());
    EXPECT_EQ(shell.boxes.outstanding(), 0u);
}

TEST_F(SheetTest, ResetDefaultsPutsTheIntegrationsStationIntoTheControls)
{
    integration = 6;
    // The test framework has already run SetUp before this body, so it is called again for the
    // changed integration to take effect.
    SetUp();
    std::vector<uint8_t> record = golden(6, 1);
    // Values unlike the defaults 100 and 4000, so that the reset can be seen.
    putText(record, 64, 10, u"4711");
    putWord(record, 84, 3000);
    store(3, record);
    shell.onSheet([](SheetRun& run) {
        FakeControls& page = run.current();
        EXPECT_EQ(page.text(1015), "4711");
        EXPECT_FALSE(run.rules->applyEnabled());
        page.userClick(1000);
        EXPECT_EQ(page.text(1015), "100");
        EXPECT_EQ(page.text(1016), "4000");
        EXPECT_EQ(page.text(1017), "#*1");
        EXPECT_EQ(page.text(1018), "#*8");
        EXPECT_TRUE(run.rules->applyEnabled());
        return run.rules->cancel();
    });
    EXPECT_EQ(EditCfgWithUI(asRecord(record), kLine3.c_str(), 3), nullptr);
    // Reset fills the controls and enables Apply; after Cancel the registry still holds the old
    // record.
    EXPECT_EQ(stored(3), record);
}

TEST_F(SheetTest, AFailedWriteIsShownAndTheSheetStays)
{
    const std::vector<uint8_t> record = golden(1, 1);
    // A key name longer than the registry takes cannot be created.
    const std::u16string badKey = u"Software\\" + std::u16string(300, u'x') + u"\\LineDevice3";
    shell.onSheet([&](SheetRun& run) {
        run.current().userType(1015, "4003");
        // No text is given here; the box's words are checked at the end, by their beginning, as
        // the reason that follows them may vary.
        shell.boxes.expect("Error Writing Settings", 1);
        EXPECT_FALSE(run.rules->apply());
        // The edit stays pending after the failure, so OK tries the write again, fails with a
        // second box and keeps the sheet open. Cancel is what ends it.
        EXPECT_TRUE(run.rules->applyEnabled());
        shell.boxes.expect("Error Writing Settings", 1);
        EXPECT_FALSE(run.rules->ok());
        return run.rules->cancel();
    });
    EXPECT_EQ(EditCfgWithUI(asRecord(record), badKey.c_str(), 3), nullptr);
    ASSERT_EQ(shell.boxes.shown().size(), 2u);
    EXPECT_EQ(shell.boxes.shown()[0].text.rfind("TSP line device 3 registry could not be written: ", 0), 0u);
    EXPECT_EQ(shell.boxes.shown()[0].icon, platform::ui::Icon::Error);
}

TEST_F(SheetTest, VerifyFailingAfterOkReturnsNone)
{
    const std::vector<uint8_t> record = golden(1, 1);
    shell.onSheet([](SheetRun& run) {
        // Another page (say a broken key-map page) left a record that no longer verifies.
        Library& library = Library::instance();
        // The guard lasts until the handler returns, so the shared configuration is free again
        // when EditCfgWithUI carries on.
        std::lock_guard guard(library.lock());
        library.config().SetWord(16, 9);
        // Reports OK without calling the rules' ok(), which leaves the changed word for the check
        // that EditCfgWithUI makes after the sheet.
        return 1;
    });
    EXPECT_EQ(EditCfgWithUI(asRecord(record), nullptr, 3), nullptr);
    std::lock_guard guard(Library::instance().lock());
    // A failed check must also release the session's record, not just return null.
    EXPECT_FALSE(Library::instance().config().HasBlock());
}

} // namespace
} // namespace tsp::ui::testing
