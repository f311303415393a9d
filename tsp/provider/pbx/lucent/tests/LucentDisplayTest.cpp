// The Lucent display grammar: which appearance a display names, the number scan, and the parties,
// origin and reason the set's displays give (1 x 40 and 2 x 40 sets, longest internal extension 6).

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tsp/provider/pbx/lucent/LucentDisplay.h"
#include "tsp/provider/pbx/lucent/LucentTables.h"

namespace {

using namespace tsp::provider::pbx;
using namespace tsp::provider::pbx::lucent;

// Fills a display up to n characters with blanks at the end; text already that long comes back
// unchanged, not cut.
std::u16string padded(std::u16string text, size_t n = 40)
{
    if (text.size() < n)
        text.append(n - text.size(), u' ');
    return text;
}

TEST(LucentDisplay, LettersNameTheLayoutsCallRows)
{
    // Letters count the rows of mode kModeCall, not all rows: a is row 17 and j, the tenth, is row
    // 26. k finds none because appearance 11 is a feature key in the layout.
    struct Case {
        char16_t letter;
        LONG button;
    } cases[] = {{u'a', 17}, {u'b', 18}, {u'j', 26}, {u'k', -1}, {u'z', -1}, {u'A', -1}, {u'R', -1},
                 {u'S', -1}, {u'=', -1}, {u'1', -1}, {u' ', -1}};
    for (const Case& c : cases)
        EXPECT_EQ(AppearanceButtonOfLetter(c.letter, kLucentLayout), c.button) << char(c.letter);
    // Upper-case letters count on from the 27th call row: a layout of 30 call rows has them.
    std::vector<PhoneButtonInfo> many(31, PhoneButtonInfo{u"k", kModeCall, 0, 1, 0, 0, 0, 0, 0});
    // The last row gets the null name that ends the table, which leaves 30 call rows, 0 to 29;
    // without it the walk would run off the vector. A follows the 26 small letters and is row 26,
    // D is row 29, and E would be the end row.
    many.back() = PhoneButtonInfo{nullptr, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(AppearanceButtonOfLetter(u'A', many.data()), 26);
    EXPECT_EQ(AppearanceButtonOfLetter(u'D', many.data()), 29);
    EXPECT_EQ(AppearanceButtonOfLetter(u'E', many.data()), -1);

    // x names no row, so the search goes on to the next letter and equals sign.
    EXPECT_EQ(FindDisplayAppearance(padded(u"x=1 a=3201"), 40, kLucentLayout), 17);
    EXPECT_EQ(FindDisplayAppearance(padded(u"k=3201"), 40, kLucentLayout), -1);
    EXPECT_EQ(FindDisplayAppearance(padded(u"=3201"), 40, kLucentLayout), -1);
    EXPECT_EQ(FindDisplayAppearance(u"b=3201", 40, kLucentLayout), 18);
    // Only the display's size is searched.
    EXPECT_EQ(FindDisplayAppearance(padded(u"") + u"a=1", 40, kLucentLayout), -1);
}

TEST(LucentDisplay, ExtractNumberScansBackFromItsStart)
{
    struct Case {
        std::u16string text;
        // Index the scan starts from, lowest index it may take, and the fewest and most characters
        // of a number.
        long start, floor, least, most;
        std::u16string result;
    } cases[] = {
        {padded(u"a=3201"), 39, 2, 2, 40, u"3201"},
        {padded(u"12345678"), 39, 2, 2, 40, u""},
        {padded(u"a=5 JOHN"), 39, 2, 2, 40, u""},
        {padded(u"a=1234 to HUNT GROUP 77 h"), 7, 2, 2, 40, u"1234"},
        {padded(u"a=5551234 to 4567   f"), 39, 12, 2, 40, u"4567"},
        // Below its floor the scan takes nothing more: OPERATOR is not followed back to 3201.
        {padded(u"a=3201 to OPERATOR"), 39, 9, 2, 40, u""},
        {u"a=12345", 6, 2, 2, 3, u"345"},
        {padded(u"a=555-1234"), 39, 2, 2, 40, u"5551234"},
        {padded(u"a=*9#1"), 39, 2, 2, 40, u"*9#1"},
        {padded(u"a=3201"), 40, 2, 2, 40, u""},
        {padded(u"a=3201"), -1, 2, 2, 40, u""},
        {u"", 0, 0, 0, 40, u""},
    };
    // From 7, the t of "to", the scan walks back over the blank and takes 1234, without seeing the
    // 77. A single 5 is under the least of 2 and gives nothing; with a most of 3, 12345 yields its
    // last digits 345. A dash is dropped, * and # are kept, and a start of 40 or -1 lies outside
    // the text and yields an empty string.
    for (const Case& c : cases)
        EXPECT_EQ(ExtractNumber(c.text, c.start, c.floor, c.least, c.most), c.result)
            << std::string(c.text.begin(), c.text.end()) << " from " << c.start;
}

struct Golden {
    std::u16string display;
    DWORD rows;
    LONG button;
    std::u16string calling;
    std::u16string redirecting;
    DWORD origin;
    // Has no value when the display's letter is an unknown one such as x, or when no appearance is
    // named. A named appearance with no reason letter at all gives direct.
    std::optional<DWORD> reason;
    bool hunt;
};

TEST(LucentDisplay, TheGoldenDisplays)
{
    // Two rows of 40: the reason letter is the last of the 80 characters, so it is found only if
    // the second row is read as well.
    const std::u16string row2 = padded(u"a=5551234 to 4567") + padded(u"", 39) + u"f";
    const Golden cases[] = {
        {u"b=3201", 1, 18, u"3201", u"", kOriginInternal, kReasonDirect, false},
        {u"a=5551234 to 4567   f", 1, 17, u"5551234", u"4567", kOriginExternal, kReasonFwdUnconditional, false},
        {u"a=3201 to 4567   b", 1, 17, u"3201", u"4567", kOriginInternal, kReasonFwdBusy, false},
        {u"a=3201 to 4567   d", 1, 17, u"3201", u"4567", kOriginInternal, kReasonFwdNoAnswer, false},
        {u"a=3201 to 4567   c", 1, 17, u"3201", u"4567", kOriginInternal, kReasonFwdUnconditional, false},
        {u"a=3201 to 4567   s", 1, 17, u"3201", u"4567", kOriginInternal, kReasonFwdUnconditional, false},
        {u"a=3201 to 4567   x", 1, 17, u"3201", u"4567", kOriginInternal, std::nullopt, false},
        {u"a=3201 to 4567", 1, 17, u"3201", u"4567", kOriginInternal, kReasonDirect, false},
        {u"a=3201 to 1234567", 1, 17, u"3201", u"1234567", kOriginExternal, kReasonDirect, false},
        {u"a=1234 to HUNT GROUP 77 h", 1, 17, u"1234", u"", kOriginExternal, kReasonDirect, true},
        {u"a=1234 to Hunt Group 77", 1, 17, u"1234", u"", kOriginExternal, kReasonDirect, true},
        {u"a=1234 to hunt group 77", 1, 17, u"1234", u"", kOriginExternal, kReasonDirect, true},
        {u"a=3201 to OPERATOR", 1, 17, u"3201", u"", kOriginInternal, kReasonDirect, false},
        {u"a=555-1234", 1, 17, u"5551234", u"", kOriginExternal, kReasonDirect, false},
        {u"a=MARY B JONES to 4567", 1, 17, u"", u"4567", kOriginInternal, kReasonFwdBusy, false},
        {u"x=1 a=3201", 1, 17, u"3201", u"", kOriginInternal, kReasonDirect, false},
        {u"12345678", 1, -1, u"", u"", kOriginInternal, std::nullopt, false},
        // Shorter than the display: read as padded with blanks.
        {u"a=3201", 1, 17, u"3201", u"", kOriginInternal, kReasonDirect, false},
        {row2, 2, 17, u"5551234", u"4567", kOriginExternal, kReasonFwdUnconditional, false},
    };
    for (const Golden& c : cases) {
        const std::string name(c.display.begin(), c.display.end());
        EXPECT_EQ(FindDisplayAppearance(c.display, c.rows * 40, kLucentLayout), c.button) << name;
        // The 6 is the longest internal extension. In a=3201 to 1234567 the caller has four
        // digits, yet the seven-digit redirecting number makes the origin external; a hunt group
        // does so too, even for the caller 1234.
        const LucentDisplay d = ParseLucentDisplay(c.display, c.rows, 40, 6);
        EXPECT_EQ(d.calling, c.calling) << name;
        EXPECT_EQ(d.redirecting, c.redirecting) << name;
        EXPECT_EQ(d.origin, c.origin) << name;
        EXPECT_EQ(d.reason, c.reason) << name;
        EXPECT_EQ(d.huntGroup, c.hunt) << name;
        // The padded text reads the same.
        const LucentDisplay p = ParseLucentDisplay(padded(c.display, c.rows * 40), c.rows, 40, 6);
        EXPECT_EQ(p.calling, d.calling) << name;
        EXPECT_EQ(p.reason, d.reason) << name;
    }
}

TEST(LucentDisplay, AHuntGroupCallStaysExternalAndTheLongestExtensionDecides)
{
    // Marked by an earlier display, a later one with a short number is still external.
    EXPECT_EQ(ParseLucentDisplay(u"a=3201", 1, 40, 6, true).origin, kOriginExternal);
    // With a longest extension of 3, the four digits of 3201 already count as external.
    EXPECT_EQ(ParseLucentDisplay(u"a=3201", 1, 40, 3).origin, kOriginExternal);
    EXPECT_EQ(ParseLucentDisplay(u"a=3201 to 4567", 1, 40, 3).origin, kOriginExternal);
    EXPECT_EQ(ParseLucentDisplay(u"a=32", 1, 40, 6).origin, kOriginInternal);
    // No display size: nothing is read.
    const LucentDisplay none = ParseLucentDisplay(u"a=3201", 0, 0, 6);
    EXPECT_TRUE(none.calling.empty());
    EXPECT_EQ(none.reason, std::nullopt);
}

} // namespace
