// The Dterm display: the caller-identification grammar of the NEC screens and the display
// tracking that follows a transfer or conference by what the screen shows.
//
// A Dterm Series III screen is two rows of 20 characters: the provider's display text holds row 1
// at positions 0-19 and row 2 at 20-39. Row 1 carries a trunk tag ("DDD ", "FX  ", "WATS",
// "TIE ") or a forward tag ("FDA", "FDB", "FDN") at positions 2-5, the redirecting number from
// position 6, and the calling number right-aligned; a screen with the time of day (" AM " or
// " PM ") carries the calling number as row 2's last word instead.

#include <string>

#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/pbx/nec/NECdt.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::nec {

namespace {

constexpr size_t kRowLength = 20;
constexpr size_t kDisplayLength = 2 * kRowLength;
// Numbers the grammar takes are 2 to 25 characters long.
constexpr size_t kMinNumber = 2;
constexpr size_t kMaxNumber = 25;
// Row 1's calling number ends at 11-19 and reaches back no further than position 1.
constexpr size_t kLastNumberEnd = 19;
constexpr size_t kFirstNumberEnd = 11;
constexpr size_t kFirstNumberStart = 1;
// The tags and the redirecting number of row 1.
constexpr size_t kTagStart = 2;
constexpr size_t kRedirectStart = 6;
constexpr size_t kRedirectBlanks = 2;
// Call states the display tracking reads.
constexpr DWORD kPendingHolds = LINECALLSTATE_ONHOLDPENDCONF | LINECALLSTATE_ONHOLDPENDTRANSFER;
// Call origins whose display is parsed again on a refresh.
constexpr DWORD kRefreshOrigins = LINECALLORIGIN_INTERNAL | LINECALLORIGIN_EXTERNAL | LINECALLORIGIN_INBOUND;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isNumberChar(char16_t c) { return isDigit(c) || c == u'#' || c == u'*'; }
bool isBlankText(std::u16string_view text) { return text.find_first_not_of(u' ') == std::u16string_view::npos; }

// The display as exactly two rows, blanks where the text is shorter.
std::u16string twoRows(std::u16string_view text)
{
    std::u16string rows(text.substr(0, kDisplayLength));
    rows.resize(kDisplayLength, u' ');
    return rows;
}

std::u16string rowOneNumber(std::u16string_view rows)
{
    for (size_t end = kLastNumberEnd + 1; end-- > kFirstNumberEnd;) {
        if (!isDigit(rows[end]))
            continue;
        size_t start = end;
        while (start > kFirstNumberStart && isNumberChar(rows[start - 1]))
            --start;
        const size_t length = end - start + 1;
        if (length >= kMinNumber && length <= kMaxNumber)
            return std::u16string(rows.substr(start, length));
        return {};
    }
    return {};
}

// Row 2's last word when it is all digits of an acceptable length; none otherwise.
std::u16string rowTwoNumber(std::u16string_view rows)
{
    const std::u16string_view row2 = rows.substr(kRowLength, kRowLength);
    const size_t last = row2.find_last_not_of(u' ');
    if (last == std::u16string_view::npos)
        return {};
    // A word that starts the row has row 1's end before it.
    const size_t blank = row2.find_last_of(u' ', last);
    const size_t start = blank == std::u16string_view::npos ? 0 : blank + 1;
    const std::u16string_view word = row2.substr(start, last - start + 1);
    if (word.size() < kMinNumber || word.size() > kMaxNumber)
        return {};
    for (char16_t c : word)
        if (!isDigit(c))
            return {};
    return std::u16string(word);
}

std::u16string redirectingNumber(std::u16string_view rows)
{
    size_t i = kRedirectStart;
    for (size_t skipped = 0; skipped < kRedirectBlanks && rows[i] == u' '; ++skipped)
        ++i;
    size_t end = i;
    while (end < kRowLength && end - i < kMaxNumber && isDigit(rows[end]))
        ++end;
    if (end - i < kMinNumber)
        return {};
    return std::u16string(rows.substr(i, end - i));
}

} // namespace

NecDisplayParse ParseNecDisplay(std::u16string_view text, std::u16string_view station)
{
    NecDisplayParse out;
    if (isBlankText(text))
        return out;
    out.parsed = true;
    const std::u16string rows = twoRows(text);
    out.row1 = rows.substr(0, kRowLength);
    out.row2 = rows.substr(kRowLength, kRowLength);
    const std::u16string_view tag4 = std::u16string_view(rows).substr(kTagStart, 4);
    const std::u16string_view tag3 = tag4.substr(0, 3);
    out.origin = (tag4 == u"DDD " || tag4 == u"FX  " || tag4 == u"WATS" || tag4 == u"TIE ")
                     ? LINECALLORIGIN_EXTERNAL
                     : LINECALLORIGIN_INTERNAL;
    if (tag3 == u"FDN")
        out.reason = LINECALLREASON_FWDNOANSWER;
    else if (tag3 == u"FDB")
        out.reason = LINECALLREASON_FWDBUSY;
    else if (tag3 == u"FDA")
        out.reason = LINECALLREASON_FWDUNCOND;
    else
        out.reason = LINECALLREASON_DIRECT;

    out.callingParty = rowOneNumber(rows);
    const std::u16string_view shown = std::u16string_view(rows);
    if (shown.find(u" AM ") != std::u16string_view::npos || shown.find(u" PM ") != std::u16string_view::npos) {
        std::u16string word = rowTwoNumber(rows);
        if (!word.empty())
            out.callingParty = std::move(word);
    }
    if (out.reason != LINECALLREASON_DIRECT) {
        out.redirectingParty = redirectingNumber(rows);
        if (!out.redirectingParty.empty() && out.redirectingParty == station) {
            out.redirectingParty.clear();
            out.primaryDnDropped = true;
        }
    }
    return out;
}

void CNECdt::ParseDisplay(CTSPCall* call)
{
    std::lock_guard lock(Mutex());
    if (!CTSPCall::ValidPtr(call))
        return;
    const std::u16string text = call->GetDisplay();
    TraceLog(GetChannelIndex(), "CNECdt::ParseDisplay: pCall=%lx, csDispBuf.GetLength()=%d, dwLength=%ld",
             reinterpret_cast<uint64_t>(call), static_cast<int>(text.size()), static_cast<DWORD>(text.size()));
    DiagTraceDisplayParsed(text);
    const NecDisplayParse parse = ParseNecDisplay(text, GetStationText());
    if (!parse.parsed)
        return;
    TraceLog(GetChannelIndex(), "CNECdt::ParseDisplay: row 1 - [%s]", parse.row1);
    TraceLog(GetChannelIndex(), "CNECdt::ParseDisplay: row 2 - [%s]", parse.row2);
    TraceLog(GetChannelIndex(), "CNEcdt::ParseDisplay: callingParty - [%s]", parse.callingParty);
    if (parse.primaryDnDropped)
        TraceLog(GetChannelIndex(), "CNECdt::ParseDisplay: primary DN found");
    TraceLog(GetChannelIndex(), "CNECdt::ParseDisplay: redirectingParty - [%s]", parse.redirectingParty);

    // A call forwarded to this line keeps the reason it was first shown with.
    const bool hadRedirecting = !call->GetRedirectingID().empty();
    TraceLog(GetChannelIndex(), "CNECdt::ParseDisplay: SetOrigin(%lx)", parse.origin);
    call->SetOrigin(parse.origin);
    if (!parse.callingParty.empty()) {
        TraceLog(GetChannelIndex(), "CNECdt::ParseDisplay: SetCallParty(%s)", parse.callingParty);
        call->SetCallerID(parse.callingParty.c_str(), 0);
    }
    if (!parse.redirectingParty.empty()) {
        TraceLog(GetChannelIndex(), "CNECdt::ParseDisplay: SetRedirectingParty(%s)", parse.redirectingParty);
        call->SetRedirectingID(parse.redirectingParty.c_str(), 0);
    }
    if (!hadRedirecting) {
        TraceLog(GetChannelIndex(), "CNECdt::ParseDisplay: SetReason(%lx)", parse.reason);
        call->SetReason(parse.reason);
    }
}

void CNECdt::RefreshCallInfo(CTSPCall* call)
{
    std::lock_guard lock(Mutex());
    TraceLog(GetChannelIndex(), "CNECdt::RefreshCallInfo 0x%lx", reinterpret_cast<uint64_t>(call));
    if (CTSPCall::ValidPtr(call) && (call->GetOrigin() & kRefreshOrigins))
        ParseDisplay(call);
}

std::u16string CNECdt::ShownCallingNumber() const
{
    const VPhone* phone = GetVPhone();
    return phone ? ParseNecDisplay(phone->GetDisplay(), GetStationText()).callingParty : std::u16string();
}

bool CNECdt::IsRow1Blank() const
{
    const VPhone* phone = GetVPhone();
    const std::u16string text = phone ? phone->GetDisplay() : std::u16string();
    return isBlankText(std::u16string_view(text).substr(0, std::min(text.size(), kRowLength)));
}

bool CNECdt::DisplayContains(std::u16string_view token) const
{
    const VPhone* phone = GetVPhone();
    return phone && phone->GetDisplay().find(token) != std::u16string::npos;
}

void CNECdt::OnNewDisplay()
{
    std::lock_guard lock(Mutex());
    const int ch = GetChannelIndex();
    const std::u16string text = GetVPhone() ? GetVPhone()->GetDisplay() : std::u16string();
    TraceLog(ch, "CNECdt::OnNewDisplay, Display=[%s]", text);
    m_displayParsed = false;
    CTSPCall* call = GetSelectedCall();
    if (!call) {
        TraceLog(ch, "OnNewDisplay: No Call yet.");
        call = GetCallLastOffering();
    }

    m_transferDisplay = text.size() >= 5 && std::u16string_view(text).substr(2, 3) == u"XFR";
    auto takeBack = [this](CTSPCall* held) {
        held->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        SetSelectedCall(held);
    };
    CTSPCall* held = nullptr;
    if (!m_transferDisplay) {
        // The call the last transfer or conference set-up put on hold, when it still waits.
        if (m_firstCallButton >= 0)
            held = FindCallOnButtonByState(m_firstCallButton, kPendingHolds);
        // Without a held call a changed screen says nothing about who left.
        if (held) {
            if (!call) {
                takeBack(held);
            } else if (call->GetCallState() == LINECALLSTATE_DIALTONE) {
                IdleAllOnButton(held->GetButtonID());
            } else if (call->GetCallState() == LINECALLSTATE_SPECIALINFO) {
                IdleAllOnButton(call->GetButtonID());
                takeBack(held);
            } else if (call->GetCallState() == LINECALLSTATE_CONNECTED && !m_conferenceLamp) {
                const std::u16string shown = ShownCallingNumber();
                const std::u16string old = call->GetCallerID();
                TraceLog(ch, "Who dropped??: new[%s] old[%s]", shown, old);
                if (shown != old) {
                    TraceLog(ch, "not the same! - consult dropped and unhold orig");
                    IdleAllOnButton(call->GetButtonID());
                    takeBack(held);
                } else {
                    TraceLog(ch, "the same! - orig dropped");
                    IdleAllOnButton(held->GetButtonID());
                    call->SetButtonID(m_firstCallButton);
                }
            }
        }
    }

    if (!m_transferDisplay && !held && !m_conferenceLamp && call) {
        TraceLog(ch, "someone abandoned a conference");
        // The Conference key's own call: the party added last.
        CTSPCall* added = FindCallByButton(kConferenceButton, nullptr);
        if (added && added != call && call->GetCallState() == LINECALLSTATE_CONNECTED) {
            const std::u16string shown = ShownCallingNumber();
            const std::u16string old = added->GetCallerID();
            TraceLog(ch, "Who dropped??: new[%s] old[%s]", shown, old);
            if (shown != old) {
                TraceLog(ch, "not the same! - consult dropped and unhold orig");
                IdleAllOnButton(added->GetButtonID());
                SetSelectedCall(call);
            } else {
                TraceLog(ch, "the same! - orig dropped");
                // The members still linked to the call leave with it.
                for (CTSPCall* member = GetNextCall(nullptr); member; member = GetNextCall(member)) {
                    if (member != added && member->GetConferenceCall() == call &&
                        member->GetCallState() == LINECALLSTATE_CONFERENCED)
                        member->IdleIt();
                }
                call->IdleIt();
                added->SetConferenceCall(nullptr);
                added->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
                if (m_firstCallButton >= 0)
                    added->SetButtonID(m_firstCallButton);
                SetSelectedCall(added);
                call = added;
            }
        }
    }

    CheckConferences();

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

} // namespace tsp::provider::pbx::nec
