#pragma once

// How a text selection moves, the one rule set of every host's editor (and of the fake host):
// positions are UTF-16 units of the text, from 0 to its length, and every move stays inside.
//
// - extend 0 moves both ends to the new place, 1 moves only the active end;
// - a character move steps over one unit per count and stops at the text's ends;
// - a word is a run of letters, digits and '_', or a run of other characters that are not
//   blanks; blanks are spaces and tabs, and a line end is "\n", "\r" or "\r\n";
// - wordLeft goes to the start of the word before the position, passing blanks and line ends;
// - wordRight goes past the rest of the word at the position and the blanks after it, but not
//   past a line end; at a line end it steps over the line end first.
// A negative count moves nothing.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/Export.h"

namespace platform::devstudio {

struct SelectionState {
    size_t anchor = 0;
    size_t active = 0;

    size_t start() const { return anchor < active ? anchor : active; }
    size_t end() const { return anchor < active ? active : anchor; }
    bool operator==(const SelectionState&) const = default;
};

class QLPC_EXPORT SelectionRules {
public:
    static SelectionState charLeft(std::u16string_view text, SelectionState state, int extend, long count);
    static SelectionState charRight(std::u16string_view text, SelectionState state, int extend, long count);
    static SelectionState wordLeft(std::u16string_view text, SelectionState state, int extend, long count);
    static SelectionState wordRight(std::u16string_view text, SelectionState state, int extend, long count);
    // The selected units (positions beyond the text are held to it).
    static std::u16string_view selected(std::u16string_view text, SelectionState state);
    // The state held to the text.
    static SelectionState clamp(std::u16string_view text, SelectionState state);
};

} // namespace platform::devstudio
