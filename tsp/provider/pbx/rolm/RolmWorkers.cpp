// The RolmPhone 400's transfer and conference workers. The Transfer (or Flash) key puts the call
// on consultation hold: the call-waiting lamp (else the Connect key) shows it, and the held call
// is parked on the Connect key while the consultation takes the held call's key (the consultation
// button). Conference joins the consultation in; a hook flash completes a transfer.
//
// Each worker runs one step per pass under the device mutex; the frame's EndFeaturePass ends
// every pass (an idled consultation, a time-out, a lost carrier, a result set). A lost carrier
// after the swap puts the held call back on its own key first.

#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/frame/CallMoves.h"
#include "tsp/provider/pbx/rolm/RLM8000.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::rolm {

namespace {

// The time a lamp gets to answer a key press or an on-hook before the step times out.
constexpr DWORD kKeyLampMs = 4000;
// The time off hook in the flash that completes a transfer or releases the consultation of a
// failed add.
constexpr DWORD kFlashMs = 1000;
// How long a worker listens for dial tone before it goes on without it. A transfer waits 1000 ms
// and the two conference workers 3000 ms; see DialToneOrTimeOut.
constexpr DWORD kTransferDialToneMs = 1000;
constexpr DWORD kConferenceDialToneMs = 3000;

// Spare word 0 of the consultation workers: the held call was parked on the Connect key.
constexpr int kSpareSwapped = 0;
// Spare word 1 of the add-to-conference worker: the clean-up flash of a failed add is running,
// with the result it ends with.
constexpr int kSpareFailure = 1;

// The steps beyond the frame's.
enum : DWORD {
    // The numbers repeat between workers: 12 is a dial-tone wait in one, the end of an add in
    // another and a lamp check in a third. That works because a request's step is read by its own
    // worker; within one worker the numbers must differ.
    kStepDialTone = 11,
    kStepPrepareDialTone = 12,
    kStepPrepareJoin = 13,
    kStepAddDone = 12,
    kStepAddFlashOff = 13,
    kStepAddFlashOn = 14,
    kStepAddFailed = 15,
    kStepCompleteWait = 10,
    kStepCompleteOnHook = 11,
    kStepCompleteWaiting = 12,
    kStepCompleteKeyOff = 13,
};

// The consultation and conference calls in a request's parameters can end between two passes just
// like its main call, so the workers put each of them through this test on every pass.
CTSPCall* live(CTSPCall* call) { return call && CTSPCall::ValidPtr(call) ? call : nullptr; }

// A consultation that reached dial tone keeps the mode the DSP's dial tone gave it. One the DSP's
// dial tone never reached (the step's time-out, or no call selected when it came) takes the mode
// the DSP gives on this switch: normal on the 9751 from 9006 on, internal on the others.
void toDialTone(CTSPCall* call, int variant)
{
    const DWORD fallback = variant == kVariant9006 ? LINEDIALTONEMODE_NORMAL : LINEDIALTONEMODE_INTERNAL;
    // The state and the mode must both be there: a consultation already at dial tone but with mode
    // 0 still gets the fallback.
    const DWORD mode = call->GetCallState() == LINECALLSTATE_DIALTONE && call->GetCallStateMode()
                           ? call->GetCallStateMode()
                           : fallback;
    call->SetState(LINECALLSTATE_DIALTONE, mode);
}

// Posts the call's state again (the client sees where the call is after the PBX's join).
void repost(CTSPCall* call)
{
    // The test is needed because the frame may have ended the request, and with it a call, just
    // before this runs.
    if (live(call))
        call->SetState(call->GetCallState(), call->GetCallStateMode());
}

} // namespace

// No channel counts as out of service. The workers ask this before they restore calls after a
// failure or start a clean-up flash.
bool CRLM8000::LineInService() const
{
    CHardwareInstance* channel = GetChannel();
    return channel && channel->IsLineInService();
}

// Moves the request on when dial tone is heard or the wait is over, and returns false with the
// step unchanged while neither has happened. A time-out is not a failure here: the step moves on
// before the worker reaches EndFeaturePass, which would otherwise end the request for it.
bool CRLM8000::DialToneOrTimeOut(CAsyncRequest* request, DWORD next, DWORD timeoutMs)
{
    // The tone is tested first, so a tone that comes on the pass the time runs out is traced as
    // detected.
    if (IsDialToneDetected())
        TraceLog(GetChannelIndex(), "Dialtone detected in state machine.");
    else if (request->IsTimedOut())
        TraceLog(GetChannelIndex(), "Timed out waiting for Dialtone.");
    else
        return false;
    request->SetStateTimeout(next, timeoutMs);
    return true;
}

// Covers a missing key (a negative button) and a refused press alike. It sets just the result; the
// caller moves to the next step on true, and on false the step stays and EndFeaturePass ends the
// request.
bool CRLM8000::PressOrFail(CAsyncRequest* request, LONG button)
{
    if (button >= 0 && requestBtnPress(static_cast<DWORD>(button)))
        return true;
    request->SetResult(LINEERR_OPERATIONFAILED);
    return false;
}

// Swaps the held call onto the Connect key and frees its own key for the consultation. With the
// call on key 12 and Connect on key 20, m_consultButton becomes 12 and the held call moves to 20.
// Without a Connect key nothing moves, and the consultation shares the held call's key.
void CRLM8000::ParkHeldCall(CTSPCall* call)
{
    // Read before the swap, because afterwards the call reports the Connect key as its button.
    m_consultButton = call->GetButtonID();
    const int connect = ConnectButton();
    if (connect >= 0)
        SwapCalls(*this, m_consultButton, connect);
}

// Undoes ParkHeldCall: the calls on the Connect key return to the remembered key, 12 in that
// method's example, and the held call is connected and selected again.
void CRLM8000::UnparkHeldCall(CTSPCall* call)
{
    const int connect = ConnectButton();
    // Nothing is moved unless both keys are known; the call may still be reconnected below.
    if (connect >= 0 && m_consultButton >= 0)
        PutCallsOnButton(*this, connect, m_consultButton);
    // A call that ended or went idle while it was held is not brought back to connected.
    if (live(call) && call->GetCallState() != LINECALLSTATE_IDLE) {
        call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        SetSelectedCall(call);
    }
}

// --- Setup transfer --------------------------------------------------------------------------

void CRLM8000::processSetupTransfer(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processSetupTransfer";
    auto* params = request->GetParamsAs<CTransferParams>();
    CTSPCall* call = live(request->GetCall());
    CTSPCall* consult = params ? live(params->consultCall) : nullptr;
    // The call being transferred and the consultation must both still exist; the steps below use
    // them without further tests.
    if (!params || !call || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const int ch = GetChannelIndex();
    // The trace of a failure: the not-held check at step 1 has its own.
    std::string_view failed = "Failed";
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(ch, "Transfering call on button %ld", static_cast<LONG>(call->GetButtonID()));
        // Remembers across passes whether the held call has been parked. The clean-up depends on
        // it: a request that fails before the swap must not move calls between keys.
        request->SetSpare(kSpareSwapped, 0);
        // The consultation is selected only after the key press was accepted, so a refused press
        // leaves the selection to the clean-up.
        if (PressOrFail(request, static_cast<LONG>(params->transferButton))) {
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
            SetSelectedCall(consult);
        }
        break;
    case STEP_WORKING:
        if (ConsultationHoldShown(request)) {
            // Has to come first, as it sets m_consultButton, which the consultation takes two
            // lines further on.
            ParkHeldCall(call);
            request->SetSpare(kSpareSwapped, 1);
            consult->SetButtonID(m_consultButton);
            consult->SetAddressID(call->GetAddressID());
            call->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
            request->SetStateTimeout(kStepDialTone, kTransferDialToneMs);
        }
        break;
    case kStepDialTone: DialToneOrTimeOut(request, STEP_COMPLETE, 0); break;
    case STEP_COMPLETE:
        // The held call may have left its pending hold during the dial-tone wait. The transfer is
        // set up only if it is still held; otherwise the request fails and the clean-up runs.
        if (call->GetCallState() == LINECALLSTATE_ONHOLDPENDTRANSFER) {
            consult->SetRequestPending(false);
            // The request completes before the consultation is shown at dial tone, so the client
            // has its answer first and the new state after it.
            CompleteFeature(request, kWorker);
            toDialTone(consult, m_variant);
            return;
        }
        if (consult->GetButtonID() >= 0)
            requestBtnPress(static_cast<DWORD>(consult->GetButtonID()));
        // The break leads to EndFeaturePass, which finds this result and runs the clean-up below.
        request->SetResult(LINEERR_OPERATIONFAILED);
        failed = "Failed!";
        break;
    default: break;
    }
    const bool swapped = request->GetSpare(kSpareSwapped) != 0;
    // Done ahead of EndFeaturePass, which ends the request for the lost line. A request that is
    // already finished is left alone.
    if (!LineInService() && !request->IsFinished()) {
        // The held call goes back to its key, up again: the line's loss idles what is left.
        if (swapped)
            UnparkHeldCall(call);
        else
            SetSelectedCall(call);
    }
    EndFeaturePass(request, kWorker, consult, [&] {
        // Connect is pressed only after a confirmed hold. If the lamp never showed one, there is
        // no held call to take back.
        if (swapped) {
            const int connect = ConnectButton();
            if (connect >= 0)
                requestBtnPress(static_cast<DWORD>(connect));
        }
        // The consultation is about to be removed, so it must not remain the selected call.
        if (GetSelectedCall() == consult)
            SetSelectedCall(nullptr);
        // Removed before the held call is moved back, so that call does not share its key with the
        // failed consultation.
        RemoveCall(consult);
        if (swapped)
            UnparkHeldCall(call);
        else
            SetSelectedCall(call);
    }, failed);
}

// --- Setup conference ------------------------------------------------------------------------

void CRLM8000::processSetupConference(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processSetupConference";
    auto* params = request->GetParamsAs<CConferenceParams>();
    CTSPCall* call = live(request->GetCall());
    CTSPCall* conf = params ? live(params->confCall) : nullptr;
    CTSPCall* consult = params ? live(params->consultCall) : nullptr;
    // Three calls take part here: the original call, the conference that will stand for the group,
    // and the consultation to the next party. Losing one of them fails the request.
    if (!params || !call || !conf || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const int ch = GetChannelIndex();
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(ch, "Conferencing call on button %ld", static_cast<LONG>(call->GetButtonID()));
        request->SetSpare(kSpareSwapped, 0);
        // The key is looked up by function and not taken from the parameters;
        // CanCallSetupConference has tested for the same key.
        if (PressOrFail(request, FindButtonByFunction(line::kButtonFunctionTransfer)))
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        if (ConsultationHoldShown(request)) {
            ParkHeldCall(call);
            request->SetSpare(kSpareSwapped, 1);
            // The conference takes the place where the original call now waits, the Connect key,
            // or that call's own key on a set without one.
            conf->SetButtonID(ConnectButton() >= 0 ? ConnectButton() : call->GetButtonID());
            conf->SetAddressID(call->GetAddressID());
            consult->SetButtonID(m_consultButton);
            consult->SetAddressID(call->GetAddressID());
            // The original call becomes a member here, while the conference gets its pending hold
            // only in the last step. On a failure in between, UnparkHeldCall sets the call back to
            // connected.
            call->SetState(LINECALLSTATE_CONFERENCED, 0);
            SetSelectedCall(consult);
            request->SetStateTimeout(kStepDialTone, kConferenceDialToneMs);
        }
        break;
    case kStepDialTone: DialToneOrTimeOut(request, STEP_COMPLETE, 0); break;
    case STEP_COMPLETE:
        // The conference points to itself as well, so the three calls carry the same conference.
        // releaseDone finds the members through this link and skips the conference itself because
        // of it.
        conf->SetConferenceCall(conf);
        call->SetConferenceCall(conf);
        consult->SetConferenceCall(conf);
        TraceLog(ch, "GetNumCallsInConference=%ld", GetNumCallsInConference(conf));
        conf->SetCallIDField(call->GetCallID());
        conf->SetRequestPending(false);
        consult->SetRequestPending(false);
        CompleteFeature(request, kWorker);
        // The origin is set before the state, so a client that reacts to the state change already
        // finds a conference call.
        conf->SetOrigin(LINECALLORIGIN_CONFERENCE);
        conf->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
        toDialTone(consult, m_variant);
        return;
    default: break;
    }
    const bool swapped = request->GetSpare(kSpareSwapped) != 0;
    if (!LineInService() && !request->IsFinished()) {
        if (swapped)
            UnparkHeldCall(call);
        else
            SetSelectedCall(call);
    }
    EndFeaturePass(request, kWorker, consult, [&] {
        if (swapped) {
            const int connect = ConnectButton();
            if (connect >= 0)
                requestBtnPress(static_cast<DWORD>(connect));
        }
        if (GetSelectedCall() == consult)
            SetSelectedCall(nullptr);
        // Both calls made for this setup go, and the original call remains as a single call.
        RemoveCall(consult);
        RemoveCall(conf);
        if (swapped)
            UnparkHeldCall(call);
        else
            SetSelectedCall(call);
    });
}

// --- Prepare add to conference ---------------------------------------------------------------

void CRLM8000::processPrepareAddToConference(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processPrepareAddToConference";
    auto* params = request->GetParamsAs<CConferenceParams>();
    CTSPCall* conf = params ? live(params->confCall) : nullptr;
    CTSPCall* consult = params ? live(params->consultCall) : nullptr;
    // This worker has no separate original call: the conference itself is the call put on hold,
    // and the consultation is the party to be added.
    if (!params || !conf || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const int ch = GetChannelIndex();
    switch (request->GetState()) {
    case STEP_START: {
        TraceLog(ch, "Conferencing call on button %ld", static_cast<LONG>(conf->GetButtonID()));
        request->SetSpare(kSpareSwapped, 0);
        // Flash is preferred and Transfer is the substitute, the same pair
        // CanCallPrepareAddToConference accepts.
        LONG key = FindButtonByFunction(kFunctionFlash);
        if (key < 0)
            key = FindButtonByFunction(line::kButtonFunctionTransfer);
        if (PressOrFail(request, key))
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    }
    case STEP_WORKING:
        if (ConsultationHoldShown(request)) {
            // The conference and its members wait on the Connect key; the consultation takes
            // the conference's key.
            ParkHeldCall(conf);
            request->SetSpare(kSpareSwapped, 1);
            consult->SetButtonID(m_consultButton);
            consult->SetAddressID(conf->GetAddressID());
            conf->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
            // No call is selected while dial tone is awaited. The consultation is selected in the
            // join step, where toDialTone supplies a mode if the tone gave it none.
            SetSelectedCall(nullptr);
            request->SetStateTimeout(kStepPrepareDialTone, kConferenceDialToneMs);
        }
        break;
    case kStepPrepareDialTone: DialToneOrTimeOut(request, kStepPrepareJoin, 0); break;
    case kStepPrepareJoin:
        // The consultation is linked to the conference only now, after the dial-tone wait, so a
        // failure before this step removes a call that was never a member.
        consult->SetConferenceCall(conf);
        TraceLog(ch, "GetNumCallsInConference=%ld", GetNumCallsInConference(conf));
        consult->SetRequestPending(false);
        SetSelectedCall(consult);
        CompleteFeature(request, kWorker);
        toDialTone(consult, m_variant);
        return;
    default: break;
    }
    EndFeaturePass(request, kWorker, consult, [&] {
        // The key must be pressed before RemoveCall, as the consultation is what tells which key
        // it is. Before the swap it has not taken over the conference's key, so nothing is
        // pressed.
        if (request->GetSpare(kSpareSwapped) && consult->GetButtonID() >= 0)
            requestBtnPress(static_cast<DWORD>(consult->GetButtonID()));
        if (GetSelectedCall() == consult)
            SetSelectedCall(nullptr);
        RemoveCall(consult);
    });
}

// --- Add to conference -----------------------------------------------------------------------

void CRLM8000::processAddToConference(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processAddToConference";
    auto* params = request->GetParamsAs<CConferenceParams>();
    CTSPCall* conf = params ? live(params->confCall) : nullptr;
    CTSPCall* consult = params ? live(params->consultCall) : nullptr;
    if (!params || !conf || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const int ch = GetChannelIndex();
    // A failed hook change is traced and the step moves on regardless: this helper serves the
    // clean-up of an add that has already failed.
    auto hook = [&](bool off, DWORD next, DWORD timeoutMs) {
        if (!(off ? requestOffHook() : requestOnHook()))
            TraceLog(ch, "CRLM8000::processAddToConference - hook change failed");
        request->SetStateTimeout(next, timeoutMs);
    };
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(ch, "Conferencing call(btn=%ld) w/consultation call(btn=%ld)", static_cast<LONG>(conf->GetButtonID()),
                 static_cast<LONG>(consult->GetButtonID()));
        request->SetSpare(kSpareFailure, 0);
        // A dark lamp here means the hold may have ended. It is traced, and the Conference key is
        // pressed all the same.
        if (CallWaitingButton() >= 0 && buttonLamp(CallWaitingButton()) == PHONELAMPMODE_OFF)
            TraceLog(ch, "CRLM8000::'Call Wait' lamp went out before 'Conf' btn pressed");
        if (PressOrFail(request, static_cast<LONG>(params->conferenceButton)))
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING: {
        const bool noLamp = CallWaitingButton() < 0 && ConnectButton() < 0;
        // A steady lamp shows the join, whereas an unhold waits for the lamp to go out. On a set
        // without either lamp the expired time is taken as the join.
        if (noLamp ? request->IsTimedOut() : ConsultLampMode() == PHONELAMPMODE_STEADY) {
            const int connect = ConnectButton();
            // The parked conference comes back from the Connect key to the key the consultation
            // uses, so after the join both are on one key.
            if (connect >= 0 && m_consultButton >= 0)
                PutCallsOnButton(*this, connect, m_consultButton);
            SetSelectedCall(conf);
            request->SetStateTimeout(kStepAddDone, 0);
        }
        break;
    }
    case kStepAddDone:
        // The conference becomes the connected call and the consultation one of its members, both
        // before the request completes.
        conf->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        consult->SetState(LINECALLSTATE_CONFERENCED, 0);
        CompleteFeature(request, kWorker);
        return;
    // A failed add: the consultation is released by a hook flash before the request fails.
    case kStepAddFlashOff:
        // The clean-up steps return without calling EndFeaturePass. Their time-outs are part of
        // the flash, and the frame would end the request on them.
        if (request->IsTimedOut())
            hook(false, kStepAddFlashOn, kKeyLampMs);
        return;
    case kStepAddFlashOn:
        // A dark lamp and an expired wait lead to the same step, since the request fails either
        // way.
        if (request->IsTimedOut() || buttonLamp(consult->GetButtonID()) == PHONELAMPMODE_OFF)
            request->SetStateTimeout(kStepAddFailed, 0);
        return;
    case kStepAddFailed:
        TraceLog(ch, "CRLM8000::processAddToConference - Failed, OnHook done.");
        // Puts back the error saved when the add failed, so the client gets the first cause and
        // not the outcome of the flash.
        request->SetResult(static_cast<LONG>(request->GetSpare(kSpareFailure)));
        EndFeaturePass(request, kWorker);
        return;
    default: break;
    }
    // The frame's tests, with the clean-up flash in place of an at-once failure.
    if (!request->IsTimedOut() && request->GetResult() == 0) {
        EndFeaturePass(request, kWorker);
        return;
    }
    // With the line out of service no flash is started, and the frame ends the request directly.
    if (!LineInService()) {
        EndFeaturePass(request, kWorker);
        return;
    }
    TraceWorker(kWorker, request->IsTimedOut() ? "Timed out" : "Failed");
    // A time-out has no result of its own and gets the general failure; a result set by a step is
    // kept.
    const LONG result = request->GetResult() != 0 ? request->GetResult() : LONG(LINEERR_OPERATIONFAILED);
    // Cleared while the flash runs, and set again from the spare word in kStepAddFailed.
    request->SetResult(0);
    // The error code is stored as an unsigned word; the cast back to LONG in kStepAddFailed
    // restores its sign.
    request->SetSpare(kSpareFailure, static_cast<DWORD>(result));
    // Just the consultation's key is cleared. A conference parked on the Connect key is on another
    // button and is not idled with it.
    IdleAllOnButton(consult->GetButtonID());
    hook(true, kStepAddFlashOff, kFlashMs);
}

// --- Complete transfer -----------------------------------------------------------------------

void CRLM8000::processCompleteTransfer(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processCompleteTransfer";
    auto* params = request->GetParamsAs<CTransferParams>();
    CTSPCall* call = live(request->GetCall());
    CTSPCall* consult = params ? live(params->consultCall) : nullptr;
    // The held call and the consultation must both still exist, since the flash joins these two.
    if (!params || !call || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const int ch = GetChannelIndex();
    auto hook = [&](bool off, DWORD next, DWORD timeoutMs) {
        if (off ? requestOffHook() : requestOnHook())
            request->SetStateTimeout(next, timeoutMs);
        else
            request->SetResult(LINEERR_OPERATIONFAILED);
    };
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(ch, "CRLM8000::processCompleteTransfer - Transfering call on button %ld",
                 static_cast<LONG>(call->GetButtonID()));
        // The hook flash that joins the far parties starts here: off hook for 1000 ms, then on
        // hook, then a wait for the key's lamp.
        hook(true, kStepCompleteWait, kFlashMs);
        break;
    case kStepCompleteWait:
        // The expired time ends the flash. Moving on sets a new time-out, so EndFeaturePass below
        // does not take this one for a failure.
        if (request->IsTimedOut())
            hook(false, kStepCompleteWaiting, kKeyLampMs);
        break;
    case kStepCompleteWaiting: {
        const int waiting = CallWaitingButton();
        // The call-waiting lamp is just traced; the outcome of the transfer is decided by the
        // key's lamp in the next step.
        if (waiting >= 0 && buttonLamp(waiting) != PHONELAMPMODE_OFF)
            TraceLog(ch, "CRLM8000::processCompleteTransfer - call waiting still on");
        else
            TraceLog(ch, "CRLM8000::processCompleteTransfer - saw call waiting off");
        // Starts a fresh 4000 ms for the key's lamp and then tests it in this same pass. The step
        // is entered once, so the time is not extended again.
        request->SetStateTimeout(kStepCompleteKeyOff, kKeyLampMs);
        [[fallthrough]];
    }
    case kStepCompleteKeyOff: {
        // The held call sits on the Connect key, which has no lamp: the join shows on the key the
        // consultation talks on.
        const int key = m_consultButton >= 0 ? m_consultButton : call->GetButtonID();
        // A dark lamp means the set is out of the call. If it stays lit, the time-out reaches
        // EndFeaturePass and the transfer fails.
        if (buttonLamp(key) == PHONELAMPMODE_OFF)
            request->SetStateTimeout(STEP_COMPLETE, 0);
        break;
    }
    case STEP_COMPLETE:
        call->SetRequestPending(false);
        consult->SetRequestPending(false);
        CompleteFeature(request, kWorker);
        // Posted after completion, so the client has the answer to its request before the states
        // of the two calls.
        repost(call);
        repost(consult);
        return;
    default: break;
    }
    // On a true return both calls are given back just as after a success: no longer pending, and
    // with their present state posted again, so the client sees where they were left.
    if (EndFeaturePass(request, kWorker)) {
        call->SetRequestPending(false);
        consult->SetRequestPending(false);
        repost(call);
        repost(consult);
    }
}

} // namespace tsp::provider::pbx::rolm
