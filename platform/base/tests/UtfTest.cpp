/*
 * Checks the conversions between UTF-8 and UTF-16 and the length and copy helpers for fixed-size
 * buffers. Ill-formed input is expected to turn into U+FFFD instead of failing, and a shortened
 * copy to end on a whole character with its terminator in place.
 */
#include <gtest/gtest.h>

#include "platform/base/Utf.h"

using namespace platform::base;

TEST(Utf, RoundTripsEveryPlane)
{
    const std::string text = "ASCII \u00e9\u00fc \u20ac \u65e5\u672c \U0001F4DE \U0010FFFF";
    const std::u16string wide = utf8ToUtf16(text);
    EXPECT_EQ(wide, u"ASCII \u00e9\u00fc \u20ac \u65e5\u672c \U0001F4DE \U0010FFFF");
    EXPECT_EQ(utf16ToUtf8(wide), text);
    // U+1F4DE is a surrogate pair.
    const std::u16string phone = utf8ToUtf16("\U0001F4DE");
    ASSERT_EQ(phone.size(), 2u);
    // 0x1F4DE less 0x10000 is 0xF4DE; its upper ten bits, 0x3D, are added to 0xD800 and its lower
    // ten, 0xDE, to 0xDC00.
    EXPECT_EQ(phone[0], 0xD83D);
    EXPECT_EQ(phone[1], 0xDCDE);
    EXPECT_TRUE(isValidUtf8(text));
}

TEST(Utf, ReplacesIllFormedUtf8PerMaximalSubpart)
{
    // A cut-off but valid prefix such as E2 82 counts as one error, while in E0 80 AF the second
    // byte can never follow the first, so each byte is replaced separately.
    const struct {
        std::string input;
        std::u16string expected;
    } cases[] = {
        {"a\x80" "b", u"a\uFFFDb"},                 // stray continuation
        {"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong '/'
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},    // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},    // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {"\xE2\x82", u"\uFFFD"},                    // cut short: one replacement
        {"\xE2\x82x", u"\uFFFDx"},                  // cut short before a valid byte
        {"\xF0\x9F\x93", u"\uFFFD"},
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.input), c.expected) << c.input;
        EXPECT_FALSE(isValidUtf8(c.input) && c.expected.find(u'\uFFFD') != std::u16string::npos);
    }
    EXPECT_TRUE(isValidUtf8("\xEF\xBF\xBD")); // a real U+FFFD is valid
}

TEST(Utf, ReplacesLoneSurrogates)
{
    // A high surrogate before a letter, a low one with no high before it, and a high one at the
    // end of the input.
    const std::u16string lone = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00), char16_t(0xDBFF)};
    EXPECT_EQ(utf16ToUtf8(lone), "a\uFFFDb\uFFFD\uFFFD");
    const std::u16string reversed = {char16_t(0xDC00), char16_t(0xD800)};
    EXPECT_EQ(utf16ToUtf8(reversed), "\uFFFD\uFFFD");
}

TEST(Utf, BoundedLengthStopsAtTheLimit)
{
    const char16_t full[4] = {u'a', u'b', u'c', u'd'};
    // The array has no terminator, so only the limit ends the count.
    EXPECT_EQ(boundedLength(full, 4), 4u);
    EXPECT_EQ(boundedLength(u"ab\0cd", 5), 2u);
    EXPECT_EQ(boundedText("Tovex-0\0junk", 12), "Tovex-0");
    EXPECT_EQ(boundedLength(static_cast<const char*>(nullptr), 5), 0u);
}

TEST(Utf, CopyTerminatedCutsAtCharacterBoundaries)
{
    char16_t wide[4];
    // Four units hold three characters and the terminator; the result leaves the terminator out.
    EXPECT_EQ(copyTerminated(wide, 4, u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(wide), u"abc");
    // The pair would straddle the cut: both halves are dropped.
    EXPECT_EQ(copyTerminated(wide, 4, u"ab\U0001F4DE"), 2u);
    EXPECT_EQ(std::u16string(wide), u"ab");
    EXPECT_EQ(copyTerminated(wide, 0, u"x"), 0u);

    char narrow[5];
    EXPECT_EQ(copyTerminated(narrow, 5, "ab\u20ac"), 2u); // the euro sign needs three bytes
    EXPECT_STREQ(narrow, "ab");
    EXPECT_EQ(copyTerminated(narrow, 5, "abcd"), 4u);
    EXPECT_STREQ(narrow, "abcd");
    // Each character takes two bytes, so two of them and the terminator fill the five bytes
    // exactly.
    EXPECT_EQ(copyTerminated(narrow, 5, "\u00e9\u00e9\u00e9"), 4u);
    EXPECT_STREQ(narrow, "\u00e9\u00e9");
}
