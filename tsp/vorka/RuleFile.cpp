/*
 * Reads a rule file line by line into the table, one block of lines per rule, with blank lines
 * between blocks. readRules hands content lines to a BlockReader, which splits off the keyword and
 * fills the block's rule or the diagnostics. The first bad line ends the read with its status;
 * what was taken before it stays as set. The table must be cleared beforehand, since translations
 * are added to those a rule already has. The caller opens and closes the file.
 */
#include "tsp/vorka/RuleFile.h"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "tsp/vorka/Pattern.h"

namespace vorka {

namespace {

constexpr char kComment = '#';
constexpr char kAssign = '=';
constexpr char kRangeMark = '-';
constexpr std::string_view kEmptyWord = "\"\"";
// Numbers above this are kept at it: they name no element, and a range over them is over the
// limit of a field long before.
constexpr uint64_t kNumberCeiling = 1000000000;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isBlankLine(std::string_view line)
{
    for (char c : line)
        if (!isBlank(c))
            return false;
    return true;
}

// Just the first column counts: an indented # makes a content line with an empty keyword, which
// contentLine refuses.
bool isComment(std::string_view line) { return !line.empty() && line.front() == kComment; }

enum class LineKind { Text, End, TooLong, IoError };

// Reads one line without its newline and a carriage return before it. Reading stops a little
// past the limit: a longer line ends the read anyway.
LineKind readLine(std::FILE* file, std::string& line, int& number)
{
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getc(file)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
        // One character over the limit is let in because it may be the carriage return taken off
        // below; a line still over after that is TooLong.
        if (line.size() > kLineLength + 1) {
            ++number;
            return LineKind::TooLong;
        }
    }
    if (c == EOF && std::ferror(file)) {
        ++number;
        return LineKind::IoError;
    }
    // A last line without a newline is still a line; End is for a call that got no character at
    // all, and it leaves number alone.
    if (!any)
        return LineKind::End;
    ++number;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line.size() > kLineLength ? LineKind::TooLong : LineKind::Text;
}

std::string_view skipBlanks(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return text.substr(i);
}

// The words of an argument text, split at blanks.
std::vector<std::string_view> splitWords(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !isBlank(text[i]))
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

// A translation's text: up to 19 characters, `""` for the empty text, no NUL.
std::optional<std::string> translationWord(const std::vector<std::string_view>& words, size_t index)
{
    // A missing word counts as empty, so "translate called 5" turns a called value of 5 into
    // nothing. The nullopt below means refused, not empty.
    if (index >= words.size() || words[index] == kEmptyWord)
        return std::string();
    const std::string_view word = words[index];
    if (word.size() > kWordLength || word.find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(word);
}

std::optional<Field> fieldNamed(std::string_view name)
{
    if (name == "calling")
        return Field::Calling;
    if (name == "called")
        return Field::Called;
    if (name == "reason")
        return Field::Reason;
    if (name == "calltype")
        return Field::CallType;
    return std::nullopt;
}

std::optional<Level> levelNamed(std::string_view name)
{
    if (name == "none")
        return Level::None;
    if (name == "low")
        return Level::Low;
    if (name == "med")
        return Level::Med;
    if (name == "hi")
        return Level::Hi;
    return std::nullopt;
}

uint64_t readNumber(std::string_view text, size_t& i)
{
    uint64_t value = 0;
    while (i < text.size() && isDigit(text[i])) {
        // Capping at each digit keeps the product within 64 bits however long the number is, and
        // lets the result fit the uint32_t of a selection.
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > kNumberCeiling)
            value = kNumberCeiling;
        ++i;
    }
    return value;
}

// One block's reading: the rule it fills and its translations so far.
class BlockReader {
public:
    BlockReader(Rule& rule, Diagnostics& diagnostics) : m_rule(rule), m_diagnostics(diagnostics) {}

    int16_t contentLine(std::string_view line)
    {
        // Keywords start in the first column and end at a blank or "=", so "calling = 1-3" and
        // "calling 1-3" read the same. One "=" is skipped: "rule ==x" has the pattern "=x". Blanks
        // at the end of a pattern are kept; those before it are lost unless the first is written
        // "\20".
        size_t end = 0;
        while (end < line.size() && line[end] != kAssign && !isBlank(line[end]))
            ++end;
        const std::string_view keyword = line.substr(0, end);
        std::string_view arguments = skipBlanks(line.substr(end));
        if (!arguments.empty() && arguments.front() == kAssign)
            arguments = skipBlanks(arguments.substr(1));

        bool accepted;
        if (keyword == "rule")
            accepted = rule(arguments);
        else if (auto field = fieldNamed(keyword))
            accepted = parseSelection(arguments, m_rule.selections[static_cast<size_t>(*field) - 1]);
        else if (keyword == "translate")
            accepted = translate(arguments);
        else if (keyword == "diag")
            accepted = diag(arguments);
        else
            return kInvalidToken;
        return accepted ? kLoaded : kInvalidArgument;
    }

private:
    bool rule(std::string_view pattern)
    {
        std::vector<Element> elements;
        if (!compilePattern(pattern, elements))
            return false;
        // The rule is touched only once the pattern has compiled, and a second rule line in the
        // block replaces the first. Without inUse, parses and the dump skip the block.
        m_rule.elements = std::move(elements);
        m_rule.patternText = std::string(pattern);
        m_rule.inUse = true;
        return true;
    }

    bool translate(std::string_view arguments)
    {
        const auto words = splitWords(arguments);
        if (words.empty() || m_rule.translations.size() == kTranslationCount)
            return false;
        const auto field = fieldNamed(words[0]);
        auto from = translationWord(words, 1);
        auto to = translationWord(words, 2);
        if (!field || !from || !to)
            return false;
        // Order matters: for a field the first translation that fits is applied, and an empty from
        // fits any value, so one placed early hides those after it for that field.
        m_rule.translations.push_back(Translation{*field, std::move(*from), std::move(*to)});
        return true;
    }

    bool diag(std::string_view arguments)
    {
        const auto words = splitWords(arguments);
        if (words.empty())
            return false;
        const auto level = levelNamed(words[0]);
        if (!level)
            return false;
        std::string_view base = words.size() > 1 ? words[1] : std::string_view();
        if (base.size() > kBaseNameLength || base.find('\0') != std::string_view::npos)
            return false;
        // Takes effect at once, so an error on a later line is logged under the new level and
        // base. Without a base, logPath gives an empty path and nothing is written.
        m_diagnostics.level = *level;
        m_diagnostics.base = *level == Level::None ? std::string() : std::string(base);
        return true;
    }

    Rule& m_rule;
    Diagnostics& m_diagnostics;
};

} // namespace

bool parseSelection(std::string_view arguments, std::vector<uint32_t>& numbers)
{
    // Gathered aside so that a refused line leaves the old selection. What is not a digit
    // separates: "1,3-5" gives 1 3 4 5, "5-3" gives 5 4 3, but "3 - 5" gives just 3 5, as a range
    // has no blanks around its mark. A text without digits selects nothing.
    std::vector<uint32_t> chosen;
    size_t i = 0;
    while (i < arguments.size()) {
        if (!isDigit(arguments[i])) {
            ++i;
            continue;
        }
        const uint64_t first = readNumber(arguments, i);
        uint64_t last = first;
        if (i + 1 < arguments.size() && arguments[i] == kRangeMark && isDigit(arguments[i + 1])) {
            ++i;
            last = readNumber(arguments, i);
        }
        const uint64_t count = (first <= last ? last - first : first - last) + 1;
        // The size of chosen stays within kSelectionCount, so the subtraction cannot wrap. Testing
        // before the loop refuses "1-1000000000" without filling it in.
        if (count > kSelectionCount - chosen.size())
            return false;
        for (uint64_t k = 0; k < count; ++k)
            chosen.push_back(static_cast<uint32_t>(first <= last ? first + k : first - k));
    }
    numbers = std::move(chosen);
    return true;
}

int16_t readRules(std::FILE* file, RuleTable& table, Diagnostics& diagnostics, int& line)
{
    std::string text;
    line = 0;

    // Comment and blank lines before a block; End when nothing else follows.
    auto nextContent = [&]() -> LineKind {
        for (;;) {
            const LineKind kind = readLine(file, text, line);
            if (kind != LineKind::Text || (!isComment(text) && !isBlankLine(text)))
                return kind;
        }
    };
    auto failure = [](LineKind kind) -> int16_t {
        return kind == LineKind::IoError ? kIoError : kInvalidArgument;
    };

    LineKind kind = nextContent();
    // A file of nothing but comments and blanks is an error, while an end after a block is a
    // normal one.
    if (kind == LineKind::End)
        return kPrematureEnd;
    if (kind != LineKind::Text)
        return failure(kind);

    for (size_t block = 0; block < kRuleCount; ++block) {
        BlockReader reader(table.rules[block], diagnostics);
        size_t lines = 0;
        for (;;) {
            // Comment lines inside a block count towards its limit too.
            if (++lines > kBlockLines)
                return kInvalidArgument;
            if (!isComment(text)) {
                if (const int16_t status = reader.contentLine(text); status != kLoaded)
                    return status;
            }
            kind = readLine(file, text, line);
            if (kind == LineKind::End)
                return kLoaded;
            if (kind != LineKind::Text)
                return failure(kind);
            if (isBlankLine(text))
                break;
        }
        // Leaves before looking for more content: what follows the last block is not read and
        // cannot fail the file.
        if (block + 1 == kRuleCount)
            break;
        kind = nextContent();
        if (kind == LineKind::End)
            return kLoaded;
        if (kind != LineKind::Text)
            return failure(kind);
    }
    return kLoaded;
}

} // namespace vorka
