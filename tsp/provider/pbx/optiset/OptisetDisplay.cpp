/*
 * Reads the text of an Optiset screen and works out the calling party, the redirecting party, the
 * call reason and the origin. ParseOptisetScreen leads: it cuts the screen into two rows, picks
 * words out of them by position and passes the likely ones to GetParty, which returns a number,
 * nothing, or the mark of a trunk. The steps build on each other: the FROM test decides which word
 * of row 1 is read, the hunt group test whether row 2 is read, and both parties must be known
 * before the reason and origin are derived. No state is kept between screens.
 */
#include "tsp/provider/pbx/optiset/OptisetDisplay.h"

#include <algorithm>

namespace tsp::provider::pbx::optiset {

namespace {

constexpr char16_t kBlank = u' ';

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// The letter test is ASCII's: a character outside it is no letter.
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDialable(char16_t c) { return isDigit(c) || c == u'#' || c == u'*'; }
bool isSkippedEarly(char16_t c) { return c == u'(' || c == u')' || c == u'-'; }

bool blank(std::u16string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c == kBlank; });
}

// The call reason a row 2 tag names; none for another word.
bool tagReason(std::u16string_view word, DWORD& reason)
{
    if (word == u"RFWD" || word == u"NAFWD")
        reason = kReasonFwdNoAnswer;
    else if (word == u"BFWD")
        reason = kReasonFwdBusy;
    else if (word == u"SFWD" || word == u"FWD")
        reason = kReasonFwdUnconditional;
    else
        return false;
    return true;
}

} // namespace

std::u16string PadDisplay(std::u16string_view text, size_t size)
{
    std::u16string out(text);
    if (out.size() < size)
        out.resize(size, kBlank);
    return out;
}

std::u16string DisplayRow(std::u16string_view text, size_t row, size_t columns)
{
    std::u16string out(columns, kBlank);
    // Keeps substr from throwing on a start past the end. With 20 columns and 40 characters, row 2
    // starts at 40, which substr accepts as an empty part; row 3 is stopped here.
    if (columns == 0 || row > text.size() / columns)
        return out;
    const size_t at = row * columns;
    const std::u16string_view part = text.substr(at, columns);
    std::copy(part.begin(), part.end(), out.begin());
    return out;
}

size_t CountWords(std::u16string_view row)
{
    size_t n = 0;
    bool inWord = false;
    for (char16_t c : row) {
        const bool letter = c != kBlank;
        if (letter && !inWord)
            ++n;
        inWord = letter;
    }
    return n;
}

std::u16string_view Word(std::u16string_view row, size_t index)
{
    size_t n = 0;
    size_t i = 0;
    while (i < row.size()) {
        while (i < row.size() && row[i] == kBlank)
            ++i;
        if (i >= row.size())
            break;
        const size_t start = i;
        while (i < row.size() && row[i] != kBlank)
            ++i;
        // Counting starts at 1, so index 0 matches no word and gives an empty view.
        // ParseOptisetScreen relies on this when row 2 is blank and asks for its last word.
        if (++n == index)
            return row.substr(start, i - start);
    }
    return {};
}

std::u16string GetParty(std::u16string_view row, size_t index, size_t shortest, size_t longest, bool appendNext,
                        bool& trunk)
{
    if (blank(row))
        return {};
    const std::u16string_view word = Word(row, index);
    if (word.empty())
        return {};
    if (word.front() == u'0' || std::any_of(word.begin(), word.end(), isLetter)) {
        trunk = true;
        return {};
    }
    std::u16string text(word);
    // "FROM 555 1234" read at word 2 becomes "5551234". The trunk test above has looked at the
    // first word only.
    if (appendNext)
        text += Word(row, index + 1);
    std::u16string party;
    for (char16_t c : text) {
        if (isDialable(c)) {
            if (party.size() >= longest)
                return {};
            party.push_back(c);
        } else if (party.size() < shortest) {
            // With a shortest of 2, "1/234" gives "234": the slash comes after one digit and
            // restarts the party. "12/34" gives "1234", because two are already kept.
            if (!isSkippedEarly(c))
                party.clear();
        }
    }
    return party.size() < shortest ? std::u16string() : party;
}

OptisetScreen ParseOptisetScreen(std::u16string_view text, size_t columns, std::u16string_view station)
{
    OptisetScreen s;
    if (blank(text))
        return s;
    s.row1 = DisplayRow(text, 0, columns);
    s.row2 = DisplayRow(text, 1, columns);
    const std::u16string_view second = Word(s.row1, 2);
    if (second == u"ACTIVE" || second == u"POSSIBLE") {
        s.incorrectPickup = true;
        return s;
    }
    s.parsed = true;
    s.huntGroup = s.row2.find(u"HUNT GROUP") != std::u16string::npos;
    const std::u16string_view first = Word(s.row1, 1);
    if (first == u"FROM")
        s.aniNumber = true;
    else if (!first.empty() && first.front() == u'*')
        s.aniName = true;
    s.calling = GetParty(s.row1, s.aniNumber ? 2 : 1, kShortestParty, kLongestParty, s.aniNumber, s.callingTrunk);

    const size_t n = CountWords(s.row2);
    if (!s.huntGroup) {
        s.redirecting = GetParty(s.row2, n == 1 ? 1 : 2, kShortestParty, kLongestParty, false, s.redirectingTrunk);
        // Cleared before the reason and the DNIS flag are derived, so the line's own number counts
        // for neither.
        if (!s.redirecting.empty() && s.redirecting == station) {
            s.redirecting.clear();
            s.stationDropped = true;
        }
    }
    // A tag in the last word wins: "FWD 4567 NAFWD" is a no-answer forward. Without a tag, two
    // known parties outside a hunt group still mean a no-answer forward, and anything else is
    // direct.
    if (!tagReason(Word(s.row2, n), s.reason))
        s.reason = (s.huntGroup || s.calling.empty() || s.redirecting.empty()) ? kReasonDirect : kReasonFwdNoAnswer;
    s.dnis = !s.redirecting.empty() && n == 1;
    s.trunk = s.callingTrunk || s.redirectingTrunk;
    s.origin = (s.aniName || s.aniNumber || s.dnis || s.trunk) ? LINECALLORIGIN_EXTERNAL : LINECALLORIGIN_INTERNAL;
    return s;
}

} // namespace tsp::provider::pbx::optiset
