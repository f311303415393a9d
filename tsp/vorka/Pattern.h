#pragma once

// Patterns of the display rules: one element per pattern character, with an optional count
// ("*" 0-100, "+" 1-100, "?" 0-1), matched against the whole display text.

#include <cstddef>
#include <string_view>
#include <vector>

#include "tsp/vorka/RuleTable.h"

namespace vorka {

// Compiles a pattern as a rule line writes it into its elements, ended by the end element.
// False (an invalid argument) for a count with no element before it or after another count, an
// unknown or unfinished escape, a NUL character (it would end the pattern early), and more
// elements than a rule holds.
bool compilePattern(std::string_view text, std::vector<Element>& elements);

// Whether the text character `c` fits the pattern character `pattern`: a class character fits
// its class and itself, any other character only itself.
bool characterFits(char pattern, unsigned char c);

// Fits the elements to the whole text. Each element first takes as many characters as it can
// and gives them back one at a time when the elements after it cannot fit the rest; the first
// fit found in that order is the result, and every element then holds its match start and
// length. A position from which the elements after one cannot fit is remembered, so no pair of
// (element, position) is tried twice: `steps`, when given, receives how many pairs were tried,
// never more than elements x (text length + 1).
bool matchPattern(std::vector<Element>& elements, std::string_view text, size_t* steps = nullptr);

} // namespace vorka
