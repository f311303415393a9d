#include "tsp/provider/pbx/lucent/LucentDisplay.h"

#include <algorithm>

#include "tsp/provider/framework/Helpers.h"

namespace tsp::provider::pbx::lucent {

namespace {

bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isNumberChar(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'#' || c == u'*' || c == u'-'; }
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

} // namespace

LONG AppearanceButtonOfLetter(char16_t letter, const PhoneButtonInfo* layout)
{
    long wanted = -1;
    if (letter >= u'a' && letter <= u'z')
        wanted = letter - u'a';
    else if (letter >= u'A' && letter <= u'R')
        wanted = 26 + (letter - u'A');
    if (wanted < 0 || !layout)
        return -1;
    long seen = 0;
    for (size_t row = 0; layout[row].name; ++row) {
        if (layout[row].mode != kModeCall)
            continue;
        if (seen++ == wanted)
            return static_cast<LONG>(row);
    }
    return -1;
}

LONG FindDisplayAppearance(std::u16string_view text, DWORD size, const PhoneButtonInfo* layout)
{
    const size_t end = std::min<size_t>(size, text.size());
    for (size_t i = 1; i < end; ++i) {
        if (text[i] != u'=')
            continue;
        const LONG button = AppearanceButtonOfLetter(text[i - 1], layout);
        if (button >= 0)
            return button;
    }
    return -1;
}

std::u16string ExtractNumber(std::u16string_view text, long start, long floor, long least, long most)
{
    std::u16string collected; // backwards
    long count = 0;
    for (long i = start;; --i) {
        if (i < 0 || i >= static_cast<long>(text.size()))
            return {};
        const char16_t c = text[static_cast<size_t>(i)];
        if (isNumberChar(c)) {
            if (c != u'-') {
                collected.push_back(c);
                if (++count >= most)
                    break;
            }
            continue;
        }
        if (count >= least)
            break;
        // Too short to be the number: look further back while the scan is above its floor.
        if (i > floor && i != 0) {
            collected.clear();
            count = 0;
            continue;
        }
        return {};
    }
    std::reverse(collected.begin(), collected.end());
    return collected;
}

LucentDisplay ParseLucentDisplay(std::u16string_view text, DWORD rows, DWORD columns, DWORD maxIntExtLen,
                                 bool huntGroupCall)
{
    LucentDisplay out;
    const long n = static_cast<long>(rows) * static_cast<long>(columns);
    // The set's text is at most n characters; what it does not show reads as blanks.
    std::u16string d(text);
    if (static_cast<long>(d.size()) < n)
        d.append(static_cast<size_t>(n - static_cast<long>(d.size())), u' ');
    const size_t to = d.find(u" to ");
    out.toFound = to != std::u16string::npos;
    bool hunt = huntGroupCall;
    bool letterFound = false;
    if (!out.toFound) {
        out.calling = ExtractNumber(d, n - 1, 2, 2, n);
    } else {
        const long t = static_cast<long>(to);
        const size_t eq = d.find(u'=');
        const long e = eq == std::u16string::npos ? 0 : static_cast<long>(eq) + 1;
        out.calling = ExtractNumber(d, t + 1, e, 2, n);
        if (d.find(u"HUNT GROUP") != std::u16string::npos || d.find(u"Hunt Group") != std::u16string::npos ||
            d.find(u"hunt group") != std::u16string::npos) {
            out.huntGroup = true;
            hunt = true;
        } else {
            out.redirecting = ExtractNumber(d, n - 1, t + 3, 2, n);
        }
        // The reason: the rightmost letter that stands alone.
        const long last = std::min(n, static_cast<long>(d.size())) - 1;
        for (long p = last; p >= 3; --p) {
            if (!isLetter(d[p]) || isLetter(d[p - 1]) || (p != last && isLetter(d[p + 1])))
                continue;
            letterFound = true;
            switch (upper(d[p])) {
            case u'B':
                out.reason = kReasonFwdBusy;
                break;
            case u'C':
            case u'F':
            case u'S':
                out.reason = kReasonFwdUnconditional;
                break;
            case u'D':
                out.reason = kReasonFwdNoAnswer;
                break;
            case u'H':
                out.reason = kReasonDirect;
                out.huntGroup = true;
                hunt = true;
                out.redirecting.clear();
                break;
            default:
                break;
            }
            break;
        }
    }
    if (!IsDialableString(out.calling))
        out.calling.clear();
    if (!IsDialableString(out.redirecting))
        out.redirecting.clear();
    if (!out.calling.empty() && (out.calling.size() > maxIntExtLen || hunt))
        out.origin = kOriginExternal;
    if (!out.redirecting.empty() && out.redirecting.size() > maxIntExtLen && out.origin == 0)
        out.origin = kOriginExternal;
    if (out.origin == 0)
        out.origin = kOriginInternal;
    if (!letterFound && !out.calling.empty())
        out.reason = kReasonDirect;
    return out;
}

} // namespace tsp::provider::pbx::lucent
