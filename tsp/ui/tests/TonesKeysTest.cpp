// The Tones page and the key-map pages over FakeControls: what they show of the record, what
// their moves, clicks and edits store, their boxes and resets, and how the two meet in the one
// working configuration.

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "tsp/provider/config/DevConfig.h"
#include "tsp/ui/QLTSPUI.h"
#include "tsp/ui/app/Library.h"
#include "tsp/ui/pages/KeyMap.h"
#include "tsp/ui/tests/Fixture.h"

namespace tsp::ui::testing {
namespace {

// EditCfgWithUI gets this path along with device number 3. The tests look for the result through
// stored(3), so the number at the end of the path and that argument have to stay the same.
const std::u16string kLine3 = u"Software\\Tessaro Labs, Inc.\\Telephony\\Provider2\\LineDevice3";

// One 40-byte tone entry of the record as ten raw words, compared as a whole, so a test that
// changes one field also proves that the other nine were left alone.
struct Tone {
    std::array<uint32_t, 10> words;
    bool operator==(const Tone&) const = default;
};
// The compared part of a 32-byte key entry. The entry's first word is left out, so two entries
// that differ there alone count as equal.
struct Button {
    uint32_t key;
    uint32_t code;
    std::u16string text;
    bool operator==(const Button&) const = default;
};

// Reads the count at 172 and the table offset at 180 from the record itself instead of assuming a
// fixed place. The beep is not among these entries: its values sit in the header at 156 to 168, so
// a record can show a beep and still give an empty vector here.
std::vector<Tone> tonesOf(const std::vector<uint8_t>& r)
{
    std::vector<Tone> out;
    for (uint32_t i = 0; i < wordOf(r, 172); ++i) {
        Tone t{};
        for (size_t w = 0; w < 10; ++w)
            t.words[w] = wordOf(r, wordOf(r, 180) + 40 * i + 4 * w);
        out.push_back(t);
    }
    return out;
}

// Count at 184, table offset at 192. In each entry the key is at +4, the code at +8 and the text
// at +12; ten 16-bit characters take 20 bytes, which ends the entry at 32. Entries come back in
// record order, so comparisons with kDefaultKeys check the order too.
std::vector<Button> buttonsOf(const std::vector<uint8_t>& r)
{
    std::vector<Button> out;
    for (uint32_t i = 0; i < wordOf(r, 184); ++i) {
        const size_t at = wordOf(r, 192) + 32 * i;
        out.push_back({wordOf(r, at + 4), wordOf(r, at + 8), textOf(r, at + 12, 10)});
    }
    return out;
}

// An absent key gives nullopt, which differs from an entry with code 0 and no text. The tests rely
// on that: a key stepped back to blank keeps its entry, while one that was never there has none.
std::optional<Button> buttonOf(const std::vector<uint8_t>& r, uint32_t key)
{
    for (const Button& b : buttonsOf(r))
        if (b.key == key)
            return b;
    return std::nullopt;
}

// Word 0 is the tone type, word 1 the value shown in edit 1061 and word 3 the one in 1009, so this
// tone shows 1600 and 20000.
const Tone kDisconnect1{{16, 1600, 0, 20000, 0, 0, 0, 0, 0, 0}};
const Tone kDisconnect2{{17, 1600, 0, 20000, 0, 0, 0, 0, 0, 0}};
const Tone kCng{{18, 1100, 0, 250, 0, 0, 50, 0, 250, 0}};
const Tone kCed{{19, 2150, 0, 250, 0, 0, 150, 0, 250, 0}};

// The default key maps as the key pages' description gives them.
const std::map<uint32_t, std::vector<Button>> kDefaultKeys{
    {1, {{0, 30, u"100"}, {1, 30, u"100"}, {8, 8, u""}, {9, 9, u""}}},
    {2, {{0, 30, u"100"}, {7, 1, u""}, {34, 8, u""}, {256, 4, u""}, {257, 7, u""}, {258, 2, u""}}},
    {3, {{0, 30, u"100"}, {12, 8, u""}, {13, 9, u""}, {14, 2, u""}}},
    {4, {{0, 30, u"100"}}},
    {5, {{0, 30, u"100"}, {1, 30, u"100"}, {8, 8, u""}, {9, 9, u""}}},
    {6, {{0, 30, u"100"}, {8, 4, u""}, {9, 7, u""}, {10, 2, u""}, {11, 1, u""}}},
    {7, {{0, 30, u"100"}, {4, 8, u""}, {5, 9, u""}}},
};

class TonesKeysTest : public UiTest {
protected:
    // The boards report this integration from now on.
    void useIntegration(uint32_t value)
    {
        // The Library keeps these callables after this function has returned, hence the capture of
        // value by copy. Both report 101 as their result and deliver the number through the
        // pointer.
        Library::instance().resetForTest(NativeApi{[](uint32_t* channels) {
                                                       *channels = 24;
                                                       return 101;
                                                   },
                                                   [value](uint16_t* v) {
                                                       *v = static_cast<uint16_t>(value);
                                                       return 101;
                                                   }});
        // The shell is set after the reset, so that sheets and boxes keep going to this fixture's
        // fake shell.
        Library::instance().setShell(&shell);
    }
    // One sheet over `record`, worked by `handler`, which gives the sheet's result.
    void edit(const std::vector<uint8_t>& record, const std::function<int(SheetRun&)>& handler)
    {
        // The handler is captured by reference and lives as long as this call, so the sheet has to
        // run inside EditCfgWithUI. Handlers return int, which rules out ASSERT macros in them, as
        // those need a void function; they use EXPECT and guard by hand where a failure would make
        // the next line invalid.
        shell.onSheet([&](SheetRun& run) { return handler(run); });
        const tspconfig_tag* out = EditCfgWithUI(reinterpret_cast<const tspconfig_tag*>(record.data()), kLine3.c_str(), 3);
        // A null result means there is nothing to release. Otherwise the returned configuration
        // belongs to the caller and goes back through DestroyCfg.
        if (out)
            DestroyCfg(const_cast<tspconfig_tag*>(out));
        // A box that a test expected but that never appeared would otherwise go unnoticed, so the
        // count is checked after each sheet.
        EXPECT_EQ(shell.boxes.outstanding(), 0u);
    }
    // Looks the index up by name because moves reorder the lists. A failed ASSERT leaves just this
    // helper; the calling test goes on with the old selection.
    static void pickDefined(FakeControls& tones, const std::string& name)
    {
        const auto items = tones.items(1002);
        const auto it = std::find(items.begin(), items.end(), name);
        ASSERT_NE(it, items.end()) << name;
        tones.userSelect(1002, {static_cast<int>(it - items.begin())});
    }
    static void pickAvailable(FakeControls& tones, const std::string& name)
    {
        const auto items = tones.items(1001);
        const auto it = std::find(items.begin(), items.end(), name);
        ASSERT_NE(it, items.end()) << name;
        tones.userSelect(1001, {static_cast<int>(it - items.begin())});
    }
};

using Names = std::vector<std::string>;

TEST_F(TonesKeysTest, TonesShowTheRecordAndTheBeepsControls)
{
    edit(golden(1, 1), [&](SheetRun& run) {
        EXPECT_EQ(run.tabs(), (Names{"Station", "Board", "Call", "Tones", "Lucent", "About KWX"}));
        EXPECT_TRUE(run.select("Tones"));
        FakeControls& t = run.current();
        EXPECT_EQ(t.items(1002), (Names{"Beep", "Disconnect 1", "Disconnect 2"}));
        EXPECT_EQ(t.items(1001), (Names{"CNG Tone", "CED Tone"}));
        // Both lists start with their first item selected, yet no tone field is visible. The
        // fields appear when the user picks a defined tone, not because of this initial selection.
        EXPECT_EQ(t.selection(1001), std::vector<int>{0});
        EXPECT_EQ(t.selection(1002), std::vector<int>{0});
        for (int id : {1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023, 1024, 1061, 1008, 1009, 1010, 1011, 1012, 1013,
                       1014, 1015})
            EXPECT_FALSE(t.visible(id)) << id;
        EXPECT_TRUE(t.enabled(1003));
        EXPECT_FALSE(run.rules->applyEnabled());

        pickDefined(t, "Beep");
        // The two lists never hold a selection together after a pick: choosing on one side empties
        // the other. The boxes for a missing selection depend on this.
        EXPECT_TRUE(t.selection(1001).empty());
        EXPECT_EQ((Names{t.text(1016), t.text(1017), t.text(1020), t.text(1021)}),
                  (Names{"Frequency 1", "Frequency 2", "Amplitude 1", "Amplitude 2"}));
        EXPECT_EQ((Names{t.text(1061), t.text(1008), t.text(1011), t.text(1012)}), (Names{"500", "0", "-10", "0"}));
        // The beep has no times, deviations or repetition count, so those edits are hidden and
        // their labels blank. The sum leads from edit to label: 1009 gives 1018, 1010 gives 1019
        // and 1015 gives 1024.
        for (int id : {1009, 1010, 1013, 1014, 1015}) {
            EXPECT_FALSE(t.visible(id)) << id;
            EXPECT_EQ(t.text(id - 1009 + 1018), "") << id;
        }
        EXPECT_FALSE(run.rules->applyEnabled()); // showing a tone is no change

        pickDefined(t, "Disconnect 1");
        EXPECT_EQ((Names{t.text(1018), t.text(1019), t.text(1022), t.text(1023), t.text(1024)}),
                  (Names{"On Time", "Off Time", "On Time Deviation", "Off Time Deviation", "Repetition Count"}));
        EXPECT_EQ((Names{t.text(1061), t.text(1009), t.text(1013)}), (Names{"1600", "20000", "0"}));
        // Picking an available tone hides the fields again, since values can be edited for defined
        // tones alone.
        pickAvailable(t, "CED Tone");
        EXPECT_TRUE(t.selection(1002).empty());
        EXPECT_FALSE(t.visible(1061));
        return run.rules->cancel();
    });
    // Cancel must not write, even after tones have been shown and selections moved.
    EXPECT_TRUE(stored(3).empty());
}

TEST_F(TonesKeysTest, ARecordWithOnlyTheHeadersBeepShowsTheOtherFourAvailable)
{
    std::vector<uint8_t> record;
    {
        provider::CDevConfig config(0, 1, 1);
        ASSERT_EQ(config.ReadStored(golden(1, 1)), 1);
        ASSERT_EQ(config.Open(), 1);
        // Types 16 and 17 are the two disconnect tones. With them gone the tone table is empty,
        // and what is left of the tones is the beep in the header.
        config.RemoveToneByType(16);
        config.RemoveToneByType(17);
        ASSERT_EQ(config.Close(1), 1);
        record = config.StoredBytes();
        putWord(record, 0, static_cast<uint32_t>(record.size())); // what the caller holds
        ASSERT_EQ(wordOf(record, 172), 0u);
    }
    edit(record, [&](SheetRun& run) {
        EXPECT_TRUE(run.select("Tones"));
        FakeControls& t = run.current();
        EXPECT_EQ(t.items(1002), (Names{"Beep"}));
        // The page has its own order for available tones: CNG and CED, types 18 and 19, stand
        // before the disconnect tones, types 16 and 17.
        EXPECT_EQ(t.items(1001), (Names{"CNG Tone", "CED Tone", "Disconnect 1", "Disconnect 2"}));
        return run.rules->cancel();
    });
}

TEST_F(TonesKeysTest, TonesEditsMovesAndTheirRulesReachTheRecord)
{
    edit(golden(1, 1), [&](SheetRun& run) {
        EXPECT_TRUE(run.select("Tones"));
        FakeControls& t = run.current();
        // The beep's amplitudes are the tone element's: packing takes them to 164 and 168.
        pickDefined(t, "Beep");
        t.userType(1011, "-25");
        t.userType(1012, "3");
        EXPECT_TRUE(run.rules->applyEnabled());
        pickDefined(t, "Disconnect 2");
        // Signed where marked, digits only, within the field.
        t.userType(1013, "-1");
        // Unlike 1013 just above, the frequency takes no sign, so the edit keeps its previous
        // 1600.
        t.userType(1061, "-1");
        EXPECT_EQ(t.text(1061), "1600");
        // This is 2 to the power of 32, one more than a 32-bit word can hold, so it is refused as
        // well. The largest value that fits, 4294967295, is accepted in 1010 below.
        t.userType(1061, "4294967296");
        EXPECT_EQ(t.text(1061), "1600");
        t.userType(1009, "12x");
        EXPECT_EQ(t.text(1009), "20000");
        t.userType(1010, "4294967295");
        t.userType(1009, "");
        // The selection leaves Disconnect 2 before anything is applied. Its typed values must
        // survive that move and still reach the record, which the comparison of the edited tone
        // proves.
        pickAvailable(t, "CNG Tone");
        t.userClick(1003);
        // An added tone goes to the end of the defined list, and its entry likewise becomes the
        // last one in the record's table.
        EXPECT_EQ(t.items(1002), (Names{"Beep", "Disconnect 1", "Disconnect 2", "CNG Tone"}));
        EXPECT_EQ(t.items(1001), (Names{"CED Tone"}));
        EXPECT_TRUE(run.rules->apply());
        const auto r = stored(3);
        // Amplitudes are signed but stored in an unsigned word, hence the cast before comparing
        // with -25.
        EXPECT_EQ(static_cast<int32_t>(wordOf(r, 164)), -25);
        EXPECT_EQ(wordOf(r, 168), 3u);
        EXPECT_EQ(wordOf(r, 156), 500u);
        Tone edited = kDisconnect2;
        // Word 8 belongs to edit 1013, word 4 to 1010 and word 3 to 1009. The typed -1 is stored
        // as all bits set, the same bits as 4294967295 in word 4; only the page's signed reading
        // of 1013 tells them apart.
        edited.words[8] = 0xFFFFFFFF;
        edited.words[4] = 4294967295u;
        edited.words[3] = 0; // an empty edit stores 0
        EXPECT_EQ(tonesOf(r), (std::vector<Tone>{kDisconnect1, edited, kCng}));
        // The record has a 196-byte header, then the tones, then the keys: 196 + 120 + 128 = 444
        // bytes in all. Adding the CNG tone moves the key table, so its offset at 192 has to
        // become 196 + 120 = 316.
        EXPECT_EQ(wordOf(r, 8), 196u + 3 * 40 + 4 * 32);
        EXPECT_EQ(wordOf(r, 192), 196u + 3 * 40);

        // Shown signed again; removing the beep empties its header fields.
        pickDefined(t, "Disconnect 2");
        EXPECT_EQ(t.text(1013), "-1");
        EXPECT_EQ(t.text(1010), "4294967295");
        pickDefined(t, "Beep");
        t.userClick(1004);
        // A removed tone is appended to the available list and does not return to the place the
        // page gives it on opening.
        EXPECT_EQ(t.items(1001), (Names{"CED Tone", "Beep"}));
        EXPECT_TRUE(run.rules->apply());
        const auto removed = stored(3);
        for (size_t at : {156, 160, 164, 168})
            EXPECT_EQ(wordOf(removed, at), 0u) << at;
        EXPECT_EQ(wordOf(removed, 152), 4u);
        // The table still has three entries because the beep never had one; its removal touches
        // header words alone.
        EXPECT_EQ(tonesOf(removed).size(), 3u);
        return run.rules->cancel();
    });
}

TEST_F(TonesKeysTest, TonesBoxesForNothingSelectedAndNothingLeft)
{
    edit(golden(1, 1), [&](SheetRun& run) {
        EXPECT_TRUE(run.select("Tones"));
        FakeControls& t = run.current();
        // Nothing selected in a list with items.
        pickDefined(t, "Beep");
        shell.boxes.expect("KWX Configuration", 1, "Select an item to add from Left-Hand list.");
        t.userClick(1003);
        pickAvailable(t, "CNG Tone");
        shell.boxes.expect("KWX Configuration", 1, "Select an item to delete from Right-Hand list.");
        t.userClick(1004);
        // Every tone defined, then every tone deleted.
        for (int i = 0; i < 2; ++i) {
            t.userSelect(1001, {0});
            t.userClick(1003);
        }
        shell.boxes.expect("Info!", 1, "All Tones have been defined!");
        t.userClick(1003);
        for (int i = 0; i < 5; ++i) {
            t.userSelect(1002, {0});
            t.userClick(1004);
        }
        // The available list now has the order in which the tones were deleted, not the order used
        // on opening or after a reset.
        EXPECT_EQ(t.items(1001), (Names{"Beep", "Disconnect 1", "Disconnect 2", "CNG Tone", "CED Tone"}));
        shell.boxes.expect("Info!", 1, "All Tones have been deleted!");
        t.userClick(1004);
        const auto& shown = shell.boxes.shown();
        EXPECT_EQ(shown.size(), 4u);
        // The size is tested again because EXPECT does not stop the handler, and indexing a
        // shorter list would be undefined. Boxes 0 and 1 ask for a selection and carry the warning
        // icon; 2 and 3 report an exhausted list and carry the information icon.
        if (shown.size() == 4) {
            EXPECT_EQ(shown[0].icon, platform::ui::Icon::Warning);
            EXPECT_EQ(shown[2].icon, platform::ui::Icon::Information);
        }
        EXPECT_TRUE(run.rules->apply());
        EXPECT_TRUE(tonesOf(stored(3)).empty());
        return run.rules->cancel();
    });
}

TEST_F(TonesKeysTest, AKindTwoRecordHasNoBeepAndItsResetLeavesNoTone)
{
    // Q2's kind-2 record with one stray CNG entry: 156 is the extension length there.
    std::vector<uint8_t> record = golden(1, 2);
    {
        provider::CDevConfig config(0, 2, 0x10001);
        ASSERT_EQ(config.ReadStored(record), 1);
        ASSERT_EQ(config.Open(), 1);
        // The arguments are the ten words of kCng in order, starting with type 18.
        ASSERT_EQ(config.AddTone(18, 1100, 0, 250, 0, 0, 50, 0, 250, 0), 1);
        ASSERT_EQ(config.Close(1), 1);
        record = config.StoredBytes();
    }
    edit(record, [&](SheetRun& run) {
        EXPECT_TRUE(run.select("Tones"));
        FakeControls& t = run.current();
        // Beep is in neither list here, and the reset below must not bring it in either.
        EXPECT_EQ(t.items(1002), (Names{"CNG Tone"}));
        EXPECT_EQ(t.items(1001), (Names{"CED Tone", "Disconnect 1", "Disconnect 2"}));
        EXPECT_FALSE(t.enabled(1003));
        t.userSelect(1002, {0});
        t.userClick(1004);
        EXPECT_TRUE(t.items(1002).empty());
        t.userClick(1000);
        EXPECT_TRUE(t.items(1002).empty());
        EXPECT_EQ(t.items(1001), (Names{"CNG Tone", "CED Tone", "Disconnect 1", "Disconnect 2"}));
        EXPECT_TRUE(run.rules->apply());
        const auto r = stored(3);
        // The header word that holds the beep's 500 in a kind-1 record has another meaning here,
        // so deleting and resetting tones must leave its 6 alone.
        EXPECT_EQ(wordOf(r, 156), 6u);
        for (size_t at : {160, 164, 168})
            EXPECT_EQ(wordOf(r, at), 0u) << at;
        EXPECT_TRUE(tonesOf(r).empty());
        return run.rules->cancel();
    });
}

TEST_F(TonesKeysTest, EachResetPacksTheOtherPagesEditsFirst)
{
    edit(golden(1, 1), [&](SheetRun& run) {
        // A key clicked (the lists are open), then the tones reset: the key stays.
        EXPECT_TRUE(run.select("Lucent"));
        FakeControls& keys = run.current();
        // This change is not applied before the page is left. It exists only in the key page's
        // working state when the tones are reset.
        keys.userClick(1166); // key 2: "Call App"
        EXPECT_TRUE(run.select("Tones"));
        FakeControls& t = run.current();
        pickDefined(t, "Beep");
        t.userType(1061, "800");
        pickAvailable(t, "CED Tone");
        t.userClick(1003);
        // The reset drops both the typed 800 and the added CED tone, though neither had been
        // applied.
        t.userClick(1000);
        EXPECT_EQ(t.items(1002), (Names{"Beep", "Disconnect 1", "Disconnect 2"}));
        EXPECT_EQ(t.items(1001), (Names{"CNG Tone", "CED Tone"}));
        EXPECT_EQ(keys.text(1166), "Call App");
        EXPECT_TRUE(run.rules->apply());
        // The key survived because the reset stored the pending key edits before it replaced the
        // tones. Without that step the click would be lost while its button still read Call App.
        EXPECT_EQ(buttonOf(stored(3), 2), (Button{2, 30, u""}));
        EXPECT_EQ(tonesOf(stored(3)), (std::vector<Tone>{kDisconnect1, kDisconnect2}));
        // A tone added, then the keys reset: the tone stays.
        pickAvailable(t, "CNG Tone");
        t.userClick(1003);
        EXPECT_TRUE(run.select("Lucent"));
        keys.userClick(1168); // key 3
        keys.userClick(1000);
        // Key 2 had already been applied, yet it goes blank too: a reset returns to the
        // integration's defaults, not to the last applied state.
        EXPECT_EQ(keys.text(1166), "");
        EXPECT_TRUE(run.rules->apply());
        const auto r = stored(3);
        // 500 rather than the typed 800 shows that the key reset did not bring back a tone value
        // dropped earlier.
        EXPECT_EQ(wordOf(r, 156), 500u);
        EXPECT_EQ(wordOf(r, 164), static_cast<uint32_t>(-10));
        EXPECT_EQ(tonesOf(r), (std::vector<Tone>{kDisconnect1, kDisconnect2, kCng}));
        EXPECT_EQ(buttonsOf(r), kDefaultKeys.at(1));
        return run.rules->cancel();
    });
    // And a key clicked after the tones' reset closed the configuration is stored too.
    edit(golden(1, 1), [&](SheetRun& run) {
        EXPECT_TRUE(run.select("Lucent")); // opened before the reset closes the configuration
        EXPECT_TRUE(run.select("Tones"));
        run.current().userClick(1000);
        EXPECT_TRUE(run.select("Lucent"));
        run.current().userClick(1170); // key 4: "Call App"
        EXPECT_TRUE(run.rules->apply());
        EXPECT_EQ(buttonOf(stored(3), 4), (Button{4, 30, u""}));
        return run.rules->cancel();
    });
}

// --- key pages ---------------------------------------------------------------------------------

struct PageCase {
    uint32_t integration;
    const char* caption;
    int dialog;
    std::vector<std::string> types; // after ""
};

// Integrations 1 and 5 share caption, types and default keys and differ in their dialog, so the
// trace text in the test below names the dialog as well.
const std::vector<PageCase>& pageCases()
{
    static const std::vector<PageCase> cases{
        {1, "Lucent", 149, {"Call App", "Bridged App", "MWI/On", "MWI/Off"}},
        {2, "Rolm", 148, {"Call App", "Brdg App", "MWI/On", "Hold", "Connect", "Transfer", "Conf."}},
        {3, "Meridian", 150, {"Call App", "Brdg App", "Display", "MWI/On", "MWI/Off", "Transfer", "Conf.", "ACD"}},
        {4, "Mitel", 153, {"Call App", "Bridged App", "MWI/On", "MWI/Off"}},
        {5, "Lucent", 160, {"Call App", "Bridged App", "MWI/On", "MWI/Off"}},
        {6, "Optiset", 161, {"Call App", "Brdg App", "Hold", "Connect", "Transfer", "Conf."}},
        {7, "NEC", 162, {"Call App", "Brdg App", "MWI/On", "MWI/Off"}},
    };
    return cases;
}

// Maps a key number to the id of its button control; the two are unrelated, on the Lucent page for
// instance key 1 is 1167 and key 2 is 1166. A key without a place in the layout gives -1.
int buttonOfKey(const KeyMapLayout& l, uint32_t key)
{
    for (const auto& k : l.keys)
        if (k.index == key)
            return k.button;
    return -1;
}
int editOfKey(const KeyMapLayout& l, uint32_t key)
{
    for (const auto& k : l.keys)
        if (k.index == key)
            return k.edit;
    return -1;
}

TEST_F(TonesKeysTest, EveryKeyPageShowsItsDefaultsAndStepsAKeyThroughItsTypes)
{
    for (const PageCase& c : pageCases()) {
        SCOPED_TRACE(c.caption + std::string(" ") + std::to_string(c.dialog));
        useIntegration(c.integration);
        const auto page = makeKeyMapPage(c.integration);
        ASSERT_TRUE(page);
        const KeyMapLayout& l = page->layout();
        EXPECT_EQ(l.dialog.id, c.dialog);
        EXPECT_EQ(l.dialog.caption, c.caption);
        edit(golden(c.integration, 1), [&](SheetRun& run) {
            // Station, Board, Call and Tones come first, which puts the key page at index 4. With
            // integration 0 that place belongs to the About page.
            EXPECT_EQ(run.tabs().at(4), c.caption);
            EXPECT_TRUE(run.select(c.caption));
            FakeControls& keys = run.current();
            // The defaults shown: appearances with their text, other keys blank and disabled.
            for (const auto& k : l.keys) {
                // Three cases follow: a key without a default entry, an appearance with code 30,
                // and a function key. For the last one it is enough that some name shows, because
                // the codes a set knows differ.
                const auto it = std::find_if(kDefaultKeys.at(c.integration).begin(), kDefaultKeys.at(c.integration).end(),
                                             [&](const Button& b) { return b.key == k.index; });
                if (it == kDefaultKeys.at(c.integration).end()) {
                    EXPECT_EQ(keys.text(k.button), "") << k.index;
                    EXPECT_FALSE(keys.enabled(k.edit)) << k.index;
                } else if (it->code == 30) {
                    EXPECT_EQ(keys.text(k.button), "Call App") << k.index;
                    EXPECT_EQ(keys.text(k.edit), "100");
                    EXPECT_TRUE(keys.enabled(k.edit));
                } else {
                    EXPECT_NE(keys.text(k.button), "") << k.index;
                    EXPECT_FALSE(keys.enabled(k.edit)) << k.index;
                }
                // One character fewer than the ten that the record's text field has room for.
                EXPECT_EQ(keys.limit(k.edit), 9);
            }
            EXPECT_FALSE(run.rules->applyEnabled());
            // Key 3 is blank on every set: the whole cycle, the edit only for appearances.
            const int button = buttonOfKey(l, 3), editId = editOfKey(l, 3);
            for (size_t i = 0; i < c.types.size(); ++i) {
                keys.userClick(button);
                EXPECT_EQ(keys.text(button), c.types[i]);
                EXPECT_EQ(keys.enabled(editId), i < 2) << c.types[i];
                // The text is typed while the key is a call appearance. It has to be gone again
                // once the cycle has passed the two appearances, which the empty stored text below
                // confirms.
                if (i == 0)
                    keys.userType(editId, "4711");
            }
            EXPECT_TRUE(run.rules->applyEnabled());
            EXPECT_TRUE(run.rules->apply());
            // Each type list has at least four names, so after the whole cycle the key is no
            // appearance and its code cannot be 30.
            const auto last = buttonOf(stored(3), 3);
            EXPECT_TRUE(last.has_value());
            if (last) {
                EXPECT_NE(last->code, 30u);
                EXPECT_EQ(last->text, u"");
            }
            // Back to "": the entry stays with no type and no text.
            keys.userClick(button);
            EXPECT_EQ(keys.text(button), "");
            EXPECT_TRUE(run.rules->apply());
            EXPECT_EQ(buttonOf(stored(3), 3), (Button{3, 0, u""}));
            // Reset Defaults: the integration's keys again, the changed mark cleared.
            keys.userClick(button);
            keys.userClick(1000);
            EXPECT_EQ(keys.text(button), "");
            EXPECT_FALSE(run.rules->applyEnabled());
            EXPECT_TRUE(run.rules->ok());
            return 1;
        });
        // Compares the complete list, so the entry with code 0 that was stored for key 3 must have
        // been removed by the reset, not merely blanked.
        EXPECT_EQ(buttonsOf(stored(3)), kDefaultKeys.at(c.integration));
    }
    useIntegration(0);
    // 0 and 8 lie just outside the integrations 1 to 7 that have a key page; both give null, and
    // the sheet then has no key tab.
    EXPECT_EQ(makeKeyMapPage(0), nullptr);
    EXPECT_EQ(makeKeyMapPage(8), nullptr);
    edit(golden(0, 1), [&](SheetRun& run) {
        EXPECT_EQ(run.tabs(), (Names{"Station", "Board", "Call", "Tones", "About KWX"}));
        return run.rules->cancel();
    });
}

TEST_F(TonesKeysTest, AppearanceTextsFollowTheirKeys)
{
    std::vector<uint8_t> record;
    {
        // Key 5 holds a code the Lucent list lacks, with a text; key 1 a full-width text.
        provider::CDevConfig config(0, 1, 1);
        ASSERT_EQ(config.ReadStored(golden(1, 1)), 1);
        ASSERT_EQ(config.Open(), 1);
        ASSERT_EQ(config.AddButton(5, 34, u"77"), 1);
        ASSERT_EQ(config.Close(1), 1);
        record = config.StoredBytes();
        // Written straight into the stored bytes after Close. Entry 1 is key 1, and its text
        // starts at table offset + 32 + 12; the ten characters fill the field with no terminator,
        // and the page shows the first nine.
        putText(record, wordOf(record, 192) + 32 * 1 + 12, 10, u"1234567890");
    }
    edit(record, [&](SheetRun& run) {
        EXPECT_TRUE(run.select("Lucent"));
        FakeControls& keys = run.current();
        EXPECT_EQ(keys.text(1062), "123456789");
        // A code the list lacks: blank and disabled; the entry keeps it until a click.
        EXPECT_EQ(keys.text(1176), "");
        EXPECT_FALSE(keys.enabled(1066));
        EXPECT_TRUE(run.rules->apply());
        EXPECT_EQ(buttonOf(stored(3), 5), (Button{5, 34, u"77"}));
        // With no known type to continue from, the click starts at the head of the list. The old
        // text 77 is replaced by what the disabled edit holds, which is nothing.
        keys.userClick(1176);
        EXPECT_EQ(keys.text(1176), "Call App");
        EXPECT_EQ(keys.text(1066), "");
        EXPECT_TRUE(run.rules->apply());
        EXPECT_EQ(buttonOf(stored(3), 5), (Button{5, 30, u""}));

        // Key 0 "100": bridged keeps the text, MWI/On clears and disables, Call App comes back empty.
        keys.userClick(1165);
        EXPECT_EQ(keys.text(1165), "Bridged App");
        EXPECT_EQ(keys.text(1061), "100");
        EXPECT_TRUE(run.rules->apply());
        EXPECT_EQ(buttonOf(stored(3), 0), (Button{0, 28, u"100"}));
        keys.userClick(1165);
        EXPECT_EQ(keys.text(1061), "");
        EXPECT_FALSE(keys.enabled(1061));
        EXPECT_TRUE(run.rules->apply());
        EXPECT_EQ(buttonOf(stored(3), 0), (Button{0, 8, u""}));
        // From MWI/On the three clicks pass MWI/Off and blank and arrive at Call App. The text 100
        // was dropped at MWI/On, so the edit is enabled but empty.
        keys.userClick(1165);
        keys.userClick(1165);
        keys.userClick(1165);
        EXPECT_EQ(keys.text(1165), "Call App");
        EXPECT_EQ(keys.text(1061), "");
        EXPECT_TRUE(keys.enabled(1061));

        // Ten characters typed, nine kept; typing alone enables Apply; leaving the edit stores.
        EXPECT_TRUE(run.rules->apply());
        EXPECT_FALSE(run.rules->applyEnabled());
        keys.userType(1061, "4003456789");
        EXPECT_EQ(keys.text(1061), "400345678");
        EXPECT_TRUE(run.rules->applyEnabled());
        // Moving the focus to another edit ends the typing in this one.
        keys.userFocus(1062);
        EXPECT_TRUE(run.rules->apply());
        EXPECT_EQ(buttonOf(stored(3), 0), (Button{0, 30, u"400345678"}));
        // After Apply a text typed and ended by the sheet's own Apply is stored.
        keys.userType(1062, "4010");
        EXPECT_TRUE(run.rules->apply());
        EXPECT_EQ(buttonOf(stored(3), 1), (Button{1, 30, u"4010"}));
        // A click stores the edit's text with the new type.
        keys.userType(1062, "4011");
        // 1167 is the button of key 1, whose edit is 1062. The click moves the type from 30 to 28
        // and must take the text just typed, not the 4010 stored before.
        keys.userClick(1167);
        EXPECT_TRUE(run.rules->apply());
        EXPECT_EQ(buttonOf(stored(3), 1), (Button{1, 28, u"4011"}));
        return run.rules->cancel();
    });
}

TEST_F(TonesKeysTest, RolmKeysBeyondTheSetsRows)
{
    useIntegration(2);
    edit(golden(2, 1), [&](SheetRun& run) {
        EXPECT_TRUE(run.select("Rolm"));
        FakeControls& keys = run.current();
        // The place of key 33 is a dead button. It takes no clicks, and no entry for key 33 may
        // appear in the record.
        EXPECT_EQ(keys.text(1203), "Not Used");
        EXPECT_FALSE(keys.enabled(1203));
        EXPECT_FALSE(keys.enabled(1242));
        // 256 (Hold by default) never becomes an appearance: its edit stays disabled.
        EXPECT_EQ(keys.text(1190), "Hold");
        std::vector<std::string> steps;
        for (int i = 0; i < 6; ++i) {
            keys.userClick(1190);
            steps.push_back(keys.text(1190));
            EXPECT_FALSE(keys.enabled(1071));
        }
        // The cycle of this key leaves out Call App and Brdg App: after blank comes MWI/On
        // directly. Five types and the blank make six steps, which end at Hold again with code 4.
        EXPECT_EQ(steps, (Names{"Connect", "Transfer", "Conf.", "", "MWI/On", "Hold"}));
        // 34 (MWI/On) through the list to a call appearance with a text.
        for (int i = 0; i < 6; ++i)
            keys.userClick(1215);
        EXPECT_EQ(keys.text(1215), "Call App");
        EXPECT_TRUE(keys.enabled(1243));
        keys.userType(1243, "4711");
        EXPECT_TRUE(run.rules->apply());
        EXPECT_EQ(buttonOf(stored(3), 34), (Button{34, 30, u"4711"}));
        EXPECT_EQ(buttonOf(stored(3), 256), (Button{256, 4, u""}));
        EXPECT_FALSE(buttonOf(stored(3), 33).has_value());
        return run.rules->cancel();
    });
}

TEST_F(TonesKeysTest, MitelResetLeavesKeyZeroAndCancelWritesNothing)
{
    useIntegration(4);
    // The page follows the board's integration, not the one the record was made for, so it opens
    // with the record's Lucent keys.
    std::vector<uint8_t> record = golden(1, 1); // integration 1's keys on a Mitel line
    edit(record, [&](SheetRun& run) {
        EXPECT_TRUE(run.select("Mitel"));
        FakeControls& keys = run.current();
        EXPECT_EQ(keys.text(1000), " Reset Defaults");
        EXPECT_EQ(keys.text(1167), "Call App"); // key 1
        keys.userClick(1166);
        EXPECT_TRUE(run.rules->applyEnabled());
        keys.userClick(1000);
        EXPECT_FALSE(run.rules->applyEnabled());
        EXPECT_EQ(keys.text(1165), "Call App");
        // Edit ids differ between the dialogs: key 0 has its text in 1073 here but in 1061 on the
        // Lucent page.
        EXPECT_EQ(keys.text(1073), "100");
        for (int button : {1167, 1166, 1179, 1180})
            EXPECT_EQ(keys.text(button), "") << button;
        return run.rules->cancel();
    });
    EXPECT_TRUE(stored(3).empty());
    // Starts again from the same record, because the cancelled sheet left nothing stored. OK
    // writes without a separate Apply.
    edit(record, [&](SheetRun& run) {
        EXPECT_TRUE(run.select("Mitel"));
        run.current().userClick(1166);
        EXPECT_TRUE(run.rules->ok());
        return 1;
    });
    EXPECT_EQ(buttonOf(stored(3), 2), (Button{2, 30, u""}));
}

// The buttons where the key pages' description puts them: columns typed from it, key rows
// from top to bottom (161: only the ends of keys 7-0 are given).
TEST_F(TonesKeysTest, KeyButtonsSitWhereTheSetHasThemAndEditsBesideThem)
{
    // Keys in one vertical run with a common x and size; key i sits at top + step * i. In dialog
    // 149 key 3 is thus at 7 + 15 * 3 = 52. A single key has step 0, and key 4 there is a column
    // of its own because it is 49 wide, not 50.
    struct Column {
        std::vector<uint32_t> keys;
        int x, top, step, width, height;
    };
    struct Dialog {
        int id;
        int width, height, editWidth, editHeight;
        std::vector<Column> columns;
    };
    const std::vector<Dialog> dialogs{
        {149, 382, 239, 27, 13,
         {{{0, 1, 2, 3}, 65, 7, 15, 50, 14}, {{4}, 65, 67, 0, 49, 14}, {{5, 6, 7, 8, 9}, 151, 7, 15, 50, 14},
          {{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, 241, 7, 17, 50, 14},
          {{22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33}, 325, 7, 17, 50, 14}}},
        {148, 382, 234, 27, 13,
         {{{8, 9, 10, 11, 12}, 43, 21, 16, 36, 14}, {{13, 14, 15, 16, 17}, 116, 21, 16, 36, 14},
          {{18, 19, 20, 21, 22}, 186, 21, 16, 36, 14}, {{23, 24, 25, 26, 27}, 259, 21, 16, 36, 14},
          {{28, 29, 30, 31, 32}, 331, 21, 16, 36, 14}, {{3}, 44, 115, 0, 36, 14}, {{0}, 44, 161, 0, 36, 14},
          {{7}, 259, 115, 0, 36, 14}, {{4}, 259, 161, 0, 36, 14}, {{34}, 331, 161, 0, 36, 14},
          {{256}, 42, 188, 0, 38, 14}, {{257}, 259, 188, 0, 38, 14}, {{258}, 329, 188, 0, 38, 14}}},
        {150, 386, 239, 27, 13,
         {{{14, 13, 12, 11, 10, 9, 8, 7}, 110, 64, 15, 41, 14}, {{6, 5, 4, 3, 2, 1, 0}, 187, 79, 15, 41, 14},
          {{25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15}, 262, 19, 15, 41, 14},
          {{36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26}, 337, 19, 15, 41, 14}}},
        {153, 356, 287, 30, 14,
         {{{11, 9, 7, 5, 3, 1}, 45, 9, 16, 48, 11}, {{10, 8, 6, 4, 2, 0}, 236, 9, 16, 48, 11}}},
        {162, 315, 285, 22, 12,
         {{{0, 6, 12}, 60, 21, 29, 30, 11}, {{18}, 60, 106, 0, 30, 11}, {{5, 11, 17}, 231, 21, 29, 30, 11},
          {{23}, 231, 106, 0, 30, 11}, {{1}, 95, 21, 0, 30, 11}, {{2}, 129, 21, 0, 30, 11}, {{3}, 163, 21, 0, 30, 11},
          {{4}, 197, 21, 0, 30, 11}}},
        {161, 382, 234, 27, 12,
         {{{7}, 247, 36, 0, 35, 12}, {{0}, 247, 160, 0, 35, 12}, {{11, 10, 9, 8}, 156, 36, 18, 35, 12}}},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE("dialog " + std::to_string(d.id));
        const KeyMapLayout* l = nullptr;
        for (const PageCase& c : pageCases())
            if (c.dialog == d.id)
                l = &makeKeyMapPage(c.integration)->layout(); // the class's own table
        ASSERT_TRUE(l);
        EXPECT_EQ(l->dialog.width, d.width);
        EXPECT_EQ(l->dialog.height, d.height);
        for (const Column& column : d.columns)
            for (size_t i = 0; i < column.keys.size(); ++i) {
                const int id = buttonOfKey(*l, column.keys[i]);
                const platform::ui::TemplateRow* row = l->dialog.row(id);
                ASSERT_TRUE(row) << column.keys[i];
                // Comparing the four numbers as one vector prints the whole rectangle when a
                // button is out of place.
                EXPECT_EQ((std::vector<int>{row->x, row->y, row->width, row->height}),
                          (std::vector<int>{column.x, column.top + column.step * static_cast<int>(i), column.width,
                                            column.height}))
                    << "key " << column.keys[i];
            }
        // The Meridian set's two parts, the Rolm set's key 33 place.
        std::set<std::string> groups;
        for (const auto& row : l->dialog.rows)
            if (row.kind == platform::ui::ControlKind::Group)
                groups.insert(row.caption);
        EXPECT_EQ(groups, d.id == 150 ? (std::set<std::string>{"Main Console", "Add-On Module"}) : std::set<std::string>{});
        if (d.id == 148) {
            const platform::ui::TemplateRow* unused = l->dialog.row(1203);
            ASSERT_TRUE(unused);
            // Same column as key 34 and one row step of 16 above it: 161 - 16 = 145.
            EXPECT_EQ((std::vector<int>{unused->x, unused->y}), (std::vector<int>{331, 145}));
            EXPECT_EQ(unused->caption, "Not Used");
        }
        // Ids distinct; each edit of its size, beside its button and clear of every other key.
        std::set<int> ids;
        for (const auto& row : l->dialog.rows) {
            // Rows with a negative id are left out, so several of them may share one.
            if (row.id >= 0) {
                EXPECT_TRUE(ids.insert(row.id).second) << row.id;
            }
        }
        for (const auto& k : l->keys) {
            const platform::ui::TemplateRow* e = l->dialog.row(k.edit);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->width, d.editWidth);
            EXPECT_EQ(e->height, d.editHeight);
            // An edit counts as beside its button in two positions: to the left with the same top,
            // or below with the same left edge, each with a gap of 0 to 3 units. An edit of width
            // 27 for a button at x 65 may therefore start at 35 to 38.
            const bool left = e->y == k.y && e->x + e->width <= k.x && k.x - (e->x + e->width) <= 3;
            const bool below = e->x == k.x && e->y >= k.y + k.height && e->y - (k.y + k.height) <= 3;
            EXPECT_TRUE(left || below) << "key " << k.index;
            EXPECT_GE(e->x, 0);
            EXPECT_LE(e->x + e->width, d.width);
            EXPECT_LE(e->y + e->height, d.height);
            for (const auto& other : l->keys)
                for (int id : {other.button, other.edit}) {
                    // An edit would overlap itself. Its own button is not skipped and has to be
                    // clear of it as well.
                    if (id == k.edit)
                        continue;
                    const platform::ui::TemplateRow* o = l->dialog.row(id);
                    // Two rectangles are apart if one ends at or before the start of the other on
                    // either axis. Touching edges pass: an edit from 38 to 65 is clear of a button
                    // that starts at 65.
                    const bool apart = e->x + e->width <= o->x || o->x + o->width <= e->x ||
                                       e->y + e->height <= o->y || o->y + o->height <= e->y;
                    EXPECT_TRUE(apart) << "edit of key " << k.index << " over control " << id;
                }
        }
    }
}

} // namespace
} // namespace tsp::ui::testing
