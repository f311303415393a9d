/*
 * Fixes the behaviour of a printf-like formatter that follows Windows rules on any platform: long
 * is 32 bits, and %S means the other character width. The same conversions are reached by several
 * routes: formatArgs with a list of Arg values, formatText with typed arguments, formatV with a
 * va_list, and the toBuffer forms that write into caller memory. Arguments that are missing or of
 * the wrong kind, and absurd widths, must give bounded output.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/base/Format.h"

using namespace platform::base;

namespace {

struct FormatCase {
    const char* format;
    std::vector<Arg> args;
    std::string expected;
};

// Wrappers like this one exist because a va_list can only be made inside a variadic function. The
// formatter has to finish reading before va_end.
std::string narrowV(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = formatV(format, args);
    va_end(args);
    return out;
}

std::u16string wideV(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string out = formatV(format, args);
    va_end(args);
    return out;
}

int bufferV(char* buffer, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int out = formatToBufferV(buffer, count, format, args);
    va_end(args);
    return out;
}

} // namespace

TEST(Format, NarrowCases)
{
    const std::u16string wide = u"Leitung";
    // Integers are cut to the size the conversion names. %hd of 0x12345 keeps 0x2345, which is
    // 9029; %ld of 0x100000005 keeps the low 32 bits, 5; %ld of 0xFFFFFFFF becomes -1. A missing
    // or mismatched argument counts as zero or as empty text, while %n uses up its argument and
    // writes nothing.
    const FormatCase cases[] = {
        {"Tovex-%d", {0}, "Tovex-0"},
        {"[%5d|%-5d|%05d]", {42, 42, -42}, "[   42|42   |-0042]"},
        {"%+d % d %+d", {5, 5, -5}, "+5  5 -5"},
        {"%ld", {0xFFFFFFFFu}, "-1"},                      // 32-bit wrap
        {"%lu", {-1}, "4294967295"},
        {"%ld", {int64_t(0x100000005)}, "5"},              // cut to 32 bits
        {"%lld %I64d", {int64_t(-0x100000005), int64_t(1) << 40}, "-4294967301 1099511627776"},
        {"%I64u", {uint64_t(~0ull)}, "18446744073709551615"},
        {"%lld", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
        {"%hd %hu", {0x12345, -1}, "9029 65535"},
        {"%lx %lX %#x %#X %#x", {0xBEEFu, 0xBEEFu, 255, 255, 0}, "beef BEEF 0xff 0XFF 0"},
        {"%08lx", {0x1234}, "00001234"},
        {"%#o %o", {8, 0}, "010 0"},
        {"%.3d|%.0d|%5.3d", {7, 0, 7}, "007||  007"},
        {"%c%c%c", {'a', 0xE9, 'z'}, "a\u00e9z"},
        {"%s|%-8s|%8s|%.2s", {"abc", "ab", "ab", "abcdef"}, "abc|ab      |      ab|ab"},
        {"%S %ls %hs", {wide, u"x", "y"}, "Leitung x y"},
        {"%s", {static_cast<const char*>(nullptr)}, "(null)"},
        {"%-3s|%3s|", {"\u00fc", "\u00fc"}, "\u00fc  |  \u00fc|"}, // widths count characters
        {"%5.2f|%-8.3f|%e|%g", {3.14159, 2.5, 12345.678, 0.0001}, " 3.14|2.500   |1.234568e+04|0.0001"},
        {"%f", {2}, "2.000000"},
        {"%*d|%-*d|%.*f", {4, 7, 4, 7, 1, 2.25}, "   7|7   |2.2"},
        {"%*d", {-4, 7}, "7   "},
        {"100%% %d%%", {9}, "100% 9%"},
        {"%d %s %d", {1}, "1  0"},                         // missing arguments
        {"%d|%s|%f|%c", {"text", 5, "x", 2.5}, "0||0.000000|"}, // wrong kinds
        {"%y %d", {3}, "%y 3"},                             // not a conversion
        {"end %", {}, "end "},
        {"%n%d", {nullptr, 3}, "3"},
        {"%05s", {"ab"}, "000ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatArgs(c.format, c.args), c.expected) << c.format;
}

TEST(Format, PointersAreZeroFilledUpperCaseHex)
{
    const void* p = reinterpret_cast<const void*>(uintptr_t(0xABCDEF));
    // The value has 6 hex digits, so with 8-byte pointers ten zeros come first to fill 16.
    EXPECT_EQ(formatText("%p", p), std::string(2 * sizeof(void*) - 6, '0') + "ABCDEF");
    EXPECT_EQ(formatText("%p", nullptr), std::string(2 * sizeof(void*), '0'));
}

TEST(Format, TypedHelperTakesEveryKind)
{
    enum class Code : uint16_t { Busy = 170 };
    const std::string name = "Tovex";
    // An enum goes in as its underlying number, here 170, and char16_t 0x20AC comes out as the
    // UTF-8 euro sign.
    EXPECT_EQ(formatText("%s-%d %u %C %s", name, 3, Code::Busy, char16_t(0x20AC), std::string_view("sv")),
              "Tovex-3 170 \u20ac sv");
    EXPECT_EQ(formatText("%d %d", true, static_cast<signed char>(-3)), "1 -3");
}

TEST(Format, WideCases)
{
    // In wide formats %s takes wide text and %S narrow text, the reverse of the narrow table.
    // Width counts characters, not UTF-16 units: U+1F4DE takes two units yet gets five spaces to
    // fill six.
    const struct {
        const char16_t* format;
        std::vector<Arg> args;
        std::u16string expected;
    } cases[] = {
        {u"%s %S %hs %ls", {u"wide", "narrow", "h", u"l"}, u"wide narrow h l"},
        {u"%-6s|%6s", {u"\U0001F4DE", "\u00e9"}, u"\U0001F4DE     |     \u00e9"},
        {u"%ld %lx %5.2f", {0xFFFFFFFFu, 0xABu, 3.14159}, u"-1 ab  3.14"},
        {u"%c%C", {0x20AC, 'a'}, u"\u20aca"},
        {u"%s %d", {}, u" 0"},
        {u"%%", {}, u"%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatArgs(c.format, c.args), c.expected);
}

TEST(Format, VarargsReadTypesBySize)
{
    // With a va_list the formatter must fetch each argument by its real size. %ld has to read a
    // 32-bit int even where the platform's long has 64 bits, or the arguments after it could be
    // misread.
    EXPECT_EQ(narrowV("%ld %lu %d %hd", -1, 0xFFFFFFFFu, 7, 0x12345), "-1 4294967295 7 9029");
    EXPECT_EQ(narrowV("%I64d %lld %llx", int64_t(1) << 40, -2ll, 0xFFull), "1099511627776 -2 ff");
    EXPECT_EQ(narrowV("%s %S %c %5.1f %*d %%", "abc", u"wide", 'q', 2.25, 3, 4), "abc wide q   2.2   4 %");
    EXPECT_EQ(narrowV("%s", static_cast<const char*>(nullptr)), "(null)");
    // The 9 comes out right only if %Lf consumed a whole long double before it.
    EXPECT_EQ(narrowV("%Lf %d", 1.5L, 9), "1.500000 9");
    EXPECT_EQ(wideV(u"%s %S %lu %c", u"w", "n", 5u, 0x20AC), u"w n 5 \u20ac");
    EXPECT_EQ(narrowV(nullptr), "");
}

TEST(Format, ToBufferFollowsSnprintfOfTheWindowsRuntime)
{
    char buffer[8];
    // The filler shows afterwards which bytes were written and which were left alone.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(formatToBuffer(buffer, sizeof buffer, "ab%d", 12), 4);
    EXPECT_STREQ(buffer, "ab12");

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(formatToBuffer(buffer, 4, "ab%d", 12), 4); // exactly fits: no terminator
    EXPECT_EQ(std::string(buffer, 5), "ab12x");

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(formatToBuffer(buffer, 3, "ab%d", 12), -1); // does not fit: cut, unterminated
    EXPECT_EQ(std::string(buffer, 4), "ab1x");

    // A null buffer with count 0 measures: it returns the full length, 6. With a count other than
    // 0 the same null buffer gives -1.
    EXPECT_EQ(formatToBuffer(static_cast<char*>(nullptr), 0, "%s", "length"), 6);
    EXPECT_EQ(formatToBuffer(static_cast<char*>(nullptr), 4, "%s", "length"), -1);
    // Ten digits do not fit in eight bytes, so the result is -1 and the buffer holds the first
    // eight.
    EXPECT_EQ(bufferV(buffer, sizeof buffer, "%lu", 0xFFFFFFFFu), -1);
    EXPECT_EQ(std::string(buffer, 8), "42949672");

    char16_t wide[4];
    // Count and result are in char16_t units, not bytes, so four characters exactly fill this
    // buffer.
    EXPECT_EQ(formatToBuffer(wide, 4, u"%S", "ab"), 2);
    EXPECT_EQ(std::u16string(wide), u"ab");
    EXPECT_EQ(formatToBuffer(wide, 4, u"%s", u"abcd"), 4);
    EXPECT_EQ(formatToBuffer(wide, 4, u"%s", u"abcde"), -1);
}

TEST(Format, CorruptFormatsStayBounded)
{
    EXPECT_LE(formatText("%999999999999d", 1).size(), 4096u);
    EXPECT_LE(formatText("%.999999999999f", 1.0).size(), 8192u);
    // Negating the smallest int would overflow, so this width is an edge of its own. It must end
    // at the cap of 4096 characters.
    EXPECT_EQ(formatText("%*d", std::numeric_limits<int>::min(), 1).size(), 4096u);
    // A negative precision passed through * counts as none given, so the text is not cut.
    EXPECT_EQ(formatText("%.*s", -1, "all"), "all");
}
