#include "tsp/provider/pbx/mitel/MitelSX.h"

#include <algorithm>
#include <mutex>

#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/frame/NortelSharedFeatures.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/tsdi.h"
#include "tsp/vorka/Vorka.h"

namespace tsp::provider::pbx::mitel {

namespace {

constexpr char kClass[] = "CMitelSX";

// The appearances of this set: call appearances and bridged appearances.
constexpr std::array<DWORD, 2> kAppearanceFunctions = {line::kButtonFunctionCallAppearance,
                                                       line::kButtonFunctionBridgedAppearance};

const NortelLampRules& lampRules()
{
    static const NortelLampRules rules = [] {
        NortelLampRules r;
        r.appearanceFunctions = kAppearanceFunctions;
        r.clearLastBridgedOnEntry = false;
        r.steadyConnectsOffering = true;
        r.conferenceAwareWink = true;
        r.flashOnlyWithoutCall = true;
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
constexpr uint32_t kEventSoftkeyEnable = 14;
constexpr uint32_t kEventSoftkeyDisable = 15;

constexpr DWORD kLampWaitMs = 4000;
constexpr DWORD kHookSettleMs = 1000;

// The origins whose display RefreshCallInfo reads again: internal, external, inbound.
constexpr DWORD kRefreshOrigins = LINECALLORIGIN_INTERNAL | LINECALLORIGIN_EXTERNAL | LINECALLORIGIN_INBOUND;
constexpr DWORD kHeldStates = LINECALLSTATE_ONHOLDPENDTRANSFER | LINECALLSTATE_ONHOLDPENDCONF;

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

DWORD originOfLetter(const std::string& field)
{
    if (field.empty())
        return LINECALLORIGIN_UNKNOWN;
    switch (field.front()) {
    case 'E': return LINECALLORIGIN_EXTERNAL;
    case 'I': return LINECALLORIGIN_INTERNAL;
    default: return LINECALLORIGIN_UNKNOWN;
    }
}

} // namespace

CMitelSX::CMitelSX(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone)
    : CPbxLineDevice(kMitelSXInfo, channel, std::move(name), std::move(phone)),
      m_state(NortelMarkBits{kMarkCallStatusSeen, kMarkDisplayParsed, kMarkDisplayKeyPressed})
{
    for (size_t i = 0; i < kTrackedSoftkeyCount; ++i)
        m_softkeys[i].function = kTrackedSoftkeys[i];
}

CMitelSX::~CMitelSX() = default;

std::unique_ptr<CLineDevice> CMitelSX::Create(CHardwareInstance* channel, std::u16string name,
                                              std::unique_ptr<VPhone> phone)
{
    return std::make_unique<CMitelSX>(channel, std::move(name), std::move(phone));
}

// --- Buttons, configuration, addresses ----------------------------------------------------

int CMitelSX::CreateButtons()
{
    TraceLog(GetChannelIndex(), "Start CMitelSX::CreateButtons");
    TraceLog(GetChannelIndex(), "GetPhoneModel returns: |%s|", GetPhoneModel());
    if (!CPbxLineDevice::CreateButtons())
        return 0;
    for (DWORD i = kFirstSetRow; i < GetNumButtons(); ++i)
        if (CTSPButton* b = GetButton(i))
            TraceLog(GetChannelIndex(), "new Button,ID=%ld,Desc=[%s]", i, b->GetDescription());
    TraceLog(GetChannelIndex(), "Done creating %ld buttons", GetNumButtons());
    // The soft-key table starts with nothing shown.
    for (SoftkeyEntry& e : m_softkeys)
        e.position.store(-1, std::memory_order_release);
    TraceLog(GetChannelIndex(), "End CMitelSX::CreateButtons, return TRUE");
    return 1;
}

int CMitelSX::GetConfiguration()
{
    TraceLog(GetChannelIndex(), "Start CMitelSX::GetConfiguration");
    if (!CLineDevice::GetConfiguration())
        return 0;
    {
        std::lock_guard lock(Mutex());
        m_state.primaryDN = -1;
        for (DWORD i = 0; i < GetNumButtons(); ++i) {
            CTSPButton* button = GetButton(i);
            if (!button) {
                TraceLog(GetChannelIndex(), "Unexpected failure GetButtonDescription(%ld)", i);
                return 0;
            }
            if (!(button->GetKind() & line::kButtonKindLineKey))
                continue;
            TraceLog(GetChannelIndex(), "Button Config: |%ld|%s|%s|", i, button->GetDescription(),
                     button->GetText(line::kButtonNumberText));
            if (button->GetButtonFunction() != line::kButtonFunctionCallAppearance)
                continue;
            button->SetButtonMode(kModeCall);
            button->SetDescription(kConfigurable[0].featureName);
            TraceLog(GetChannelIndex(), "Set Mode, Function, and Type |%ld|%ld|%ld|", kModeCall,
                     line::kButtonFunctionCallAppearance, static_cast<DWORD>(0));
            if (m_state.primaryDN < 0) {
                m_state.primaryDN = static_cast<LONG>(i);
                TraceLog(GetChannelIndex(), "Primary DN=%ld", i);
            }
        }
    }
    SetDisplaySize(4, 40);
    TraceLog(GetChannelIndex(), "SetDisplaySize: |%ld|%ld|%ld|", 4, 40, 160);
    TraceLog(GetChannelIndex(), "End CMitelSX::GetConfiguration, return TRUE");
    return 1;
}

int CMitelSX::CreateAddresses()
{
    TraceLog(GetChannelIndex(), "Start CMitelSX::CreateAddresses");
    std::lock_guard lock(Mutex());
    for (DWORD i = 0; i < GetNumButtons(); ++i) {
        CTSPButton* button = GetButton(i);
        if (!button)
            return 0;
        const DWORD function = button->GetButtonFunction();
        if (!nortelshared::IsAppearance(kAppearanceFunctions, function))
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
            TraceLog(GetChannelIndex(), "new CAddress=%lx for btn %ld", ptr(address.get()), i);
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
            caps.dwMaxNumConference = m_info.maxConference;
            caps.dwMaxNumTransConf = 1;
            CTSPAddress* added = AddAddress(std::move(address));
            if (!added)
                return 0;
            id = static_cast<LONG>(added->GetAddressID());
            TraceLog(GetChannelIndex(), "Inited Address, ID=%ld, GetDescription()=|%s|", static_cast<DWORD>(id),
                     number);
        }
        button->SetAddressID(static_cast<DWORD>(id));
        TraceLog(GetChannelIndex(), "SetAddressID(%ld)", static_cast<DWORD>(id));
    }
    TraceLog(GetChannelIndex(), "End CMitelSX::CreateAddresses, return TRUE");
    return 1;
}

// --- Translations -----------------------------------------------------------------------

LONG CMitelSX::GetButtonID_TSP(DWORD keyCode)
{
    if (keyCode != 0) {
        for (DWORD i = 0; i < LayoutButtons(); ++i)
            if (m_pPhoneInfo->layout[i].keyCode == keyCode) {
                TraceLog(GetChannelIndex(), "CMitelSX::GetButtonID_TSP success return %ld", i);
                return static_cast<LONG>(i);
            }
    }
    TraceLog(GetChannelIndex(), "CMitelSX::GetButtonID_TSP() error return");
    return -1;
}

LONG CMitelSX::GetLampID_TSP(DWORD rawLampID)
{
    if (rawLampID != 0) {
        for (DWORD i = 0; i < LayoutButtons(); ++i)
            if (m_pPhoneInfo->layout[i].lampID == rawLampID) {
                TraceLog(GetChannelIndex(), "CMitelSX::GetLampID_TSP(x%lx) success return x%lx", rawLampID, i);
                return static_cast<LONG>(i);
            }
    }
    TraceLog(GetChannelIndex(), "CMitelSX::GetLampID_TSP(x%lx) error return", rawLampID);
    return -1;
}

LONG CMitelSX::ostrelToPellam_buttonID(DWORD boardButtonID)
{
    return CPbxLineDevice::ostrelToPellam_buttonID(boardButtonID);
}

LONG CMitelSX::GetAvailableAppearance(LONG addressID, LONG appearance)
{
    return nortelshared::GetAvailableAppearance(*this, kClass, kAppearanceFunctions, addressID, appearance);
}

void CMitelSX::InvalidateCall(CTSPCall* call)
{
    nortelshared::InvalidateCallRefs(*this, kClass, m_state, call);
    CPbxLineDevice::InvalidateCall(call);
}

void CMitelSX::ReleaseFailedCall(CTSPCall*)
{
    requestSoftkey(kSkHangUp);
    requestOnHook();
}

void CMitelSX::RefreshCallInfo(CTSPCall* call)
{
    TraceLog(GetChannelIndex(), "CMitelSX::RefreshCallInfo 0x%lx", ptr(call));
    if (call && (call->GetOrigin() & kRefreshOrigins))
        ParseDisplay(call);
}

// --- Soft keys ----------------------------------------------------------------------------

CMitelSX::SoftkeyEntry* CMitelSX::FindSoftkey(DWORD function)
{
    for (SoftkeyEntry& e : m_softkeys)
        if (e.function == function)
            return &e;
    return nullptr;
}

const CMitelSX::SoftkeyEntry* CMitelSX::FindSoftkey(DWORD function) const
{
    for (const SoftkeyEntry& e : m_softkeys)
        if (e.function == function)
            return &e;
    return nullptr;
}

int32_t CMitelSX::SoftkeyPosition(DWORD function) const
{
    const SoftkeyEntry* e = FindSoftkey(function);
    return e ? e->position.load(std::memory_order_acquire) : -1;
}

LONG CMitelSX::requestSoftkey(DWORD function)
{
    const int32_t position = SoftkeyPosition(function);
    const char* name = SoftkeyName(function);
    TraceLog(GetChannelIndex(), "CMitelSX::requestSoftkey %s->0x%lx.", std::string(name),
             static_cast<DWORD>(position));
    if (position < 0)
        return 0;
    DiagTraceSoftkey(NarrowToWide(name), function);
    if (TSDI_PressSoftKeyButton(static_cast<uint32_t>(GetChannelIndex()), static_cast<uint32_t>(position),
                                function) != TSDI_SUCCESS) {
        TraceLog(GetChannelIndex(), "CMitelSX::requestSoftkey failure");
        return 0;
    }
    return 1;
}

std::u16string CMitelSX::DisplayDigits(std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    size_t end = i;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
        ++end;
    return std::u16string(text.substr(i, end - i));
}

std::u16string CMitelSX::CurrentDisplayDigits()
{
    std::u16string text;
    std::string read;
    if (GetChannel() && GetChannel()->GetDisplay(read) == 1) {
        text = NarrowToWide(read);
    } else {
        text = GetVPhone()->GetDisplay();
    }
    // Row 1 holds the connected party.
    const size_t columns = GetDisplayColumns() ? GetDisplayColumns() : 40;
    if (text.size() > columns)
        text.resize(columns);
    return DisplayDigits(text);
}

void CMitelSX::SoftkeyChanged(DWORD function, int32_t position)
{
    std::lock_guard lock(Mutex());
    if (function == kSkBackToHeld && position < 0 && !m_transferParty.empty())
        BailDecision();
    if (SoftkeyEntry* e = FindSoftkey(function))
        e->position.store(position, std::memory_order_release);
}

// Back to Held went away during a consultation: one of the two parties hung up. The set shows
// the party still there, so its digits tell which.
void CMitelSX::BailDecision()
{
    const std::u16string digits = CurrentDisplayDigits();
    CTSPCall* selected = GetSelectedCall();
    CTSPCall* held = nullptr;
    CTSPCall* consult = nullptr;
    if (selected && (selected->GetCallState() & kHeldStates)) {
        held = selected;
    } else if (selected) {
        consult = selected;
        held = selected->GetConferenceCall();
        if (!held) {
            for (CTSPCall* c = FindCallByButton(selected->GetButtonID(), nullptr); c;
                 c = FindCallByButton(selected->GetButtonID(), c))
                if (c != selected && (c->GetCallState() & kHeldStates)) {
                    held = c;
                    break;
                }
        }
    }
    if (digits == m_transferParty) {
        if (held && consult) {
            TraceLog(GetChannelIndex(), "Consultation bailed: 0x%lx", ptr(consult));
            consult->IdleIt();
            held->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
            SetSelectedCall(held);
            CheckConferences();
            m_transferParty.clear();
        }
        return;
    }
    if (held && consult) {
        TraceLog(GetChannelIndex(), "Original bailed: 0x%lx", ptr(held));
        if (GetNumCallsInConference(held) < 3) {
            consult->SetConferenceCall(nullptr);
            TraceLog(GetChannelIndex(), "Kill this abandoner: 0x%lx", ptr(held));
            if (held->IsConferenceCall())
                ReleaseConference(held);
            held->IdleIt();
            m_transferParty.clear();
        }
    }
}

// --- Board events -------------------------------------------------------------------------

void CMitelSX::OnLineEvent(const ChannelRecord& record, uint32_t)
{
    std::lock_guard lock(Mutex());
    nortelshared::UpdateCallToDisplay(*this, m_state);
    nortelshared::CheckNoCallID(*this, kClass, m_state, *this);
    switch (record[0]) {
    case kEventVoiceState:
        TraceLog(GetChannelIndex(), "EventVoiceState:  device=0x%lx  volume=0x%ld", record[1], record[2]);
        nortelshared::EventVoiceState(*this, m_state);
        break;
    case kEventRingerEnable:
        TraceLog(GetChannelIndex(), record[1] == 0   ? "CMitelSX::OnLineEvent() Ringer Off"
                                    : record[1] == 1 ? "CMitelSX::OnLineEvent() Ringer On"
                                                     : "CMitelSX::OnLineEvent() Ringer Cadence");
        break;
    case kEventRingerDisable: TraceLog(GetChannelIndex(), "CMitelSX::OnLineEvent() Ringer Disable"); break;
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
    case kEventDisplayClear: TraceLog(GetChannelIndex(), "CMitelSX::OnLineEvent() Display Cleared"); break;
    case kEventCallStatus:
        TraceLog(GetChannelIndex(), "CMitelSX::OnLineEvent() Call Status");
        m_state.Set(kMarkCallStatusSeen, true);
        break;
    case kEventChanInfo:
        TraceLog(GetChannelIndex(), "CMitelSX::OnLineEvent() TSDI_CHAN_INFO SET: %d INT: %d SWITCH: %d", record[1],
                 record[2], record[3]);
        break;
    case kEventSoftkeyEnable: {
        // hsk sends the position's high byte as 0 on this integration.
        const int32_t position = static_cast<int32_t>(record[2] + 256 * record[3]);
        TraceLog(GetChannelIndex(), "CMitelSX::OnLineEvent() TSDI_SK_ENABLE: %d Button: %d", record[1], position);
        SoftkeyChanged(record[1], position);
        break;
    }
    case kEventSoftkeyDisable:
        TraceLog(GetChannelIndex(), "CMitelSX::OnLineEvent() TSDI_SK_DISABLE: %d", record[1]);
        SoftkeyChanged(record[1], -1);
        break;
    default: break;
    }
}

void CMitelSX::EventLampStatus(DWORD button, DWORD mode)
{
    nortelshared::EventLampStatus(*this, m_state, lampRules(), *this, button, mode);
}

void CMitelSX::OnNewDisplay() { nortelshared::OnNewDisplay(*this, m_state, *this); }

// --- Display parsing: the rules only ------------------------------------------------------

bool CMitelSX::ParseDisplay(CTSPCall* call)
{
    if (!call)
        return false;
    const int channel = GetChannelIndex();
    const std::u16string text = call->GetDisplay();
    DiagTraceDisplayParsed(text);
    TraceLog(channel, "ParseDisplay: GetDisplay(%s)", text);
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u' '; }))
        return false;
    const int16_t status = VORKA_read_config(nullptr, channel);
    if (status != 0) {
        TraceLog(channel, "ParseDisplay: Vorka Failure: 0x%lx", static_cast<DWORD>(static_cast<uint16_t>(status)));
        return false;
    }
    if (text.size() >= kMaxRuleDisplay) {
        TraceLog(channel, "ParseDisplay: Display too big: %ld", static_cast<DWORD>(text.size()));
        return false;
    }
    const std::optional<vorka::Fields> fields = vorka::parseFields(WideToNarrow(text), channel);
    if (!fields)
        return false;
    TraceLog(channel, "ParseDisplay: Result=(%s)", vorka::joinFields(*fields));
    if (!fields->calling.empty()) {
        TraceLog(channel, "ParseDisplay: SetCallParty(%s)", fields->calling);
        call->SetCallerID(NarrowToWide(fields->calling).c_str(), 0);
    }
    if (!fields->called.empty()) {
        TraceLog(channel, "ParseDisplay: SetRedirectingParty(%s)", fields->called);
        call->SetRedirectingID(NarrowToWide(fields->called).c_str(), 0);
    }
    if (!fields->reason.empty()) {
        const DWORD reason = ReasonOfLetter(fields->reason.front());
        TraceLog(channel, "ParseDisplay: SetReason(%1x)", reason);
        call->SetReason(reason);
    }
    const DWORD origin = originOfLetter(fields->callType);
    TraceLog(channel, "ParseDisplay: SetOrigin(%lx)", origin);
    call->SetOrigin(origin);
    return true;
}

// --- Sub-machines -------------------------------------------------------------------------

// Seizing the call's key: Meridian 1's sub-machine, shared.
void CMitelSX::processSeizeAddress(CAsyncRequest* request)
{
    nortelshared::processSeizeAddress(*this, kClass, request);
}

// Hang up by Back to Held when the set offers it (the held call comes back), else by the hook:
// off hook, the key's lamp steady, on hook, the lamp off.
void CMitelSX::processReleaseAppearance(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    const int key = call ? call->GetButtonID() : -1;
    const auto lampIs = [&](DWORD mode) {
        return key >= 0 && GetVPhone()->GetLampMode(static_cast<DWORD>(key), 0) == mode;
    };
    const auto failed = [&] {
        TraceLog(GetChannelIndex(), "CMitelSX::processReleaseAppearance - Timed out");
        request->SetResult(LINEERR_OPERATIONFAILED);
        request->SetState(STEP_FAIL);
    };
    switch (request->GetState()) {
    case STEP_START: request->SetStateTimeout(STEP_WORKING, kLampWaitMs); [[fallthrough]];
    case STEP_WORKING:
        TraceLog(GetChannelIndex(), "About to press softkey (Hang-up, Back to Held, or New Call)");
        if (requestSoftkey(kSkBackToHeld)) {
            m_transferParty.clear();
            if (call) {
                CTSPCall* conference = call->GetConferenceCall();
                if (!conference) {
                    if (CTSPCall* held = FindCallOnButtonByState(key, LINECALLSTATE_ONHOLDPENDTRANSFER)) {
                        SetSelectedCall(held);
                        held->SetState(LINECALLSTATE_CONNECTED, 0);
                    }
                } else if (GetNumCallsInConference(conference) > 2) {
                    conference->SetState(LINECALLSTATE_CONNECTED, 0);
                    SetSelectedCall(conference);
                } else {
                    conference->IdleIt();
                    if (CTSPCall* member = FindCallOnButtonByState(key, LINECALLSTATE_CONFERENCED)) {
                        member->SetState(LINECALLSTATE_CONNECTED, 0);
                        SetSelectedCall(member);
                    }
                }
                call->IdleIt();
            }
            request->SetState(STEP_COMPLETE);
            return;
        }
        if (!requestOffHook()) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(STEP_FAIL);
            return;
        }
        request->SetStateTimeout(11, kHookSettleMs);
        return;
    case 11:
        if (request->IsTimedOut())
            request->SetStateTimeout(12, kLampWaitMs);
        return;
    case 12:
        if (lampIs(PHONELAMPMODE_STEADY)) {
            TraceLog(GetChannelIndex(), "Lamp on");
            request->SetStateTimeout(13, 0);
        } else {
            if (request->IsTimedOut())
                failed();
            return;
        }
        [[fallthrough]];
    case 13:
        if (!requestOnHook()) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(STEP_FAIL);
            return;
        }
        request->SetStateTimeout(14, kLampWaitMs);
        [[fallthrough]];
    case 14:
        if (lampIs(PHONELAMPMODE_OFF)) {
            TraceLog(GetChannelIndex(), "Lamp off");
            if (call) {
                call->IdleIt();
                if (call->IsConferenceCall())
                    ReleaseConference(call);
            }
            request->SetState(STEP_COMPLETE);
            return;
        }
        if (request->IsTimedOut())
            failed();
        return;
    default: return;
    }
}

// --- State --------------------------------------------------------------------------------

DWORD CMitelSX::GetLineMarks() const
{
    std::lock_guard lock(Mutex());
    return m_state.marks;
}

LONG CMitelSX::GetPrimaryDN() const
{
    std::lock_guard lock(Mutex());
    return m_state.primaryDN;
}

CTSPCall* CMitelSX::GetCallToDisplay() const
{
    std::lock_guard lock(Mutex());
    return m_state.callToDisplay.get();
}

CTSPCall* CMitelSX::GetLastBridgedCall() const
{
    std::lock_guard lock(Mutex());
    return m_state.lastBridgedCall.get();
}

CTSPCall* CMitelSX::GetBaseCall() const
{
    std::lock_guard lock(Mutex());
    return m_state.baseCall.get();
}

void CMitelSX::SetBaseCall(CTSPCall* call)
{
    std::lock_guard lock(Mutex());
    m_state.baseCall.set(call);
}

std::u16string CMitelSX::GetTransferParty() const
{
    std::lock_guard lock(Mutex());
    return m_transferParty;
}

void CMitelSX::SetTransferParty(std::u16string party)
{
    std::lock_guard lock(Mutex());
    m_transferParty = std::move(party);
}

} // namespace tsp::provider::pbx::mitel
