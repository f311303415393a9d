#pragma once

// The Lucent sets' display grammar as pure functions over the display text. The set shows, for
// the call appearance a display belongs to, the appearance's letter and '=', the calling party,
// " to " and the called party, and a trailing lone letter for the reason of a redirected call:
// "a=5551234 to 4567   f". CATT7400 applies the result to the call.
//
// Letters are ASCII: the board's text is 8-bit, and no locale decides what a letter is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/tapi/Types.h"
#include "tsp/provider/pbx/frame/PbxTables.h"

namespace tsp::provider::pbx::lucent {

// LINECALLORIGIN and LINECALLREASON values of the grammar.
constexpr DWORD kOriginOutbound = 1;
constexpr DWORD kOriginInternal = 2;
constexpr DWORD kOriginExternal = 4;
constexpr DWORD kOriginInbound = 0x80;
constexpr DWORD kReasonDirect = 1;
constexpr DWORD kReasonFwdBusy = 2;
constexpr DWORD kReasonFwdNoAnswer = 4;
constexpr DWORD kReasonFwdUnconditional = 8;

// The button of an appearance letter: 'a'-'z' the 1st to 26th, 'A'-'R' the 27th to 44th layout
// row of button mode 2 (call); -1 for any other character or a count past the last such row.
LONG AppearanceButtonOfLetter(char16_t letter, const PhoneButtonInfo* layout);

// The button a display belongs to: the first '=' at a position 1 .. size - 1 whose preceding
// character names a button; -1 when none does.
LONG FindDisplayAppearance(std::u16string_view text, DWORD size, const PhoneButtonInfo* layout);

// The number that ends at or before `start`, scanning backwards: digits, '#' and '*' are taken
// ('-' is skipped) until `most` are taken; another character ends the number when at least `least`
// were taken, else what was taken is dropped while the scan is still above `floor` (and not at
// the first character), and otherwise there is no number. A scan that leaves the text (or starts
// outside it) finds none. Empty when there is no number.
std::u16string ExtractNumber(std::u16string_view text, long start, long floor, long least, long most);

// What the grammar reads from a display.
struct LucentDisplay {
    bool toFound = false;        // the display has " to "
    std::u16string calling;      // set on the call when not empty (dialable)
    std::u16string redirecting;  // the same
    DWORD origin = 0;            // kOriginInternal or kOriginExternal: always set
    std::optional<DWORD> reason; // none: the call's reason stays
    bool huntGroup = false;      // the display names a hunt group: the call is marked
};

// Parses a display of a set of `rows` x `columns`, read padded with blanks to that size.
// `huntGroupCall`: the call was marked a hunt-group call by an earlier display (its calling party
// is then external). `maxIntExtLen`: the longest internal extension.
LucentDisplay ParseLucentDisplay(std::u16string_view text, DWORD rows, DWORD columns, DWORD maxIntExtLen,
                                 bool huntGroupCall = false);

} // namespace tsp::provider::pbx::lucent
