// The Board and Call pages: members and record, the time conversion and its checks, the help
// texts, Reset Defaults by the record's DSP kind.

#include <gtest/gtest.h>

#include "tsp/ui/QLTSPUI.h"
#include "tsp/ui/tests/Fixture.h"

namespace tsp::ui::testing {
namespace {

const std::u16string kLine3 = u"Software\\Tessaro Labs, Inc.\\Telephony\\Provider2\\LineDevice3";

class BoardCallTest : public UiTest {
protected:
    // One sheet over `record`, worked by `handler`; the sheet is cancelled after it.
    void edit(const std::vector<uint8_t>& record, const std::function<void(SheetRun&)>& handler)
    {
        shell.onSheet([&](SheetRun& run) {
            handler(run);
            return run.rules->cancel();
        });
        EXPECT_EQ(EditCfgWithUI(reinterpret_cast<const tspconfig_tag*>(record.data()), kLine3.c_str(), 3), nullptr);
        EXPECT_EQ(shell.boxes.outstanding(), 0u);
    }
};

TEST_F(BoardCallTest, PagesShowTheRecordAndApplyStoresTheirMembers)
{
    std::vector<uint8_t> record = golden(1, 1);
    putWord(record, 20, 214748365); // shown above what 32 bits hold
    putWord(record, 56, 2);         // any nonzero switch is on
    edit(record, [&](SheetRun& run) {
        EXPECT_EQ(run.tabs(), (std::vector<std::string>{"Station", "Board", "Call", "Tones", "Lucent", "About KWX"}));
        ASSERT_TRUE(run.select("Board"));
        FakeControls& board = run.current();
        EXPECT_EQ(board.text(1002), "2147483650");
        EXPECT_EQ(board.text(1005), "100");
        EXPECT_EQ(board.text(1007), "50");
        EXPECT_EQ(board.text(1062), "Note: Time is input in milliseconds with a resolution of 10 ms.");
        EXPECT_FALSE(run.rules->applyEnabled());

        ASSERT_TRUE(run.select("Call"));
        FakeControls& call = run.current();
        EXPECT_EQ(call.text(1044), "4");
        EXPECT_EQ(call.text(1045), "0");
        EXPECT_EQ(call.text(1046), "50");
        EXPECT_EQ(call.text(1047), "0");
        EXPECT_TRUE(call.checked(1055));
        EXPECT_EQ(call.text(1056), "Note: Time is input in milliseconds with a resolution of 10 ms.");
        EXPECT_FALSE(run.rules->applyEnabled());

        // Unchanged pages store what they showed (the switch as 1).
        EXPECT_TRUE(run.rules->apply());
        std::vector<uint8_t> written = stored(3);
        EXPECT_EQ(wordOf(written, 20), 214748365u);
        EXPECT_EQ(wordOf(written, 56), 1u);

        // Counts are stored as typed, with no multiple rule; times are tenths.
        call.userType(1044, "7");
        call.userType(1045, "4294967295");
        call.userType(1047, "42949672950");
        call.setChecked(1055, false);
        call.userClick(1055);
        EXPECT_EQ(call.text(1056), "Check for Sorvex call analysis. Leave unchecked for Basic call analysis.");
        ASSERT_TRUE(run.select("Board"));
        board.userType(1002, "0");
        board.userType(1005, "3000");
        EXPECT_TRUE(run.rules->applyEnabled());
        EXPECT_TRUE(run.rules->apply());
        written = stored(3);
        EXPECT_EQ(wordOf(written, 20), 0u);
        EXPECT_EQ(wordOf(written, 24), 300u);
        EXPECT_EQ(wordOf(written, 28), 5u);
        EXPECT_EQ(wordOf(written, 40), 7u);
        EXPECT_EQ(wordOf(written, 44), 4294967295u);
        EXPECT_EQ(wordOf(written, 48), 5u);
        EXPECT_EQ(wordOf(written, 52), 4294967295u);
        EXPECT_EQ(wordOf(written, 56), 0u);
    });
}

TEST_F(BoardCallTest, BadEntriesKeepThePageWithTheFocusInTheEdit)
{
    struct Case {
        const char* page;
        int edit;
        const char* typed;
        const char* box;
    };
    const char* multiple = "Please enter a multiple of 10";
    const char* timeRange = "Please enter an integer between 0 and 42949672950.";
    const char* countRange = "Please enter an integer between 0 and 4294967295.";
    const Case cases[] = {
        {"Call", 1046, "55", multiple},
        {"Call", 1047, "5", multiple},
        {"Call", 1046, "42949672960", timeRange},
        {"Call", 1046, "-10", timeRange},
        {"Call", 1046, "abc", "Please enter an integer."},
        {"Call", 1044, "4294967296", countRange},
        {"Call", 1045, "-1", countRange},
        {"Board", 1002, "2005", multiple},
        {"Board", 1005, "99", multiple},
        {"Board", 1007, "42949672960", timeRange},
    };
    edit(golden(1, 1), [&](SheetRun& run) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.page) + " " + std::to_string(c.edit) + " " + c.typed);
            ASSERT_TRUE(run.select(c.page));
            FakeControls& page = run.current();
            const std::string before = page.text(c.edit);
            page.userType(c.edit, c.typed);
            shell.boxes.expect("KWX Configuration", 1, c.box);
            EXPECT_FALSE(run.select("About KWX"));
            EXPECT_EQ(run.tabs().at(static_cast<size_t>(run.rules->current())), c.page);
            EXPECT_EQ(page.focus(), c.edit);
            shell.boxes.expect("KWX Configuration", 1, c.box);
            EXPECT_FALSE(run.rules->apply());
            page.userType(c.edit, before);
        }
        EXPECT_TRUE(stored(3).empty());

        // The multiple rule goes through the times in its own order: digit length, interdigit
        // delay, pause time.
        ASSERT_TRUE(run.select("Board"));
        FakeControls& board = run.current();
        board.userType(1002, "15");
        board.userType(1007, "25");
        shell.boxes.expect("KWX Configuration", 1, multiple);
        EXPECT_FALSE(run.select("Call"));
        EXPECT_EQ(board.focus(), 1007);
        board.userType(1007, "20");
        shell.boxes.expect("KWX Configuration", 1, multiple);
        EXPECT_FALSE(run.select("Call"));
        EXPECT_EQ(board.focus(), 1002);
        board.userType(1002, "10");
        EXPECT_TRUE(run.select("Call"));
    });
}

TEST_F(BoardCallTest, EachControlShowsItsHelpText)
{
    struct Case {
        const char* page;
        int control;
        int status;
        const char* help;
    };
    const Case cases[] = {
        {"Board", 1002, 1062, "The time in ms which elapses when a comma appears in the dial string."},
        {"Board", 1005, 1062, "The duration of a DTMF digit."},
        {"Board", 1007, 1062, "The time in ms between DTMF digits in a dial string."},
        {"Call", 1044, 1056,
         "Number of rings before the TSP decides that it's ring no answer.  The call will go to the disconnected "
         "state."},
        {"Call", 1045, 1056, "Number of rings before an incoming call is reported by the TSP."},
        {"Call", 1046, 1056, "Minimum time in ms for DTMF to be present before being considered valid."},
        {"Call", 1047, 1056,
         "Maximum length of time in ms that DTMF can be absent and come back and still be considered the same "
         "tone."},
    };
    edit(golden(1, 1), [&](SheetRun& run) {
        for (const Case& c : cases) {
            ASSERT_TRUE(run.select(c.page));
            run.current().userFocus(c.control);
            EXPECT_EQ(run.current().text(c.status), c.help) << c.control;
        }
        // Focus alone is no change.
        EXPECT_FALSE(run.rules->applyEnabled());
    });
}

TEST_F(BoardCallTest, ResetDefaultsShowsTheRecordsKindAndLeavesTheRecord)
{
    struct Case {
        uint32_t kind;
        std::vector<std::string> board; // 1002, 1005, 1007
        std::vector<std::string> call;  // 1044-1047
        bool analysis;
    };
    for (const Case& c : {Case{1, {"2000", "100", "50"}, {"4", "0", "50", "0"}, true},
                          Case{2, {"2000", "0", "0"}, {"4", "0", "0", "0"}, false}}) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        std::vector<uint8_t> record = golden(1, c.kind);
        for (size_t offset : {20, 24, 28, 40, 44, 48, 52})
            putWord(record, offset, 77);
        putWord(record, 56, c.analysis ? 0 : 1);
        edit(record, [&](SheetRun& run) {
            ASSERT_TRUE(run.select("Board"));
            FakeControls& board = run.current();
            board.userClick(1000);
            EXPECT_EQ((std::vector<std::string>{board.text(1002), board.text(1005), board.text(1007)}), c.board);
            EXPECT_TRUE(run.rules->applyEnabled());
            ASSERT_TRUE(run.select("Call"));
            FakeControls& call = run.current();
            call.userClick(1000);
            EXPECT_EQ((std::vector<std::string>{call.text(1044), call.text(1045), call.text(1046), call.text(1047)}),
                      c.call);
            EXPECT_EQ(call.checked(1055), c.analysis);
            // Nothing reaches the record before Apply.
            EXPECT_TRUE(stored(3).empty());
        });
        // Cancel's reset wrote nothing either.
        EXPECT_TRUE(stored(3).empty());
    }
}

} // namespace
} // namespace tsp::ui::testing
