#include "tsp/provider/pbx/nortel/NortelDisplay.h"

#include <algorithm>

namespace tsp::provider::pbx::nortel {

namespace {

constexpr std::u16string_view kConference = u"CONFERENCE";
constexpr size_t kNone = static_cast<size_t>(-1);

// Graphic characters by ASCII alone: the set's display is 8-bit text, and the C library's class
// above 0x7F depends on the locale.
bool graphic(char16_t c) { return c >= 0x21 && c <= 0x7E; }
bool dialable(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'#' || c == u'*'; }
bool letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

enum class DashRule { Calling, Redirecting };

// The scan both number scanners share. A run is [runStart, runStart + runLength).
std::u16string scanNumber(std::u16string_view text, uint32_t& origin, size_t& pos, size_t limit, size_t shortest,
                          size_t longest, DashRule rule)
{
    const size_t n = text.size();
    size_t i = std::min(pos, n);
    size_t runStart = 0;
    size_t runLength = 0;
    size_t dash = kNone;
    // Where the redirecting scan's pos goes: past the character that ended the scan.
    size_t end = i;
    const auto drop = [&] { runLength = 0; };
    while (i <= limit && i < n) {
        const char16_t c = text[i];
        if (dialable(c)) {
            if (runLength == 0)
                runStart = i;
            ++runLength;
            ++i;
            end = i;
            if (longest != 0 && runLength >= longest)
                break;
            continue;
        }
        if (c == u'-') {
            origin = kOriginExternal;
            if (rule == DashRule::Redirecting) {
                drop();
                ++i;
                end = i;
                continue;
            }
            dash = i;
            ++i;
            while (i <= limit && i < n && dialable(text[i]))
                ++i;
            if (i > limit || i >= n) {
                drop();
                break;
            }
            if (text[i] == u'-') {
                dash = i;
                drop();
                break;
            }
            // A number whose dash suffix ends within 7 characters of its start is a trunk id.
            // Either way the suffix is read: the character that ended it is where the next scan
            // starts from, so a trunk member is never read as a second number.
            if (runLength == 0 || i - runStart < kTrunkSuffixDistance)
                drop();
            dash = i;
            break;
        }
        end = i + 1;
        if (runLength == 0 || runLength < shortest) {
            drop();
            ++i;
            continue;
        }
        break;
    }
    if (runLength != 0 && runLength < shortest)
        drop();
    std::u16string run(runLength ? text.substr(runStart, runLength) : std::u16string_view());
    if (rule == DashRule::Calling) {
        if (dash != kNone)
            pos = dash + 1;
        else if (runLength)
            pos = runStart + runLength + 1;
    } else if (runLength) {
        pos = end;
    }
    pos = std::min(pos, n);
    return run;
}

} // namespace

ScannedWord ScanWord(std::u16string_view text, size_t start, size_t limit, int count)
{
    const size_t n = text.size();
    size_t i = start;
    ScannedWord last;
    for (int k = 0; k < count; ++k) {
        while (i < n && !graphic(text[i]))
            ++i;
        if (i >= n || i > limit)
            return {};
        const size_t begin = i;
        while (i <= limit && i < n && graphic(text[i]))
            ++i;
        // Ran into the end of the text before the limit: no word.
        if (i >= n && i <= limit)
            return {};
        last.word = std::u16string(text.substr(begin, i - begin));
        last.length = i - begin;
    }
    return last;
}

std::u16string ScanCallingNumber(std::u16string_view text, uint32_t& origin, size_t& pos, size_t limit,
                                 size_t shortest, size_t longest)
{
    return scanNumber(text, origin, pos, limit, shortest, longest, DashRule::Calling);
}

std::u16string ScanRedirectingNumber(std::u16string_view text, uint32_t& origin, size_t& pos, size_t limit,
                                     size_t shortest, size_t longest)
{
    return scanNumber(text, origin, pos, limit, shortest, longest, DashRule::Redirecting);
}

bool HasText(std::u16string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c != u' '; });
}

M1Display ParseM1Display(std::u16string_view shown, std::u16string_view station, uint32_t rows, uint32_t columns)
{
    M1Display out;
    const size_t size = size_t{rows} * columns;
    std::u16string text(shown);
    if (text.size() < size)
        text.resize(size, u' ');
    if (size == 0)
        return out;
    const size_t limit = size - 1;
    size_t pos = columns;

    // Row 2 "CONFERENCE": the first word of the display names the party joined last.
    if (ScanWord(text, pos, limit, 1).word == kConference) {
        ScannedWord party = ScanWord(text, 0, limit, 1);
        if (party.length)
            out.conferenceParty = std::move(party.word);
    }

    out.calling = ScanCallingNumber(text, out.origin, pos, limit, 0, size);

    // The set's own number after the caller (a call to this set shown with its called number) is
    // skipped; the same digits inside another number are not.
    if (!station.empty()) {
        size_t at = pos;
        while (at < text.size() && !graphic(text[at]))
            ++at;
        const ScannedWord next = ScanWord(text, pos, limit, 1);
        if (next.length && next.word == station) {
            out.stationSkipped = true;
            pos = std::min(at + next.length, text.size());
        }
    }

    out.redirecting = ScanRedirectingNumber(text, out.origin, pos, limit, 0, size);

    // A quoted forwarding tag: "BSY", "FWD", "NOA".
    for (size_t i = std::max<size_t>(pos, 1); i < limit; ++i) {
        if (!letter(text[i]) || text[i - 1] != u'"')
            continue;
        bool closed = false;
        for (size_t j = i; j + 1 < size && j <= limit - 1; ++j)
            if (text[j] == u'"') {
                closed = true;
                break;
            }
        if (!closed)
            continue;
        switch (upper(text[i])) {
        case u'B': out.reason = kReasonFwdBusy; break;
        case u'F': out.reason = kReasonFwdUnconditional; break;
        case u'N': out.reason = kReasonFwdNoAnswer; break;
        default: out.reason = kReasonUnknown; break;
        }
        break;
    }

    if (!out.calling.empty() && !out.redirecting.empty() && out.reason == kReasonUnknown)
        out.reason = kReasonFwdNoAnswer;
    if (!out.calling.empty() && out.reason == kReasonUnknown)
        out.reason = kReasonDirect;
    return out;
}

} // namespace tsp::provider::pbx::nortel
