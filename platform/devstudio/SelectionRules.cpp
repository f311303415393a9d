/*
 * Computes where a selection's two ends land after a character or word move. Each public move
 * first clamps the state to the text, works out a new active position, and hands it to moveTo,
 * which decides whether the anchor follows. No state is kept between calls: the caller passes in
 * the text and the selection and applies the result itself.
 */
#include "platform/devstudio/SelectionRules.h"

#include <algorithm>

namespace platform::devstudio {

namespace {

enum class Kind { Blank, LineEnd, Word, Other };

Kind kindOf(char16_t c)
{
    if (c == u' ' || c == u'\t')
        return Kind::Blank;
    if (c == u'\n' || c == u'\r')
        return Kind::LineEnd;
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')
        return Kind::Word;
    // Letters beyond ASCII belong to words too.
    if (c >= 0x00C0 && !(c >= 0x2000 && c <= 0x206F) && !(c >= 0x3000 && c <= 0x303F))
        return Kind::Word;
    return Kind::Other;
}

SelectionState moveTo(SelectionState state, size_t position, int extend)
{
    state.active = position;
    if (extend == 0)
        state.anchor = position;
    return state;
}

// In "ab  cd" from 4, the two blanks are passed first (to 2), then the run "ab", giving 0.
size_t oneWordLeft(std::u16string_view text, size_t pos)
{
    while (pos > 0 && (kindOf(text[pos - 1]) == Kind::Blank || kindOf(text[pos - 1]) == Kind::LineEnd))
        --pos;
    if (pos == 0)
        return 0;
    const Kind run = kindOf(text[pos - 1]);
    while (pos > 0 && kindOf(text[pos - 1]) == run)
        --pos;
    return pos;
}

size_t oneWordRight(std::u16string_view text, size_t pos)
{
    const size_t size = text.size();
    if (pos >= size)
        return size;
    if (kindOf(text[pos]) == Kind::LineEnd) {
        // "\r\n" is stepped over as one line end, so the position never stops between its halves:
        // in "a\r\n  b" from 1 it goes to 3, and the blanks below take it to 5.
        if (text[pos] == u'\r' && pos + 1 < size && text[pos + 1] == u'\n')
            pos += 2;
        else
            ++pos;
    } else if (kindOf(text[pos]) != Kind::Blank) {
        const Kind run = kindOf(text[pos]);
        while (pos < size && kindOf(text[pos]) == run)
            ++pos;
    }
    while (pos < size && kindOf(text[pos]) == Kind::Blank)
        ++pos;
    return pos;
}

} // namespace

SelectionState SelectionRules::clamp(std::u16string_view text, SelectionState state)
{
    state.anchor = std::min(state.anchor, text.size());
    state.active = std::min(state.active, text.size());
    return state;
}

SelectionState SelectionRules::charLeft(std::u16string_view text, SelectionState state, int extend, long count)
{
    state = clamp(text, state);
    const size_t by = count > 0 ? static_cast<size_t>(count) : 0;
    // Compared before subtracting, because size_t would wrap below zero: active 3 and count 5 give
    // 0.
    return moveTo(state, state.active > by ? state.active - by : 0, extend);
}

SelectionState SelectionRules::charRight(std::u16string_view text, SelectionState state, int extend, long count)
{
    state = clamp(text, state);
    const size_t by = count > 0 ? static_cast<size_t>(count) : 0;
    // Limiting the step to the room left also keeps the addition from overflowing on a huge count.
    const size_t room = text.size() - state.active;
    return moveTo(state, state.active + std::min(by, room), extend);
}

SelectionState SelectionRules::wordLeft(std::u16string_view text, SelectionState state, int extend, long count)
{
    state = clamp(text, state);
    size_t pos = state.active;
    for (long i = 0; i < count && pos > 0; ++i)
        pos = oneWordLeft(text, pos);
    return moveTo(state, pos, extend);
}

SelectionState SelectionRules::wordRight(std::u16string_view text, SelectionState state, int extend, long count)
{
    state = clamp(text, state);
    size_t pos = state.active;
    for (long i = 0; i < count && pos < text.size(); ++i)
        pos = oneWordRight(text, pos);
    return moveTo(state, pos, extend);
}

std::u16string_view SelectionRules::selected(std::u16string_view text, SelectionState state)
{
    state = clamp(text, state);
    // The result is a view into the caller's text and is valid only as long as that text.
    return text.substr(state.start(), state.end() - state.start());
}

} // namespace platform::devstudio
