/*
 * Checks the caret and selection rules on plain strings, with no editor involved, and the
 * splitting of a command's text into fields. The moves run from one table: each row gives a text,
 * a starting selection and a move, and apply picks the matching rule, whose result is compared
 * with the expected selection.
 */
#include <gtest/gtest.h>

#include "platform/devstudio/ObjectModel.h"
#include "platform/devstudio/SelectionRules.h"

namespace platform::devstudio {
namespace {

enum class Move { CharLeft, CharRight, WordLeft, WordRight };

// Selections are written {anchor, active}. A move shifts the active end; extend 1 keeps the
// anchor, and extend 0 brings it to the new active end, so {8, 10} moved one left becomes {9, 9}.
struct MoveCase {
    const char* name;
    std::u16string text;
    SelectionState from;
    Move move;
    int extend;
    long count;
    SelectionState to;
};

SelectionState apply(const MoveCase& c)
{
    switch (c.move) {
    case Move::CharLeft:
        return SelectionRules::charLeft(c.text, c.from, c.extend, c.count);
    case Move::CharRight:
        return SelectionRules::charRight(c.text, c.from, c.extend, c.count);
    case Move::WordLeft:
        return SelectionRules::wordLeft(c.text, c.from, c.extend, c.count);
    case Move::WordRight:
        return SelectionRules::wordRight(c.text, c.from, c.extend, c.count);
    }
    // Reached only for a value outside the enumerators; the switch returns for all four.
    return c.from;
}

TEST(SelectionRulesTest, MovesTable)
{
    // The line has 25 characters, so 25 is the position after the last one and the furthest a move
    // can go: from 24, nine to the right ends at 25.
    const std::u16string line = u"  x = ql_dial(3, \"4001\");";
    // "  x = ql_dial(" : x at 2, '=' at 4, ql_dial at 6..13, '(' at 13.
    const MoveCase cases[] = {
        {"char left extends", line, {8, 8}, Move::CharLeft, 1, 1, {8, 7}},
        {"char left collapses", line, {8, 10}, Move::CharLeft, 0, 1, {9, 9}},
        {"char left clamps at the start", line, {1, 1}, Move::CharLeft, 1, 5, {1, 0}},
        {"char right clamps at the end", line, {24, 24}, Move::CharRight, 1, 9, {24, 25}},
        {"negative count moves nothing", line, {8, 8}, Move::CharRight, 1, -3, {8, 8}},
        {"word left from inside a word", line, {9, 9}, Move::WordLeft, 0, 1, {6, 6}},
        {"word left passes blanks", line, {6, 6}, Move::WordLeft, 0, 1, {4, 4}},
        {"word left twice", line, {9, 9}, Move::WordLeft, 0, 2, {4, 4}},
        {"word left at the start", line, {0, 0}, Move::WordLeft, 0, 1, {0, 0}},
        {"word right past the word, not past '('", line, {6, 6}, Move::WordRight, 1, 1, {6, 13}},
        {"word right past the blanks after a word", line, {2, 2}, Move::WordRight, 1, 1, {2, 4}},
        {"word right over a run of others", u"a += b", {2, 2}, Move::WordRight, 0, 1, {5, 5}},
        {"word right stops at a line end", u"ql_dial  \nx", {0, 0}, Move::WordRight, 1, 1, {0, 9}},
        {"word right steps over a line end", u"a\r\n  b", {1, 1}, Move::WordRight, 0, 1, {5, 5}},
        {"word left passes a line end", u"ab\n  cd", {5, 5}, Move::WordLeft, 0, 1, {0, 0}},
        {"positions beyond the text are held to it", u"abc", {9, 7}, Move::CharRight, 1, 1, {3, 3}},
        {"empty text", u"", {0, 0}, Move::WordRight, 1, 1, {0, 0}},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
    // failed.
    for (const MoveCase& c : cases)
        EXPECT_EQ(apply(c), c.to) << c.name;
}

TEST(SelectionRulesTest, SelectedTextIsBetweenTheEnds)
{
    const std::u16string text = u"ql_dial(3)";
    // The active end lies before the anchor here, and the text comes out the same as for the
    // forward selection below.
    EXPECT_EQ(SelectionRules::selected(text, {7, 0}), u"ql_dial");
    EXPECT_EQ(SelectionRules::selected(text, {0, 7}), u"ql_dial");
    // The end at 40 is held to the length, 10, which leaves the characters at 8 and 9.
    EXPECT_EQ(SelectionRules::selected(text, {8, 40}), u"3)");
}

TEST(ObjectModelTest, CommandFields)
{
    // Fields are separated by line breaks and counted from 0. An index past the last field gives
    // an empty string.
    const std::string text = "Cmd\nButton\nStatus\nTip";
    EXPECT_EQ(commandField(text, 0), "Cmd");
    EXPECT_EQ(commandField(text, 2), "Status");
    EXPECT_EQ(commandField(text, 3), "Tip");
    EXPECT_EQ(commandField(text, 4), "");
    EXPECT_EQ(commandField("Cmd", 1), "");
}

} // namespace
} // namespace platform::devstudio
