#include "tests/support/tsp/GenericSetLine.h"

#include <iterator>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/MessageWaiting.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/tsdi.h"

namespace tests::support {

using namespace tsp::provider;

namespace {

constexpr DWORD kKeypad = 8, kFeature = 4, kDummy = 1, kCall = 2;
constexpr DWORD kNone = line::kButtonFunctionNone;
constexpr DWORD kNoBoard = GenericSetLine::kNoBoardButton;

// The simulated Lucent station's keys, rows 0-26 of its layout.
constexpr GenericButtonRow kLayout[] = {
    {u"0", kKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"1", kKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"2", kKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"3", kKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"4", kKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"5", kKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"6", kKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"7", kKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"8", kKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"9", kKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"*", kKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"#", kKeypad, kNone, 0, 0, 0, 0, 0, kNoBoard},
    {u"Conference", kFeature, line::kButtonFunctionConference, 0, 0x8006, 0, 0, 0, kNoBoard},
    {u"Drop", kFeature, 3, 0, 0x8004, 0, 0, 0, kNoBoard},
    {u"Hold", kFeature, line::kButtonFunctionHold, 0, 0x800A, 0, 0, 0, kNoBoard},
    {u"Message", kDummy, 38, 0, 0, 0, 0x800D, 0, kNoBoard},
    {u"Transfer", kFeature, line::kButtonFunctionTransfer, 0, 0x8008, 0, 0, 0, kNoBoard},
    {u"Call Appearance/Feature 1", kCall, 0, 1, 0x800E, 0, 0x800F, 0x800E, 0x0},
    {u"Call Appearance/Feature 2", kCall, 0, 1, 0x8010, 0, 0x8011, 0x8010, 0x1},
    {u"Call Appearance/Feature 3", kCall, 0, 1, 0x8012, 0, 0x8013, 0x8012, 0x2},
    {u"Call Appearance/Feature 4", kCall, 0, 1, 0x8014, 0, 0x8015, 0x8014, 0x3},
    {u"Call Appearance/Feature 5", kCall, 0, 1, 0x8016, 0, 0x8017, 0x8016, 0x4},
    {u"Call Appearance/Feature 6", kCall, 0, 1, 0x8018, 0, 0x8019, 0x8018, 0x5},
    {u"Call Appearance/Feature 7", kCall, 0, 1, 0x801A, 0, 0x801B, 0x801A, 0x6},
    {u"Call Appearance/Feature 8", kCall, 0, 1, 0x801C, 0, 0x801D, 0x801C, 0x7},
    {u"Call Appearance/Feature 9", kCall, 0, 1, 0x801E, 0, 0x801F, 0x801E, 0x8},
    {u"Call Appearance/Feature 10", kCall, 0, 1, 0x8020, 0, 0x8021, 0x8020, 0x9},
};

constexpr GenericModel kModels[] = {
    {u"7434D", 1, 40},
    {u"8434", 2, 40},
};

// Appearance address values of the PBX classes.
constexpr DWORD kSharingPrivate = 1;
constexpr DWORD kSharingBridged = 8;
constexpr DWORD kSharingMonitored = 16;
constexpr DWORD kAddressCallFeatures = 0x0B217FEF;
constexpr DWORD kAddrCapFlags = 0x10020;
constexpr DWORD kMaxConference = 6;

constexpr DWORD kStepDone = 1;
constexpr DWORD kStepFailed = 2;

} // namespace

GenericSetLine::GenericSetLine(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone)
    : CLineDevice(channel, std::move(name), std::move(phone))
{
    TraceLog(GetChannelIndex(), "GenericSetLine Constructor");
}

GenericSetLine::~GenericSetLine() { TraceLog(GetChannelIndex(), "GenericSetLine Destructor"); }

const GenericButtonRow* GenericSetLine::Layout(size_t& count)
{
    count = std::size(kLayout);
    return kLayout;
}

const GenericButtonRow* GenericSetLine::row(DWORD buttonID) const
{
    return buttonID < std::size(kLayout) && buttonID < GetNumButtons() ? &kLayout[buttonID] : nullptr;
}

int GenericSetLine::SetSwitchType(const std::u16string&, const std::u16string&) { return 1; }

int GenericSetLine::CreateButtons()
{
    CLineDevice::CreateButtons();
    m_model = nullptr;
    const std::u16string model = GetPhoneModel();
    for (const GenericModel& candidate : kModels) {
        if (model == candidate.name) {
            m_model = &candidate;
            break;
        }
    }
    if (!m_model)
        return 0;
    TraceLog(GetChannelIndex(), "m_pPhoneInfo: |%s|%ld|%ld|", std::u16string(m_model->name), m_model->rows,
             m_model->columns);
    for (size_t i = kFirstSetRow; i < std::size(kLayout); ++i) {
        const GenericButtonRow& r = kLayout[i];
        CTSPButton* button = AddButton(std::make_unique<CTSPButton>(r.mode, r.function, std::u16string(r.name)));
        if (!button)
            return 0;
        if (r.lineKey)
            button->SetKind(line::kButtonKindLineKey);
    }
    GetVPhone()->AllocateButtons(GetNumButtons());
    TraceLog(GetChannelIndex(), "GetVPhone()->AllocateButtons(%ld)", GetNumButtons());
    return 1;
}

int GenericSetLine::GetConfiguration()
{
    if (!CLineDevice::GetConfiguration())
        return 0;
    if (m_model) {
        SetDisplaySize(m_model->rows, m_model->columns);
        TraceLog(GetChannelIndex(), "SetDisplaySize: |%ld|%ld|%ld|", m_model->rows, m_model->columns,
                 m_model->rows * m_model->columns);
    }
    return 1;
}

int GenericSetLine::CreateAddresses()
{
    std::lock_guard lock(Mutex());
    for (DWORD i = 0; i < GetNumButtons(); ++i) {
        CTSPButton* button = GetButton(i);
        const DWORD function = button->GetButtonFunction();
        if (function != line::kButtonFunctionCallAppearance && function != line::kButtonFunctionBridgedAppearance)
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
                function == line::kButtonFunctionCallAppearance ? kSharingPrivate : kSharingBridged;
            caps.dwCallFeatures = kAddressCallFeatures;
            caps.dwParkModes = 0;
            caps.dwForwardModes = 0;
            caps.dwAddrCapFlags = kAddrCapFlags;
            caps.dwMaxNumActiveCalls = 1;
            caps.dwMaxNumOnHoldCalls = 1;
            caps.dwMaxNumOnHoldPendingCalls = 1;
            caps.dwMaxNumConference = kMaxConference;
            caps.dwMaxNumTransConf = 1;
            id = static_cast<LONG>(AddAddress(std::move(address))->GetAddressID());
        }
        button->SetAddressID(static_cast<DWORD>(id));
    }
    return 1;
}

// The lamp handler: an appearance's status lamp (lamp 0) makes and ends the calls on it. A flash
// with no call on the button is a new offering call; the lamp going out ends the call that is
// still there, unless a drop is at work on it. Other lamps live in the virtual phone only.
void GenericSetLine::OnLineEvent(const ChannelRecord& record, uint32_t count)
{
    if (record[0] != TSDI_LAMP_RAW)
        return;
    const DWORD mode = record[1];
    const DWORD rawID = record[2] + (count > 2 ? record[3] * 256 : 0);
    const LONG answer = GetLampID_TSP(rawID);
    if (answer == -1 || (static_cast<DWORD>(answer) & kSecondLampBit))
        return;
    const int button = static_cast<int>(answer);
    std::lock_guard lock(Mutex());
    CTSPButton* key = GetButton(static_cast<DWORD>(button));
    if (!key || key->GetButtonMode() != PHONEBUTTONMODE_CALL)
        return;
    CTSPCall* existing = FindCallOnButton(button, nullptr);
    if (mode == PHONELAMPMODE_FLASH) {
        if (existing)
            return;
        auto* call = new CCall(this, nullptr, key->GetAddressID(), button);
        TraceLog(GetChannelIndex(), "new CCall(%lx,%lx,%lx) at %lx", DWORD{0}, key->GetAddressID(),
                 static_cast<DWORD>(button), reinterpret_cast<uint64_t>(call));
        AddCall(call);
        call->NotifyNewCall();
        call->SetState(LINECALLSTATE_OFFERING, 0);
    } else if (mode == PHONELAMPMODE_OFF && existing) {
        if (existing->GetRequest() && existing->GetRequest()->GetType() == REQUEST_DROP)
            return;
        if (existing->GetCallState() & (LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED))
            existing->IdleIt();
        else
            existing->SetState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
    }
}

// The display parser: the selected call, else the last offering call, takes the set's display; a
// display of the simulated Lucent set's form "<letter>=<number> <name>" names the caller.
void GenericSetLine::OnNewDisplay()
{
    std::lock_guard lock(Mutex());
    CTSPCall* call = GetSelectedCall();
    if (!call)
        call = GetCallLastOffering();
    if (!call)
        return;
    const std::u16string text = GetVPhone()->GetDisplay();
    call->SetDisplay(text);
    const CallerDisplay caller = ParseCallerDisplay(text);
    if (caller.number.empty())
        return;
    call->SetCallerID(caller.number.c_str(), 0);
    if (!caller.name.empty())
        call->SetCallerID(caller.name.c_str(), 0);
}

CallerDisplay ParseCallerDisplay(std::u16string_view text)
{
    CallerDisplay out;
    if (text.size() < 3 || text[0] < u'a' || text[0] > u'z' || text[1] != u'=')
        return out;
    size_t i = 2;
    while (i < text.size() && text[i] != u' ')
        ++i;
    const std::u16string_view number = text.substr(2, i - 2);
    if (number.empty() || !IsDialableString(number))
        return out;
    std::u16string_view name = i < text.size() ? text.substr(i) : std::u16string_view();
    while (!name.empty() && name.front() == u' ')
        name.remove_prefix(1);
    while (!name.empty() && name.back() == u' ')
        name.remove_suffix(1);
    out.number = std::u16string(number);
    out.name = std::u16string(name);
    return out;
}

LONG GenericSetLine::GetButtonID_TSP(DWORD keyCode)
{
    for (DWORD i = kFirstSetRow; i < std::size(kLayout) && i < GetNumButtons(); ++i)
        if (kLayout[i].keyCode == keyCode)
            return static_cast<LONG>(i);
    TraceLog(GetChannelIndex(), "GenericSetLine::GetButtonID_TSP(%lx) error return", keyCode);
    return -1;
}

LONG GenericSetLine::GetButtonKeyCode(DWORD buttonID)
{
    const GenericButtonRow* r = row(buttonID);
    return r ? static_cast<LONG>(r->keyCode) : -1;
}

LONG GenericSetLine::pellamToOstrel_buttonID(DWORD buttonID)
{
    const GenericButtonRow* r = row(buttonID);
    if (!r) {
        TraceLog(GetChannelIndex(), "GenericSetLine::pellamToOstrel_buttonID() error return");
        return -1;
    }
    return static_cast<LONG>(r->boardButtonID);
}

LONG GenericSetLine::ostrelToPellam_buttonID(DWORD boardButtonID)
{
    if (boardButtonID & 0xFF00) {
        TraceLog(GetChannelIndex(), "GenericSetLine::ostrelToPellam_buttonID(), invalid Type");
        return -1;
    }
    for (DWORD i = 0; i < std::size(kLayout) && i < GetNumButtons(); ++i)
        if (kLayout[i].boardButtonID == boardButtonID)
            return static_cast<LONG>(i);
    TraceLog(GetChannelIndex(), "GenericSetLine::ostrelToPellam_buttonID() error return");
    return -1;
}

LONG GenericSetLine::GetButtonLampID(DWORD buttonID, DWORD lamp)
{
    const GenericButtonRow* r = row(buttonID);
    if (!r || lamp > 1)
        return -1;
    return static_cast<LONG>(lamp == 0 ? r->lampID : r->secondLampID);
}

LONG GenericSetLine::GetLampID_TSP(DWORD rawLampID)
{
    for (DWORD i = kFirstSetRow; i < std::size(kLayout) && i < GetNumButtons(); ++i) {
        if (kLayout[i].lampID == rawLampID)
            return static_cast<LONG>(i);
        if (kLayout[i].secondLampID == rawLampID)
            return static_cast<LONG>(i | kSecondLampBit);
    }
    TraceLog(GetChannelIndex(), "GenericSetLine::GetLampID_TSP(%lx) error return", rawLampID);
    return -1;
}

const char16_t* GenericSetLine::GetFeatureCodeDescription(DWORD) { return nullptr; }
const char16_t* GenericSetLine::GetDefaultFeatureCode(DWORD) { return nullptr; }
const char16_t* GenericSetLine::GetConfigurableButtonFeature(DWORD) { return nullptr; }

LONG GenericSetLine::GetAvailableAppearance(LONG addressID, LONG)
{
    std::lock_guard lock(Mutex());
    for (DWORD i = 0; i < GetNumButtons(); ++i) {
        CTSPButton* button = GetButton(i);
        const DWORD function = button->GetButtonFunction();
        if (function != line::kButtonFunctionCallAppearance && function != line::kButtonFunctionBridgedAppearance)
            continue;
        if (addressID != -1 && static_cast<LONG>(button->GetAddressID()) != addressID)
            continue;
        if (GetVPhone()->GetLampMode(i, 0) == PHONELAMPMODE_OFF)
            return static_cast<LONG>(i);
    }
    return -1;
}

void GenericSetLine::ReleaseFailedCall(CTSPCall*) { requestOnHook(); }
void GenericSetLine::RefreshCallInfo(CTSPCall*) {}

LONG GenericSetLine::CanCallHold(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG GenericSetLine::CanCallUnhold(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG GenericSetLine::CanCallBlindTransfer(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG GenericSetLine::CanCallSetupTransfer(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG GenericSetLine::CanCallCompleteTransfer(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG GenericSetLine::CanCallSetupConference(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG GenericSetLine::CanCallPrepareAddToConference(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }
LONG GenericSetLine::CanCallAddToConference(CTSPCall*) { return LINEERR_OPERATIONUNAVAIL; }

// The seize and release sub-machines. On the simulated Lucent station a press of a ringing
// appearance's key answers it and a press of an idle one seizes it with dial tone; going on hook
// ends the current call. The appearance's status lamp (lamp 0) tells when the set has done it.
namespace {
constexpr DWORD kStepLampWait = 10;
constexpr DWORD kLampWaitMs = 4000;
} // namespace

void GenericSetLine::processSeizeAddress(CAsyncRequest* request)
{
    CTSPCall* call = request->GetCall();
    const int button = call ? call->GetButtonID() : -1;
    switch (request->GetState()) {
    case 0:
        if (button < 0 || !requestBtnPress(static_cast<DWORD>(button))) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(kStepFailed);
            return;
        }
        request->SetStateTimeout(kStepLampWait, kLampWaitMs);
        break;
    case kStepLampWait:
        if (GetVPhone()->GetLampMode(static_cast<DWORD>(button), 0) == PHONELAMPMODE_STEADY) {
            request->SetStateTimeout(kStepDone, 0);
        } else if (request->IsTimedOut()) {
            TraceLog(GetChannelIndex(), "GenericSetLine::processSeizeAddress - %s!", std::string_view("Timed out"));
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(kStepFailed);
        }
        break;
    default: break;
    }
}

void GenericSetLine::processReleaseAppearance(CAsyncRequest* request)
{
    CTSPCall* call = request->GetCall();
    const int button = call ? call->GetButtonID() : -1;
    const auto lampOff = [&] {
        return button < 0 || GetVPhone()->GetLampMode(static_cast<DWORD>(button), 0) == PHONELAMPMODE_OFF;
    };
    switch (request->GetState()) {
    case 0:
        if (lampOff()) {
            request->SetStateTimeout(kStepDone, 0);
            return;
        }
        if (!requestOnHook()) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(kStepFailed);
            return;
        }
        request->SetStateTimeout(kStepLampWait, kLampWaitMs);
        break;
    case kStepLampWait:
        if (lampOff()) {
            request->SetStateTimeout(kStepDone, 0);
        } else if (request->IsTimedOut()) {
            TraceLog(GetChannelIndex(), "GenericSetLine::processReleaseAppearance - %s!",
                     std::string_view("Timed out"));
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(kStepFailed);
        }
        break;
    default: break;
    }
}

// The message-waiting sub-machine: the request goes out on a free appearance of the call's
// address, and the set's completion event (which clears the call's in-progress flag) ends it;
// the wait for it is bounded.
namespace {
constexpr DWORD kStepMwiWait = 10;
constexpr DWORD kMwiWaitMs = 10000;
} // namespace

void GenericSetLine::processMWI(CAsyncRequest* request)
{
    CTSPCall* call = request->GetCall();
    const auto fail = [&](LONG result, std::string_view why) {
        TraceLog(GetChannelIndex(), "GenericSetLine::processMWI - %s!", why);
        request->SetResult(result);
        request->SetStateTimeout(kStepFailed, 0);
    };
    if (!call) {
        fail(LINEERR_OPERATIONFAILED, "Failed");
        return;
    }
    switch (request->GetState()) {
    case 0: {
        const LONG button = GetAvailableAppearance(static_cast<LONG>(call->GetAddressID()), -1);
        if (button < 0) {
            fail(LINEERR_INVALADDRESS, "No free appearance");
            return;
        }
        call->SetButtonID(static_cast<int>(button));
        if (const LONG address = GetButtonAddressID(static_cast<DWORD>(button)); address >= 0)
            call->SetAddressID(static_cast<DWORD>(address));
        const LONG boardButton = pellamToOstrel_buttonID(static_cast<DWORD>(button));
        if (boardButton < 0 || static_cast<DWORD>(boardButton) == kNoBoardButton) {
            fail(LINEERR_OPERATIONFAILED, "Bad key conversion");
            return;
        }
        if (call != GetSelectedCall()) {
            TraceLog(GetChannelIndex(), "GenericSetLine::processMWI - pCall=%x not selected call, exiting",
                     reinterpret_cast<uint64_t>(call));
            fail(LINEERR_OPERATIONFAILED, "Failed");
            return;
        }
        const auto* params = request->GetParamsAs<CMessageWaitingParams>();
        CHardwareInstance* channel = GetChannel();
        if (!params || !channel) {
            fail(LINEERR_OPERATIONFAILED, "Failed");
            return;
        }
        const std::u16string extension = params->GetMwiExtension();
        channel->SetRequestInProgress(true);
        if (TSDI_SetMessageWaiting(channel->ChannelIndex(), static_cast<uint32_t>(boardButton), extension.c_str(),
                                   params->GetMwiState()) != TSDI_SUCCESS) {
            channel->SetRequestInProgress(false);
            fail(LINEERR_OPERATIONFAILED, "TSDI_FAILURE");
            return;
        }
        call->ModifyFlags(line::kCallFlagMwiInProgress, 1);
        TraceLog(GetChannelIndex(), "GenericSetLine::processMWI - mwi in progress");
        request->SetStateTimeout(kStepMwiWait, kMwiWaitMs);
        break;
    }
    case kStepMwiWait:
        if (!(call->GetFlags() & line::kCallFlagMwiInProgress)) {
            TraceLog(GetChannelIndex(), "GenericSetLine::processMWI - MWI finished waiting!");
            request->SetStateTimeout(kStepDone, 0);
        } else if (request->IsTimedOut()) {
            // The set's completion never came: the line's lamp, voice and display events flow again.
            call->ModifyFlags(line::kCallFlagMwiInProgress, 2);
            if (CHardwareInstance* channel = GetChannel())
                channel->SetRequestInProgress(false);
            fail(LINEERR_OPERATIONFAILED, "Timed out");
        }
        break;
    default: break;
    }
}

} // namespace tests::support
