/*
 * Turns the raw records of a Lucent set's line into call states, parties and request progress. A
 * lamp record goes from OnLineEvent to EventLampStatus, which makes, connects, holds or idles the
 * call on that key; a display goes through OnNewDisplay to ParseDisplay, which fills in the call's
 * parties, origin and reason. The two lamps of a key may change in either order, so
 * m_heldAppearance and m_inUseAppearance carry what one lamp said until the other speaks. The
 * seize and release machines press keys or move the hook, then wait for the status lamp to confirm
 * it. State is guarded by Mutex(), which is taken again in nested calls on the same thread and so
 * must be recursive.
 */
#include "tsp/provider/pbx/lucent/ATT7400.h"

#include <string_view>

#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/lucent/LucentDisplay.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/tsdi.h"
#include "tsp/provider/pbx/frame/VorkaBridge.h"

namespace tsp::provider::pbx::lucent {

namespace {

constexpr DWORD kResultFailed = LINEERR_OPERATIONFAILED;
// Limit in milliseconds for each wait on a lamp, in the release as well as the seize. A seize
// waits twice, after the key press and after going off hook, so it can take about 8000 ms before
// it times out.
constexpr DWORD kSeizeTimeoutMs = 4000;
constexpr DWORD kStepSeizePressed = 10;
constexpr DWORD kStepSeizeOffHook = 11;
constexpr DWORD kStepSeizeWaitLamp = 12;
// Shares the value 11 with kStepSeizeOffHook. The two machines read the same request state, so a
// request left at 11 by one would be misread by the other; a release has to begin at STEP_START.
constexpr DWORD kStepReleaseWaitLamp = 11;
// The board event that no class acts on.
constexpr uint32_t kIgnoredEvent = 275;
// The first state that the wink/flutter of a status lamp puts on hold: any but the held ones.
constexpr DWORD kNotHeldStates = 0xFFFFC3FF & ~static_cast<DWORD>(LINECALLSTATE_IDLE);

bool isAppearanceFunction(DWORD function)
{
    return function == line::kButtonFunctionCallAppearance || function == line::kButtonFunctionBridgedAppearance;
}

// Empty text counts as blank too, since the loop then finds nothing. Just the plain space is
// skipped: a display holding a tab or a NUL is not blank.
bool isBlank(std::u16string_view text)
{
    for (char16_t c : text)
        if (c != u' ')
            return false;
    return true;
}

} // namespace

CATT7400::CATT7400(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone)
    : CPbxLineDevice(kLucentClassInfo, channel, std::move(name), std::move(phone))
{
}

CATT7400::~CATT7400() = default;

std::unique_ptr<CLineDevice> CATT7400::Create(CHardwareInstance* channel, std::u16string name,
                                              std::unique_ptr<VPhone> phone)
{
    return std::make_unique<CATT7400>(channel, std::move(name), std::move(phone));
}

void CATT7400::InvalidateCall(CTSPCall* call)
{
    TraceLog(GetChannelIndex(), "CATT7400::InvalidateCall pCall=%x.", reinterpret_cast<uint64_t>(call));
    CPbxLineDevice::InvalidateCall(call);
}

int CATT7400::CreateAddresses()
{
    TraceLog(GetChannelIndex(), "CATT7400::CreateAddresses");
    return CPbxLineDevice::CreateAddresses();
}

// A button number with no key gives false, so callers need no check of their own.
bool CATT7400::isAppearanceKey(DWORD button) const
{
    CTSPButton* key = GetButton(button);
    return key && isAppearanceFunction(key->GetButtonFunction());
}

// --- Board events --------------------------------------------------------------------------

void CATT7400::OnLineEvent(const ChannelRecord& record, uint32_t count)
{
    const int channel = GetChannelIndex();
    switch (record[0]) {
    case TSDI_VOICE_STATE:
        TraceLog(channel, "CATT7400::OnLineEvent() Voice Status");
        return;
    case TSDI_RINGER_ENABLE:
        if (record[1] == 0)
            TraceLog(channel, "CATT7400::OnLineEvent() Ringer Off");
        else if (record[1] == 1)
            TraceLog(channel, "CATT7400::OnLineEvent() Ringer On");
        else
            TraceLog(channel, "CATT7400::OnLineEvent() Ringer Cadence");
        return;
    case TSDI_RINGER_DISABLE:
        TraceLog(channel, "CATT7400::OnLineEvent() Ringer Disable");
        return;
    case TSDI_DISPLAY_CLEAR:
        TraceLog(channel, "CATT7400::OnLineEvent() Display Cleared");
        return;
    case TSDI_CHAN_INFO:
        TraceLog(channel, "CATT7400::OnLineEvent() TSDI_CHAN_INFO SET: %d INT: %d SWITCH: %d", record[1], record[2],
                 record[3]);
        return;
    case TSDI_LAMP_RAW: {
        // record[2] is the low byte and record[3] the high one: 5 and 1 give 1 * 256 + 5 = 261.
        // The -1 answer has to be dropped before the bit test below, because -1 has every bit set
        // and would pass for an in-use lamp.
        const LONG answer = GetLampID_TSP(record[3] * 256 + record[2]);
        if (answer == -1)
            return;
        // One number carries both the key and which of its two lamps changed. The bit is stripped
        // to get the button, so both lamps of a key lead to the same button.
        const DWORD lamp = (static_cast<DWORD>(answer) & kSecondLampBit) ? kInUseLamp : kStatusLamp;
        const DWORD button = static_cast<DWORD>(answer) & ~kSecondLampBit;
        if (!GetButton(button)) {
            TraceLog(channel, "CATT7400::OnLineEvent() GetButtonDescription(%lx) error", button);
            return;
        }
        // For a lamp record, record[1] is the new lamp mode, in the PHONELAMPMODE values that
        // EventLampStatus switches on.
        EventLampStatus(button, lamp, record[1]);
        return;
    }
    case kIgnoredEvent:
        return;
    default:
        TraceLog(channel, "UNKNOWN dwMsg!");
        TraceLog(channel, "Msg %x", record[0]);
        // The message word at index 0 is already traced, so count words follow from index 1. The
        // second bound stops a count larger than the record from reading past its end.
        for (uint32_t i = 1; i <= count && i < record.size(); ++i)
            TraceLog(channel, "%x", record[i]);
        return;
    }
}

// The button must have a key: it is used here without a test, and EventLampStatus has checked it.
// The call joins the line before it is announced, and its first state is left to the caller, who
// must set it.
CTSPCall* CATT7400::newCall(DWORD button)
{
    CTSPButton* key = GetButton(button);
    auto* call = new CCall(this, nullptr, key->GetAddressID(), static_cast<int>(button));
    TraceLog(GetChannelIndex(), "EventLampStatus: new CCall(zero, %ld, %ld) at %lx", key->GetAddressID(), button,
             reinterpret_cast<uint64_t>(call));
    AddCall(call);
    call->NotifyNewCall();
    return call;
}

void CATT7400::EventLampStatus(DWORD button, DWORD lamp, DWORD mode)
{
    std::lock_guard lock(Mutex());
    CTSPButton* key = GetButton(button);
    VPhone* phone = GetVPhone();
    if (!key || !phone)
        return;
    const int id = static_cast<int>(button);
    const DWORD function = key->GetButtonFunction();
    // The message lamp belongs to no call. Off and steady switch the message-waiting flag; any
    // other mode leaves the flag as it was.
    if (function == kFunctionMessageIndicator) {
        if (mode == PHONELAMPMODE_OFF)
            SetDevStatus(LINEDEVSTATUSFLAGS_MSGWAIT, false);
        else if (mode == PHONELAMPMODE_STEADY)
            SetDevStatus(LINEDEVSTATUSFLAGS_MSGWAIT, true);
        return;
    }
    if (!isAppearanceFunction(function))
        return;
    const DWORD status = phone->GetLampMode(button, kStatusLamp);
    const DWORD inUse = phone->GetLampMode(button, kInUseLamp);
    // A status lamp event on any appearance ends the wait for an in-use lamp. This must come
    // before the switch, where the steady case may set the value again for this key.
    if (lamp == kStatusLamp)
        m_heldAppearance = -1;
    const bool watching = IsWatching();

    switch (mode) {
    case PHONELAMPMODE_OFF:
        // A dark status lamp means the appearance is free, so its calls end first and the
        // conferences are looked at afterwards, with those calls already idle.
        if (lamp == kStatusLamp) {
            IdleAllOnButton(id);
            CheckConferences();
        } else {
            CTSPCall* call = FindCallOnButton(id, nullptr);
            // The in-use lamp going dark does not end a call: it says that the set has moved off
            // this key. The selected connected call becomes inactive, and its end is left to the
            // status lamp.
            if (call && call == GetSelectedCall() && call->GetCallState() == LINECALLSTATE_CONNECTED) {
                call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_INACTIVE);
                SetSelectedCall(nullptr);
            }
        }
        break;
    case PHONELAMPMODE_STEADY:
        if (lamp == kStatusLamp) {
            // While a request watches for an active appearance, a steady status lamp neither makes
            // a call nor changes one. The test after the switch still runs and can report the key
            // to the watch.
            if (watching)
                break;
            // With m_inUseAppearance at -1 no in-use lamp has been recorded, so there is nothing
            // to compare with and the status lamp alone makes the call active.
            const bool active = inUse == PHONELAMPMODE_STEADY || m_inUseAppearance == -1;
            CTSPCall* call = FindCallOnButton(id, nullptr);
            if (!call) {
                CTSPCall* made = newCall(button);
                if (active) {
                    SetSelectedCall(made);
                    // A call that first shows up on a steady lamp did not ring here, so it is
                    // taken as outbound. That origin also keeps OnNewDisplay from parsing displays
                    // into its parties.
                    made->SetOrigin(kOriginOutbound);
                    made->SetState(LINECALLSTATE_UNKNOWN, 0);
                    made->ModifyFlags(line::kCallFlagMarked, 1);
                } else {
                    made->SetState(LINECALLSTATE_UNKNOWN, 0);
                }
            } else if (call->GetCallState() & (kOnHoldStates | LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED)) {
                // An offered or held call whose lamp turns steady has been answered or retrieved.
                // A call in some other state, such as connected, is left alone, so a repeated
                // steady event changes nothing.
                if (active) {
                    call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
                    SetSelectedCall(call);
                } else {
                    call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_INACTIVE);
                    // Remembers that the status lamp came first. Say the in-use lamp was last
                    // steady on key 3 and held key 5 turns steady: its call becomes connected but
                    // inactive, and 5 is kept here. When the in-use lamp of 5 goes steady next,
                    // the call becomes active and selected.
                    m_heldAppearance = id;
                }
            }
        } else {
            // Recorded even when the key has no call yet, since a later steady status lamp tests
            // this value when it decides whether its call is active.
            m_inUseAppearance = id;
            CTSPCall* call = FindCallOnButton(id, nullptr);
            if (call && status == PHONELAMPMODE_STEADY) {
                if (m_heldAppearance == id) {
                    call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
                    SetSelectedCall(call);
                } else if (call != GetSelectedCall()) {
                    // The call was not waiting for this lamp, so the set has just gone onto this
                    // key: the call is selected and treated as outbound. A call already selected
                    // does not get here, which keeps a repeated event from resetting its state to
                    // unknown.
                    SetSelectedCall(call);
                    call->SetOrigin(kOriginOutbound);
                    call->SetState(LINECALLSTATE_UNKNOWN, 0);
                }
            }
        }
        break;
    case PHONELAMPMODE_WINK:
    case PHONELAMPMODE_FLUTTER:
        if (lamp == kStatusLamp) {
            CTSPCall* selected = GetSelectedCall();
            // A held call cannot stay the selected one, so the selection is dropped before the
            // state changes. A selection on another key is kept.
            if (selected && selected->GetButtonID() == id)
                SetSelectedCall(nullptr);
            // The mask leaves out idle and the bits 0x400 to 0x2000, that is on hold, conferenced
            // and the two pending holds. A repeated wink therefore finds no call to put on hold
            // again, and a consultation hold keeps its own state.
            if (CTSPCall* call = FindCallOnButtonByState(id, kNotHeldStates))
                call->SetState(LINECALLSTATE_ONHOLD, 0);
        }
        break;
    case PHONELAMPMODE_FLASH:
        if (lamp == kStatusLamp && !FindCallByButton(id, nullptr) &&
            phone->GetPrevLampMode(button, kStatusLamp) != PHONELAMPMODE_FLASH) {
            // Made on the change to flashing alone: a key that already has a call, or whose lamp
            // was flashing before, gets no second one.
            CTSPCall* made = newCall(button);
            made->SetState(LINECALLSTATE_OFFERING, 1);
            const std::u16string display = phone->GetDisplay();
            const CDevConfig* config = GetConfig();
            // With no configuration this is 0, and the display is not read at the flash. The call
            // still gets its parties if a later display names its key, through OnNewDisplay.
            const DWORD rings = config ? config->Word(devconfig::kRingsReported) : 0;
            // The display at the flash belongs to this call only when it names this key: another
            // call's display would give it that call's parties.
            if (!isBlank(display) && rings != 0 &&
                FindDisplayAppearance(display, GetDisplaySize(), m_pPhoneInfo ? m_pPhoneInfo->layout : nullptr) ==
                    id) {
                // Must come before ParseDisplay, which reads the text stored in the call and not
                // the phone's display.
                made->SetDisplay(display);
                TraceLog(GetChannelIndex(), "EventLampStatus: parsing disp due to RD");
                ParseDisplay(made);
            }
        }
        break;
    default:
        break;
    }

    // Runs for either lamp after the switch, and reads both modes from the phone, so the key is
    // found whichever lamp turned steady last. Message and other non-appearance keys have returned
    // earlier.
    if (IsWatching() && phone->GetLampMode(button, kStatusLamp) == PHONELAMPMODE_STEADY &&
        phone->GetLampMode(button, kInUseLamp) == PHONELAMPMODE_STEADY) {
        m_found = true;
        m_foundButton = id;
        TraceLog(GetChannelIndex(), "bNextActiveCallAppFound TRUE on ButtonID %ld", button);
    }
}

// --- The appearance watch --------------------------------------------------------------------

void CATT7400::StartWatch(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    m_watching = true;
    m_found = false;
    m_foundButton = -1;
    // A null request gives a watch that IsWatching reports as not running. The ID is kept beside
    // the pointer so that the request can be told from a later one.
    m_watchRequest = request;
    m_watchRequestID = request ? request->GetRequestID() : 0;
}

void CATT7400::StopWatch()
{
    std::lock_guard lock(Mutex());
    m_watching = false;
    m_found = false;
    m_foundButton = -1;
    m_watchRequest = nullptr;
    m_watchRequestID = 0;
}

// A watch whose request has left the queue (completed, or deleted by a close) has ended.
bool CATT7400::IsWatching() const
{
    std::lock_guard lock(Mutex());
    if (!m_watching)
        return false;
    // The order matters: the pointer may belong to a deleted request, so it is looked up in the
    // queue before it is dereferenced. The ID then rules out a new request that happens to have
    // the same address.
    return m_watchRequest && IsQueuedRequest(m_watchRequest) && !m_watchRequest->IsNotified() &&
           m_watchRequest->GetRequestID() == m_watchRequestID;
}

LONG CATT7400::GetFoundAppearance() const
{
    std::lock_guard lock(Mutex());
    // The found key counts just as long as the watch does: once its request has left the queue the
    // answer is -1, even if m_found is still set.
    return IsWatching() && m_found ? m_foundButton : -1;
}

// --- Display -------------------------------------------------------------------------------

void CATT7400::OnNewDisplay()
{
    std::lock_guard lock(Mutex());
    const std::u16string text = GetVPhone()->GetDisplay();
    TraceLog(GetChannelIndex(), "CATT7400::OnNewDisplay, Display=[%s]", text);
    // A negative answer means that the text names no key, so it is given to no call.
    const LONG button = FindDisplayAppearance(text, GetDisplaySize(), m_pPhoneInfo ? m_pPhoneInfo->layout : nullptr);
    if (button < 0)
        return;
    TraceLog(GetChannelIndex(), "Display is for button ID %ld", button);
    CTSPCall* call = FindCallByButton(static_cast<int>(button), nullptr);
    if (!call)
        return;
    // An outbound call keeps the text too, but is not parsed: the display would otherwise
    // overwrite its origin and parties.
    call->SetDisplay(text);
    if (call->GetOrigin() & kOriginOutbound)
        return;
    ParseDisplay(call);
}

void CATT7400::ParseDisplay(CTSPCall* call)
{
    std::lock_guard lock(Mutex());
    const int channel = GetChannelIndex();
    const std::u16string text = call->GetDisplay();
    TraceLog(channel, "ParseDisplay:GetDisplay(%s)", text);
    DiagTraceDisplayParsed(text);
    // Blank text returns before any setter, so parties learned from an earlier display remain.
    if (isBlank(text)) {
        TraceLog(channel, "ParseDisplay:GetDisplay() blank or empty ");
        return;
    }
    // Loaded rules take the place of the set's grammar, whatever they make of the text.
    if (ParseDisplayByRules(call, text) != RuleParse::NotLoaded)
        return;
    // The phone's own description gives the size when there is one; otherwise the line's display
    // size is used. The parser gets rows and columns because the text is one flat string.
    const DWORD rows = m_pPhoneInfo ? m_pPhoneInfo->rows : GetDisplayRows();
    const DWORD columns = m_pPhoneInfo ? m_pPhoneInfo->columns : GetDisplayColumns();
    const LucentDisplay parsed =
        ParseLucentDisplay(text, rows, columns, GetMaxIntExtLen(), (call->GetFlags() & kCallFlagHuntGroup) != 0);
    TraceLog(channel, "ParseDisplay: pCall=%lx, csDispBuf.GetLength()=%d, dwLength=%ld, to %s found",
             reinterpret_cast<uint64_t>(call), static_cast<DWORD>(text.size()), rows * columns,
             parsed.toFound ? "was" : "not");
    if (!parsed.toFound)
        TraceLog(channel, "ParseDisplay:CallxParty:%s", parsed.calling);
    if (parsed.huntGroup) {
        TraceLog(channel, "ParseDisplay: Call to a Hunt Group");
        // Kept on the call because the flag is an input of the next parse: a later display of the
        // same call is then read as a hunt group call.
        call->ModifyFlags(kCallFlagHuntGroup, 1);
    }
    // An empty party means that the text gave none, so the one already known stays. The reason is
    // treated likewise, but the origin is set on every parse that gets this far.
    if (!parsed.calling.empty()) {
        TraceLog(channel, "ParseDisplay: SetCallParty(%s)", parsed.calling);
        call->SetCallerID(parsed.calling.c_str(), 0);
    }
    if (!parsed.redirecting.empty()) {
        TraceLog(channel, "ParseDisplay: SetRedirectingParty(%s)", parsed.redirecting);
        call->SetRedirectingID(parsed.redirecting.c_str(), 0);
    }
    TraceLog(channel, "ParseDisplay: SetOrigin(%lx)", parsed.origin);
    call->SetOrigin(parsed.origin);
    if (parsed.reason) {
        TraceLog(channel, "ParseDisplay: SetReason(%lx)", *parsed.reason);
        call->SetReason(*parsed.reason);
    }
}

void CATT7400::RefreshCallInfo(CTSPCall* call)
{
    TraceLog(GetChannelIndex(), "CATT7400::RefreshCallInfo 0x%lx", reinterpret_cast<uint64_t>(call));
    // A null call is accepted. A call whose origin has none of these three bits is not parsed
    // again, which leaves an outbound or unknown one as it is.
    if (call && (call->GetOrigin() & (kOriginInternal | kOriginExternal | kOriginInbound)))
        ParseDisplay(call);
}

// --- Appearances and checks ----------------------------------------------------------------

LONG CATT7400::GetAvailableAppearance(LONG addressID, LONG appearance)
{
    TraceLog(GetChannelIndex(), "CATT7400::GetAvailableAppearance Address: %d Appearance %d", addressID, appearance);
    const LONG button = CPbxLineDevice::GetAvailableAppearance(addressID, appearance);
    if (button < 0)
        TraceLog(GetChannelIndex(), "CATT7400::GetAvailableAppearance failed!");
    return button;
}

void CATT7400::ReleaseFailedCall(CTSPCall*) { requestOnHook(); }

namespace {

// The Lucent checks after the base's: a conference member cannot start a transfer or a
// conference, and the call's address needs a second appearance for the consultation.
LONG lucentCheck(CTSPCall* call)
{
    if (call->IsInConference())
        return LINEERR_INVALCALLSTATE;
    CTSPAddress* address = call->GetAddress();
    // A call with no address is refused like one whose address holds too few calls. With
    // dwMaxNumOnHoldCalls at 1 the answer is LINEERR_OPERATIONUNAVAIL; with 2 it is 0, which means
    // allowed.
    if (!address || address->GetAddressCaps().dwMaxNumOnHoldCalls < 2)
        return LINEERR_OPERATIONUNAVAIL;
    return 0;
}

} // namespace

LONG CATT7400::CanCallSetupTransfer(CTSPCall* call)
{
    std::lock_guard lock(Mutex());
    // Zero means no objection, so the base's error is passed on unchanged and lucentCheck runs
    // just for calls the base accepts. The conference and blind transfer checks work the same way.
    if (const LONG base = CPbxLineDevice::CanCallSetupTransfer(call))
        return base;
    return lucentCheck(call);
}

LONG CATT7400::CanCallSetupConference(CTSPCall* call)
{
    std::lock_guard lock(Mutex());
    if (const LONG base = CPbxLineDevice::CanCallSetupConference(call))
        return base;
    return lucentCheck(call);
}

LONG CATT7400::CanCallBlindTransfer(CTSPCall* call)
{
    std::lock_guard lock(Mutex());
    if (const LONG base = CPbxLineDevice::CanCallBlindTransfer(call))
        return base;
    return lucentCheck(call);
}

// --- Seize and release sub-machines --------------------------------------------------------

void CATT7400::failSeize(CAsyncRequest* request, const char* what, LONG code)
{
    TraceLog(GetChannelIndex(), "CATT7400::processSeizeAddress - %s!", what);
    // Requests other than REQUEST_MAKECALL put the set back on hook here; a failed make-call
    // leaves the hook alone at this point.
    if (request->GetType() != REQUEST_MAKECALL)
        requestOnHook();
    if (CTSPCall* call = request->GetCall())
        call->SetRequestPending(false);
    // A code of 0 would read as success, so it is replaced by the general failure. The result is
    // stored before the request moves to STEP_FAIL.
    request->SetResult(code ? code : static_cast<LONG>(kResultFailed));
    request->SetStateTimeout(STEP_FAIL, 0);
}

// Called again as the request goes on, doing the work of its current step and returning. A waiting
// step whose lamp is not yet steady breaks out to the timeout test at the end.
void CATT7400::processSeizeAddress(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    if (!call) {
        failSeize(request, "Failed", static_cast<LONG>(kResultFailed));
        return;
    }
    const DWORD button = static_cast<DWORD>(call->GetButtonID());
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "About to press button %ld", button);
        if (!requestBtnPress(button)) {
            failSeize(request, "Failed", static_cast<LONG>(kResultFailed));
            return;
        }
        request->SetStateTimeout(kStepSeizePressed, kSeizeTimeoutMs);
        return;
    case kStepSeizePressed:
        if (GetVPhone()->GetLampMode(button, kStatusLamp) != PHONELAMPMODE_STEADY)
            break;
        // The lamp has confirmed the key, so the set goes off hook in this same pass, without
        // waiting for another event.
        request->SetStateTimeout(kStepSeizeOffHook, 0);
        [[fallthrough]];
    case kStepSeizeOffHook:
        if (!requestOffHook()) {
            failSeize(request, "Failed", static_cast<LONG>(kResultFailed));
            return;
        }
        request->SetStateTimeout(kStepSeizeWaitLamp, kSeizeTimeoutMs);
        return;
    case kStepSeizeWaitLamp:
        // The lamp must be steady after going off hook as well; the earlier reading proved no more
        // than the key press.
        if (GetVPhone()->GetLampMode(button, kStatusLamp) == PHONELAMPMODE_STEADY) {
            TraceLog(GetChannelIndex(), "CATT7400::processSeizeAppearance COMPLETE");
            request->SetStateTimeout(STEP_COMPLETE, 0);
            return;
        }
        break;
    default:
        break;
    }
    // Reached after the lamp test, so a pass that finds the lamp steady goes on even if the 4000
    // ms have run out.
    if (request->IsTimedOut())
        failSeize(request, "Timed out", static_cast<LONG>(kResultFailed));
}

void CATT7400::processReleaseAppearance(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    switch (request->GetState()) {
    case STEP_START:
        if (!requestOnHook()) {
            request->SetResult(static_cast<LONG>(kResultFailed));
            request->SetStateTimeout(STEP_FAIL, 0);
            return;
        }
        request->SetStateTimeout(kStepReleaseWaitLamp, kSeizeTimeoutMs);
        return;
    case kStepReleaseWaitLamp:
        // Without a call there is no lamp to wait for, and the release completes on this pass.
        // Otherwise the dark status lamp is the proof that the switch has let the appearance go.
        if (!call || GetVPhone()->GetLampMode(static_cast<DWORD>(call->GetButtonID()), kStatusLamp) ==
                         PHONELAMPMODE_OFF) {
            if (call) {
                // The conference is released while its call is still live; IdleIt comes after it.
                if (call->IsConferenceCall())
                    ReleaseConference(call);
                call->IdleIt();
            }
            request->SetStateTimeout(STEP_COMPLETE, 0);
            return;
        }
        // On a timeout the call is not idled, because its lamp still shows the appearance in use.
        // A later lamp-off event ends it through EventLampStatus.
        if (request->IsTimedOut()) {
            TraceLog(GetChannelIndex(), "CATT7400::processReleaseAppearance - Timed out");
            request->SetResult(static_cast<LONG>(kResultFailed));
            request->SetStateTimeout(STEP_FAIL, 0);
        }
        return;
    default:
        return;
    }
}

} // namespace tsp::provider::pbx::lucent
