// The RolmPhone 400 display: two rows of 30 characters (the provider's display text holds row 1
// at positions 0-29 and row 2 at 30-59). With display rules loaded the rule engine reads the
// callers; without, the class's own word grammar does.

#include <algorithm>
#include <vector>

#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/pbx/rolm/RLM8000.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::rolm {

namespace {

constexpr size_t kRowLength = 30;
constexpr size_t kLeastParty = 2;
constexpr size_t kMostParty = 25;
// The origins whose calls a refresh parses again.
constexpr DWORD kRefreshOrigins = LINECALLORIGIN_INTERNAL | LINECALLORIGIN_EXTERNAL | LINECALLORIGIN_INBOUND;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isBlankText(std::u16string_view text) { return text.find_first_not_of(u' ') == std::u16string_view::npos; }

std::u16string twoRows(std::u16string_view text)
{
    std::u16string out(text.substr(0, std::min(text.size(), 2 * kRowLength)));
    out.resize(2 * kRowLength, u' ');
    return out;
}

std::vector<std::u16string_view> words(std::u16string_view row)
{
    std::vector<std::u16string_view> out;
    size_t i = 0;
    while (i < row.size()) {
        while (i < row.size() && row[i] == u' ')
            ++i;
        const size_t start = i;
        while (i < row.size() && row[i] != u' ')
            ++i;
        if (i > start)
            out.push_back(row.substr(start, i - start));
    }
    return out;
}

std::u16string_view word(const std::vector<std::u16string_view>& list, size_t n)
{
    return n >= 1 && n <= list.size() ? list[n - 1] : std::u16string_view();
}

} // namespace

bool IsIncorrectPickUp(std::u16string_view text)
{
    const std::u16string rows = twoRows(text);
    const std::u16string_view w2 = word(words(std::u16string_view(rows).substr(0, kRowLength)), 2);
    return w2 == u"ACTIVE" || w2 == u"POSSIBLE";
}

std::u16string GetParty(std::u16string_view row, size_t wordNumber, size_t least, size_t most, bool join, bool& trunk,
                        int channel)
{
    if (isBlankText(row))
        return {};
    const std::vector<std::u16string_view> list = words(row);
    const std::u16string_view first = word(list, wordNumber);
    if (first.empty())
        return {};
    if (first.front() == u'0' || std::any_of(first.begin(), first.end(), isLetter)) {
        if (channel >= 0)
            TraceLog(channel, "CROL8000::GetParty Trunk detected");
        trunk = true;
        return {};
    }
    std::u16string source(first);
    if (join) {
        const std::u16string_view next = word(list, wordNumber + 1);
        if (!next.empty()) {
            source += u' ';
            source += next;
        }
    }
    std::u16string taken;
    for (char16_t c : source) {
        if (isDigit(c) || c == u'#' || c == u'*') {
            taken += c;
            if (taken.size() > most)
                return {};
        } else if (c == u'(' || c == u')' || c == u'-') {
            continue;
        } else if (taken.size() < least) {
            taken.clear();
        }
    }
    return taken.size() < least ? std::u16string() : taken;
}

RolmDisplayParse ParseRolmDisplay(std::u16string_view text, int variant, std::u16string_view station, int channel)
{
    RolmDisplayParse out;
    if (isBlankText(text))
        return out;
    const std::u16string rows = twoRows(text);
    out.row1 = rows.substr(0, kRowLength);
    out.row2 = rows.substr(kRowLength, kRowLength);
    const std::vector<std::u16string_view> w1 = words(out.row1), w2 = words(out.row2);
    if (variant == kVariant9006 && IsIncorrectPickUp(text)) {
        if (channel >= 0)
            TraceLog(channel, "CRLM8000::ParseDisplay: Incorrectly picked up call on 9006");
        return out;
    }
    out.parsed = true;
    auto trace = [channel](const char* what) {
        if (channel >= 0)
            TraceLog(channel, what);
    };
    const bool huntGroup = out.row2.find(u"HUNT GROUP") != std::u16string::npos;
    if (huntGroup)
        trace("CRLM8000::ParseDisplay: Call to a Hunt Group");
    const bool aniNumber = word(w1, 1) == u"FROM";
    if (aniNumber)
        trace("CRLM8000::ParseDisplay: found ANI number");
    const bool aniName = !word(w1, 1).empty() && word(w1, 1).front() == u'*';
    if (aniName)
        trace("CRLM8000::ParseDisplay: found ANI name");

    bool trunk = false;
    out.callingParty = GetParty(out.row1, aniNumber ? 2 : 1, kLeastParty, kMostParty, aniNumber, trunk, channel);
    if (!huntGroup) {
        const size_t n = (variant == kVariant9006 || w2.size() == 1) ? 1 : 2;
        out.redirectingParty = GetParty(out.row2, n, kLeastParty, kMostParty, false, trunk, channel);
        if (!out.redirectingParty.empty() && out.redirectingParty == station) {
            out.redirectingParty.clear();
            out.primaryDnDropped = true;
        }
    }

    const std::u16string_view tag = variant == kVariant9006 ? (w2.empty() ? std::u16string_view() : w2.back())
                                                            : word(w2, 1);
    if (variant != kVariant9006 && (tag == u"FWD" || tag == u"RFWD"))
        out.reason = LINECALLREASON_FWDNOANSWER;
    else if (variant == kVariant9006 && tag == u"NAFWD")
        out.reason = LINECALLREASON_FWDNOANSWER;
    else if (tag == u"BFWD")
        out.reason = LINECALLREASON_FWDBUSY;
    else if (tag == u"SFWD" || (variant == kVariant9006 && tag == u"FWD"))
        out.reason = LINECALLREASON_FWDUNCOND;
    else if (huntGroup || out.callingParty.empty() || out.redirectingParty.empty())
        out.reason = LINECALLREASON_DIRECT;
    else
        out.reason = LINECALLREASON_FWDNOANSWER;

    const bool dnis = !out.redirectingParty.empty() && w2.size() == 1;
    if (dnis)
        trace("CRLM8000::ParseDisplay: found DNIS number");
    out.origin = (aniName || aniNumber || dnis || trunk) ? LINECALLORIGIN_EXTERNAL : LINECALLORIGIN_INTERNAL;
    return out;
}

void CRLM8000::ParseDisplay(CTSPCall* call)
{
    std::lock_guard lock(Mutex());
    if (!CTSPCall::ValidPtr(call))
        return;
    const int ch = GetChannelIndex();
    const std::u16string text = call->GetDisplay();
    TraceLog(ch, "CRLM8000::ParseDisplay: pCall=%lx, csDispBuf.GetLength()=%d, dwLength=%ld",
             reinterpret_cast<uint64_t>(call), static_cast<int>(text.size()), static_cast<DWORD>(text.size()));
    if (isBlankText(text))
        return;
    const std::u16string rows = twoRows(text);
    TraceLog(ch, "CRLM8000::ParseDisplay: row 1 - [%s]", rows.substr(0, kRowLength));
    TraceLog(ch, "CRLM8000::ParseDisplay: row 2 - [%s]", rows.substr(kRowLength));
    if (m_variant == kVariant9006 && IsIncorrectPickUp(text)) {
        TraceLog(ch, "CRLM8000::ParseDisplay: Incorrectly picked up call on 9006");
        return;
    }
    // Loaded rules decide alone: a screen no rule fits leaves the call as it is.
    if (ParseDisplayByRules(call, rows) != RuleParse::NotLoaded)
        return;

    const RolmDisplayParse parse = ParseRolmDisplay(text, m_variant, GetStationText(), ch);
    if (!parse.parsed)
        return;
    TraceLog(ch, "CRLM8000::ParseDisplay: callingParty - [%s]", parse.callingParty);
    TraceLog(ch, "CRLM8000::ParseDisplay: redirectingParty - [%s]", parse.redirectingParty);
    if (parse.primaryDnDropped)
        TraceLog(ch, "CRLM8000::ParseDisplay: primary DN found");

    // A call forwarded to this line keeps the reason it was first shown with.
    const bool hadRedirecting = !call->GetRedirectingID().empty();
    TraceLog(ch, "CRLM8000::ParseDisplay: SetOrigin(%lx)", parse.origin);
    call->SetOrigin(parse.origin);
    if (!parse.callingParty.empty()) {
        TraceLog(ch, "CRLM8000::ParseDisplay: SetCallParty(%s)", parse.callingParty);
        call->SetCallerID(parse.callingParty.c_str(), 0);
    }
    if (!parse.redirectingParty.empty()) {
        TraceLog(ch, "CRLM8000::ParseDisplay: SetRedirectingParty(%s)", parse.redirectingParty);
        call->SetRedirectingID(parse.redirectingParty.c_str(), 0);
    }
    if (!hadRedirecting) {
        TraceLog(ch, "CRLM8000::ParseDisplay: SetReason(%lx)", parse.reason);
        call->SetReason(parse.reason);
    }
}

void CRLM8000::RefreshCallInfo(CTSPCall* call)
{
    std::lock_guard lock(Mutex());
    TraceLog(GetChannelIndex(), "CRLM8000::RefreshCallInfo 0x%lx", reinterpret_cast<uint64_t>(call));
    if (CTSPCall::ValidPtr(call) && (call->GetOrigin() & kRefreshOrigins))
        ParseDisplay(call);
}

void CRLM8000::OnNewDisplay()
{
    std::lock_guard lock(Mutex());
    const int ch = GetChannelIndex();
    const std::u16string text = GetVPhone() ? GetVPhone()->GetDisplay() : std::u16string();
    TraceLog(ch, "CRLM8000::OnNewDisplay, Display=[%s]", text);
    m_displayParsed = false;
    CTSPCall* call = GetSelectedCall();
    if (!call) {
        TraceLog(ch, "OnNewDisplay: No Call yet.");
        call = GetCallLastOffering();
    }
    if (!call || !CTSPCall::ValidPtr(call)) {
        TraceLog(ch, "OnNewDisplay: No call - Discard Display.");
        return;
    }
    call->SetDisplay(text);
    if (call->GetRemoteParty().flags != LINECALLPARTYID_UNKNOWN) {
        TraceLog(ch, "Display is already populated.");
        return;
    }
    if (call->GetOrigin() == LINECALLORIGIN_OUTBOUND) {
        TraceLog(ch, "OnNewDisplay - Call is outbound, do not parse.");
        return;
    }
    TraceLog(ch, "Display is for button ID %ld", static_cast<DWORD>(call->GetButtonID()));
    ParseDisplay(call);
    m_displayParsed = true;
}

} // namespace tsp::provider::pbx::rolm
