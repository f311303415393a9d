/*
 * Checks the pattern compiler and matcher from three sides: tables of expected results, a random
 * comparison with a plain recursive matcher, and an upper bound on the work done. A pattern is
 * first compiled into a list of elements closed by an end element. Matching then writes each
 * element's start and length back into that same list, so the list is both input and result. The
 * helpers turn those lists into text or pieces that the tables can compare.
 */
#include "tsp/vorka/Pattern.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vorka::tests {

namespace {

// The elements as "c[min,max]" words, the end element left out; nothing for a refused pattern.
std::optional<std::string> compiled(std::string_view pattern)
{
    std::vector<Element> elements;
    if (!compilePattern(pattern, elements))
        return std::nullopt;
    std::string text;
    for (const Element& element : elements) {
        // For the empty pattern the end element comes first, so the text stays empty, which
        // differs from the nullopt of a refused pattern.
        if (element.isEnd())
            break;
        text += element.character;
        text += "[" + std::to_string(element.minimum) + "," + std::to_string(element.maximum) + "]";
    }
    EXPECT_TRUE(elements.back().isEnd());
    return text;
}

// Each element's matched text, or nothing when the pattern does not fit.
std::optional<std::vector<std::string>> matched(std::string_view pattern, std::string_view text)
{
    std::vector<Element> elements;
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can only stand in a function
    // returning void.
    EXPECT_TRUE(compilePattern(pattern, elements)) << pattern;
    if (!matchPattern(elements, text))
        return std::nullopt;
    std::vector<std::string> pieces;
    for (const Element& element : elements)
        if (!element.isEnd())
            pieces.emplace_back(text.substr(element.matchStart, element.matchLength));
    return pieces;
}

// The backtracking as the rule format describes it, without remembering failed positions:
// the reference the remembering matcher must agree with, piece for piece.
bool naiveFits(std::vector<Element>& elements, size_t index, std::string_view text, size_t position)
{
    // The reference stays valid through the recursion because no call resizes the vector.
    Element& element = elements[index];
    if (element.isEnd())
        return position == text.size();
    size_t taken = 0;
    while (taken < element.maximum && position + taken < text.size() &&
           characterFits(element.character, static_cast<unsigned char>(text[position + taken])))
        ++taken;
    // Tries the longest run first and gives back one character at a time, down to the minimum.
    // With taken 2 and minimum 1 the body sees 2, then 1. With taken 0 and minimum 1 it never
    // runs, so the element fails.
    for (size_t count = taken + 1; count-- > element.minimum;) {
        if (naiveFits(elements, index + 1, text, position + count)) {
            // Written only once the rest of the text has fitted, so the fields are filled from the
            // last element back to the first and a failed attempt leaves them untouched.
            element.matchStart = static_cast<uint16_t>(position);
            element.matchLength = static_cast<uint16_t>(count);
            return true;
        }
    }
    return false;
}

} // namespace

TEST(Pattern, Compiles)
{
    struct Case {
        std::string pattern;
        std::optional<std::string> elements;
    };
    // A suffix counts as one only when unescaped: "\\2a*" is a literal star that may repeat. The
    // string holding a zero byte needs its explicit length, or it would end at "a".
    const Case cases[] = {
        {"", ""},
        {"0~+#*", "0[1,1]~[1,100]#[0,100]"},
        {"a?", "a[0,1]"},
        {"#  ", "#[1,1] [1,1] [1,1]"},
        {"\\2a*", "*[0,100]"},
        {"\\2A+", "*[1,100]"},
        {"\\3f", "?[1,1]"},
        {"\\n\\\\", "\n[1,1]\\[1,1]"},
        {"\\23", "#[1,1]"},
        {"\\ff", "\xff[1,1]"},
        {"*", std::nullopt},
        {"+a", std::nullopt},
        {"a**", std::nullopt},
        {"a*?", std::nullopt},
        {"a\\00", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"\\x1", std::nullopt},
        {"\\4", std::nullopt},
        {"\\", std::nullopt},
        {std::string(99, '#'), [] {
             std::string text;
             for (int i = 0; i < 99; ++i)
                 text += "#[1,1]";
             return text;
         }()},
        {std::string(99, '#') + "*", [] {
             std::string text;
             // The star belongs to the last of the 99 characters, leaving 98 plain elements before
             // it.
             for (int i = 0; i < 98; ++i)
                 text += "#[1,1]";
             return text + "#[0,100]";
         }()},
        {std::string(100, '#'), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compiled(c.pattern), c.elements) << c.pattern;
}

TEST(Pattern, CharacterClasses)
{
    struct Case {
        char pattern;
        std::string fits;
        std::string fitsNot;
    };
    // The length 7 keeps the trailing zero byte in the text for '.'.
    const Case cases[] = {
        {'#', "0123456789#", "a~ \x80"},
        {'~', "azAZ~", "0# \x80\xe9"},
        {'^', "a ~^#\x80", "09"},
        {'.', std::string("a0 .\x80\xff\0", 7), ""},
        {'x', "x", "X#"},
    };
    for (const Case& c : cases) {
        // The cast matters where char is signed: \x80 would otherwise be negative.
        for (char t : c.fits)
            EXPECT_TRUE(characterFits(c.pattern, static_cast<unsigned char>(t))) << c.pattern << " " << int(t);
        for (char t : c.fitsNot)
            EXPECT_FALSE(characterFits(c.pattern, static_cast<unsigned char>(t))) << c.pattern << " " << int(t);
    }
}

TEST(Pattern, GreedyFirstFitOfTheWholeText)
{
    using Pieces = std::vector<std::string>;
    struct Case {
        std::string pattern;
        std::string text;
        std::optional<Pieces> pieces;
    };
    // In the first case "#*" takes "123", leaves nothing for "#+", and gives back the "3". A
    // repeat stops at 100 characters, so 101 digits need a second element for the last one.
    const Case cases[] = {
        {"#*#+", "123", Pieces{"12", "3"}},
        {".*#+", "ab12", Pieces{"ab1", "2"}},
        {"0~+#*", "0ABC123", Pieces{"0", "ABC", "123"}},
        {"0~+#*", "0ABC123!", std::nullopt},
        {"0~+#*", "0ABC12a", std::nullopt},
        {"#?#", "1", Pieces{"", "1"}},
        {"#?#", "12", Pieces{"1", "2"}},
        {"~*.*", "ab", Pieces{"ab", ""}},
        {"", "", Pieces{}},
        {"", "a", std::nullopt},
        {"#*", std::string(100, '5'), Pieces{std::string(100, '5')}},
        {"#*", std::string(101, '5'), std::nullopt},
        {"#*#*", std::string(101, '5'), Pieces{std::string(100, '5'), "5"}},
        {"^+#", "a#1", Pieces{"a#", "1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matched(c.pattern, c.text), c.pieces) << c.pattern << " on " << c.text;
}

// Remembering the positions that do not fit changes neither whether a rule fits nor which
// pieces it takes.
TEST(Pattern, SameFitAsPlainBacktracking)
{
    // The fixed seed repeats the same rounds on every run with a given standard library; the
    // distributions may draw differently in another.
    std::mt19937 random(20261231);
    // Suffixes are drawn like any other character, so some patterns start with one or stack two;
    // those are refused and skipped below.
    const std::string patternAlphabet = "#~^.a1 *+?";
    const std::string textAlphabet = "a1 b2#";
    for (int round = 0; round < 4000; ++round) {
        std::string pattern;
        for (int i = std::uniform_int_distribution<int>(0, 8)(random); i > 0; --i)
            pattern += patternAlphabet[std::uniform_int_distribution<size_t>(0, patternAlphabet.size() - 1)(random)];
        std::string text;
        // Short texts and patterns keep the reference affordable, as its work can grow
        // exponentially.
        for (int i = std::uniform_int_distribution<int>(0, 10)(random); i > 0; --i)
            text += textAlphabet[std::uniform_int_distribution<size_t>(0, textAlphabet.size() - 1)(random)];
        std::vector<Element> remembered;
        if (!compilePattern(pattern, remembered))
            continue;
        // Copied before matching, so that each matcher records its pieces in its own list.
        std::vector<Element> plain = remembered;
        size_t steps = 0;
        const bool fit = matchPattern(remembered, text, &steps);
        ASSERT_EQ(fit, naiveFits(plain, 0, text, 0)) << pattern << " on " << text;
        EXPECT_LE(steps, remembered.size() * (text.size() + 1));
        if (!fit)
            continue;
        // Stops before the end element, for which the reference records no piece.
        for (size_t i = 0; i + 1 < plain.size(); ++i) {
            EXPECT_EQ(remembered[i].matchStart, plain[i].matchStart) << pattern << " on " << text << " " << i;
            EXPECT_EQ(remembered[i].matchLength, plain[i].matchLength) << pattern << " on " << text << " " << i;
        }
    }
}

TEST(Pattern, StepsStayWithinElementsTimesPositions)
{
    struct Case {
        std::string pattern;
        std::string text;
    };
    // No text contains the final literal, so plain backtracking would try every split before
    // giving up. For the first case the bound is 7 elements, the end included, times 200
    // positions, the one after the last character included: 1400 steps.
    const Case cases[] = {
        {".*.*.*.*.*X", std::string(199, 'a')},
        {".*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*X",
         std::string(199, 'a')},
        {"#*#*#*#*#*#*#*#*a", std::string(150, '1')},
    };
    for (const Case& c : cases) {
        std::vector<Element> elements;
        ASSERT_TRUE(compilePattern(c.pattern, elements));
        size_t steps = 0;
        EXPECT_FALSE(matchPattern(elements, c.text, &steps));
        // Without this, a counter left at zero would pass the upper bound unnoticed.
        EXPECT_GT(steps, 0u);
        EXPECT_LE(steps, elements.size() * (c.text.size() + 1)) << c.pattern;
    }
}

} // namespace vorka::tests
