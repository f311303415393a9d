// The Optiset display grammar as pure functions: the screens of the set's rows and what they name.

#include <gtest/gtest.h>

#include <string>

#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/pbx/optiset/OptisetDisplay.h"

namespace tsp::provider::pbx::optiset {
namespace {

// Width the test screens are built with and the parser is told, so row 2 starts at character 24 of
// the text.
constexpr size_t kColumns = 24;

// Lays out two rows as the parser takes them: one string without a separator, 24 + 24 = 48
// characters. Short rows are filled with blanks and a longer one would be cut, so a golden row
// must fit in 24 characters.
std::u16string screen(const std::string& row1, const std::string& row2)
{
    std::string a = row1, b = row2;
    a.resize(kColumns, ' ');
    b.resize(kColumns, ' ');
    return NarrowToWide(a + b);
}

// One screen and what the parser should name on it. Where parsed is false, that flag alone is
// compared.
struct GoldenRow {
    const char* row1;
    const char* row2;
    bool parsed;
    const char* calling;
    const char* redirecting;
    // Follows row 2 of the screen: a BFWD tag gives 2, RFWD or NAFWD 4, SFWD or FWD 8, a bare
    // second number 4, and no forwarding 1.
    DWORD reason;
    DWORD origin;
};

constexpr DWORD kInternal = LINECALLORIGIN_INTERNAL;
constexpr DWORD kExternal = LINECALLORIGIN_EXTERNAL;

// Station "100"; typed from the grammar, not from the code.
const GoldenRow kGolden[] = {
    {"3201", "", true, "3201", "", 1, kInternal},
    {"FROM 555 1234", "", true, "5551234", "", 1, kExternal},
    {"*JOHN SMITH", "", true, "", "", 1, kExternal},
    {"0891234", "", true, "", "", 1, kExternal},
    {"(555)123-4567", "", true, "5551234567", "", 1, kInternal},
    {"1", "", true, "", "", 1, kInternal},
    {"3201", "4567", true, "3201", "4567", 4, kExternal},
    {"3201", "FWD 4567 RFWD", true, "3201", "4567", 4, kInternal},
    {"3201", "FWD 4567 NAFWD", true, "3201", "4567", 4, kInternal},
    {"3201", "FWD 4567 BFWD", true, "3201", "4567", 2, kInternal},
    {"3201", "FWD 4567 SFWD", true, "3201", "4567", 8, kInternal},
    {"3201", "FWD 4567 FWD", true, "3201", "4567", 8, kInternal},
    {"3201", "4567 BFWD", true, "3201", "", 2, kExternal},
    {"3201", "FWD 100 BFWD", true, "3201", "", 2, kInternal},
    {"3201", "HUNT GROUP 12", true, "3201", "", 1, kInternal},
    {"3201 JOHN SMITH", "", true, "3201", "", 1, kInternal},
    {"FROM 5551234", "FWD 4567 NAFWD", true, "5551234", "4567", 4, kExternal},
    {"FROM", "", true, "", "", 1, kExternal},
    {"LINE ACTIVE", "3201", false, "", "", 1, kInternal},
    {"CALL POSSIBLE", "", false, "", "", 1, kInternal},
    {"", "", false, "", "", 1, kInternal},
};

// The parser is told the set is station 100, which is why "FWD 100 BFWD" gives reason 2 but no
// redirecting party: the station's own number is dropped.
TEST(OptisetDisplayTest, TheGoldenScreensNameTheirParties)
{
    for (const GoldenRow& row : kGolden) {
        SCOPED_TRACE(std::string(row.row1) + " / " + row.row2);
        const OptisetScreen s = ParseOptisetScreen(screen(row.row1, row.row2), kColumns, u"100");
        EXPECT_EQ(s.parsed, row.parsed);
        if (!row.parsed)
            continue;
        EXPECT_EQ(WideToNarrow(s.calling), row.calling);
        EXPECT_EQ(WideToNarrow(s.redirecting), row.redirecting);
        EXPECT_EQ(s.reason, row.reason);
        EXPECT_EQ(s.origin, row.origin);
    }
}

// The marks keep apart screens whose party fields look alike: "HUNT GROUP 12", "FWD 100 BFWD" and
// "4567 BFWD" each leave the redirecting party empty, but for different reasons.
TEST(OptisetDisplayTest, TheMarksTellWhatTheScreenShowed)
{
    const OptisetScreen hunt = ParseOptisetScreen(screen("3201", "HUNT GROUP 12"), kColumns, u"100");
    EXPECT_TRUE(hunt.huntGroup);
    const OptisetScreen dnis = ParseOptisetScreen(screen("3201", "4567"), kColumns, u"100");
    EXPECT_TRUE(dnis.dnis);
    const OptisetScreen station = ParseOptisetScreen(screen("3201", "FWD 100 BFWD"), kColumns, u"100");
    EXPECT_TRUE(station.stationDropped);
    // Without FWD in front, the number and its tag make the redirecting side a trunk. The calling
    // side still holds a plain 3201, so its own mark must stay clear.
    const OptisetScreen tag = ParseOptisetScreen(screen("3201", "4567 BFWD"), kColumns, u"100");
    EXPECT_TRUE(tag.redirectingTrunk);
    EXPECT_FALSE(tag.callingTrunk);
    const OptisetScreen pickup = ParseOptisetScreen(screen("LINE ACTIVE", ""), kColumns, u"100");
    EXPECT_TRUE(pickup.incorrectPickup);
}

struct PartyRow {
    const char* row;
    // Counted from 1: in "555 1234", word 1 is 555.
    size_t word;
    bool append;
    const char* party;
    // Tells a trunk from a word that merely gives no number: a missing word or one of the wrong
    // length also leaves the party empty, but this stays false.
    bool trunk;
};

// The length limits are tested on both sides of the upper one: 25 digits pass whole, 26 give
// nothing rather than a shortened number.
TEST(OptisetDisplayTest, GetPartyReadsOnlyNumbers)
{
    const PartyRow rows[] = {
        {"   ", 1, false, "", false},
        {"3201", 2, false, "", false},            // no such word
        {"0123", 1, false, "", true},             // a leading 0: a trunk
        {"55A1", 1, false, "", true},             // a letter: a trunk
        {"555 1234", 1, true, "5551234", false},  // the next word appended
        {"(55)5-1", 1, false, "5551", false},     // '(' skipped early, then ')' and '-' passed over
        {"5+551", 1, false, "551", false},        // another character early starts again
        {"12#*9", 1, false, "12#*9", false},
        {"7", 1, false, "", false},               // shorter than 2
        {"12345678901234567890123456", 1, false, "", false}, // longer than 25
        {"1234567890123456789012345", 1, false, "1234567890123456789012345", false},
    };
    for (const PartyRow& r : rows) {
        SCOPED_TRACE(r.row);
        // Starts false for each row, so a mark left by an earlier trunk row cannot pass for this
        // one's.
        bool trunk = false;
        const std::u16string row = NarrowToWide(r.row);
        EXPECT_EQ(WideToNarrow(GetParty(row, r.word, kShortestParty, kLongestParty, r.append, trunk)), r.party);
        EXPECT_EQ(trunk, r.trunk);
    }
}

TEST(OptisetDisplayTest, WordsAndRowsStayInsideTheText)
{
    // A run of blanks counts as one gap and blanks at the ends add no word, leaving FWD, 4567 and
    // NAFWD.
    EXPECT_EQ(CountWords(u"  FWD  4567 NAFWD "), 3u);
    EXPECT_EQ(Word(u"  FWD  4567 NAFWD ", 2), u"4567");
    EXPECT_TRUE(Word(u"FWD", 2).empty());
    // A screen shorter than the set's: the rest of row 2 reads as blanks.
    const std::u16string shortText = NarrowToWide(std::string(24, 'X') + "FWD 4567");
    // The text has 24 + 8 = 32 characters, so row 1 finds 8 of them and is filled up with 16
    // blanks.
    EXPECT_EQ(DisplayRow(shortText, 1, kColumns), NarrowToWide("FWD 4567" + std::string(16, ' ')));
    // Rows count from 0, so row 2 would begin at character 48, past the end of the text; it comes
    // back blank at full width.
    EXPECT_EQ(DisplayRow(shortText, 2, kColumns), std::u16string(kColumns, u' '));
    EXPECT_EQ(DisplayRow(u"ABC", 0, 0), u"");
    EXPECT_EQ(PadDisplay(u"AB", 4), u"AB  ");
    // Padding only lengthens: a text already wider than asked for is not cut.
    EXPECT_EQ(PadDisplay(u"ABCDE", 4), u"ABCDE");
    // Wider characters than ASCII are neither letters nor digits.
    bool trunk = false;
    // The escape takes exactly four hex digits, so the text is 1, 2, é, 3. The é is passed over,
    // whereas the A in "55A1" makes the word a trunk.
    EXPECT_EQ(GetParty(u"12\u00e93", 1, kShortestParty, kLongestParty, false, trunk), u"123");
    EXPECT_FALSE(trunk);
}

} // namespace
} // namespace tsp::provider::pbx::optiset
