// CMitelSX's feature checks and step machines. On the Superset 430 transfer, conference, release
// and back-to-held are soft keys: the machines press soft keys by function and wait for soft keys
// to show or go, besides the appearance lamps and dial tone. One pass per call; each pass ends
// with the frame's tests.

#include <functional>
#include <mutex>
#include <string>

#include "platform/base/Wait.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/frame/KeySteps.h"
#include "tsp/provider/pbx/frame/NortelSharedFeatures.h"
#include "tsp/provider/pbx/mitel/MitelSX.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::mitel {

using nortelshared::kDialToneMs;
using nortelshared::kKeyLampMs;
using nortelshared::LampOf;

namespace {

// Steps beyond the frame's own. The numbers have no common meaning: step 12 waits for the end of
// dialling in the blind transfer, for dial tone in the prepare-add, and marks the join as done in
// the add.
constexpr DWORD kStep11 = 11;
constexpr DWORD kStep12 = 12;
constexpr DWORD kStep13 = 13;
constexpr DWORD kStep14 = 14;
constexpr DWORD kStep15 = 15;

// Three attempts with a pause before the second and third make at most 1000 ms of sleep per check.
// The "after 3 attempts" traces carry the number as plain text, so change them together.
constexpr int kCheckAttempts = 3;
constexpr uint32_t kCheckRetryMs = 500;
// Step 13 of the blind transfer waits this long for Release once the dial is done.
constexpr DWORD kReleaseWaitMs = 2500;
// The blind transfer's pause before going back on hook after Back to Held.
constexpr uint32_t kBackToHeldPauseMs = 1200;

// Call states are single bits, so these masks serve both for testing one call with & and for
// FindCallByState, which takes several states at once.
constexpr DWORD kHeldStates = LINECALLSTATE_ONHOLDPENDTRANSFER | LINECALLSTATE_ONHOLDPENDCONF;
constexpr DWORD kConsultStates = LINECALLSTATE_PROCEEDING | LINECALLSTATE_RINGBACK | LINECALLSTATE_CONNECTED;

uint64_t ptr(const void* p) { return reinterpret_cast<uint64_t>(p); }

// Tells whether the call's own button is tagged as a transfer or conference key. A call without a
// button (-1), or with an id the line does not know, gives false.
bool onTransferOrConferenceKey(CLineDevice& line, CTSPCall* call)
{
    const int id = call->GetButtonID();
    CTSPButton* button = id >= 0 ? line.GetButton(static_cast<DWORD>(id)) : nullptr;
    if (!button)
        return false;
    const DWORD function = button->GetButtonFunction();
    return function == line::kButtonFunctionConference || function == line::kButtonFunctionTransfer;
}

} // namespace

// A negative id stands for no button. It is refused here because the cast to DWORD would turn -1
// into 0xFFFFFFFF.
bool CMitelSX::PressKey(LONG button)
{
    return button >= 0 && requestBtnPress(static_cast<DWORD>(button));
}

// Soft keys move about the display, so a function is tied to a button only until the next look.
// This takes the tag off the old button and puts it on the one where the soft key shows now, and
// returns that id, or -1 when it is not shown. Call it just before a check that looks buttons up
// by function.
LONG CMitelSX::RetagSoftkey(DWORD softkey, DWORD function, const char* discardedTrace, const char* foundTrace)
{
    // The feature checks call this with Mutex() already held, so it has to be a mutex the same
    // thread can take again.
    std::lock_guard lock(Mutex());
    // The old tag goes first, even if the soft key turns out not to be shown. The function is then
    // not left on a button that now means something else.
    const LONG old = FindButtonByFunction(function);
    if (old >= 0) {
        GetButton(static_cast<DWORD>(old))->SetButtonFunction(line::kButtonFunctionNone);
        TraceLog(GetChannelIndex(), discardedTrace, static_cast<DWORD>(old));
    }
    const int32_t position = SoftkeyPosition(softkey);
    if (position < 0)
        return -1;
    // Two steps lie between soft key and button: its place on the display, then the button id for
    // that place. Either can fail with a negative value, and the function then stays untagged.
    const LONG id = GetButtonID_TSP(static_cast<DWORD>(position));
    if (id < 0)
        return -1;
    // A button holds one function at a time. TRANS/CONF serves both transfer and conference, so
    // the last check to run decides which of the two its button carries.
    GetButton(static_cast<DWORD>(id))->SetButtonFunction(function);
    TraceLog(GetChannelIndex(), foundTrace, static_cast<DWORD>(id));
    return id;
}

// --- Feature checks -----------------------------------------------------------------------

LONG CMitelSX::CanCallSetupTransfer(CTSPCall* call)
{
    {
        // The state is tested once before the loop, so a call that is not connected is refused at
        // once and without a sleep.
        std::lock_guard lock(Mutex());
        if (call->GetCallState() != LINECALLSTATE_CONNECTED) {
            TraceLog(GetChannelIndex(), "CMitelSX::CanCallSetupTransfer invalid callstate=%x", call->GetCallState());
            return LINEERR_INVALCALLSTATE;
        }
    }
    LONG result = 0;
    for (int attempt = 1; attempt <= kCheckAttempts; ++attempt) {
        // The sleep runs without the device mutex: the channel thread delivers the soft keys.
        if (attempt > 1)
            platform::base::sleep(kCheckRetryMs);
        // Taken anew in each round and released at its end, which is what leaves the mutex free
        // during the sleep of the next round.
        std::lock_guard lock(Mutex());
        RetagSoftkey(kSkTransConf, line::kButtonFunctionTransfer, "Discarded old transfer softkey.",
                     "Found transfer softkey on 0x%lx.");
        result = CLineDevice::CanCallSetupTransfer(call);
        // These two refusals override the base check even when it said yes. The loop tries again
        // after any refusal, so a call in a conference gets its LINEERR_INVALCALLSTATE only after
        // both pauses.
        if (call->IsInConference())
            result = LINEERR_INVALCALLSTATE;
        else if (onTransferOrConferenceKey(*this, call))
            result = LINEERR_OPERATIONUNAVAIL;
        if (result == 0)
            return 0;
        TraceLog(GetChannelIndex(), "CMitelSX::CanCallSetupTransfer attempt %d failed", attempt);
    }
    TraceLog(GetChannelIndex(), "CMitelSX::CanCallSetupTransfer failed after 3 attempts");
    return result;
}

LONG CMitelSX::CanCallCompleteTransfer(CTSPCall* call)
{
    {
        std::lock_guard lock(Mutex());
        const DWORD state = call->GetCallState();
        // A transfer can be completed from either end: from the held call while another is
        // proceeding, ringing back or connected, or from the connected call while another is held
        // for transfer. Anything else is refused here without a retry.
        CTSPCall* consulting = FindCallByState(kConsultStates);
        CTSPCall* held = FindCallByState(LINECALLSTATE_ONHOLDPENDTRANSFER);
        const bool shape = (state == LINECALLSTATE_ONHOLDPENDTRANSFER && consulting) ||
                           (state == LINECALLSTATE_CONNECTED && held);
        if (!shape) {
            TraceLog(GetChannelIndex(), "CMitelSX::CanCallCompleteTransfer invalid callstate=%x call1=%x call2=%x",
                     state, ptr(consulting), ptr(held));
            return LINEERR_INVALCALLSTATE;
        }
        TraceLog(GetChannelIndex(), "CMitelSX::CanCallCompleteTransfer calls are in the correct state");
    }
    LONG result = 0;
    for (int attempt = 1; attempt <= kCheckAttempts; ++attempt) {
        if (attempt > 1)
            platform::base::sleep(kCheckRetryMs);
        std::lock_guard lock(Mutex());
        // The transfer is completed with Release and not TRANS/CONF, so for this check the
        // transfer function moves to the Release soft key.
        RetagSoftkey(kSkRelease, line::kButtonFunctionTransfer, "Discarded old transfer softkey.",
                     "Found release me softkey on 0x%lx.");
        result = CLineDevice::CanCallCompleteTransfer(call);
        if (result == 0)
            return 0;
        TraceLog(GetChannelIndex(), "CMitelSX::CanCallCompleteTransfer attempt %d failed", attempt);
    }
    TraceLog(GetChannelIndex(), "CMitelSX::CanCallCompleteTransfer failed after 3 attempts");
    return result;
}

// The set shows TRANS/CONF only after the lamp and the screen of an answered call, and after the
// CONFERENCE soft key of an add has gone; the answer completes on the lamp and the add on that
// soft key going. So a blind transfer or a conference asked for right after the reply can come
// before the line has seen TRANS/CONF. Like the setup transfer's check, these try again after
// 500 ms (the device mutex not held, so the channel thread delivers the soft key), at most three
// times; only a selected connected call with nothing pending waits for the soft key, every other
// refusal is at once.
LONG CMitelSX::RetryForTransConf(CTSPCall* call, DWORD function, const char* discardedTrace, const char* foundTrace,
                                 const char* checkName, const std::function<LONG()>& check)
{
    LONG result = 0;
    for (int attempt = 1; attempt <= kCheckAttempts; ++attempt) {
        if (attempt > 1)
            platform::base::sleep(kCheckRetryMs);
        std::lock_guard lock(Mutex());
        RetagSoftkey(kSkTransConf, function, discardedTrace, foundTrace);
        // The check runs under the same lock as the retagging, so the channel thread cannot move
        // the soft keys between the two.
        result = check();
        if (result == 0)
            return 0;
        // Each part rules out a refusal that waiting would not cure. If TRANS/CONF is already
        // shown, for example, LINEERR_OPERATIONUNAVAIL has another cause and goes back on the
        // first attempt; if it is missing on the selected connected call, up to two more attempts
        // follow.
        const bool softkeyDue = result == LINEERR_OPERATIONUNAVAIL && !SoftkeyShown(kSkTransConf) &&
                                GetSelectedCall() == call && call->GetCallState() == LINECALLSTATE_CONNECTED &&
                                !FindCallByState(kHeldStates);
        if (!softkeyDue)
            return result;
        TraceLog(GetChannelIndex(), std::string("CMitelSX::") + checkName + " attempt %d failed", attempt);
    }
    TraceLog(GetChannelIndex(), std::string("CMitelSX::") + checkName + " failed after 3 attempts");
    return result;
}

// Setting up a conference uses the same TRANS/CONF soft key as a transfer; only the tag given to
// it differs.
LONG CMitelSX::CanCallSetupConference(CTSPCall* call)
{
    return RetryForTransConf(call, line::kButtonFunctionConference, "Discarded old conference softkey.",
                             "Found conference softkey on 0x%lx.", "CanCallSetupConference",
                             [&] { return CLineDevice::CanCallSetupConference(call); });
}

LONG CMitelSX::CanCallPrepareAddToConference(CTSPCall* call)
{
    return RetryForTransConf(call, line::kButtonFunctionConference, "Discarded old conference softkey on 0x%lx.",
                             "Found conference softkey on 0x%lx.", "CanCallPrepareAddToConference",
                             [&] { return CLineDevice::CanCallPrepareAddToConference(call); });
}

// Joining uses the CONFERENCE soft key, which is not TRANS/CONF, so the retry helper does not
// apply and there is a single attempt.
LONG CMitelSX::CanCallAddToConference(CTSPCall* call)
{
    std::lock_guard lock(Mutex());
    RetagSoftkey(kSkConference, line::kButtonFunctionConference, "Discarded old conference softkey on 0x%lx.",
                 "Found conference softkey on 0x%lx.");
    return CLineDevice::CanCallAddToConference(call);
}

LONG CMitelSX::CanCallBlindTransfer(CTSPCall* call)
{
    return RetryForTransConf(call, line::kButtonFunctionTransfer, "Discarded old transfer softkey on 0x%lx.",
                             "Found transfer softkey on 0x%lx.", "CanCallBlindTransfer", [&]() -> LONG {
                                 const LONG result = CLineDevice::CanCallBlindTransfer(call);
                                 // Only a yes from the base check is turned into a refusal; its
                                 // own errors pass through. The helper retries on
                                 // LINEERR_OPERATIONUNAVAIL alone, so this error goes back at
                                 // once.
                                 if (result == 0 && call->IsInConference())
                                     return LINEERR_INVALCALLSTATE;
                                 return result;
                             });
}

// --- Hold ---------------------------------------------------------------------------------

void CMitelSX::processHold(CAsyncRequest* request) { nortelshared::processHold(*this, request, "Lamp wink"); }

// A call on plain hold comes back by its own key, the held call of a consultation by the Back to
// Held soft key. Only the first step differs: once that has set STEP_WORKING, later passes go
// through PressKeyAndConnect.
void CMitelSX::processUnhold(CAsyncRequest* request)
{
    constexpr std::string_view kWorker = "processUnhold";
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    const LONG key = call ? call->GetButtonID() : -1;
    if (request->GetState() == STEP_START && call && (call->GetCallState() & kHeldStates)) {
        // The held call of a consultation comes back by Back to Held; its key's lamp then tells.
        if (!requestSoftkey(kSkBackToHeld)) {
            TraceLog(GetChannelIndex(), "Problem pressing the 'Back to Held' softkey");
            request->SetResult(LINEERR_OPERATIONFAILED);
        } else {
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        }
    } else {
        PressKeyAndConnect(*this, request, call, key, kWorker, {.lampMs = kKeyLampMs, .traceSteady = true});
    }
    EndFeaturePass(request, kWorker);
}

// --- Transfer -----------------------------------------------------------------------------

void CMitelSX::processSetupTransfer(CAsyncRequest* request)
{
    constexpr std::string_view kWorker = "processSetupTransfer";
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    auto* params = request->GetParamsAs<CTransferParams>();
    CTSPCall* consult = params ? params->consultCall : nullptr;
    // Both calls are needed. With either missing, the result is set and the frame's tests end the
    // request in the same pass, before any key is pressed.
    if (!call || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const int key = call->GetButtonID();
    // The trace of a failure: the not-held check at step 1 has its own.
    std::string_view failed = "Failed";
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Transfering call on button %ld", key);
        // The consultation runs on the same appearance as the first call, so it takes over that
        // call's button and address at once and there is no second key to wait for.
        consult->SetButtonID(key);
        consult->SetAddressID(call->GetAddressID());
        // Read before the soft key is pressed, while the display still belongs to the first party.
        m_transferParty = CurrentDisplayDigits();
        TraceLog(GetChannelIndex(), "About to transfer (%s)", m_transferParty);
        if (!requestSoftkey(kSkTransConf)) {
            request->SetResult(LINEERR_OPERATIONFAILED);
        } else {
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
            // The selection moves to the consultation only if the first call had it; another
            // selected call keeps it.
            if (GetSelectedCall() == call)
                SetSelectedCall(consult);
        }
        break;
    case STEP_WORKING:
        // Back to Held appearing is the set's sign that the first party is held. Only then does
        // the call change state and the wait for dial tone begin. This step has no time-out
        // branch; that is left to EndFeaturePass below.
        if (SoftkeyShown(kSkBackToHeld)) {
            call->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
            request->SetStateTimeout(kStep11, kDialToneMs);
        }
        break;
    case kStep11:
        // Either a detected tone or the consultation call's own state will do. If neither comes in
        // time the step still goes on to STEP_COMPLETE, so a missing tone alone does not fail the
        // transfer.
        if (IsDialToneDetected() || consult->GetCallState() == LINECALLSTATE_DIALTONE) {
            TraceLog(GetChannelIndex(), "Dialtone detected in state machine.");
            request->SetState(STEP_COMPLETE);
        } else if (request->IsTimedOut()) {
            TraceLog(GetChannelIndex(), "Timed out waiting for Dialtone.");
            request->SetState(STEP_COMPLETE);
        }
        break;
    default: break;
    }
    // Reached in the same pass that set STEP_COMPLETE. The IsNotified test keeps a request that
    // has been answered from being completed twice.
    if (request->GetState() == STEP_COMPLETE && !request->IsNotified()) {
        // The first party may have gone during the wait for dial tone. Only if it is still on hold
        // is there something to transfer; otherwise Back to Held is pressed and the request fails.
        if (call->IsOnHold()) {
            consult->SetRequestPending(false);
            SetSelectedCall(consult);
            // The request is completed before the consultation call reports dial tone, so keep
            // these two in this order.
            CompleteFeature(request, kWorker);
            consult->SetState(LINECALLSTATE_DIALTONE, 0);
            return;
        }
        requestSoftkey(kSkBackToHeld);
        request->SetResult(LINEERR_OPERATIONFAILED);
        failed = "Failed!";
    }
    EndFeaturePass(request, kWorker, consult, [&] { PressKey(key); }, failed);
}

void CMitelSX::processCompleteTransfer(CAsyncRequest* request)
{
    auto* params = request->GetParamsAs<CTransferParams>();
    CTSPCall* consult = params ? params->consultCall : nullptr;
    // The shared worker runs the steps; this lambda supplies what differs on this set, pressing
    // Release, and reports whether the press went out.
    nortelshared::processCompleteTransfer(*this, request, consult, [this] {
        m_transferParty.clear();
        return requestSoftkey(kSkRelease) != 0;
    });
}

void CMitelSX::processBlindTransfer(CAsyncRequest* request)
{
    constexpr std::string_view kWorker = "processBlindTransfer";
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    auto* params = request->GetParamsAs<CTransferParams>();
    if (!call || !params) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const int key = call->GetButtonID();
    // Gives the call back once the request is over: it is no longer pending and its state is told.
    // HasCall comes first because the line may have dropped the call by then, and the pointer must
    // not be used in that case.
    const auto release = [&] {
        if (!HasCall(call))
            return;
        call->SetRequestPending(false);
        nortelshared::TellIdleState(call);
    };
    switch (request->GetState()) {
    case STEP_START: {
        TraceLog(GetChannelIndex(), "Transfering call on button %ld", key);
        // Set before the key is pressed, where the setup transfer waits for Back to Held. So each
        // way out before the hold is confirmed has to put the call back to connected, as the
        // failed press and the time-out of the next step do.
        call->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
        const bool pressed = requestSoftkey(kSkTransConf) != 0;
        // The tag goes whether or not the press succeeded; the next check finds the soft key
        // afresh with RetagSoftkey.
        if (CTSPButton* transfer = GetButton(params->transferButton))
            transfer->SetButtonFunction(line::kButtonFunctionNone);
        if (!pressed) {
            call->SetState(LINECALLSTATE_CONNECTED, 0);
            request->SetResult(LINEERR_OPERATIONFAILED);
        } else {
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        }
        break;
    }
    case STEP_WORKING:
        // Success needs no state change here, since the first step already marked the call as
        // held.
        if (SoftkeyShown(kSkBackToHeld))
            request->SetStateTimeout(kStep11, kDialToneMs);
        else if (request->IsTimedOut())
            call->SetState(LINECALLSTATE_CONNECTED, 0);
        break;
    case kStep11: {
        if (IsDialToneDetected()) {
            TraceLog(GetChannelIndex(), "Dialtone detected in state machine.");
        } else if (request->IsTimedOut()) {
            TraceLog(GetChannelIndex(), "Timed out waiting for Dialtone. Last tone:0x%lx.", GetLastDspEvent());
        } else {
            // Neither tone nor time-out yet: leave the switch and look again on the next pass. A
            // time-out goes on to dial without a detected tone.
            break;
        }
        auto* ccall = dynamic_cast<CCall*>(call);
        // The wait for the end of dialling depends on the digits. 0xFFFFFFFF means that no time
        // could be worked out, and a call that is not a CCall gets the same value, so both fail
        // before anything is dialled.
        const DWORD timeout = ccall ? ccall->CalculateDialTimeout(params->digits) : 0xFFFFFFFF;
        if (timeout == 0xFFFFFFFF) {
            TraceLog(GetChannelIndex(), "Cannot calculate dial timeout - check dialstring [%s]", params->digits);
            request->SetResult(LINEERR_OPERATIONFAILED);
        } else if (!requestDialString(params->digits)) {
            request->SetResult(LINEERR_OPERATIONFAILED);
        } else {
            request->SetStateTimeout(kStep12, timeout);
        }
        break;
    }
    case kStep12:
        if (IsDialComplete())
            request->SetStateTimeout(kStep13, kReleaseWaitMs);
        break;
    case kStep13:
        call->SetRequestPending(true);
        // Release shows once the transfer can be handed over. If the press does not go out, the
        // step stays as it is and the next pass tries again.
        if (SoftkeyShown(kSkRelease)) {
            if (requestSoftkey(kSkRelease))
                request->SetStateTimeout(kStep14, kKeyLampMs);
        } else if (request->IsTimedOut()) {
            TraceLog(GetChannelIndex(), "CMitelSX::processBlindTransfer - no ReleaseMe softkey. Idling orig call.");
            // Without Release in time the held party is fetched back: Back to Held, then off hook,
            // and step 15 finishes on a later pass.
            if (requestSoftkey(kSkBackToHeld)) {
                requestOffHook();
                request->SetStateTimeout(kStep15, kKeyLampMs);
            } else {
                TraceLog(GetChannelIndex(), "CMitelSX::processBlindTransfer error - no BackToHeld softkey.");
            }
        }
        break;
    case kStep14:
        // The original key going dark shows that the set has let the call go. STEP_COMPLETE is
        // then handled further down in this same pass.
        if (LampOf(*this, key) == PHONELAMPMODE_OFF) {
            call->IdleIt();
            requestOnHook();
            request->SetState(STEP_COMPLETE);
        }
        break;
    case kStep15:
        // On the channel thread: the set settles on the held call before the hook goes down.
        platform::base::sleep(kBackToHeldPauseMs);
        // The call is idled here as on success, although the request fails. This branch completes
        // the request itself and returns, so the recovery keys at the foot of the method are not
        // pressed.
        call->IdleIt();
        requestOnHook();
        // The destination refused the transfer: the request fails (nothing else set a result).
        request->SetResult(LINEERR_OPERATIONFAILED);
        CompleteRequestWithResult();
        release();
        TraceLog(GetChannelIndex(), "CMitelSX::processBlindTransfer - Not completed!");
        return;
    default: break;
    }
    if (request->GetState() == STEP_COMPLETE && !request->IsNotified()) {
        CompleteFeature(request, kWorker);
        release();
        return;
    }
    // Noted beforehand because EndFeaturePass may itself answer the request. Only the pass that
    // ends it gives the call back; if it was answered earlier, release() does not run a second
    // time.
    const bool notifiedBefore = request->IsNotified();
    const bool ended = EndFeaturePass(request, kWorker, nullptr, [&] {
        PressKey(key);
        requestSoftkey(kSkBackToHeld);
    });
    if (ended && !notifiedBefore)
        release();
}

// --- Conference ---------------------------------------------------------------------------

void CMitelSX::processSetupConference(CAsyncRequest* request)
{
    constexpr std::string_view kWorker = "processSetupConference";
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    auto* params = request->GetParamsAs<CConferenceParams>();
    CTSPCall* conference = params ? params->confCall : nullptr;
    CTSPCall* consult = params ? params->consultCall : nullptr;
    if (!call || !conference || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const int key = call->GetButtonID();
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Conferencing call on button %ld", key);
        // The party, the conference and the consultation call all share one key on this set, so
        // the two new calls take the first call's button and address before anything is pressed.
        conference->SetButtonID(key);
        conference->SetAddressID(call->GetAddressID());
        consult->SetButtonID(key);
        consult->SetAddressID(call->GetAddressID());
        m_transferParty = CurrentDisplayDigits();
        TraceLog(GetChannelIndex(), "About to conference (%s)", m_transferParty);
        if (!requestSoftkey(kSkTransConf)) {
            request->SetResult(LINEERR_OPERATIONFAILED);
        } else {
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
            if (GetSelectedCall() == call)
                SetSelectedCall(consult);
        }
        break;
    case STEP_WORKING:
        if (SoftkeyShown(kSkBackToHeld)) {
            call->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
            request->SetStateTimeout(kStep11, kDialToneMs);
        }
        break;
    case kStep11:
        // Only a detected tone counts here; unlike the setup transfer, the consultation call's
        // state is not asked. A time-out leads to STEP_COMPLETE all the same.
        if (IsDialToneDetected()) {
            TraceLog(GetChannelIndex(), "Dialtone detected in state machine.");
            request->SetState(STEP_COMPLETE);
        } else if (request->IsTimedOut()) {
            TraceLog(GetChannelIndex(), "Timed out waiting for Dialtone.");
            request->SetState(STEP_COMPLETE);
        }
        break;
    default: break;
    }
    if (request->GetState() == STEP_COMPLETE && !request->IsNotified()) {
        // The party hung up while the consultation was being set up, so there is nobody to confer
        // with. Both new calls are removed before the request fails with LINEERR_CALLUNAVAIL.
        if (call->GetCallState() == LINECALLSTATE_IDLE) {
            requestSoftkey(kSkBackToHeld);
            RemoveCall(consult);
            RemoveCall(conference);
            request->SetResult(LINEERR_CALLUNAVAIL);
            FailFeature(kWorker);
            return;
        }
        // The base call is handed over by address, so it can be kept in m_state beyond this
        // request; processAddToConference reads it to find the key the conference lives on.
        nortelshared::SetupConferenceDone(*this, request, call, conference, consult, &m_state.baseCall);
        return;
    }
    // On failure the lambda brings the first party back with its own key and removes both calls
    // made for this request, so no half-built conference stays on the line.
    EndFeaturePass(request, kWorker, consult, [&] {
        PressKey(key);
        RemoveCall(consult);
        RemoveCall(conference);
    });
}

void CMitelSX::processPrepareAddToConference(CAsyncRequest* request)
{
    constexpr std::string_view kWorker = "processPrepareAddToConference";
    std::lock_guard lock(Mutex());
    auto* params = request->GetParamsAs<CConferenceParams>();
    // Without parameters there is no consultation call either, so the test below ends the request
    // whichever call is picked here.
    CTSPCall* conference = params ? params->confCall : request->GetCall();
    CTSPCall* consult = params ? params->consultCall : nullptr;
    if (!conference || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const int key = conference->GetButtonID();
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Conferencing call on button %ld", key);
        consult->SetButtonID(key);
        consult->SetAddressID(conference->GetAddressID());
        m_transferParty = CurrentDisplayDigits();
        TraceLog(GetChannelIndex(), "About to conference (%s)", m_transferParty);
        if (!requestSoftkey(kSkTransConf)) {
            request->SetResult(LINEERR_OPERATIONFAILED);
        } else {
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
            // As in the setups, the new call takes the selection only from the conference itself.
            if (GetSelectedCall() == conference)
                SetSelectedCall(consult);
        }
        break;
    case STEP_WORKING:
        if (SoftkeyShown(kSkBackToHeld)) {
            // Here it is the conference as a whole that goes on hold, not a single party.
            conference->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
            request->SetStateTimeout(kStep12, kDialToneMs);
        }
        break;
    case kStep12:
        if (IsDialToneDetected()) {
            TraceLog(GetChannelIndex(), "Dialtone detected in state machine.");
            // Step 13 waits for nothing, so its time is 0: the test after the switch picks it up
            // in the same pass. With or without a tone, the prepare-add goes on.
            request->SetStateTimeout(kStep13, 0);
        } else if (request->IsTimedOut()) {
            TraceLog(GetChannelIndex(), "Timed out waiting for Dialtone.");
            request->SetStateTimeout(kStep13, 0);
        }
        break;
    default: break;
    }
    if (request->GetState() == kStep13) {
        nortelshared::PrepareAddDone(*this, request, conference, consult, &m_state.baseCall);
        return;
    }
    // Only the consultation call is removed on failure. The conference existed before this
    // request, so it stays and is fetched back with its key.
    EndFeaturePass(request, kWorker, consult, [&] {
        PressKey(key);
        RemoveCall(consult);
    });
}

void CMitelSX::processAddToConference(CAsyncRequest* request)
{
    constexpr std::string_view kWorker = "processAddToConference";
    std::lock_guard lock(Mutex());
    auto* params = request->GetParamsAs<CConferenceParams>();
    CTSPCall* conference = params ? params->confCall : request->GetCall();
    CTSPCall* consult = params ? params->consultCall : nullptr;
    if (!conference || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    CTSPCall* base = m_state.baseCall.get();
    // The key comes from the base call if one was kept, else from the conference. It is read
    // before the step is looked at, because the join below writes this key to both calls.
    const int baseKey = base ? base->GetButtonID() : conference->GetButtonID();
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Conferencing %s call(btn=%ld) w/consultation call(btn=%ld)",
                 std::string(conference == base ? "conference" : "new"), baseKey, consult->GetButtonID());
        m_transferParty.clear();
        if (!requestSoftkey(kSkConference))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        // The test is the other way round from the other workers: CONFERENCE disappearing is the
        // sign that the set has joined the calls.
        if (!SoftkeyShown(kSkConference)) {
            // After the join one appearance carries everything, so both calls move to the base key
            // before AddToConferenceDone runs.
            consult->SetButtonID(baseKey);
            conference->SetButtonID(baseKey);
            request->SetStateTimeout(kStep12, 0);
        }
        break;
    default: break;
    }
    if (request->GetState() == kStep12) {
        nortelshared::AddToConferenceDone(*this, request, conference, consult, baseKey);
        // The base call belongs to one join only. It is cleared after success here and handed to
        // EndFeaturePass to clear below, so that a later add does not take its key from an old
        // call.
        m_state.baseCall.clear();
        return;
    }
    EndFeaturePass(request, kWorker, nullptr, [&] { m_state.baseCall.clear(); });
}

} // namespace tsp::provider::pbx::mitel
