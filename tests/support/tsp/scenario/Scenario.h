#pragma once

// A PBX scenario file (".scn"): one step per line, run end to end against a family's line device
// in-process (level A) or through qlpc, hsk and tapisrv (level B).
//
//   # a comment; blank lines are skipped
//   family NAME [MODEL]            the integration short name (and its model)
//   level A B                      the levels the file runs at (both by default)
//   lines N …                      the lines opened (owner, interactive voice)
//   dsp 1|2                        the DSP kind the channels report
//   variant 0|1|2                  the ROLM switch variant (0 the 8000 series, 1 the 9751 up to
//                                  9005, 2 the 9751 from 9006): the channels and the channel
//                                  information report switch N+1; without it the switch is unknown
//   rules FILE|shipped|none        the line's rule file
//   provider generic|product       the provider's test variant (the generic set for the Lucent
//                                  names) or the product's line classes (the families')
//   config LINE button ID FUNCTION [TEXT]   a button of the line's record before open (the board
//                                  button id, the function's number; level A)
//   setup TEXT                     a line of the simulator file's [pbx] section
//   cases COL …                    one run per following indented row, named by its first column;
//       own   none  "J SMITH"      `$COL` is replaced in every line, `-` is the empty text
//   A: STEP / B: STEP              a step of that level only
//   skip REASON …                  the run ends here, reported skipped with the reason
//
// Words are split at blanks; "double quotes" keep blanks inside one word. Every other line is a
// step (pbx, tapi, expect, tsdi, wait) that the runner interprets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tests::support::scenario {

// A step's level: both, or one of them.
enum class Level : uint8_t { Both, A, B };

struct Step {
    int line = 0;          // 1-based line of the file
    Level level = Level::Both;
    std::string text;      // the line as written (after the case's replacements)
    std::vector<std::string> words;
};

struct ConfigButton {
    int line = 0;
    uint32_t lineIndex = 0;
    uint32_t button = 0;
    std::string function;
    std::string text;
};

// One run: the file's header and steps with a case row's values put in.
struct Run {
    std::string file;      // the path the file was read from
    std::string name;      // the case's first column ("" without cases)
    std::string family;
    std::string model;
    bool levelA = true;
    bool levelB = true;
    std::vector<uint32_t> lines;
    uint32_t dsp = 1;
    int variant = -1; // the ROLM switch variant 0-2, -1 none (the switch unknown)
    std::string rules = "none"; // a path (relative to the file's folder), "shipped" or "none"
    std::string provider = "generic"; // or "product"
    std::vector<ConfigButton> config;
    std::vector<std::string> setup;
    std::vector<Step> steps;

    // "file/RUN", or the file alone without cases.
    std::string title() const;
};

struct ParseError {
    int line = 0;
    std::string message;
};

struct ParsedScenario {
    std::vector<Run> runs; // empty on an error
    std::optional<ParseError> error;
};

// The runs of a scenario file's text; `file` names it in the runs and errors.
ParsedScenario parseScenario(std::string_view text, const std::string& file);
// Reads and parses a file (an error at line 0 when it cannot be read).
ParsedScenario loadScenario(const std::string& path);

// Splits a line into words: blanks separate, "…" keeps blanks (no escapes inside); false for an
// unclosed quote.
bool splitWords(std::string_view line, std::vector<std::string>& words);

// Decimal or 0x-hex; false when the word is not wholly a number that fits.
bool parseNumber(std::string_view word, uint64_t& value);

} // namespace tests::support::scenario
