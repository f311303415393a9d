/*
 * Turns scenario text into runs in two passes. The first pass, in `parseScenario`, splits each
 * line into words, sets case rows aside and checks that every other line starts with a known
 * keyword. The second pass takes a fresh copy of the kept lines for each row, puts the row's
 * values in, and lets `interpret` build a `Run` from them. Because substitution waits until the
 * whole text is read, a `$COL` may stand above its table. The first error ends parsing and leaves
 * no runs.
 */
#include "tests/support/tsp/scenario/Scenario.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace tests::support::scenario {

namespace {

constexpr size_t kMaxLineLength = 4096;
constexpr size_t kMaxCaseColumns = 32;
constexpr uint64_t kMaxLineIndex = 63;
constexpr uint64_t kMaxButton = 0xFFFF;

// Carriage return counts as blank, so a file with CRLF line ends, read in binary, gives the same
// words as one with LF, and a line holding just a carriage return is empty.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

struct RawLine {
    int line = 0;
    Level level = Level::Both;
    std::string text;
    std::vector<std::string> words;
};

// Tells steps from header lines, both when a line is first read and in `interpret`. A new step
// word has to be added here, or parsing ends with "unknown step".
const std::set<std::string>& stepWords()
{
    static const std::set<std::string> words{"pbx", "tapi", "expect", "tsdi", "wait", "skip"};
    return words;
}

// A word listed here also needs its branch in `interpret`, since a header word without one would
// pass both passes with no effect and no error. `cases` and the level prefixes are absent because
// `parseScenario` handles them itself.
const std::set<std::string>& headerWords()
{
    static const std::set<std::string> words{"family", "level", "lines", "dsp", "rules", "provider", "config", "setup",
                                             "variant"};
    return words;
}

bool isColumnCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Replaces every $COL of a word; false (with the name) for an unknown column.
bool substitute(std::string& word, const std::vector<std::string>& columns, const std::vector<std::string>& values,
                std::string& unknown)
{
    std::string out;
    for (size_t at = 0; at < word.size();) {
        if (word[at] != '$') {
            out += word[at++];
            continue;
        }
        // The name is the longest run of column characters, so with a column RUN holding `own`,
        // `x$RUN` becomes `xown`, but `$RUNS` asks for a column RUNS. A lone `$` gives an empty
        // name, which no column can have, and so fails.
        size_t end = at + 1;
        while (end < word.size() && isColumnCharacter(word[end]))
            ++end;
        const std::string name = word.substr(at + 1, end - at - 1);
        const auto found = std::find(columns.begin(), columns.end(), name);
        if (found == columns.end()) {
            unknown = name;
            return false;
        }
        // The value goes straight to the output and is not scanned again, so a `$` inside a cell
        // stays as it is.
        out += values[static_cast<size_t>(found - columns.begin())];
        at = end;
    }
    word = std::move(out);
    return true;
}

std::string joinWords(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty())
            out += ' ';
        // Quotes go back around a word that holds a space or tab, and around an empty one, so that
        // the text shows where words begin and end: `--name` and `J SMITH` give `--name "J
        // SMITH"`. Runs of blanks between words shrink to one.
        out += word.find_first_of(" \t") != std::string::npos || word.empty() ? "\"" + word + "\"" : word;
    }
    return out;
}

ParsedScenario failAt(int line, std::string message)
{
    // Starting from a new result drops the runs already built from earlier rows, which keeps the
    // promise that an error comes with no runs.
    ParsedScenario out;
    out.error = ParseError{line, std::move(message)};
    return out;
}

// The header lines and steps of one run, its case's values already in.
std::optional<ParseError> interpret(const std::vector<RawLine>& lines, Run& run)
{
    // Lines are taken in file order. A repeated `family`, `level`, `lines` or other single setting
    // replaces the earlier one, while `config`, `setup` and steps add up. `w[0]` needs at least
    // one word, which the first pass ensures.
    bool haveFamily = false;
    for (const RawLine& raw : lines) {
        const std::vector<std::string>& w = raw.words;
        const std::string& key = w[0];
        if (stepWords().count(key)) {
            if (key == "expect" && w.size() < 2)
                return ParseError{raw.line, "expect: what to expect is missing"};
            if (key == "wait") {
                uint64_t ms = 0;
                if (w.size() != 2 || !parseNumber(w[1], ms))
                    return ParseError{raw.line, "wait: one number of milliseconds"};
            }
            if (key == "tapi" && w.size() < 2)
                return ParseError{raw.line, "tapi: the function is missing"};
            if (key == "pbx" && w.size() < 2)
                return ParseError{raw.line, "pbx: the command is missing"};
            if (key == "tsdi" && w.size() < 3)
                return ParseError{raw.line, "tsdi: fail|silent|hold and the request or event"};
            // This loop checks a `within` that has a word after it; a `within` at the very end of
            // the line has nothing to parse and is caught by the test below.
            for (size_t i = 0; i + 1 < w.size(); ++i) {
                uint64_t ms = 0;
                if (w[i] == "within" && key == "expect" && !parseNumber(w[i + 1], ms))
                    return ParseError{raw.line, "within: a number of milliseconds"};
            }
            if (key == "expect" && w.back() == "within")
                return ParseError{raw.line, "within: a number of milliseconds"};
            run.steps.push_back({raw.line, raw.level, joinWords(w), w});
            continue;
        }
        if (raw.level != Level::Both)
            return ParseError{raw.line, key + ": a header line has no level"};
        if (key == "family") {
            if (w.size() < 2 || w.size() > 3)
                return ParseError{raw.line, "family: NAME [MODEL]"};
            run.family = w[1];
            run.model = w.size() == 3 ? w[2] : "";
            haveFamily = true;
        } else if (key == "level") {
            if (w.size() < 2)
                return ParseError{raw.line, "level: A, B or both"};
            // Both levels default to on, so they are cleared before the named ones are set;
            // otherwise `level A` would leave B on.
            run.levelA = run.levelB = false;
            for (size_t i = 1; i < w.size(); ++i) {
                if (w[i] == "A")
                    run.levelA = true;
                else if (w[i] == "B")
                    run.levelB = true;
                else
                    return ParseError{raw.line, "level: unknown level " + w[i]};
            }
        } else if (key == "lines") {
            if (w.size() < 2)
                return ParseError{raw.line, "lines: at least one line"};
            run.lines.clear();
            for (size_t i = 1; i < w.size(); ++i) {
                uint64_t n = 0;
                if (!parseNumber(w[i], n) || n > kMaxLineIndex)
                    return ParseError{raw.line, "lines: not a line number: " + w[i]};
                run.lines.push_back(static_cast<uint32_t>(n));
            }
        } else if (key == "dsp") {
            if (w.size() != 2 || (w[1] != "1" && w[1] != "2"))
                return ParseError{raw.line, "dsp: 1 or 2"};
            run.dsp = w[1] == "1" ? 1 : 2;
        } else if (key == "variant") {
            if (w.size() != 2 || (w[1] != "0" && w[1] != "1" && w[1] != "2"))
                return ParseError{raw.line, "variant: 0, 1 or 2"};
            run.variant = w[1][0] - '0';
        } else if (key == "rules") {
            if (w.size() != 2)
                return ParseError{raw.line, "rules: FILE, shipped or none"};
            // A `-` cell arrives here as an empty word, which lets a case table turn the rule file
            // off for one row.
            run.rules = w[1].empty() ? "none" : w[1];
        } else if (key == "provider") {
            if (w.size() != 2 || (w[1] != "generic" && w[1] != "product"))
                return ParseError{raw.line, "provider: generic or product"};
            run.provider = w[1];
        } else if (key == "config") {
            uint64_t line = 0, id = 0;
            // The size test comes first so that the indexing after it stays within the words; the
            // order of these conditions matters.
            if (w.size() < 5 || w.size() > 6 || w[2] != "button" || !parseNumber(w[1], line) || line > kMaxLineIndex
                || !parseNumber(w[3], id) || id > kMaxButton)
                return ParseError{raw.line, "config: LINE button ID FUNCTION [TEXT]"};
            run.config.push_back({raw.line, static_cast<uint32_t>(line), static_cast<uint32_t>(id), w[4],
                                  w.size() == 6 ? w[5] : ""});
        } else if (key == "setup") {
            if (w.size() < 2)
                return ParseError{raw.line, "setup: the [pbx] line is missing"};
            std::vector<std::string> rest(w.begin() + 1, w.end());
            std::string text;
            // Unlike a step's text, the words are joined with plain blanks and quotes are not put
            // back: `"Bob Brown"` is stored as `Bob Brown`.
            for (const std::string& word : rest)
                text += (text.empty() ? "" : " ") + word;
            run.setup.push_back(text);
        }
    }
    if (!haveFamily)
        return ParseError{0, "no family line"};
    return std::nullopt;
}

} // namespace

std::string Run::title() const
{
    return name.empty() ? file : file + "/" + name;
}

// A quote toggles a flag instead of starting a new word, so `ab"c d"e` is the one word `abc de`,
// and `""` gives an empty word that still counts. On an unclosed quote, `words` keeps what was
// split before it.
bool splitWords(std::string_view line, std::vector<std::string>& words)
{
    words.clear();
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at]))
            ++at;
        if (at == line.size())
            break;
        std::string word;
        bool quoted = false;
        while (at < line.size() && (quoted || !isBlank(line[at]))) {
            if (line[at] == '"')
                quoted = !quoted;
            else
                word += line[at];
            ++at;
        }
        if (quoted)
            return false;
        words.push_back(std::move(word));
    }
    return true;
}

bool parseNumber(std::string_view word, uint64_t& value)
{
    if (word.empty())
        return false;
    unsigned base = 10;
    // The size test leaves a bare `0x` to the decimal branch, where the `x` fails it.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word.remove_prefix(2);
    }
    uint64_t out = 0;
    for (char c : word) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // Tests before multiplying, so `out` cannot wrap. With `out` 1844674407370955161, a next
        // digit 5 gives exactly UINT64_MAX and passes, while 6 lowers the limit to
        // 1844674407370955160 and is refused. `value` is left untouched on any failure.
        if (out > (UINT64_MAX - digit) / base)
            return false;
        out = out * base + digit;
    }
    value = out;
    return true;
}

ParsedScenario parseScenario(std::string_view text, const std::string& file)
{
    std::vector<RawLine> lines;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> rowLines;
    bool inCases = false;
    int number = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (line.size() > kMaxLineLength)
            return failAt(number, "line too long");
        if (line.find('\0') != std::string_view::npos)
            return failAt(number, "NUL in the line");
        std::vector<std::string> words;
        if (!splitWords(line, words))
            return failAt(number, "unclosed quote");
        // Skipped lines leave `inCases` alone, so blank lines and comments may stand between the
        // rows of a table. They have already been counted, which keeps later line numbers right.
        if (words.empty() || words[0].rfind('#', 0) == 0) {
            if (end == text.size())
                break;
            continue;
        }
        const bool indented = isBlank(line[0]);
        // Indentation has a meaning just below a `cases` line; elsewhere an indented line is read
        // like any other.
        if (inCases && indented) {
            if (words.size() != columns.size())
                return failAt(number, "cases: the row has " + std::to_string(words.size()) + " columns, not "
                                          + std::to_string(columns.size()));
            for (std::string& cell : words)
                if (cell == "-")
                    cell.clear();
            if (words[0].empty())
                return failAt(number, "cases: a run needs a name");
            // The first column names the run in its title and in failures, so two rows may not
            // share it.
            for (const auto& row : rows)
                if (row[0] == words[0])
                    return failAt(number, "cases: a second run " + words[0]);
            rows.push_back(std::move(words));
            rowLines.push_back(number);
            if (end == text.size())
                break;
            continue;
        }
        // The first unindented line closes the table, and indented lines after it are steps or
        // headers again.
        inCases = false;
        RawLine raw{number, Level::Both, std::string(line), {}};
        if (words[0] == "A:" || words[0] == "B:") {
            raw.level = words[0] == "A:" ? Level::A : Level::B;
            words.erase(words.begin());
            if (words.empty())
                return failAt(number, "a level without a step");
        }
        if (words[0] == "cases") {
            if (!columns.empty())
                return failAt(number, "cases: a second table");
            // The count includes the word `cases` itself, hence the extra one: 33 words are 32
            // columns.
            if (raw.level != Level::Both || words.size() < 2 || words.size() > kMaxCaseColumns + 1)
                return failAt(number, "cases: COL …");
            for (size_t i = 1; i < words.size(); ++i) {
                const std::string& name = words[i];
                if (name.empty() || !std::all_of(name.begin(), name.end(), isColumnCharacter))
                    return failAt(number, "cases: not a column name: " + name);
                if (std::find(columns.begin(), columns.end(), name) != columns.end())
                    return failAt(number, "cases: a second column " + name);
                columns.push_back(name);
            }
            inCases = true;
        } else if (!stepWords().count(words[0]) && !headerWords().count(words[0])) {
            return failAt(number, "unknown step " + words[0]);
        } else {
            raw.words = std::move(words);
            lines.push_back(std::move(raw));
        }
        if (end == text.size())
            break;
    }
    if (!columns.empty() && rows.empty())
        return failAt(0, "cases: no rows");
    // Without a table, one empty row makes the loop below build a single unnamed run.
    if (rows.empty())
        rows.push_back({});

    ParsedScenario out;
    for (size_t r = 0; r < rows.size(); ++r) {
        // Substitution rewrites the words in place, so each row needs its own copy of the lines
        // with their `$COL` still in.
        std::vector<RawLine> runLines = lines;
        for (RawLine& raw : runLines)
            for (std::string& word : raw.words) {
                std::string unknown;
                // Cells were split before this point, so a value with blanks such as `J SMITH`
                // stays one word. The error names the line that uses the column, not the case row.
                if (!substitute(word, columns, rows[r], unknown))
                    return failAt(raw.line, "unknown column $" + unknown);
            }
        Run run;
        run.file = file;
        run.name = columns.empty() ? "" : rows[r][0];
        if (const auto error = interpret(runLines, run))
            return failAt(error->line, error->message);
        out.runs.push_back(std::move(run));
    }
    return out;
}

ParsedScenario loadScenario(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return failAt(0, "cannot read the file");
    std::ostringstream text;
    // An empty file gives an empty text and so fails with "no family line", not as unreadable.
    text << in.rdbuf();
    return parseScenario(text.str(), path);
}

} // namespace tests::support::scenario
