#include "tsp/provider/pbx/nortel/NorM1.h"

#include <array>
#include <mutex>

#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/nortel/NortelDisplay.h"
#include "tsp/provider/pbx/nortel/NortelTables.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::nortel {

namespace {

constexpr char kClass[] = "CNorM1";

// The appearances of this set: directory numbers, bridged appearances and the ACD pilot.
constexpr std::array<DWORD, 3> kAppearances = {line::kButtonFunctionCallAppearance,
                                               line::kButtonFunctionBridgedAppearance, kFunctionAcdPilot};
// The appearances a free one is looked for among (message waiting).
constexpr std::array<DWORD, 2> kFreeAppearances = {line::kButtonFunctionCallAppearance,
                                                   line::kButtonFunctionBridgedAppearance};

const NortelLampRules& lampRules()
{
    static const NortelLampRules rules = [] {
        NortelLampRules r;
        r.appearanceFunctions = kAppearances;
        return r;
    }();
    return rules;
}

// Board-event codes.
constexpr uint32_t kEventVoiceState = 1;
constexpr uint32_t kEventRingerEnable = 2;
constexpr uint32_t kEventRingerDisable = 3;
constexpr uint32_t kEventLampRaw = 4;
constexpr uint32_t kEventDisplayClear = 6;
constexpr uint32_t kEventCallStatus = 7;
constexpr uint32_t kEventChanInfo = 13;

// Sub-machine steps and their time-outs.
constexpr DWORD kLampWaitMs = 4000;
// The display timer's due time: 1 ms.
constexpr int64_t kDisplayTimerDueNs = platform::base::kNsPerMs;

// The origins whose display RefreshCallInfo reads again: internal, external, inbound.
constexpr DWORD kRefreshOrigins = LINECALLORIGIN_INTERNAL | LINECALLORIGIN_EXTERNAL | LINECALLORIGIN_INBOUND;

const char* lampModeName(DWORD mode)
{
    switch (mode) {
    case 1: return "Dummy";
    case 2: return "Off";
    case 4: return "Steady";
    case 8: return "Wink";
    case 16: return "Flash";
    case 32: return "Flutter";
    case 64: return "Broken Flutter";
    case 128: return "Unknown";
    default: return "INVALID PHONELAMPMODE!";
    }
}

uint64_t ptr(const void* p) { return reinterpret_cast<uint64_t>(p); }

} // namespace

CNorM1::CNorM1(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone)
    : CPbxLineDevice(kNorM1Info, channel, std::move(name), std::move(phone)),
      m_state(NortelMarkBits{kMarkCallStatusSeen, kMarkDisplayParsed, kMarkDisplayKeyPressed})
{
}

CNorM1::~CNorM1() = default;

std::unique_ptr<CLineDevice> CNorM1::Create(CHardwareInstance* channel, std::u16string name,
                                            std::unique_ptr<VPhone> phone)
{
    return std::make_unique<CNorM1>(channel, std::move(name), std::move(phone));
}

// --- Buttons, configuration, addresses ----------------------------------------------------

int CNorM1::CreateButtons()
{
    TraceLog(GetChannelIndex(), "Start CNorM1::CreateButtons");
    TraceLog(GetChannelIndex(), "GetPhoneModel returns: |%s|", GetPhoneModel());
    if (!CPbxLineDevice::CreateButtons())
        return 0;
    TraceLog(GetChannelIndex(), "Done creating %ld buttons", GetNumButtons());
    TraceLog(GetChannelIndex(), "End CNorM1::CreateButtons, return TRUE");
    return 1;
}

int CNorM1::GetConfiguration()
{
    TraceLog(GetChannelIndex(), "Start CNorM1::GetConfiguration");
    // The line's button entries first (the frame's own naming is not this set's).
    if (!CLineDevice::GetConfiguration())
        return 0;
    {
        std::lock_guard lock(Mutex());
        // A configuration set up again starts from no primary DN and no three-party key.
        m_state.primaryDN = -1;
        m_state.Set(kMarkThreeParty, false);
        for (DWORD i = 0; i < GetNumButtons(); ++i) {
            CTSPButton* button = GetButton(i);
            if (!button) {
                TraceLog(GetChannelIndex(), "Unexpected failure GetButtonDescription(%ld)", i);
                return 0;
            }
            if (!(button->GetKind() & line::kButtonKindLineKey))
                continue;
            const ConfigurableButtonEntry* match = nullptr;
            for (const ConfigurableButtonEntry* e = kConfigurable; e->featureName; ++e) {
                // A three-party row is never matched: a key of function 1 is a six-party key.
                if (e->reserved2 & kKindThreeParty)
                    continue;
                if (e->buttonFunction == button->GetButtonFunction()) {
                    match = e;
                    break;
                }
            }
            // Only a key the configuration made one of the table's keys counts below: a key
            // left unconfigured keeps the layout's call mode and is no directory number.
            if (!match)
                continue;
            button->SetButtonMode(match->buttonMode);
            button->SetDescription(match->featureName);
            button->SetKind(button->GetKind() | match->reserved2);
            if (match->reserved2 & kKindThreeParty)
                m_state.Set(kMarkThreeParty, true);
            if (match->buttonMode == kModeCall && m_state.primaryDN < 0) {
                m_state.primaryDN = static_cast<LONG>(i);
                TraceLog(GetChannelIndex(), "Primary DN=%ld", i);
            }
        }
    }
    if (m_pPhoneInfo) {
        SetDisplaySize(m_pPhoneInfo->rows, m_pPhoneInfo->columns);
        TraceLog(GetChannelIndex(), "SetDisplaySize: |%ld|%ld|%ld|", m_pPhoneInfo->rows, m_pPhoneInfo->columns,
                 m_pPhoneInfo->rows * m_pPhoneInfo->columns);
    }
    TraceLog(GetChannelIndex(), "End CNorM1::GetConfiguration, return TRUE");
    return 1;
}

int CNorM1::CreateAddresses()
{
    TraceLog(GetChannelIndex(), "Start CNorM1::CreateAddresses");
    std::lock_guard lock(Mutex());
    const DWORD maxConference = m_state.Has(kMarkThreeParty) ? 3 : 6;
    for (DWORD i = 0; i < GetNumButtons(); ++i) {
        CTSPButton* button = GetButton(i);
        if (!button)
            return 0;
        const DWORD function = button->GetButtonFunction();
        if (!nortelshared::IsAppearance(kAppearances, function))
            continue;
        std::u16string number = button->GetText(line::kButtonNumberText);
        if (number.empty())
            number = button->GetDescription();
        if (number.empty()) {
            TraceLog(GetChannelIndex(), "Warning: No number/description for btn %ld", i);
            continue;
        }
        LONG id = GetAddressID(number);
        if (id >= 0) {
            LINEADDRESSCAPS& caps = GetAddress(static_cast<DWORD>(id))->GetAddressCaps();
            if (caps.dwAddressSharing != kSharingMonitored)
                ++caps.dwMaxNumOnHoldCalls;
        } else {
            auto address = std::make_unique<CAddress>();
            address->Init(this, number);
            LINEADDRESSCAPS& caps = address->GetAddressCaps();
            caps.dwAddressSharing =
                function == line::kButtonFunctionBridgedAppearance ? kSharingBridged : kSharingPrivate;
            caps.dwCallFeatures = m_info.addressCallFeatures;
            caps.dwParkModes = 0;
            caps.dwForwardModes = 0;
            caps.dwAddrCapFlags = m_info.addressCapFlags;
            caps.dwMaxNumActiveCalls = 1;
            caps.dwMaxNumOnHoldCalls = 1;
            caps.dwMaxNumOnHoldPendingCalls = 1;
            caps.dwMaxNumConference = maxConference;
            caps.dwMaxNumTransConf = 1;
            CTSPAddress* added = AddAddress(std::move(address));
            if (!added)
                return 0;
            id = static_cast<LONG>(added->GetAddressID());
        }
        button->SetAddressID(static_cast<DWORD>(id));
    }
    TraceLog(GetChannelIndex(), "End CNorM1::CreateAddresses, return TRUE");
    return 1;
}

// --- Translations -----------------------------------------------------------------------

LONG CNorM1::GetButtonID_TSP(DWORD keyCode)
{
    if (keyCode != 0) {
        for (DWORD i = 0; i < LayoutButtons(); ++i)
            if (m_pPhoneInfo->layout[i].keyCode == keyCode) {
                TraceLog(GetChannelIndex(), "CNorM1::GetButtonID_TSP success return %ld", i);
                return static_cast<LONG>(i);
            }
    }
    TraceLog(GetChannelIndex(), "CNorM1::GetButtonID_TSP(%lx) error return", keyCode);
    return -1;
}

LONG CNorM1::GetLampID_TSP(DWORD rawLampID)
{
    if (rawLampID != 0) {
        for (DWORD i = 0; i < LayoutButtons(); ++i)
            if (m_pPhoneInfo->layout[i].lampID == rawLampID) {
                TraceLog(GetChannelIndex(), "CNorM1::GetLampID_TSP() success return x%lx", i);
                return static_cast<LONG>(i);
            }
    }
    TraceLog(GetChannelIndex(), "CNorM1::GetLampID_TSP() error return");
    return -1;
}

LONG CNorM1::GetAvailableAppearance(LONG addressID, LONG appearance)
{
    return nortelshared::GetAvailableAppearance(*this, kClass, kFreeAppearances, addressID, appearance);
}

void CNorM1::InvalidateCall(CTSPCall* call)
{
    nortelshared::InvalidateCallRefs(*this, kClass, m_state, call);
    CPbxLineDevice::InvalidateCall(call);
}

void CNorM1::ReleaseFailedCall(CTSPCall*)
{
    const LONG release = FindButtonByFunction(kFunctionDrop);
    if (release >= 0)
        requestBtnPress(static_cast<DWORD>(release));
    requestOnHook();
}

void CNorM1::RefreshCallInfo(CTSPCall* call)
{
    TraceLog(GetChannelIndex(), "CNorM1::RefreshCallInfo 0x%lx", ptr(call));
    if (call && (call->GetOrigin() & kRefreshOrigins))
        ParseDisplay(call);
}

// --- Board events -------------------------------------------------------------------------

void CNorM1::OnLineEvent(const ChannelRecord& record, uint32_t)
{
    std::lock_guard lock(Mutex());
    // Every record, the idle tick included: the tick is what presses the Display key soon after
    // a secondary DN starts ringing.
    nortelshared::UpdateCallToDisplay(*this, m_state);
    nortelshared::CheckNoCallID(*this, kClass, m_state, *this);
    switch (record[0]) {
    case kEventVoiceState:
        TraceLog(GetChannelIndex(), "EventVoiceState:  device=0x%lx  volume=0x%ld", record[1], record[2]);
        nortelshared::EventVoiceState(*this, m_state);
        break;
    case kEventRingerEnable:
        TraceLog(GetChannelIndex(), record[1] == 0   ? "CNorM1::OnLineEvent() Ringer Off"
                                    : record[1] == 1 ? "CNorM1::OnLineEvent() Ringer On"
                                                     : "CNorM1::OnLineEvent() Ringer Cadence");
        break;
    case kEventRingerDisable: TraceLog(GetChannelIndex(), "CNorM1::OnLineEvent() Ringer Disable"); break;
    case kEventLampRaw: {
        const DWORD raw = record[3] * 256 + record[2];
        const LONG id = GetLampID_TSP(raw);
        CTSPButton* button = id >= 0 ? GetButton(static_cast<DWORD>(id)) : nullptr;
        if (!button) {
            TraceLog(GetChannelIndex(), "GetButtonDescription(%lx) error", static_cast<DWORD>(id));
            break;
        }
        TraceLog(GetChannelIndex(), "%s %s lamp %s. ID=%lx", button->GetDescription(), std::string("key"),
                 std::string(lampModeName(record[1])), static_cast<DWORD>(id));
        EventLampStatus(static_cast<DWORD>(id), record[1]);
        break;
    }
    case kEventDisplayClear: TraceLog(GetChannelIndex(), "CNorM1::OnLineEvent() Display Cleared"); break;
    case kEventCallStatus:
        TraceLog(GetChannelIndex(), "CNorM1::OnLineEvent() Call Status");
        m_state.Set(kMarkCallStatusSeen, true);
        break;
    case kEventChanInfo:
        TraceLog(GetChannelIndex(), "CNorM1::OnLineEvent() TSDI_CHAN_INFO SET: %d INT: %d SWITCH: %d", record[1],
                 record[2], record[3]);
        break;
    default: break;
    }
}

void CNorM1::EventLampStatus(DWORD button, DWORD mode)
{
    nortelshared::EventLampStatus(*this, m_state, lampRules(), *this, button, mode);
}

// --- The display timer ------------------------------------------------------------------------

bool CNorM1::IsDisplayTimerIdle() const
{
    auto timer = GetChannel() ? GetChannel()->LampTimer() : nullptr;
    return timer && m_armedTimer.lock() != timer;
}

bool CNorM1::ArmDisplayTimer(platform::base::WaitableTimer& timer, DWORD& error)
{
    // The routine runs in the channel thread's alertable wait, which also runs this line's
    // events; the channel is closed (and its timer cancelled) before the line goes away.
    const auto status = timer.set(kDisplayTimerDueNs, 0, [this] { DisplayTimerProc(); });
    error = static_cast<DWORD>(status.error());
    return status.ok();
}

bool CNorM1::CancelDisplayTimer(platform::base::WaitableTimer& timer, DWORD& error)
{
    timer.cancel();
    error = 0;
    return true;
}

void CNorM1::OnRingingCall(CTSPCall*, bool keyHadCall)
{
    if (keyHadCall || GetDspKind() != TSDI_DSP_NORTEL || !IsDisplayTimerIdle())
        return;
    auto timer = GetChannel()->LampTimer();
    DWORD error = 0;
    if (ArmDisplayTimer(*timer, error)) {
        TraceLog(GetChannelIndex(), "CNorM1::EventLampStatus() SetWaitableTimer : Timer Set");
        m_armedTimer = timer;
    } else {
        TraceLog(GetChannelIndex(), "CNorM1::EventLampStatus SetWaitableTimer channel error (%lx)", error);
    }
}

void CNorM1::OnDisplayArrived()
{
    if (GetDspKind() != TSDI_DSP_NORTEL || !GetChannel())
        return;
    auto timer = GetChannel()->LampTimer();
    if (!timer || IsDisplayTimerIdle())
        return;
    DWORD error = 0;
    if (CancelDisplayTimer(*timer, error)) {
        TraceLog(GetChannelIndex(), "CNorM1::OnNewDisplay() CancelWaitableTimer : Timer Cancelled");
        m_armedTimer.reset();
    } else {
        TraceLog(GetChannelIndex(), "CNorM1::OnNewDisplay() CancelWaitableTimer channel error (%lx)", error);
    }
}

void CNorM1::DisplayTimerProc()
{
    std::lock_guard lock(Mutex());
    OnNewDisplay();
}

void CNorM1::OnNewDisplay() { nortelshared::OnNewDisplay(*this, m_state, *this); }

// --- Display parsing ----------------------------------------------------------------------

bool CNorM1::ParseDisplay(CTSPCall* call)
{
    if (!call)
        return false;
    const std::u16string text = call->GetDisplay();
    DiagTraceDisplayParsed(text);
    DebugPrintTSP("ParseDisplay:GetDisplay(%s)", text);
    if (!HasText(text))
        return false;
    // The rules when the engine holds any; the set's own grammar only when it holds none.
    // (Parsed: the origin is set.)
    if (const RuleParse rules = ParseDisplayByRules(call, text); rules != RuleParse::NotLoaded)
        return rules == RuleParse::Parsed;

    const M1Display shown = ParseM1Display(text, GetStation(), GetDisplayRows(), GetDisplayColumns());
    if (shown.conferenceParty) {
        m_state.conferenceParty = *shown.conferenceParty;
        DebugPrintTSP("ParseDisplay: Set outbound party to [%s]", m_state.conferenceParty);
    }
    if (shown.stationSkipped)
        DebugPrintTSP("ParseDisplay: primary DN found");
    call->SetOrigin(shown.origin);
    if (!shown.calling.empty()) {
        DebugPrintTSP("ParseDisplay: SetCallParty(%s)", shown.calling);
        call->SetCallerID(shown.calling.c_str(), 0);
    }
    if (!shown.redirecting.empty()) {
        DebugPrintTSP("ParseDisplay: SetRedirectingParty(%s)", shown.redirecting);
        call->SetRedirectingID(shown.redirecting.c_str(), 0);
    }
    if (shown.reason != kReasonUnknown) {
        DebugPrintTSP("ParseDisplay: SetReason(%lx)", shown.reason);
        call->SetReason(shown.reason);
    }
    return shown.Found();
}

// --- Feature checks -----------------------------------------------------------------------

namespace {
bool onTransferOrConferenceKey(CLineDevice& line, CTSPCall* call)
{
    std::lock_guard lock(line.Mutex());
    const int id = call->GetButtonID();
    CTSPButton* button = id >= 0 ? line.GetButton(static_cast<DWORD>(id)) : nullptr;
    if (!button)
        return false;
    const DWORD function = button->GetButtonFunction();
    return function == line::kButtonFunctionConference || function == line::kButtonFunctionTransfer;
}
} // namespace

LONG CNorM1::CanCallSetupTransfer(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallSetupTransfer(call))
        return base;
    if (call->IsInConference())
        return LINEERR_INVALCALLSTATE;
    if (onTransferOrConferenceKey(*this, call))
        return LINEERR_OPERATIONUNAVAIL;
    return 0;
}

LONG CNorM1::CanCallSetupConference(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallSetupConference(call))
        return base;
    return onTransferOrConferenceKey(*this, call) ? LINEERR_OPERATIONUNAVAIL : 0;
}

LONG CNorM1::CanCallPrepareAddToConference(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallPrepareAddToConference(call))
        return base;
    return onTransferOrConferenceKey(*this, call) ? LINEERR_OPERATIONUNAVAIL : 0;
}

LONG CNorM1::CanCallBlindTransfer(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallBlindTransfer(call))
        return base;
    return call->IsInConference() ? LINEERR_INVALCALLSTATE : 0;
}

// --- Sub-machines -------------------------------------------------------------------------

void CNorM1::processSeizeAddress(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    const auto fail = [&](const char* why) {
        TraceLog(GetChannelIndex(), "CNorM1::processSeizeAddress - %s!", std::string(why));
        request->SetResult(LINEERR_OPERATIONFAILED);
        request->SetState(STEP_FAIL);
    };
    if (!call || call->GetButtonID() < 0) {
        fail("Failed");
        return;
    }
    const DWORD key = static_cast<DWORD>(call->GetButtonID());
    switch (request->GetState()) {
    case STEP_START:
        if (GetVPhone()->GetLampMode(key, 0) == PHONELAMPMODE_STEADY) {
            request->SetState(STEP_COMPLETE);
            return;
        }
        if (!requestBtnPress(key)) {
            fail("Failed");
            return;
        }
        request->SetStateTimeout(STEP_WORKING, kLampWaitMs);
        return;
    case STEP_WORKING:
        if (GetVPhone()->GetLampMode(key, 0) == PHONELAMPMODE_STEADY) {
            request->SetState(STEP_COMPLETE);
            return;
        }
        if (request->IsTimedOut())
            fail("Timed out");
        return;
    default: return;
    }
}

void CNorM1::processReleaseAppearance(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    switch (request->GetState()) {
    case STEP_START: {
        const LONG release = FindButtonByFunction(kFunctionDrop);
        TraceLog(GetChannelIndex(), "About to press button %ld (Release)", release);
        if (release < 0 || !requestBtnPress(static_cast<DWORD>(release))) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(STEP_FAIL);
            return;
        }
        request->SetStateTimeout(STEP_WORKING, kLampWaitMs);
        return;
    }
    case STEP_WORKING: {
        const int key = call ? call->GetButtonID() : -1;
        if (key >= 0 && GetVPhone()->GetLampMode(static_cast<DWORD>(key), 0) == PHONELAMPMODE_OFF) {
            if (call->IsConferenceCall())
                ReleaseConference(call);
            call->IdleIt();
            requestOnHook();
            request->SetState(STEP_COMPLETE);
            return;
        }
        // A release that times out leaves its step: the worker fails on the stored result.
        if (request->IsTimedOut()) {
            TraceLog(GetChannelIndex(), "CNorM1::processReleaseAppearance - Timed out");
            request->SetResult(LINEERR_OPERATIONFAILED);
        }
        return;
    }
    default: return;
    }
}

// --- State --------------------------------------------------------------------------------

DWORD CNorM1::GetLineMarks() const
{
    std::lock_guard lock(Mutex());
    return m_state.marks;
}

LONG CNorM1::GetPrimaryDN() const
{
    std::lock_guard lock(Mutex());
    return m_state.primaryDN;
}

CTSPCall* CNorM1::GetCallToDisplay() const
{
    std::lock_guard lock(Mutex());
    return m_state.callToDisplay.get();
}

CTSPCall* CNorM1::GetLastBridgedCall() const
{
    std::lock_guard lock(Mutex());
    return m_state.lastBridgedCall.get();
}

CTSPCall* CNorM1::GetBaseCall() const
{
    std::lock_guard lock(Mutex());
    return m_state.baseCall.get();
}

void CNorM1::SetBaseCall(CTSPCall* call)
{
    std::lock_guard lock(Mutex());
    m_state.baseCall.set(call);
}

std::u16string CNorM1::GetConferenceParty() const
{
    std::lock_guard lock(Mutex());
    return m_state.conferenceParty;
}

} // namespace tsp::provider::pbx::nortel
