/*
 * Checks what a rule file does to the engine, using the public read and parse calls. A table of
 * cases feeds one parameterised test, which reads an optional earlier file, then the case's own
 * file, and compares the status, the error file's bytes and the outcome of one parse. The engine's
 * state is global, so the fixture resets it around each test. Within a test the order of reads
 * matters, because level, base name and table last until a later call changes them. The tests
 * after the table cover sequences of reads, the field record and the cost of a parse.
 */
#include "tsp/vorka/Engine.h"
#include "tsp/vorka/Vorka.h"
#include "tsp/vorka/tests/Fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vorka::tests {

namespace {

using Text = std::optional<std::string>;

// One row of the table. The display is parsed whatever the read's status is, so a row for a
// failing read also pins which rules survived: ",,," means that the rule line was kept with
// nothing selected, no result means that no rule fits.
struct ReadCase {
    std::string name;
    Text earlier;      // a file read first (its diag line sets the level), or none
    // An empty text differs from none: "" is written out and read, which answers -1, while none
    // skips the read and leaves a fresh engine at 17.
    Text file;         // the file read, or none at all
    std::string display;
    int16_t status;
    std::string error; // the error file's bytes after the read
    Text result;       // VORKA_parse's result, or none: not parsed
    // Matches the base name that kLow sets. The rows that override it give a path as base name and
    // expect only its last part to count, so "../x/y" logs to y.ERR in the log folder.
    std::string errorFile = "x.ERR";
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

const Text kNone;
// Turns error logging on before the file under test is read. Rows whose own diag line is refused
// still expect their error in x.ERR, so a bad diag line leaves the earlier base name in force.
const Text kLow = "diag low x\n";

std::string repeated(char c, size_t count) { return std::string(count, c); }

// Some cases need texts too long to write out.
const std::string kPattern99 = "rule " + repeated('#', 99) + "\ncalling 1-99\n";
// One element too many: 99 digit elements and the end element make the 100 that a rule may hold,
// and these 100 would make 101.
const std::string kPattern100 = "rule " + repeated('#', 100) + "\n";
const std::string kLine132 = "rule #\ncalling 1" + repeated(' ', 123) + "\n";
const std::string kLine133 = "rule #\ncalling 1" + repeated(' ', 124) + "\n";
const std::string kDigits99 = repeated('7', 99);
const std::string kDigits100 = repeated('7', 100);
// What is left of 300 digits: the case selects a 100-digit element three times and the field is
// cut at 199.
const std::string kDigits199 = repeated('7', 199);
const std::string kBlock100 = [] {
    std::string text = "rule #\n";
    for (int i = 1; i < 100; ++i)
        text += "# comment\n";
    return text;
}();
const std::string kBlock101 = kBlock100 + "calling 1\n";
const std::string kTranslations21 = [] {
    std::string text = "rule #\n";
    for (int i = 0; i < 21; ++i)
        text += "translate calling " + std::to_string(i) + " x\n";
    return text;
}();
const std::string kTranslations22 = kTranslations21 + "translate calling z y\n";
const std::string kBase95 = "diag low " + repeated('b', 95) + "\nrule #\n";
const std::string kBase96 = "diag low " + repeated('b', 96) + "\nrule #\n";

// Element numbers count digit elements for calling and called, and letter elements for reason and
// call type: in "~+#+~+" calling 1 is the middle run and calltype 2 the last. A range may run
// down, so 3-1 over "1,22,333" joins 333, 22 and 1 to "333221"; 1-3-5 gives 1, 2, 3 and then 5
// alone. A number that names no element empties its whole field, as "calling 1 0" shows. The rows
// copy the texts defined above, which must stay above them to be initialised first.
const ReadCase kReadCases[] = {
    {"NothingRead", kNone, kNone, "1", 17, "", kNone},
    {"WholeText", kNone, "rule 0~+#*\ncalling 1\n", "0ABC123", 0, "", "123,,,"},
    {"OneCharacterMoreDoesNotFit", kNone, "rule 0~+#*\ncalling 1\n", "0ABC123 ", 0, "", kNone},
    {"RangeCountsDown", kNone, "rule #+,#+,#+\ncalling 3-1\n", "1,22,333", 0, "", "333221,,,"},
    {"RangeAfterRangeStartsAnew", kNone, "rule #,#,#,#,#\ncalling 1-3-5\n", "1,2,3,4,5", 0, "", "1235,,,"},
    {"EmptySelectionSelectsNothing", kNone, "rule #+\ncalling\n", "12", 0, "", ",,,"},
    {"ZeroNamesNoElement", kNone, "rule #+\ncalling 1 0\n", "12", 0, "", ",,,"},
    {"AboveTheElementsNamesNone", kNone, "rule #+ #+\ncalling 1 101\ncalled 2\n", "1 2", 0, "", ",2,,"},
    {"TranslationsWithoutFromAlwaysApply", kNone,
     "rule #+ ~+\ncalling 1\nreason 1\ntranslate calling\ntranslate reason \"\" D\n", "12 FWD", 0, "", ",,D,"},
    {"FirstFittingTranslation", kNone,
     "rule #+ ~+\ncalling 1\nreason 1\ntranslate reason BSY B\ntranslate reason FWD F\ntranslate reason \"\" X\n",
     "12 FWD", 0, "", "12,,F,"},
    {"TranslationToNothing", kNone, "rule #+ ~+\ncalltype 1\ntranslate calltype EXT\n", "12 EXT", 0, "", ",,,"},
    {"LettersForReasonAndCallType", kNone, "rule ~+#+~+\nreason 1\ncalltype 2\ncalling 1\n", "AB12CD", 0, "",
     "12,,AB,CD"},
    {"GreedyFirstFit", kNone, "rule #*#+\ncalling 1\ncalled 2\n", "123", 0, "", "12,3,,"},
    {"NoRuleFits", kNone, "rule #+\ncalling 1\n", "12a", 0, "", kNone},
    {"SecondRuleAfterTheFirstFails", kNone, "rule ~+\nreason 1\n\n# the digits\nrule #+\ncalled 1\n", "42", 0, "",
     ",42,,"},
    {"TrailingBlanksMatchPadding", kNone, "rule #+  \ncalling 1\n", "12  ", 0, "", "12,,,"},
    {"TrailingBlanksMustBeThere", kNone, "rule #+  \ncalling 1\n", "12", 0, "", kNone},
    {"AssignmentWithoutBlanks", kNone, "rule=#+\ncalling=1\n", "12", 0, "", "12,,,"},
    {"SecondAssignmentIsPattern", kNone, "rule = =#\ncalling 1\n", "=5", 0, "", "5,,,"},
    {"CommentInsideBlock", kNone, "rule #+\n# the caller\ncalling 1\n", "12", 0, "", "12,,,"},
    {"DisplayEndsAtNul", kNone, "rule #+\ncalling 1\n", std::string("12\0zz", 5), 0, "", "12,,,"},
    {"FieldsCutAt199", kNone, "rule #*\ncalling 1 1 1\n", kDigits100, 0, "", kDigits199 + ",,,"},
    {"CrLfReadsAsLf", kNone, "rule #+\r\ncalling 1\r\n\r\nrule ~+\r\nreason 1\r\n", "AB", 0, "", ",,AB,"},
    {"DiagOnlyFirstBlockThenRules", kNone, "diag low x\n\nrule #+\ncalling 1\n", "5", 0, "", "5,,,"},
    {"EscapedStarIsLiteral", kNone, "rule \\2a#\ncalling 1\n", "*5", 0, "", "5,,,"},
    {"EscapedDigitClass", kNone, "rule \\23+\ncalling 1\n", "42", 0, "", "42,,,"},
    {"EscapedNewlineAndBackslash", kNone, "rule #\\n\\\\#\ncalling 1-2\n", "1\n\\2", 0, "", "12,,,"},
    {"SixteenthBlockIgnored", kLow, "@sixteen.cfg", "e42", 0, "", "42,,,"},
    {"PatternOf99Elements", kLow, kPattern99, kDigits99, 0, "", kDigits99 + ",,,"},
    {"LineOf132Characters", kLow, kLine132, "5", 0, "", "5,,,"},
    {"BlockOf100Lines", kLow, kBlock100, "1", 0, "", ",,,"},
    {"TwentyOneTranslations", kLow, kTranslations21, "1", 0, "", ",,,"},
    {"BaseOf95Characters", kLow, kBase95, "1", 0, "", ",,,"},

    {"OnlyCommentsAfterEarlierDiag", kLow, "@comments.cfg", "1", -1, "\r\nLine 2: Premature end-of-file\n", kNone},
    {"EmptyFile", kLow, "", "1", -1, "\r\nLine 0: Premature end-of-file\n", kNone},
    {"UnknownKeyword", kLow, "rules = 1\n", "1", 2, "\r\nLine 1: Invalid token\n", kNone},
    {"KeywordsAreExact", kLow, "rule #\nCalling 1\n", "1", 2, "\r\nLine 2: Invalid token\n", ",,,"},
    {"LeadingBlankIsNoKeyword", kLow, " rule #\n", "1", 2, "\r\nLine 1: Invalid token\n", kNone},
    {"CountFirst", kLow, "rule = *1\n", "1", 3, "\r\nLine 1: Invalid argument\n", kNone},
    {"TwoCounts", kLow, "rule #**\n", "1", 3, "\r\nLine 1: Invalid argument\n", kNone},
    {"CountAfterCount", kLow, "rule #+?\n", "1", 3, "\r\nLine 1: Invalid argument\n", kNone},
    {"EscapedNul", kLow, "rule #\\00#\n", "1", 3, "\r\nLine 1: Invalid argument\n", kNone},
    {"NulInPattern", kLow, std::string("rule #\0#\n", 9), "1", 3, "\r\nLine 1: Invalid argument\n",
     kNone},
    {"UnknownEscape", kLow, "rule \\q\n", "1", 3, "\r\nLine 1: Invalid argument\n", kNone},
    {"UnfinishedEscape", kLow, "rule #\\4\n", "1", 3, "\r\nLine 1: Invalid argument\n", kNone},
    {"PatternOf100Elements", kLow, kPattern100, "1", 3, "\r\nLine 1: Invalid argument\n", kNone},
    {"LineOf133Characters", kLow, kLine133, "1", 3, "\r\nLine 2: Invalid argument\n", ",,,"},
    {"HugeRange", kLow, "rule #\ncalling 1-60000\n", "1", 3, "\r\nLine 2: Invalid argument\n", ",,,"},
    {"OneNumberTooMany", kLow, "rule #\ncalling 1-100 1\n", "1", 3, "\r\nLine 2: Invalid argument\n", ",,,"},
    {"HugeNumbersRange", kLow, "rule #\ncalling 99999999999999999999-1\n", "1", 3, "\r\nLine 2: Invalid argument\n",
     ",,,"},
    {"WordOf20Characters", kLow, "rule #\ntranslate calling 12345678901234567890 x\n", "1", 3,
     "\r\nLine 2: Invalid argument\n", ",,,"},
    {"TwentySecondTranslation", kLow, kTranslations22, "1", 3, "\r\nLine 23: Invalid argument\n", ",,,"},
    {"UnknownTranslationField", kLow, "rule #\ntranslate caller 1 2\n", "1", 3, "\r\nLine 2: Invalid argument\n",
     ",,,"},
    {"UnknownLevel", kLow, "diag loud y\n", "1", 3, "\r\nLine 1: Invalid argument\n", kNone},
    {"BaseOf96Characters", kLow, kBase96, "1", 3, "\r\nLine 1: Invalid argument\n", kNone},
    {"BlockOf101Lines", kLow, kBlock101, "1", 3, "\r\nLine 101: Invalid argument\n", ",,,"},
    {"ErrorAfterDiagInSameFile", kNone, "diag med x\nrule #\nbogus\n", "1", 2, "\r\nLine 3: Invalid token\n", ",,,"},
    {"NoErrorFileAtLevelNone", kNone, "bogus\n", "1", 2, "", kNone},
    {"DiagNoneStopsErrorFile", kLow, "diag none x\nbogus\n", "1", 2, "", kNone},
    {"OpenFailureWritesNoErrorFile", kLow, "@missing.cfg", "1", 1, "", kNone},
    {"FolderIsNoRuleFile", kLow, "@", "1", 1, "", kNone},
    {"BaseIsAFileName", kNone, "diag low ../x/y\nbogus\n", "1", 2, "\r\nLine 2: Invalid token\n", kNone, "y.ERR"},
    {"BackslashBaseIsAFileName", kNone, "diag low c:\\log\\z\nbogus\n", "1", 2, "\r\nLine 2: Invalid token\n",
     kNone, "z.ERR"},
};

class ReadTable : public EngineFixture, public ::testing::WithParamInterface<ReadCase> {};

} // namespace

TEST_P(ReadTable, StatusErrorFileAndResult)
{
    const ReadCase& c = GetParam();
    // kLow holds a diag line and no rule, yet reads with status 0: such a block is enough for a
    // file not to count as empty.
    if (c.earlier) {
        ASSERT_EQ(read(*c.earlier), 0);
    }
    if (c.file) {
        EXPECT_EQ(read(*c.file), c.status);
    }
    // A null path reads nothing, so this checks that the status was stored as well as returned.
    EXPECT_EQ(VORKA_read_config(nullptr, 0), c.status);
    // logBytes gives "" for a missing file too, so an empty expectation means that nothing was
    // logged, whether or not the file exists.
    EXPECT_EQ(logBytes(c.errorFile), c.error);

    // A marker that no parse produces, to show that a failed parse leaves the caller's string
    // alone.
    std::string result = "unchanged";
    const int answer = VORKA_parse(c.display, result, 0);
    if (c.result) {
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(result, *c.result);
    } else {
        EXPECT_EQ(answer, 16);
        EXPECT_EQ(result, "unchanged");
    }
}

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engine, ReadTable, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(EngineFixture, ReadingAgainReplacesTheTable)
{
    ASSERT_EQ(read("rule #+\ncalling 1\n"), 0);
    ASSERT_EQ(read("rule ~+\nreason 1\n"), 0);
    std::string result;
    EXPECT_EQ(VORKA_parse("12", result, 0), 16);
    EXPECT_EQ(VORKA_parse("AB", result, 0), 0);
    EXPECT_EQ(result, ",,AB,");
}

// A failed read keeps the rules read before the error; the status tells the line devices not to
// use them, and a later read that fails to open empties the table.
TEST_F(EngineFixture, FailedReadKeepsWhatCameBefore)
{
    ASSERT_EQ(read("rule #+\ncalling 1\n\nrule ~+\nbogus\n"), 2);
    std::string result;
    EXPECT_EQ(VORKA_parse("12", result, 0), 0);
    EXPECT_EQ(result, "12,,,");
    // Passes the path directly, since read() would take the text as a rule file's content and
    // create the file.
    EXPECT_EQ(VORKA_read_config((m_roots.base() + "/none.cfg").c_str(), 0), 1);
    EXPECT_EQ(VORKA_parse("12", result, 0), 16);
}

TEST_F(EngineFixture, ParseFieldsGivesTheRecordThatParseJoins)
{
    ASSERT_EQ(read("@screen4x40.cfg"), 0);
    // Pads each row to 40 characters, so that the joined text has every row starting at a multiple
    // of 40, as on a screen of 4 rows.
    auto row = [](std::string_view text) {
        std::string padded(text);
        padded.resize(40, ' ');
        return padded;
    };
    const std::string redirected = row("FWD 4001 FROM 5551234") + row("J SMITH") + row("") + row("RINGING");
    const std::string plain = row("5551234") + row("J SMITH") + row("") + row("RINGING");
    EXPECT_EQ(parseFields(redirected, 2), (Fields{"5551234", "4001", "F", "E"}));
    EXPECT_EQ(parseFields(plain, 2), (Fields{"5551234", "", "", "I"}));
    // A display that no rule fits gives no record at all, which differs from a record with four
    // empty fields.
    EXPECT_EQ(parseFields(row("") + row("J SMITH") + row("") + row(""), 2), std::nullopt);
    std::string joined;
    ASSERT_EQ(VORKA_parse(redirected, joined, 2), 0);
    EXPECT_EQ(joined, "5551234,4001,F,E");
}

// A text the elements could cover only by trying every split: the parse stays within one try per
// element and position.
TEST_F(EngineFixture, AdversarialRuleStaysWithinElementsTimesPositions)
{
    // Five "*" elements can share out the letters in a great many ways, and the missing X makes
    // each of them fail.
    ASSERT_EQ(read("rule .*.*.*.*.*X\n"), 0);
    const std::string text(199, 'a');
    std::string result;
    EXPECT_EQ(VORKA_parse(text, result, 0), 16);
    const auto steps = testing::lastParseSteps();
    // Shows that the counter ran at all; a zero would pass the upper bound without proving
    // anything.
    EXPECT_GT(steps.steps, 0u);
    EXPECT_LE(steps.steps, steps.bound);
    // Seven elements (five ".*", the X and the end element) times 200 positions, 0 to 199, the
    // last being the end of the text.
    EXPECT_EQ(steps.bound, 7u * 200u);
}

} // namespace vorka::tests
