/*
 * Turns pattern text into elements and fits those to a display by backtracking. compilePattern
 * must run first: matchPattern relies on the end element it adds, which is where the recursion in
 * Matcher stops. matchPattern lends Matcher a grid of failed (element, position) pairs that each
 * thread keeps for reuse, and starts it at the first element and first character. Results are
 * written into the caller's elements, so threads that share a rule must each pass a copy.
 */
#include "tsp/vorka/Pattern.h"

#include <cstdint>

namespace vorka {

namespace {

constexpr char kEscape = '\\';
constexpr char kZeroOrMore = '*';
constexpr char kOneOrMore = '+';
constexpr char kZeroOrOne = '?';

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One match of one text: the elements, the text and the positions already known not to fit.
class Matcher {
public:
    Matcher(std::vector<Element>& elements, std::string_view text, std::vector<uint8_t>& failed)
        : m_elements(elements), m_text(text), m_failed(failed), m_columns(text.size() + 1)
    {
        // Clears the marks of the match before but keeps the vector's memory. The extra column is
        // for the position just past the last character, where the end element can fit.
        m_failed.assign(m_elements.size() * m_columns, 0);
    }

    // Whether elements `index` onward fit the text from `position` to its end. The depth is
    // at most the number of elements (100).
    bool fits(size_t index, size_t position)
    {
        // The reference stays good through the recursion because the grid is not resized after the
        // constructor.
        uint8_t& failed = m_failed[index * m_columns + position];
        if (failed)
            return false;
        ++m_steps;
        Element& element = m_elements[index];
        if (element.isEnd()) {
            if (position == m_text.size()) {
                element.matchStart = static_cast<uint16_t>(position);
                element.matchLength = 0;
                return true;
            }
            failed = 1;
            return false;
        }
        size_t taken = 0;
        while (taken < element.maximum && position + taken < m_text.size() &&
               characterFits(element.character, static_cast<unsigned char>(m_text[position + taken])))
            ++taken;
        // Counts down from taken to minimum. With taken 3 and minimum 1 it tries 3, 2, 1; with
        // taken 0 and minimum 1 the test 1 > 1 fails at once. Comparing before the decrement lets
        // a minimum of 0 work with an unsigned count.
        for (size_t count = taken + 1; count-- > element.minimum;) {
            if (fits(index + 1, position + count)) {
                // Written as the recursion unwinds from a full fit, so a failed match leaves the
                // old values.
                element.matchStart = static_cast<uint16_t>(position);
                element.matchLength = static_cast<uint16_t>(count);
                return true;
            }
        }
        failed = 1;
        return false;
    }

    size_t steps() const { return m_steps; }

private:
    std::vector<Element>& m_elements;
    std::string_view m_text;
    std::vector<uint8_t>& m_failed;
    size_t m_columns;
    size_t m_steps = 0;
};

} // namespace

// On false the elements may be half built and lack the end element, so they must not be matched.
bool compilePattern(std::string_view text, std::vector<Element>& elements)
{
    elements.clear();
    bool counted = false; // the last element already has its count
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        bool escaped = false;
        if (c == kEscape) {
            if (i + 1 >= text.size())
                return false;
            const char next = text[i + 1];
            if (next == 'n') {
                c = '\n';
                i += 2;
            } else if (next == kEscape) {
                c = kEscape;
                i += 2;
            } else if (i + 2 < text.size() && hexValue(next) >= 0 && hexValue(text[i + 2]) >= 0) {
                // "\41" gives 4 * 16 + 1 = 65, the letter A; "\2A" gives 42, a literal star, since
                // escaped skips the count test below.
                c = static_cast<char>(hexValue(next) * 16 + hexValue(text[i + 2]));
                i += 3;
            } else {
                return false;
            }
            escaped = true;
        } else {
            ++i;
        }
        // An escaped count character is the character itself: the only reason to escape one.
        if (!escaped && (c == kZeroOrMore || c == kOneOrMore || c == kZeroOrOne)) {
            if (elements.empty() || counted)
                return false;
            Element& last = elements.back();
            last.minimum = c == kOneOrMore ? 1 : 0;
            last.maximum = c == kZeroOrOne ? 1 : kRepeatLimit;
            counted = true;
            continue;
        }
        // Tested after decoding, so that "\00" is refused like a bare NUL.
        if (c == kEndCharacter || elements.size() == kPatternElements)
            return false;
        elements.push_back(Element{c, 0, 0, 1, 1});
        counted = false;
    }
    elements.push_back(Element{});
    return true;
}

bool characterFits(char pattern, unsigned char c)
{
    // Without the cast, a byte over 127 would be negative where char is signed and would not equal
    // c.
    if (c == static_cast<unsigned char>(pattern))
        return true;
    switch (pattern) {
    case kDigitClass:
        return isDigit(c);
    case kLetterClass:
        return isLetter(c);
    case kNonDigitClass:
        return !isDigit(c);
    case kAnyClass:
        return true;
    default:
        return false;
    }
}

bool matchPattern(std::vector<Element>& elements, std::string_view text, size_t* steps)
{
    if (steps)
        *steps = 0;
    if (elements.empty())
        return false;
    // A text longer than every element's maximum together cannot be covered; refusing it here
    // also keeps the table of tried positions small whatever the caller passes.
    size_t reach = 0;
    // Three elements of maximum 1 and one of maximum 100 reach 103, so a text of 104 characters is
    // refused here.
    for (const Element& element : elements)
        reach += element.isEnd() ? 0 : element.maximum;
    if (text.size() > reach)
        return false;
    thread_local std::vector<uint8_t> failed;
    Matcher matcher(elements, text, failed);
    const bool fit = matcher.fits(0, 0);
    if (steps)
        *steps = matcher.steps();
    return fit;
}

} // namespace vorka
