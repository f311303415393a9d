#include "tsp/provider/line/Call.h"

#include <algorithm>
#include <cstdint>

#include "platform/base/Clock.h"
#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider {

namespace {

constexpr DWORD kRingbackOrProceeding = LINECALLSTATE_RINGBACK | LINECALLSTATE_PROCEEDING;
constexpr DWORD kPendingStates = LINECALLSTATE_ONHOLDPENDTRANSFER | LINECALLSTATE_ONHOLDPENDCONF;
// States in which an outbound call has reached (or failed to reach) the far end.
constexpr DWORD kFarEndStates =
    LINECALLSTATE_RINGBACK | LINECALLSTATE_BUSY | LINECALLSTATE_SPECIALINFO | LINECALLSTATE_CONNECTED;
constexpr DWORD kDialingStates = LINECALLSTATE_DIALTONE | LINECALLSTATE_PROCEEDING | LINECALLSTATE_UNKNOWN;
constexpr DWORD kAllCallStates = 0xFFFF;

char16_t upper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

} // namespace

// --- Life -----------------------------------------------------------------------------------

CCall::CCall(CLineDevice* line, HTAPICALL htCall, DWORD addressID, int buttonID)
    : CTSPCall(line, htCall, addressID, buttonID)
{
    const CDevConfig* config = line->GetConfig();
    if (config && (config->Version() & devconfig::kExtensionBit)) {
        const DWORD data[2] = {call::kDevSpecificTag, 0};
        SetDevSpecific(data, sizeof(data));
    }
    SetReason(LINECALLREASON_UNKNOWN);
    std::lock_guard lock(m_lock);
    m_info.dwCallStates = kAllCallStates;
}

CCall::~CCall()
{
    CLineDevice* line = GetLine();
    CHardwareInstance* channel = GetChannel();
    if (channel) {
        if (!line->IsClosing() && channel->BeepInProgress()) {
            TraceLog(TraceChannel(), "CCall::~CCall() Cancelling a beep in progress on channel: %d",
                     static_cast<int>(channel->ChannelIndex()));
            channel->SendAsyncGenerateBeep(0);
        }
        channel->CancelSilenceTimer();
    }
}

CLineDevice* CCall::GetLine() const
{
    return static_cast<CLineDevice*>(GetLineDevice());
}

CHardwareInstance* CCall::GetChannel() const
{
    return GetLine()->GetChannel();
}

void CCall::SendToneMonitoring() const
{
    if (CHardwareInstance* channel = GetChannel())
        channel->SendSetToneMonitoring();
}

// --- State ----------------------------------------------------------------------------------

void CCall::SetState(DWORD state, DWORD mode)
{
    CLineDevice* line = GetLine();
    if (state == LINECALLSTATE_OFFERING) {
        TraceLog(TraceChannel(), "CCall::SetState OFFERING - setting call's media modes.");
        SetMediaMode(LINEMEDIAMODE_UNKNOWN | line->GetDefaultMediaDetection());
    }
    ModifyFlags(CALLFLAG_NEWCALL, 2);
    CTSPCall::SetState(state, mode);
    if (CTSPAddress* address = GetAddress()) {
        if (state == LINECALLSTATE_IDLE)
            address->SetNumInUse(0);
        else if (address->GetNumInUse() == 0)
            address->SetNumInUse(1);
    }
    if ((GetOrigin() & LINECALLORIGIN_OUTBOUND) && (state & kFarEndStates))
        CopyDigitsToCallParty();
    SendToneMonitoring();
}

void CCall::IdleIt()
{
    CTSPCall::IdleIt();
}

void CCall::CopyDigitsToCallParty()
{
    if (GetRemoteParty().flags != LINECALLPARTYID_UNKNOWN)
        return;
    const std::u16string digits = GetDialedDigits();
    TraceLog(TraceChannel(), "CCall::CopyDigitsToCallParty: |%s|", digits);
    SetCallerID(digits.c_str(), 0);
}

// --- Digits ---------------------------------------------------------------------------------

void CCall::AddDialedChar(char16_t c)
{
    if (!(GetOrigin() & LINECALLORIGIN_OUTBOUND) || !(GetCallState() & kDialingStates))
        return;
    const char16_t u = upper(c);
    if (call::kDialedCharacters.find(u) == std::u16string_view::npos)
        return;
    TraceLog(TraceChannel(), "AddDialedChar: %c", static_cast<char>(c));
    std::lock_guard lock(m_lock);
    m_dialedDigits.push_back(c);
}

void CCall::AddDialedChars(std::u16string_view text)
{
    for (char16_t c : text)
        AddDialedChar(c);
}

std::u16string CCall::GetDialedDigits() const
{
    std::lock_guard lock(m_lock);
    return m_dialedDigits;
}

void CCall::ClearDialedDigits()
{
    std::lock_guard lock(m_lock);
    m_dialedDigits.clear();
}

DWORD CCall::CalculateDialTimeout(std::u16string_view digits)
{
    const CDevConfig* config = GetLine()->GetConfig();
    const DWORD pause = config ? config->Word(devconfig::kPauseTime) : 0;
    const DWORD length = config ? config->Word(devconfig::kDtmfDigitLength) : 0;
    const DWORD inter = config ? config->Word(devconfig::kInterdigitDelay) : 0;
    const DialTimeout t = ComputeDialTimeout(digits, pause, length, inter);
    TraceLog(TraceChannel(), "CCall::CalculateDialTimeout() : there are %d digits and %d pauses in this dialstring",
             t.digits, t.pauses);
    TraceLog(TraceChannel(), "CCall::CalculateDialTimeout() : DigLen = %d, InterDelay = %d, Pause = %ld, result = %d",
             length * 10, inter * 10, pause * 10, t.computedMs);
    TraceLog(TraceChannel(), "CCall::CalculateDialTimeout() : resultant timeout value will be %d ms.", t.timeoutMs);
    m_dialTimeout.store(t.timeoutMs);
    return t.timeoutMs;
}

void CCall::GatherDigitsInit(DWORD endToEndID, DWORD modes, LPWSTR buffer, DWORD count, LPCWSTR terminationDigits,
                             DWORD firstTimeout, DWORD interTimeout)
{
    TraceLog(TraceChannel(), "CCall::GatherDigitsInit() - restart gather");
    if (IsGathering() && buffer)
        CTSPCall::GatherDigitsCancel();
    CTSPCall::GatherDigitsInit(endToEndID, modes, buffer, count, terminationDigits, firstTimeout, interTimeout);
}

void CCall::GatherDigitsCancel()
{
    TraceLog(TraceChannel(), "CCall::GatherDigitsCancel()");
    if (CHardwareInstance* channel = GetChannel())
        channel->SendAsyncGatherDigitsCancel(GetCallID());
}

void CCall::CancelDigitGathering()
{
    TraceLog(TraceChannel(), "CCall::CancelDigitGathering()");
    CTSPCall::GatherDigitsCancel();
}

ToneMonitoringInputs CCall::ToneInputs() const
{
    ToneMonitoringInputs in;
    const LINECALLINFO info = GetCallInfo();
    in.state = GetCallState();
    in.origin = info.dwOrigin;
    in.monitorDigits = info.dwMonitorDigitModes != 0;
    in.gathering = IsGathering();
    for (DWORD i = 0, n = GetNumMonitorTones(); i < n; ++i) {
        LINEMONITORTONE tone{};
        if (GetMonitorTone(i, tone) && tone.dwFrequency1 == 0 && tone.dwFrequency2 == 0 && tone.dwFrequency3 == 0)
            in.silenceEntry = true;
    }
    in.mediaModes = GetLine()->GetDefaultMediaDetection() | info.dwMonitorMediaModes;
    in.faxHeard = IsFaxHeard();
    return in;
}

// --- Tone and call-progress handlers ------------------------------------------------------

bool CCall::IsRingbackOrProceeding() const
{
    return (GetCallState() & kRingbackOrProceeding) != 0;
}

bool CCall::PendingOnAddress() const
{
    return GetLine()->GetNumCallsOnAddressInState(GetAddressID(), kPendingStates) > 0;
}

void CCall::Connect()
{
    SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
}

void CCall::HangUpSequence()
{
    CLineDevice* line = GetLine();
    if (line->requestOffHook())
        TraceLog(TraceChannel(), "CCall::OnEventDetectDialTone : OffHook successful");
    else
        TraceLog(TraceChannel(), "CCall::OnEventDetectDialTone : OffHook Failed !!!");
    // The wait is left out when the tick counter would wrap within it.
    const uint32_t now = platform::base::tickCount();
    if (now <= UINT32_MAX - call::kHangUpWaitMs)
        platform::base::currentClock()->sleep(call::kHangUpWaitMs);
    if (line->requestOnHook())
        TraceLog(TraceChannel(), "CCall::OnEventDetectDialTone : OnHook successful");
    else
        TraceLog(TraceChannel(), "CCall::OnEventDetectDialTone : OnHook Failed !!!");
    SetRequestPending(false);
    IdleIt();
}

void CCall::OnEventDetectDialTone(DWORD mode)
{
    TraceLog(TraceChannel(), "     <- DIAL TONE. (0x%lx)", mode);
    CLineDevice* line = GetLine();
    const std::u16string& integration = line->GetIntegrationName();
    const DWORD state = GetCallState();
    if ((integration == call::kLucent74 || integration == call::kLucent84) && state == LINECALLSTATE_PROCEEDING) {
        TraceLog(TraceChannel(), "DIALTONE on Lucent in the LINECALLSTATE_PROCEEDING");
        SetState(LINECALLSTATE_DIALTONE, mode);
        return;
    }
    if (integration == call::kRolm8000 && GetRequest() && GetRequest()->GetType() == REQUEST_DROP) {
        TraceLog(TraceChannel(), "DIALTONE on Rolm during a drop.");
        return;
    }
    if (!(state & (LINECALLSTATE_PROCEEDING | LINECALLSTATE_RINGBACK | LINECALLSTATE_CONNECTED))) {
        SetState(LINECALLSTATE_DIALTONE, line->GetSwitchName() == call::kRolm9751 ? LINEDIALTONEMODE_NORMAL : mode);
        SetOrigin(LINECALLORIGIN_OUTBOUND);
        return;
    }
    if (line->IsExclusiveAsyncRunning()) {
        TraceLog(TraceChannel(), "Ignoring DIALTONE during Async");
        return;
    }
    if (PendingOnAddress()) {
        IdleIt();
        line->CheckConferences();
        return;
    }
    HangUpSequence();
}

void CCall::OnEventDetectBusy()
{
    TraceLog(TraceChannel(), "     <- BUSY TONE.");
    CLineDevice* line = GetLine();
    const DWORD state = GetCallState();
    if (state == LINECALLSTATE_PROCEEDING)
        SetState(LINECALLSTATE_BUSY, LINEBUSYMODE_UNKNOWN);
    else if (state == LINECALLSTATE_DIALTONE &&
             (line->GetSwitchName() == call::kRolm9751 || line->GetSwitchName() == call::kNecNeax))
        SetState(LINECALLSTATE_SPECIALINFO, LINESPECIALINFO_REORDER);
    if (GetCallState() == LINECALLSTATE_CONNECTED) {
        const bool pending = PendingOnAddress();
        HangUpSequence();
        if (pending)
            line->CheckConferences();
    }
}

void CCall::OnEventDetectRingback()
{
    TraceLog(TraceChannel(), "     <- RINGBACK TONE.");
    if (GetCallState() & (LINECALLSTATE_PROCEEDING | LINECALLSTATE_BUSY))
        SetState(LINECALLSTATE_RINGBACK, 0);
}

void CCall::OnEventDetectFax()
{
    TraceLog(TraceChannel(), "     <- FAX TONE.");
    OnMediaDetected(LINEMEDIAMODE_G3FAX);
    if (IsRingbackOrProceeding()) {
        Connect();
    } else if (GetCallState() == LINECALLSTATE_CONNECTED) {
        SetFaxHeard(true);
        SendToneMonitoring();
    }
}

void CCall::OnEventDetectModem()
{
    TraceLog(TraceChannel(), "     <- DATAMODEM TONE.");
    OnMediaDetected(LINEMEDIAMODE_DATAMODEM);
    if (IsRingbackOrProceeding())
        Connect();
}

void CCall::OnEventDetectSIT(DWORD kind)
{
    TraceLog(TraceChannel(), "     <- SPECIALINFO TONE.");
    SetState(LINECALLSTATE_SPECIALINFO, kind);
}

void CCall::OnEventDetectPager()
{
    TraceLog(TraceChannel(), "     <- PAGER TONE.");
    if (IsRingbackOrProceeding())
        Connect();
}

void CCall::proceedDial()
{
    TraceLog(TraceChannel(), "     <- REORDER TONE.");
    CLineDevice* line = GetLine();
    if (line->GetIntegrationName() == call::kMitel && line->CheckForInvalidConsCall(call::kInvalidNumber)) {
        TraceLog(TraceChannel(), "CLineDevice::proceedDial() - the special condition exists");
        line->requestSoftkey(call::kMitelInvalidNumberSoftkey);
    }
    if (GetCallState() != LINECALLSTATE_CONNECTED) {
        SetState(LINECALLSTATE_SPECIALINFO, LINESPECIALINFO_REORDER);
        return;
    }
    const bool pending = PendingOnAddress();
    HangUpSequence();
    if (pending)
        line->CheckConferences();
}

void CCall::OnEventDetectError()
{
    TraceLog(TraceChannel(), "     <- ERROR TONE.");
    SetState(LINECALLSTATE_SPECIALINFO, LINESPECIALINFO_CUSTIRREG);
}

void CCall::OnEventDetectConfirmation() {}

void CCall::OnEventDetectCED()
{
    TraceLog(TraceChannel(), "     <- CED TONE.");
    OnMediaDetected(LINEMEDIAMODE_G3FAX);
    if (IsRingbackOrProceeding())
        Connect();
}

void CCall::OnEventDetectDisconnect()
{
    TraceLog(TraceChannel(), "     <- DISCONNECT TONE.");
    if (GetCallState() != LINECALLSTATE_CONNECTED) {
        SetState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
        return;
    }
    const bool pending = PendingOnAddress();
    HangUpSequence();
    if (pending)
        GetLine()->CheckConferences();
}

void CCall::OnEventCallProgressTerminated(DWORD mode)
{
    TraceLog(TraceChannel(), "     <- CALL PROGRESS TERMINATED.");
    if (!IsRingbackOrProceeding())
        return;
    TraceLog(TraceChannel(), "     <- CALL DISCONNECTED.");
    SetState(LINECALLSTATE_DISCONNECTED, mode);
}

void CCall::OnEventDetectDTMF(char16_t digit, bool on)
{
    TraceLog(TraceChannel(), "     <- DTMF: %c 0x%lX", static_cast<char>(digit), static_cast<DWORD>(on));
    OnDigit(digit, on ? LINEDIGITMODE_DTMF : LINEDIGITMODE_DTMFEND);
}

void CCall::OnEventDetectVoice()
{
    TraceLog(TraceChannel(), "     <- VOICE.");
    OnMediaDetected(LINEMEDIAMODE_INTERACTIVEVOICE);
    if (IsRingbackOrProceeding())
        Connect();
}

void CCall::OnEventDetectAnsweringMachine()
{
    TraceLog(TraceChannel(), "     <- ANSWERING MACHINE.");
    OnMediaDetected(LINEMEDIAMODE_AUTOMATEDVOICE);
    if (IsRingbackOrProceeding())
        Connect();
}

void CCall::OnEventDetectCadenceBreak()
{
    TraceLog(TraceChannel(), "     <- CONNECT DUE TO CADENCE BREAK.");
    if (IsRingbackOrProceeding())
        Connect();
}

void CCall::OnEventDetectSilence(DWORD kind)
{
    TraceLog(TraceChannel(), "     <- SILENCE: 0x%lx.", kind);
    CHardwareInstance* channel = GetChannel();
    if (kind == call::kSilenceBegins) {
        LINEMONITORTONE tone{};
        if (!GetMonitorTone(0, tone)) {
            TraceLog(TraceChannel(), "CCall::OnEventDetectSilence() pLineMonitorTone == NULL");
            return;
        }
        TraceLog(TraceChannel(), "CCall::OnEventDetectSilence() SetWaitableTimer to %ld", tone.dwDuration);
        if (!channel || !channel->ArmSilenceTimer(GetCallID(), tone.dwDuration))
            TraceLog(TraceChannel(), "CCall::OnEventDetectSilence() SetWaitableTimer(): Error 0x%lx.", DWORD{0});
    } else if (kind == call::kSilenceEnds) {
        TraceLog(TraceChannel(), "CCall::OnEventDetectSilence() CancelWaitableTimer");
        if (channel)
            channel->CancelSilenceTimer();
    } else {
        TraceLog(TraceChannel(), "CCall::OnEventDetectSilence() Unrecognized dwType: 0x%lx.", kind);
    }
}

} // namespace tsp::provider
