#pragma once

// The rule table of the display-rule engine: up to 15 rules, each a compiled pattern, the
// element numbers chosen for the four caller fields and the field translations. Every limit of
// the rule-file format is declared here once; the reader refuses what would pass one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorka {

constexpr size_t kRuleCount = 15;          // blocks read from one file
constexpr size_t kElementCount = 100;      // pattern elements of a rule, the end element included
constexpr size_t kPatternElements = kElementCount - 1;
constexpr size_t kSelectionCount = 100;    // element numbers of one field
constexpr size_t kTranslationCount = 21;   // translations of one rule
constexpr size_t kWordLength = 19;         // a translation's from or to text
constexpr size_t kLineLength = 132;        // characters of a rule-file line, newline removed
constexpr size_t kBlockLines = 100;        // lines of one block
constexpr size_t kBaseNameLength = 95;     // the diagnostic base name as written
constexpr size_t kFieldLength = 199;       // characters of one parsed field
constexpr uint16_t kRepeatLimit = 100;     // the upper count of "*" and "+"

// Pattern characters that stand for a class of text characters.
constexpr char kDigitClass = '#';
constexpr char kLetterClass = '~';
constexpr char kNonDigitClass = '^';
constexpr char kAnyClass = '.';
// The character of the end element, which fits only the end of the text.
constexpr char kEndCharacter = '\0';

enum class Field : uint16_t { Calling = 1, Called = 2, Reason = 3, CallType = 4 };
constexpr size_t kFieldCount = 4;

enum class Level : uint16_t { None = 0, Low = 1, Med = 2, Hi = 3 };

struct Element {
    char character = kEndCharacter;
    uint16_t matchStart = 0;
    uint16_t matchLength = 0;
    uint16_t minimum = 1;
    uint16_t maximum = 1;

    bool isEnd() const { return character == kEndCharacter; }
};

struct Translation {
    Field field = Field::Calling;
    std::string from;
    std::string to;
};

struct Rule {
    // The compiled pattern; the last element is always the end element.
    std::vector<Element> elements{Element{}};
    // Element numbers per field, in the order Field gives (index = code - 1).
    std::array<std::vector<uint32_t>, kFieldCount> selections;
    std::vector<Translation> translations;
    std::string patternText;
    bool inUse = false;
};

struct RuleTable {
    std::array<Rule, kRuleCount> rules;

    void clear() { rules = {}; }
};

} // namespace vorka
