// The Meridian 1 display grammar and its scanners over the 2 x 24 display of the M2616.

#include <gtest/gtest.h>

#include <string>

#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/pbx/nortel/NortelDisplay.h"

namespace {

using namespace tsp::provider::pbx::nortel;
using tsp::provider::NarrowToWide;
using tsp::provider::WideToNarrow;

constexpr uint32_t kRows = 2;
constexpr uint32_t kColumns = 24;
constexpr uint32_t kNotSet = kReasonUnknown;

// The display as the set shows it: row 1 padded to 24 columns, then row 2, then blanks to 48.
std::u16string display(const std::string& row1, const std::string& row2)
{
    std::string text = row1;
    text.resize(kColumns, ' ');
    text += row2;
    text.resize(kRows * kColumns, ' ');
    return NarrowToWide(text);
}

struct GoldenRow {
    const char* what;
    const char* row1;
    const char* row2;
    const char* calling;
    const char* redirecting;
    uint32_t origin;
    uint32_t reason;
    const char* party; // the remembered conference party, or none
};

TEST(NortelDisplayTest, TheGoldenDisplaysGiveTheirParties)
{
    const std::string row2Right = std::string(20, ' ') + "3201"; // columns 21-24
    const GoldenRow rows[] = {
        {"internal", "JOHN SMITH", "3201", "3201", "", 2, 1, nullptr},
        {"seven digits, no dash", "JOHN SMITH", "5551234", "5551234", "", 2, 1, nullptr},
        {"trunk caller", "", "5551234-", "5551234", "", 4, 1, nullptr},
        {"trunk member: dash within 7", "", "TRK 12-5", "", "", 4, kNotSet, nullptr},
        // The trunk suffix is read with the number, never as the redirecting party.
        {"trunk suffix", "", "5551234-12", "5551234", "", 4, 1, nullptr},
        {"redirected", "JOHN SMITH", "3201 4567", "3201", "4567", 2, 4, nullptr},
        {"busy", "JOHN SMITH", "3201 4567 \"BSY\"", "3201", "4567", 2, 2, nullptr},
        {"no answer", "JOHN SMITH", "3201 4567 \"NOA\"", "3201", "4567", 2, 4, nullptr},
        {"always", "JOHN SMITH", "3201 4567 \"FWD\"", "3201", "4567", 2, 8, nullptr},
        {"unknown tag", "JOHN SMITH", "3201 4567 \"XYZ\"", "3201", "4567", 2, 4, nullptr},
        {"conference after a name", "JOHN SMITH", "CONFERENCE", "", "", 2, kNotSet, "JOHN"},
        {"conference alone", "", "CONFERENCE", "", "", 2, kNotSet, "CONFERENCE"},
        // The station's digits inside the caller's number are no station number.
        {"station digits inside a number", "", "5551004 4567", "5551004", "4567", 2, 4, nullptr},
        {"own number skipped", "", "3201 100", "3201", "", 2, 1, nullptr},
        {"redirecting dash", "", "3201 4567-", "3201", "", 4, 1, nullptr},
        {"trunk id before the caller", "", "12-5 3201", "", "3201", 4, kNotSet, nullptr},
        {"number at the limit", "", row2Right.c_str(), "3201", "", 2, 1, nullptr},
        {"row 1 digits unread", "ROOM 12", "3201", "3201", "", 2, 1, nullptr},
    };
    for (const GoldenRow& r : rows) {
        SCOPED_TRACE(r.what);
        const M1Display shown = ParseM1Display(display(r.row1, r.row2), u"100", kRows, kColumns);
        EXPECT_EQ(WideToNarrow(shown.calling), r.calling);
        EXPECT_EQ(WideToNarrow(shown.redirecting), r.redirecting);
        EXPECT_EQ(shown.origin, r.origin);
        EXPECT_EQ(shown.reason, r.reason);
        EXPECT_EQ(shown.Found(), *r.calling || *r.redirecting);
        if (r.party) {
            ASSERT_TRUE(shown.conferenceParty.has_value());
            EXPECT_EQ(WideToNarrow(*shown.conferenceParty), r.party);
        } else {
            EXPECT_FALSE(shown.conferenceParty.has_value());
        }
    }
}

TEST(NortelDisplayTest, OnlyTheOwnNumberAfterTheCallerIsSkipped)
{
    EXPECT_TRUE(ParseM1Display(display("", "3201 100"), u"100", kRows, kColumns).stationSkipped);
    EXPECT_FALSE(ParseM1Display(display("", "5551004 4567"), u"100", kRows, kColumns).stationSkipped);
    // Without a station number nothing is skipped: "100" is then the redirecting party.
    const M1Display none = ParseM1Display(display("", "3201 100"), u"", kRows, kColumns);
    EXPECT_EQ(WideToNarrow(none.redirecting), "100");
}

TEST(NortelDisplayTest, BlankOrEmptyDisplaysHoldNoText)
{
    EXPECT_FALSE(HasText(u""));
    EXPECT_FALSE(HasText(std::u16string(48, u' ')));
    EXPECT_TRUE(HasText(display("", "3201")));
    // A short text is padded to the display's size.
    const M1Display shortText = ParseM1Display(NarrowToWide(std::string(24, ' ') + "3201"), u"100", kRows, kColumns);
    EXPECT_EQ(WideToNarrow(shortText.calling), "3201");
}

TEST(NortelDisplayTest, TheScannersMovePastWhatTheyRead)
{
    struct Case {
        const char* row2;
        const char* run;
        uint32_t origin;
        size_t pos;
    };
    const Case cases[] = {
        {"3201", "3201", 2, 29},
        {"5551234-", "5551234", 4, 33},
        {"TRK 12-5", "", 4, 33},
        {"3201-", "", 4, 30}, // 5 characters from the number's start to the blank: a trunk id
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row2);
        const std::u16string text = display("", c.row2);
        uint32_t origin = kOriginInternal;
        size_t pos = kColumns;
        EXPECT_EQ(WideToNarrow(ScanCallingNumber(text, origin, pos, 47, 0, 48)), c.run);
        EXPECT_EQ(origin, c.origin);
        EXPECT_EQ(pos, c.pos);
    }
    // A redirecting number after a dash is dropped and the scan goes on; pos moves past the
    // character that ended the scan.
    {
        const std::u16string text = display("", "12-34 567 X");
        uint32_t origin = kOriginInternal;
        size_t pos = kColumns;
        EXPECT_EQ(WideToNarrow(ScanRedirectingNumber(text, origin, pos, 47, 0, 48)), "34");
        EXPECT_EQ(origin, kOriginExternal);
        EXPECT_EQ(pos, 30u);
    }
    // The shortest run: shorter runs are dropped and the scan goes on.
    {
        const std::u16string text = display("", "12 3456");
        uint32_t origin = kOriginInternal;
        size_t pos = kColumns;
        EXPECT_EQ(WideToNarrow(ScanCallingNumber(text, origin, pos, 47, 3, 48)), "3456");
    }
}

TEST(NortelDisplayTest, ScanWordFindsTheCountedWord)
{
    const std::u16string text = display("  JOHN  SMITH", "");
    EXPECT_EQ(WideToNarrow(ScanWord(text, 0, 47, 2).word), "SMITH");
    EXPECT_EQ(ScanWord(text, 0, 47, 2).length, 5u);
    EXPECT_EQ(WideToNarrow(ScanWord(text, 0, 47, 1).word), "JOHN");
    // Past the last word, or a limit before it: nothing.
    EXPECT_EQ(ScanWord(text, 0, 47, 3).length, 0u);
    EXPECT_EQ(ScanWord(text, 0, 5, 2).length, 0u);
    // A word that reaches the limit ends there, the limit included.
    EXPECT_EQ(WideToNarrow(ScanWord(text, 0, 10, 2).word), "SMI");
    // Only ASCII graphic characters make words.
    EXPECT_EQ(ScanWord(u"\u00e9\u00e9 ", 0, 2, 1).length, 0u);
}

} // namespace
