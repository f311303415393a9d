#pragma once

// The Optiset display's own grammar, as pure functions over the screen text: rows of `columns`
// characters, words separated by blanks and counted from 1 within a row. Row 1 names the caller
// ("FROM" and a number for an outside call, '*' and a name, else a number), row 2 a redirection
// ("FWD 4567 NAFWD", the tags RFWD, NAFWD, BFWD, SFWD and FWD), a dialled number (DNIS) or a
// hunt group. The line device (COptiset::ParseDisplay) gives the call what these find.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tapi/Tspi.h"

namespace tsp::provider::pbx::optiset {

// The shortest and longest party GetParty keeps.
constexpr size_t kShortestParty = 2;
constexpr size_t kLongestParty = 25;

// The call reasons of the grammar (LINECALLREASON).
constexpr DWORD kReasonDirect = LINECALLREASON_DIRECT;
constexpr DWORD kReasonFwdBusy = LINECALLREASON_FWDBUSY;
constexpr DWORD kReasonFwdNoAnswer = LINECALLREASON_FWDNOANSWER;
constexpr DWORD kReasonFwdUnconditional = LINECALLREASON_FWDUNCOND;

// The text padded with blanks to at least `size` characters (a shorter screen than the set's
// reads as blanks past its end).
std::u16string PadDisplay(std::u16string_view text, size_t size);

// Row `row` (0-based) of a screen of `columns` characters a row: blanks where the text ends.
std::u16string DisplayRow(std::u16string_view text, size_t row, size_t columns);

// The number of words of a row, and word `index` (counted from 1; empty past the last).
size_t CountWords(std::u16string_view row);
std::u16string_view Word(std::u16string_view row, size_t index);

// A party read from word `index` of a row (with the next word appended when `appendNext`): empty
// for a row of blanks, a missing word, or one that is not a number. A word that starts with '0'
// or holds a letter is a trunk's: `trunk` is set and the party is empty. Digits, '#' and '*' are
// kept; before `shortest` are kept, '(', ')' and '-' are passed over and anything else starts the
// party again; after, anything else is passed over; a party that grows past `longest`, or stays
// shorter than `shortest`, is empty.
std::u16string GetParty(std::u16string_view row, size_t index, size_t shortest, size_t longest, bool appendNext,
                        bool& trunk);

// What a screen tells of a call.
struct OptisetScreen {
    bool parsed = false;          // false: blank, or a screen that names no call
    bool incorrectPickup = false; // row 1 word 2 "ACTIVE" or "POSSIBLE"
    std::u16string row1, row2;
    bool huntGroup = false;
    bool aniNumber = false;       // row 1 begins with "FROM"
    bool aniName = false;         // row 1 begins with '*'
    bool dnis = false;            // row 2 holds one word, a number
    bool trunk = false;           // GetParty saw a trunk's word (either party)
    bool callingTrunk = false;
    bool redirectingTrunk = false;
    bool stationDropped = false;  // the redirecting party was the line's station
    std::u16string calling;
    std::u16string redirecting;
    DWORD reason = kReasonDirect;
    DWORD origin = LINECALLORIGIN_INTERNAL;
};

// Parses a screen of `columns` characters a row; `station` is the line's own number, never a
// redirecting party.
OptisetScreen ParseOptisetScreen(std::u16string_view text, size_t columns, std::u16string_view station);

} // namespace tsp::provider::pbx::optiset
