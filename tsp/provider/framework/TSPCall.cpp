#include "tsp/provider/framework/TSPCall.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <unordered_map>

#include "platform/base/Clock.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPLineDevice.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider {

namespace {

// The registry of live calls: 32-bit ids and the objects they stand for.
struct CallRegistry {
    std::mutex lock;
    std::unordered_map<DWORD, CTSPCall*> byID;
    std::unordered_map<const void*, DWORD> byPointer;
    DWORD next = 1;

    DWORD add(CTSPCall* call)
    {
        std::lock_guard guard(lock);
        DWORD id = next;
        while (id == 0 || byID.count(id))
            ++id;
        next = id + 1;
        byID[id] = call;
        byPointer[call] = id;
        return id;
    }
    void remove(CTSPCall* call)
    {
        std::lock_guard guard(lock);
        auto it = byPointer.find(call);
        if (it == byPointer.end())
            return;
        byID.erase(it->second);
        byPointer.erase(it);
    }
};

CallRegistry& registry()
{
    static CallRegistry instance;
    return instance;
}

SYSTEMTIME systemTimeNow()
{
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(parts.tm_year + 1900);
    t.wMonth = static_cast<WORD>(parts.tm_mon + 1);
    t.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    t.wDay = static_cast<WORD>(parts.tm_mday);
    t.wHour = static_cast<WORD>(parts.tm_hour);
    t.wMinute = static_cast<WORD>(parts.tm_min);
    t.wSecond = static_cast<WORD>(parts.tm_sec);
    t.wMilliseconds = static_cast<WORD>(ms % 1000);
    return t;
}

constexpr DWORD kNumCallsStates = LINECALLSTATE_ONHOLD | LINECALLSTATE_CONFERENCED |
                                  LINECALLSTATE_ONHOLDPENDCONF | LINECALLSTATE_ONHOLDPENDTRANSFER;

} // namespace

CTSPCall::CTSPCall(CTSPLineDevice* line, HTAPICALL htCall, DWORD addressID, int buttonID)
    : m_htCall(htCall), m_line(line), m_buttonID(buttonID)
{
    m_callID = registry().add(this);
    m_info.dwAddressID = addressID;
    m_info.dwBearerMode = LINEBEARERMODE_VOICE;
    m_info.dwMediaMode = LINEMEDIAMODE_UNKNOWN;
    m_info.dwCallID = m_callID;
    m_info.DialParams = line->GetDevCapsImage().DefaultDialParams;
    m_info.dwOrigin = LINECALLORIGIN_UNKNOWN;
    m_info.dwReason = LINECALLREASON_DIRECT;
    m_info.dwTrunk = 0xFFFFFFFF;
    m_status.dwCallState = LINECALLSTATE_UNKNOWN;
    const DWORD terminals = line->GetNumTerminals();
    m_terminalModes.resize(terminals);
    CTSPAddress* address = line->GetAddress(addressID);
    for (DWORD i = 0; i < terminals; ++i)
        m_terminalModes[i] = address ? address->GetTerminalModes(i) : line->GetTerminalModes(i);
}

CTSPCall::~CTSPCall()
{
    TraceLog(TraceChannel(), "~CTSPCall %llX", reinterpret_cast<uint64_t>(this));
    registry().remove(this);
    ClearMonitorTones();
    DWORD digitsID, toneID;
    {
        std::lock_guard lock(m_lock);
        digitsID = m_digitsID;
        toneID = m_toneID;
        m_digitsID = m_digitsNextID = 0;
        m_toneID = m_toneNextID = 0;
        m_genTones.clear();
    }
    if (digitsID)
        PostCallEvent(LINE_GENERATE, LINEGENERATETERM_CANCEL, digitsID, platform::base::tickCount());
    if (toneID)
        PostCallEvent(LINE_GENERATE, LINEGENERATETERM_CANCEL, toneID, platform::base::tickCount());
    std::lock_guard lock(m_line->Mutex());
    if (m_request && m_request->m_call == this)
        m_request->m_call = nullptr;
    m_request = nullptr;
    if (m_line->GetSelectedCall() == this)
        m_line->SetSelectedCall(nullptr);
}

int CTSPCall::TraceChannel() const
{
    return m_line ? m_line->GetChannelIndex() : kNoChannel;
}

CTSPCall* CTSPCall::ValidPtr(const void* pointer)
{
    CTSPCall* call = nullptr;
    {
        CallRegistry& r = registry();
        std::lock_guard guard(r.lock);
        auto it = r.byPointer.find(pointer);
        if (it == r.byPointer.end())
            return nullptr;
        call = r.byID[it->second];
        if (call->GetFlags() & CALLFLAG_DELETE)
            call = nullptr;
    }
    if (!call)
        TraceLog(kNoChannel, "CTSPCall::ValidPtr call marked for deletion");
    return call;
}

CTSPCall* CTSPCall::FromCallID(DWORD callID)
{
    CallRegistry& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.byID.find(callID);
    if (it == r.byID.end() || (it->second->GetFlags() & CALLFLAG_DELETE))
        return nullptr;
    return it->second;
}

void CTSPCall::NotifyNewCall()
{
    // TAPI writes its own handle for the call through the second parameter before returning.
    m_line->PostLineEvent(nullptr, LINE_NEWCALL, reinterpret_cast<DWORD_PTR>(this),
                          reinterpret_cast<DWORD_PTR>(&m_htCall), 0);
    ModifyFlags(CALLFLAG_NEWCALL, 1);
}

void CTSPCall::PostCallEvent(DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)
{
    if (!m_htCall)
        return;
    TraceLog(TraceChannel(), "     Call Event on: 0x%llX", reinterpret_cast<uint64_t>(this));
    m_line->PostLineEvent(m_htCall, message, p1, p2, p3);
}

// --- State ----------------------------------------------------------------------------------

void CTSPCall::SetState(DWORD state, DWORD mode)
{
    DWORD old;
    DWORD media;
    {
        std::lock_guard lock(m_lock);
        old = m_status.dwCallState;
        media = m_info.dwMediaMode;
    }
    if (old == LINECALLSTATE_IDLE && state != LINECALLSTATE_IDLE)
        return;
    const DWORD lineModes = m_line->GetDefaultMediaDetection();
    if (media & LINEMEDIAMODE_UNKNOWN)
        media |= lineModes;

    if ((old == LINECALLSTATE_DIALTONE || old == LINECALLSTATE_DIALING) && state != old)
        ModifyFlags(CALLFLAG_DIALTONE, 2);
    if (state == LINECALLSTATE_IDLE && old != LINECALLSTATE_IDLE) {
        GatherDigitsCancel();
        ClearMonitorTones();
    }
    if (state == LINECALLSTATE_DIALING)
        ModifyFlags(CALLFLAG_DIALING, 1);
    if (state == LINECALLSTATE_CONNECTED && old != LINECALLSTATE_CONNECTED)
        PostCallEvent(LINE_CALLINFO, LINECALLINFOSTATE_CONNECTEDID, 0, 0);
    if (old == LINECALLSTATE_CONFERENCED && state != LINECALLSTATE_CONFERENCED) {
        std::lock_guard lock(m_lock);
        m_conference = nullptr;
    }
    if ((old | state) & kNumCallsStates) {
        const DWORD addressID = GetAddressID();
        if (m_line->GetAddress(addressID))
            m_line->PostLineEvent(nullptr, LINE_ADDRESSSTATE, addressID, LINEADDRESSSTATE_NUMCALLS, 0);
        m_line->PostLineEvent(nullptr, LINE_LINEDEVSTATE, LINEDEVSTATE_NUMCALLS, 0, 0);
    }
    {
        std::lock_guard lock(m_lock);
        m_status.dwCallState = state;
        m_status.dwCallStateMode = mode;
        m_status.tStateEntryTime = systemTimeNow();
        m_stateTick = platform::base::tickCount();
    }
    if (state == LINECALLSTATE_OFFERING)
        m_line->SetCallLastOffering(this);
    else if (m_line->GetCallLastOffering() == this)
        m_line->SetCallLastOffering(nullptr);

    const DWORD flags = GetFlags();
    if (!(state == LINECALLSTATE_IDLE || (media & lineModes) || !(flags & CALLFLAG_NEWCALL))) {
        TraceLog(TraceChannel(), "CTSPCall::SetState - No apps interested in this call - block state.");
        return;
    }
    if (flags & CALLFLAG_REQUESTPENDING) {
        TraceLog(TraceChannel(), "CTSPCall::SetState - TAPI Events Blocked.");
        return;
    }
    PostCallEvent(LINE_CALLSTATE, state, mode, media);
}

void CTSPCall::IdleIt()
{
    if (GetCallState() == LINECALLSTATE_IDLE)
        return;
    if (m_line->GetSelectedCall() == this)
        m_line->SetSelectedCall(nullptr);
    SetState(LINECALLSTATE_IDLE, 0);
}

void CTSPCall::SetOrigin(DWORD origin)
{
    {
        std::lock_guard lock(m_lock);
        m_info.dwOrigin = origin;
    }
    if (!(GetFlags() & CALLFLAG_REQUESTPENDING))
        PostCallEvent(LINE_CALLINFO, LINECALLINFOSTATE_ORIGIN, 0, 0);
}

void CTSPCall::SetReason(DWORD reason)
{
    {
        std::lock_guard lock(m_lock);
        m_info.dwReason = reason;
    }
    if (!(GetFlags() & CALLFLAG_REQUESTPENDING))
        PostCallEvent(LINE_CALLINFO, LINECALLINFOSTATE_REASON, 0, 0);
}

void CTSPCall::SetDisplay(std::u16string_view text)
{
    {
        std::lock_guard lock(m_lock);
        if (m_display == text)
            return;
        m_display = std::u16string(text);
    }
    PostCallEvent(LINE_CALLINFO, LINECALLINFOSTATE_DISPLAY, 0, 0);
}

void CTSPCall::PostPartyEvent(CallParty& party, const char16_t* text, DWORD flags, int slot, DWORD bit)
{
    bool post = false;
    {
        std::lock_guard lock(m_lock);
        auto addFlag = [&](DWORD add) {
            if (party.flags == LINECALLPARTYID_UNKNOWN)
                party.flags = 0;
            party.flags |= add;
        };
        if (text) {
            const std::u16string_view value(text);
            const bool number = IsDialableString(value);
            std::u16string& stored = number ? party.number : party.name;
            if (stored != value) {
                stored = std::u16string(value);
                addFlag(number ? LINECALLPARTYID_ADDRESS : LINECALLPARTYID_NAME);
                post = true;
            }
        } else if (slot == 7) {
            if (flags)
                addFlag(flags);
            post = true;
        } else {
            party.flags = flags ? flags : LINECALLPARTYID_UNKNOWN;
            post = true;
        }
    }
    if (post)
        PostCallEvent(LINE_CALLINFO, bit, 0, 0);
}

void CTSPCall::SetCallerID(const char16_t* text, DWORD flags)
{
    PostPartyEvent(m_remote, text, flags, 7, LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_CALLEDID);
}

void CTSPCall::SetRedirectingID(const char16_t* text, DWORD flags)
{
    PostPartyEvent(m_redirecting, text, flags, 8, LINECALLINFOSTATE_REDIRECTINGID);
}

void CTSPCall::SetRedirectionID(const char16_t* text, DWORD flags)
{
    PostPartyEvent(m_redirection, text, flags, 9, LINECALLINFOSTATE_REDIRECTIONID);
}

void CTSPCall::SetTerminalModes(DWORD index, DWORD mode)
{
    {
        std::lock_guard lock(m_lock);
        if (index >= m_terminalModes.size())
            return;
        m_terminalModes[index] = mode;
    }
    PostCallEvent(LINE_CALLINFO, LINECALLINFOSTATE_TERMINAL, 0, 0);
}

// --- LINECALLINFO setters -------------------------------------------------------------------

#define QL_CALLINFO_SETTER(name, field, bit)                                                                 \
    void CTSPCall::name(DWORD value)                                                                         \
    {                                                                                                        \
        {                                                                                                    \
            std::lock_guard lock(m_lock);                                                                    \
            m_info.field = value;                                                                            \
        }                                                                                                    \
        PostCallEvent(LINE_CALLINFO, bit, 0, 0);                                                             \
    }
QL_CALLINFO_SETTER(SetMediaMode, dwMediaMode, LINECALLINFOSTATE_MEDIAMODE)
QL_CALLINFO_SETTER(SetRate, dwRate, LINECALLINFOSTATE_RATE)
QL_CALLINFO_SETTER(SetBearerMode, dwBearerMode, LINECALLINFOSTATE_BEARERMODE)
QL_CALLINFO_SETTER(SetCallIDField, dwCallID, LINECALLINFOSTATE_CALLID)
QL_CALLINFO_SETTER(SetRelatedCallID, dwRelatedCallID, LINECALLINFOSTATE_RELATEDCALLID)
QL_CALLINFO_SETTER(SetMonitorDigitModes, dwMonitorDigitModes, LINECALLINFOSTATE_MONITORMODES)
QL_CALLINFO_SETTER(SetMonitorMediaModes, dwMonitorMediaModes, LINECALLINFOSTATE_MONITORMODES)
QL_CALLINFO_SETTER(SetAppSpecific, dwAppSpecific, LINECALLINFOSTATE_APPSPECIFIC)
#undef QL_CALLINFO_SETTER

void CTSPCall::SetDialParams(const LINEDIALPARAMS& params)
{
    std::lock_guard lock(m_lock);
    m_info.DialParams = params;
}

void CTSPCall::SetCallFeatures(DWORD features, DWORD features2)
{
    std::lock_guard lock(m_lock);
    m_status.dwCallFeatures = features;
    m_status.dwCallFeatures2 = features2;
}

// --- Parties --------------------------------------------------------------------------------

namespace {
std::u16string partyNumber(const CallParty& p)
{
    return (p.flags & LINECALLPARTYID_ADDRESS) ? p.number : std::u16string();
}
std::u16string partyName(const CallParty& p)
{
    return (p.flags & LINECALLPARTYID_NAME) ? p.name : std::u16string();
}
} // namespace

std::u16string CTSPCall::GetCallerID() const { std::lock_guard l(m_lock); return partyNumber(m_remote); }
std::u16string CTSPCall::GetCallerName() const { std::lock_guard l(m_lock); return partyName(m_remote); }
std::u16string CTSPCall::GetRedirectingID() const { std::lock_guard l(m_lock); return partyNumber(m_redirecting); }
std::u16string CTSPCall::GetRedirectingName() const { std::lock_guard l(m_lock); return partyName(m_redirecting); }
std::u16string CTSPCall::GetRedirectionID() const { std::lock_guard l(m_lock); return partyNumber(m_redirection); }
std::u16string CTSPCall::GetRedirectionName() const { std::lock_guard l(m_lock); return partyName(m_redirection); }
CallParty CTSPCall::GetRemoteParty() const { std::lock_guard l(m_lock); return m_remote; }
CallParty CTSPCall::GetRedirectingParty() const { std::lock_guard l(m_lock); return m_redirecting; }
CallParty CTSPCall::GetRedirectionParty() const { std::lock_guard l(m_lock); return m_redirection; }

// --- Conference -----------------------------------------------------------------------------

void CTSPCall::SetConferenceCall(CTSPCall* conference)
{
    CTSPCall* valid = conference ? ValidPtr(conference) : nullptr;
    {
        std::lock_guard lock(m_lock);
        m_conference = valid;
    }
    if (valid == this) {
        SetOrigin(LINECALLORIGIN_CONFERENCE);
        std::lock_guard lock(m_lock);
        m_remote.name = u"Conference";
    }
}

CTSPCall* CTSPCall::GetConferenceCall() const
{
    CTSPCall* conference;
    {
        std::lock_guard lock(m_lock);
        conference = m_conference;
    }
    return conference ? ValidPtr(conference) : nullptr;
}

bool CTSPCall::IsInConference() const { return GetConferenceCall() != nullptr; }
bool CTSPCall::IsConferenceCall() const { return GetConferenceCall() == this; }
bool CTSPCall::IsOnHold() const { return (GetCallState() & kOnHoldStates) != 0; }

void CTSPCall::ModifyFlags(DWORD bits, int how)
{
    switch (how) {
    case 1: m_flags.fetch_or(bits); break;
    case 2: m_flags.fetch_and(~bits); break;
    case 3: m_flags.store(bits); break;
    default: break;
    }
}

void CTSPCall::SetRequestPending(bool on)
{
    ModifyFlags(CALLFLAG_REQUESTPENDING, on ? 1 : 2);
}

// --- Digits ---------------------------------------------------------------------------------

void CTSPCall::OnDigit(char16_t digit, DWORD mode)
{
    bool monitor = false;
    DWORD reason = 0, gatherID = 0;
    {
        std::lock_guard lock(m_lock);
        monitor = (m_info.dwMonitorDigitModes & mode) != 0;
        if (m_gather.active && (m_gatherModes & mode)) {
            if (m_gather.buffer && m_gather.wanted > 0)
                m_gather.buffer[m_gather.position++] = digit;
            if (m_gather.wanted > 0)
                --m_gather.wanted;
            if (m_gather.terminators.find(digit) != std::u16string::npos)
                reason = LINEGATHERTERM_TERMDIGIT;
            else if (m_gather.wanted == 0)
                reason = LINEGATHERTERM_BUFFERFULL;
            if (reason) {
                if (m_gather.wanted > 0 && m_gather.buffer)
                    m_gather.buffer[m_gather.position] = u'\0';
                gatherID = m_gather.id;
                m_gather = Gathering{};
            }
        }
    }
    const DWORD tick = platform::base::tickCount();
    if (monitor)
        PostCallEvent(LINE_MONITORDIGITS, digit, mode, tick);
    if (reason)
        PostCallEvent(LINE_GATHERDIGITS, reason, gatherID, tick);
}

void CTSPCall::GatherDigitsInit(DWORD endToEndID, DWORD modes, LPWSTR buffer, DWORD count,
                                LPCWSTR terminationDigits, DWORD firstTimeout, DWORD interTimeout)
{
    if (IsGathering())
        GatherDigitsCancel();
    TraceLog(TraceChannel(), "CTSPCall::GatherDigitsInit 0x%lX %ld", endToEndID, count);
    if (!buffer || count == 0)
        return;
    std::lock_guard lock(m_lock);
    m_gather.active = true;
    m_gather.id = endToEndID;
    m_gather.buffer = buffer;
    m_gather.position = 0;
    m_gather.wanted = count;
    m_gather.terminators = terminationDigits ? std::u16string(terminationDigits) : std::u16string();
    m_gatherModes = modes;
    m_firstDigitTimeout = firstTimeout;
    m_interDigitTimeout = interTimeout;
}

void CTSPCall::GatherDigitsCancel()
{
    TraceLog(TraceChannel(), "GatherDigitsCancel");
    DWORD id = 0;
    bool active;
    {
        std::lock_guard lock(m_lock);
        active = m_gather.active;
        id = m_gather.id;
        m_gather = Gathering{};
    }
    if (active)
        PostCallEvent(LINE_GATHERDIGITS, LINEGATHERTERM_CANCEL, id, platform::base::tickCount());
}

bool CTSPCall::IsGathering() const
{
    std::lock_guard lock(m_lock);
    return m_gather.active;
}

// --- Tones and media ------------------------------------------------------------------------

bool CTSPCall::SetMonitorTones(DWORD id, const LINEMONITORTONE* list, DWORD count)
{
    std::lock_guard lock(m_lock);
    if (!m_tones.empty() || !list || count == 0) {
        m_tones.clear();
        m_toneListID = 0;
        return true;
    }
    m_tones.assign(list, list + count);
    m_toneListID = id;
    return true;
}

void CTSPCall::ClearMonitorTones()
{
    std::lock_guard lock(m_lock);
    m_tones.clear();
    m_toneListID = 0;
}

bool CTSPCall::GetMonitorTone(DWORD index, LINEMONITORTONE& out) const
{
    std::lock_guard lock(m_lock);
    if (index >= m_tones.size())
        return false;
    out = m_tones[index];
    return true;
}

DWORD CTSPCall::GetNumMonitorTones() const
{
    std::lock_guard lock(m_lock);
    return static_cast<DWORD>(m_tones.size());
}

void CTSPCall::OnToneDetected(DWORD index, bool clear)
{
    DWORD appSpecific, id;
    {
        std::lock_guard lock(m_lock);
        if (index >= m_tones.size())
            return;
        appSpecific = m_tones[index].dwAppSpecific;
        id = m_toneListID;
        if (clear) {
            m_tones.clear();
            m_toneListID = 0;
        }
    }
    PostCallEvent(LINE_MONITORTONE, appSpecific, id, platform::base::tickCount());
}

void CTSPCall::OnMediaDetected(DWORD mode)
{
    DWORD monitored;
    {
        std::lock_guard lock(m_lock);
        monitored = m_info.dwMonitorMediaModes;
    }
    if ((mode & m_line->GetDefaultMediaDetection()) || (mode & monitored))
        PostCallEvent(LINE_MONITORMEDIA, mode, 0, platform::base::tickCount());
}

// --- Generation -----------------------------------------------------------------------------

void CTSPCall::SetGenerateDigits(DWORD id, DWORD mode, std::u16string_view digits, DWORD duration)
{
    const LINEDEVCAPS& caps = m_line->GetDevCapsImage();
    if (duration < caps.MinDialParams.dwDigitDuration || duration > caps.MaxDialParams.dwDigitDuration)
        duration = caps.DefaultDialParams.dwDigitDuration;
    std::lock_guard lock(m_lock);
    if (m_digitsID)
        m_digitsNextID = id;
    else
        m_digitsID = id;
    m_digitsMode = mode;
    m_digits = std::u16string(digits);
    m_digitsDuration = duration;
}

void CTSPCall::GenerateDigitsDone(bool ok)
{
    DWORD id;
    {
        std::lock_guard lock(m_lock);
        id = m_digitsID;
        m_digitsID = m_digitsNextID;
        m_digitsNextID = 0;
    }
    if (id)
        PostCallEvent(LINE_GENERATE, ok ? LINEGENERATETERM_DONE : LINEGENERATETERM_CANCEL, id,
                      platform::base::tickCount());
}

void CTSPCall::SetGenerateTone(DWORD id, DWORD mode, DWORD duration, DWORD count, const LINEGENERATETONE* tones)
{
    std::lock_guard lock(m_lock);
    if (m_toneID)
        m_toneNextID = id;
    else
        m_toneID = id;
    m_toneMode = mode;
    m_toneDuration = duration;
    if (tones && count)
        m_genTones.assign(tones, tones + count);
    else
        m_genTones.clear();
}

void CTSPCall::GenerateToneDone(bool ok)
{
    DWORD id;
    {
        std::lock_guard lock(m_lock);
        id = m_toneID;
        m_toneID = m_toneNextID;
        m_toneNextID = 0;
        m_genTones.clear();
    }
    if (id)
        PostCallEvent(LINE_GENERATE, ok ? LINEGENERATETERM_DONE : LINEGENERATETERM_CANCEL, id,
                      platform::base::tickCount());
}

DWORD CTSPCall::GetGenerateDigitsID() const { std::lock_guard l(m_lock); return m_digitsID; }
DWORD CTSPCall::GetGenerateDigitsNextID() const { std::lock_guard l(m_lock); return m_digitsNextID; }
DWORD CTSPCall::GetGenerateDigitDuration() const { std::lock_guard l(m_lock); return m_digitsDuration; }

// --- Accessors ------------------------------------------------------------------------------

DWORD CTSPCall::GetCallState() const { std::lock_guard l(m_lock); return m_status.dwCallState; }
DWORD CTSPCall::GetCallStateMode() const { std::lock_guard l(m_lock); return m_status.dwCallStateMode; }
DWORD CTSPCall::GetAddressID() const { std::lock_guard l(m_lock); return m_info.dwAddressID; }
void CTSPCall::SetAddressID(DWORD addressID) { std::lock_guard l(m_lock); m_info.dwAddressID = addressID; }
CTSPAddress* CTSPCall::GetAddress() const { return m_line->GetAddress(GetAddressID()); }
std::u16string CTSPCall::GetDisplay() const { std::lock_guard l(m_lock); return m_display; }
LINECALLINFO CTSPCall::GetCallInfo() const { std::lock_guard l(m_lock); return m_info; }
LINECALLSTATUS CTSPCall::GetCallStatus() const { std::lock_guard l(m_lock); return m_status; }
DWORD CTSPCall::GetMediaMode() const { std::lock_guard l(m_lock); return m_info.dwMediaMode; }
DWORD CTSPCall::GetOrigin() const { std::lock_guard l(m_lock); return m_info.dwOrigin; }
DWORD CTSPCall::GetStateTick() const { std::lock_guard l(m_lock); return m_stateTick; }
std::vector<DWORD> CTSPCall::GetTerminalModesArray() const { std::lock_guard l(m_lock); return m_terminalModes; }
std::vector<uint8_t> CTSPCall::GetDevSpecific() const { std::lock_guard l(m_lock); return m_devSpecific; }

void CTSPCall::SetDevSpecific(const void* data, size_t size)
{
    std::lock_guard lock(m_lock);
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes && size)
        m_devSpecific.assign(bytes, bytes + size);
    else
        m_devSpecific.clear();
}

} // namespace tsp::provider
