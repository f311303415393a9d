// The Dterm's feature workers: transfers and conferences set up with the Transfer key and read
// from the screen ("XFR" once the PBX holds the first call, "BSY" for a busy destination),
// hold and unhold with the Hold key, the call's key and the Speaker key.
//
// Each worker runs one step per pass under the device mutex; the frame's EndFeaturePass ends
// every pass (an idled consultation, a time-out, a lost carrier, a result set).

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/nec/NECdt.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::nec {

namespace {

// Each bound belongs to one step, since it is given anew with SetStateTimeout. A blind transfer
// can thus wait 4000 + 3000 + 10000 + 2000 + 4000 = 23000 ms in all before it ends.
constexpr DWORD kKeyLampMs = 4000;
// Running out of this time is not a failure, unlike the key and dial bounds: DialToneOrTimeOut
// moves on to the next step.
constexpr DWORD kDialToneMs = 3000;
constexpr DWORD kDialMs = 10000;
// After the dial, the PBX shows "BSY" within this time when the destination is busy.
constexpr DWORD kBusySettleMs = 2000;
// Lamp modes are bit flags, so one AND accepts either mode as the sign of a held call.
constexpr DWORD kWinkOrFlutter = PHONELAMPMODE_WINK | PHONELAMPMODE_FLUTTER;

// Spare words of the complete-transfer worker: which of its two calls went idle.
constexpr int kCallIdled = 0;
// Both constants are indexes of words kept in the request, as locals do not last from one pass to
// the next. Each word is 0 until its call's lamp was seen off, then 1.
constexpr int kConsultIdled = 1;

// The mutex is released between passes, so a call stored in a request may be gone by the next one.
// The workers check their pointers through this at the start of each pass and treat null as a
// failure.
CTSPCall* live(CTSPCall* call) { return CTSPCall::ValidPtr(call); }

// A consultation that reached dial tone keeps the mode the DSP's dial tone gave it; one that
// heard none yet has plain (normal) dial tone, as a dial tone the DSP does not name.
void toDialTone(CTSPCall* call)
{
    // DIALTONE with a nonzero mode keeps that mode; DIALTONE with mode 0, or any other state,
    // gives LINEDIALTONEMODE_NORMAL.
    const DWORD mode = call->GetCallState() == LINECALLSTATE_DIALTONE && call->GetCallStateMode()
                           ? call->GetCallStateMode()
                           : LINEDIALTONEMODE_NORMAL;
    call->SetState(LINECALLSTATE_DIALTONE, mode);
}

// Posts the call's state again (the client sees where the call is after a failure).
void repost(CTSPCall* call)
{
    // The pointer is checked again because callers use this after the request has been completed
    // or ended, when the call may no longer exist.
    if (live(call))
        call->SetState(call->GetCallState(), call->GetCallStateMode());
}

} // namespace

// The screen is the only sign that the key worked, as the Transfer row in kDtermLayout has no lamp
// code. A blank first row counts as much as the "XFR" text.
bool CNECdt::ScreenTookTransfer() const { return IsRow1Blank() || DisplayContains(u"XFR"); }

// Dial tone on the consultation, or the 3000 ms passed: the worker goes on either way.
bool CNECdt::DialToneOrTimeOut(CAsyncRequest* request, DWORD next)
{
    // Tone is tested before the time, so a tone that arrives just as the time runs out is still
    // traced as detected.
    if (IsDialToneDetected()) {
        TraceLog(GetChannelIndex(), "Dialtone detected in state machine.");
    } else if (request->IsTimedOut()) {
        TraceLog(GetChannelIndex(), "Timed out waiting for Dialtone.");
    } else {
        return false;
    }
    // Setting the step with 0 also clears the elapsed time. Otherwise the EndFeaturePass that
    // follows in the same pass would take it for a time-out and end the request.
    request->SetStateTimeout(next, 0);
    return true;
}

// Sets the result but does not end the request: the caller has to go on to EndFeaturePass, which
// acts on it.
bool CNECdt::PressOrFail(CAsyncRequest* request, LONG button)
{
    // The sign is tested before the cast, because "no such key" comes as a negative number and -1
    // would turn into key 4294967295.
    if (button >= 0 && requestBtnPress(static_cast<DWORD>(button)))
        return true;
    request->SetResult(LINEERR_OPERATIONFAILED);
    return false;
}

// Presses Transfer, waits for the screen, then for dial tone, and gives the consultation to the
// client. Call states change only once the screen has confirmed the key, so a press without effect
// leaves the first call's state as it was.
void CNECdt::processSetupTransfer(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processSetupTransfer";
    auto* params = request->GetParamsAs<CTransferParams>();
    CTSPCall* call = live(request->GetCall());
    CTSPCall* consult = params ? live(params->consultCall) : nullptr;
    if (!params || !call || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const LONG transferKey = static_cast<LONG>(params->transferButton);
    // The trace of a failure: the not-held check at step 1 has its own.
    std::string_view failed = "Failed";
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Transfering call on button %ld", static_cast<DWORD>(call->GetButtonID()));
        SetFirstCallButton(call->GetButtonID());
        // The consultation has no appearance of its own, so it takes the Transfer key as its
        // button and the first call's address. CanCallDrop depends on that address: it finds the
        // pending hold there and refuses to drop the connected consultation.
        consult->SetButtonID(static_cast<int>(transferKey));
        consult->SetAddressID(call->GetAddressID());
        if (PressOrFail(request, transferKey))
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        // The selection moves only if the first call still has it; a call selected meanwhile is
        // left alone here.
        if (ScreenTookTransfer()) {
            if (GetSelectedCall() == call)
                SetSelectedCall(consult);
            call->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
            request->SetStateTimeout(11, kDialToneMs);
        }
        break;
    case 11: DialToneOrTimeOut(request, STEP_COMPLETE); break;
    case STEP_COMPLETE:
        // Up to 3000 ms may have passed since the hold was posted, and the first call may have
        // left it in that time. Without a held call there is nothing to transfer.
        if (call->IsOnHold()) {
            consult->SetRequestPending(false);
            SetSelectedCall(consult);
            // Completion comes before the dial tone is posted, and the return skips
            // EndFeaturePass, which is meant for requests that are still open.
            CompleteFeature(request, kWorker);
            toDialTone(consult);
            return;
        }
        request->SetResult(LINEERR_OPERATIONFAILED);
        failed = "Failed!";
        break;
    default: break;
    }
    // Passing the consultation lets EndFeaturePass end the request if that call goes idle. The
    // lambda is the undo: a second press of Transfer takes the held call back.
    EndFeaturePass(request, kWorker, consult, [&] { requestBtnPress(static_cast<DWORD>(transferKey)); }, failed);
}

// Works with three calls: the first call, a conference call standing for the whole, and a
// consultation. No call state is posted before STEP_COMPLETE, so until then an undo needs just the
// key and the removal of the two new calls.
void CNECdt::processSetupConference(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processSetupConference";
    auto* params = request->GetParamsAs<CConferenceParams>();
    CTSPCall* call = live(request->GetCall());
    CTSPCall* conf = params ? live(params->confCall) : nullptr;
    CTSPCall* consult = params ? live(params->consultCall) : nullptr;
    if (!params || !call || !conf || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    // Removes the two calls that serve this request; the first call stays, as it existed before.
    auto removeMade = [&] {
        RemoveCall(consult);
        RemoveCall(conf);
    };
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Conferencing call on button %ld", static_cast<DWORD>(call->GetButtonID()));
        SetFirstCallButton(call->GetButtonID());
        // The conference takes over the first call's key and address, because it lives on that
        // appearance. The consultation gets the Conference key, which CanCallSetupConference
        // checks for to refuse a second set-up from it.
        conf->SetButtonID(call->GetButtonID());
        conf->SetAddressID(call->GetAddressID());
        consult->SetButtonID(static_cast<int>(params->conferenceButton));
        consult->SetAddressID(call->GetAddressID());
        // A conference also starts with Transfer. The Conference key is pressed later, by
        // processAddToConference, to join the calls.
        if (PressOrFail(request, kTransferButton))
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        if (ScreenTookTransfer())
            request->SetStateTimeout(11, kDialToneMs);
        break;
    case 11: DialToneOrTimeOut(request, STEP_COMPLETE); break;
    case STEP_COMPLETE:
        // If the first call ended during the wait, there is nothing to build a conference on. This
        // path cleans up by itself and reports LINEERR_CALLUNAVAIL, so it must not reach the undo
        // below, which would press Transfer and remove the calls again.
        if (call->GetCallState() == LINECALLSTATE_IDLE) {
            SpeakerOff();
            removeMade();
            TraceWorker(kWorker, "Call Idled");
            request->SetResult(LINEERR_CALLUNAVAIL);
            CompleteRequestWithResult();
            return;
        }
        // The conference is its own conference call too. processReleaseAppearance finds the
        // members through this link and therefore has to skip the conference itself. The links are
        // set before any state is posted.
        conf->SetConferenceCall(conf);
        call->SetConferenceCall(conf);
        consult->SetConferenceCall(conf);
        TraceLog(GetChannelIndex(), "GetNumCallsInConference=%ld", GetNumCallsInConference(conf));
        conf->SetCallIDField(call->GetCallID());
        conf->SetRequestPending(false);
        consult->SetRequestPending(false);
        SetSelectedCall(consult);
        CompleteFeature(request, kWorker);
        conf->SetOrigin(LINECALLORIGIN_CONFERENCE);
        conf->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
        toDialTone(consult);
        call->SetState(LINECALLSTATE_CONFERENCED, 0);
        // Remembered for processAddToConference, which takes the conference's key from the base
        // call.
        SetBaseCall(call);
        return;
    default: break;
    }
    EndFeaturePass(request, kWorker, consult, [&] {
        requestBtnPress(kTransferButton);
        removeMade();
    });
}

// Adds another consultation to an existing conference. The conference is held in place of a first
// call, and the undo removes the consultation but keeps the conference.
void CNECdt::processPrepareAddToConference(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processPrepareAddToConference";
    auto* params = request->GetParamsAs<CConferenceParams>();
    CTSPCall* conf = params ? live(params->confCall) : nullptr;
    CTSPCall* consult = params ? live(params->consultCall) : nullptr;
    if (!params || !conf || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Conferencing call on button %ld", static_cast<DWORD>(conf->GetButtonID()));
        if (PressOrFail(request, kTransferButton))
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        if (ScreenTookTransfer()) {
            SetSelectedCall(consult);
            conf->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
            request->SetStateTimeout(11, kDialToneMs);
        }
        break;
    case 11: DialToneOrTimeOut(request, 12); break;
    case 12:
        consult->SetConferenceCall(conf);
        TraceLog(GetChannelIndex(), "GetNumCallsInConference=%ld", GetNumCallsInConference(conf));
        consult->SetRequestPending(false);
        SetSelectedCall(consult);
        CompleteFeature(request, kWorker);
        toDialTone(consult);
        // The conference becomes its own base call, so the button copied in processAddToConference
        // is the one it already has.
        SetBaseCall(conf);
        return;
    default: break;
    }
    EndFeaturePass(request, kWorker, consult, [&] {
        requestBtnPress(kTransferButton);
        RemoveCall(consult);
    });
}

void CNECdt::processAddToConference(CAsyncRequest* request)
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
    const int conferenceKey = static_cast<int>(params->conferenceButton);
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Conferencing call(btn=%ld) w/consultation call(btn=%ld)",
                 static_cast<DWORD>(conf->GetButtonID()), static_cast<DWORD>(consult->GetButtonID()));
        if (PressOrFail(request, conferenceKey))
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        // Unlike Transfer, the Conference key has a lamp, and steady light confirms the join. A
        // missing base call is allowed: the conference then keeps its present button.
        if (ButtonLamp(conferenceKey) == PHONELAMPMODE_STEADY) {
            if (CTSPCall* base = GetBaseCall())
                conf->SetButtonID(base->GetButtonID());
            SetSelectedCall(conf);
            request->SetStateTimeout(11, 0);
        }
        break;
    case 11:
        // Cleared so that a later add does not copy the key of a call from this one.
        SetBaseCall(nullptr);
        conf->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        consult->SetState(LINECALLSTATE_CONFERENCED, 0);
        CompleteFeature(request, kWorker);
        return;
    default: break;
    }
    // A failed add leaves the consultation as it is: the client may try again or drop it.
    EndFeaturePass(request, kWorker);
}

// Sends the call on without a consultation: Transfer, dial tone, digits, a look at the screen for
// a busy destination, then on hook.
void CNECdt::processBlindTransfer(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processBlindTransfer";
    auto* params = request->GetParamsAs<CTransferParams>();
    CTSPCall* call = live(request->GetCall());
    if (!params || !call) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const LONG transferKey = static_cast<LONG>(params->transferButton);
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Transfering call on button %ld", static_cast<DWORD>(call->GetButtonID()));
        if (PressOrFail(request, transferKey))
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        if (ScreenTookTransfer()) {
            request->SetStateTimeout(11, kDialToneMs);
            call->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
            // There is no consultation to select instead, so the selection becomes empty; the undo
            // selects the call again.
            if (GetSelectedCall() == call)
                SetSelectedCall(nullptr);
        }
        break;
    case 11:
        // The 11 is a placeholder that clears the timer. If dialling starts, step 12 replaces it
        // in the same pass; if not, the result set here ends the request.
        if (DialToneOrTimeOut(request, 11)) {
            if (requestDialString(params->digits))
                request->SetStateTimeout(12, kDialMs);
            else
                request->SetResult(LINEERR_OPERATIONFAILED);
        }
        break;
    case 12:
        if (IsDialComplete())
            request->SetStateTimeout(13, kBusySettleMs);
        break;
    case 13:
        // The step's own time is the signal: the PBX had its 2000 ms to show a busy destination.
        if (request->IsTimedOut()) {
            // Clears the elapsed time, which is expected here, before EndFeaturePass can read it
            // as a failure.
            request->SetStateTimeout(13, 0);
            if (DisplayContains(u"BSY")) {
                TraceLog(GetChannelIndex(), "CNECdt::processBlindTransfer - BSY in display");
                request->SetResult(LINEERR_OPERATIONFAILED);
            } else {
                call->SetRequestPending(true);
                // SpeakerOff also succeeds if the speaker is already dark, and step 14 then passes
                // at its first look at the lamp.
                if (SpeakerOff())
                    request->SetStateTimeout(14, kKeyLampMs);
                else
                    request->SetResult(LINEERR_OPERATIONFAILED);
            }
        }
        break;
    case 14:
        if (SpeakerLamp() == PHONELAMPMODE_OFF)
            request->SetStateTimeout(STEP_COMPLETE, 0);
        break;
    case STEP_COMPLETE:
        CompleteFeature(request, kWorker);
        call->SetRequestPending(false);
        repost(call);
        return;
    default: break;
    }
    // An idle call has nothing to take back, so only the speaker is switched off. Otherwise
    // Transfer is pressed and the call is set to connected and selected.
    const bool ended = EndFeaturePass(request, kWorker, nullptr, [&] {
        if (call->GetCallState() == LINECALLSTATE_IDLE) {
            SpeakerOff();
        } else {
            // Take the call back from the PBX's transfer.
            requestBtnPress(static_cast<DWORD>(transferKey));
            call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
            SetSelectedCall(call);
        }
    });
    // The pending mark set in step 13 must not outlast a failed request. The pointer is checked
    // again because ending the request may have removed the call.
    if (ended && live(call)) {
        call->SetRequestPending(false);
        repost(call);
    }
}

void CNECdt::processCompleteTransfer(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processCompleteTransfer";
    auto* params = request->GetParamsAs<CTransferParams>();
    CTSPCall* call = live(request->GetCall());
    CTSPCall* consult = params ? live(params->consultCall) : nullptr;
    if (!params || !call || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Original call button=%ld, Consultation call button=%ld",
                 static_cast<DWORD>(call->GetButtonID()), static_cast<DWORD>(consult->GetButtonID()));
        request->SetSpare(kCallIdled, 0);
        request->SetSpare(kConsultIdled, 0);
        // Going on hook with the consultation up hands the held call over.
        if (SpeakerOff())
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        else
            request->SetResult(LINEERR_OPERATIONFAILED);
        break;
    case STEP_WORKING: {
        // The lamps may go dark in different passes. If the first call's goes off in one pass and
        // the consultation's in the next, the marks read 1/0, then 1/1, and only then does the
        // step end. The mark also keeps IdleIt from running twice for one call.
        auto idleWhenOff = [&](CTSPCall* c, int mark) {
            if (!request->GetSpare(mark) && ButtonLamp(c->GetButtonID()) == PHONELAMPMODE_OFF) {
                c->IdleIt();
                request->SetSpare(mark, 1);
            }
        };
        idleWhenOff(call, kCallIdled);
        idleWhenOff(consult, kConsultIdled);
        if (request->GetSpare(kCallIdled) && request->GetSpare(kConsultIdled))
            request->SetStateTimeout(STEP_COMPLETE, 0);
        break;
    }
    case STEP_COMPLETE:
        CompleteFeature(request, kWorker);
        call->SetRequestPending(false);
        consult->SetRequestPending(false);
        repost(call);
        repost(consult);
        return;
    default: break;
    }
    // After a failure one call may already be idle and the other not, so both states are posted
    // again.
    if (EndFeaturePass(request, kWorker)) {
        repost(call);
        repost(consult);
    }
}

void CNECdt::processHold(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processHold";
    CTSPCall* call = live(request->GetCall());
    if (!call) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    switch (request->GetState()) {
    case STEP_START:
        // A set without a Hold key gives a negative index, which PressOrFail turns into a failure.
        if (PressOrFail(request, FindButtonByFunction(line::kButtonFunctionHold)))
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        if (ButtonLamp(call->GetButtonID()) & kWinkOrFlutter)
            request->SetStateTimeout(11, 0);
        break;
    case 11:
        // The set stays on its speaker with the call held: Speaker off puts it on hook.
        if (SpeakerOff())
            request->SetStateTimeout(12, kKeyLampMs);
        else
            request->SetResult(LINEERR_OPERATIONFAILED);
        break;
    case 12:
        // ONHOLD is posted after the speaker lamp is off, when the set is on hook, and not as soon
        // as the key winks.
        if (SpeakerLamp() == PHONELAMPMODE_OFF) {
            if (GetSelectedCall() == call)
                SetSelectedCall(nullptr);
            call->SetState(LINECALLSTATE_ONHOLD, 0);
            request->SetStateTimeout(STEP_COMPLETE, 0);
        }
        break;
    case STEP_COMPLETE: CompleteFeature(request, kWorker); return;
    default: break;
    }
    EndFeaturePass(request, kWorker);
}

// Reverses processHold with two keys, the call's own and the speaker. The call counts as connected
// once its key is steady, which tells it from the wink or flutter of a held call.
void CNECdt::processUnhold(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processUnhold";
    CTSPCall* call = live(request->GetCall());
    if (!call) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    switch (request->GetState()) {
    case STEP_START:
        if (PressOrFail(request, call->GetButtonID()))
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        // The key picks the held call; the Speaker key takes it back, unless the set already
        // talks on its speaker.
        if (SpeakerLamp() == PHONELAMPMODE_STEADY || requestBtnPress(kSpeakerButton))
            request->SetStateTimeout(11, kKeyLampMs);
        else
            request->SetResult(LINEERR_OPERATIONFAILED);
        break;
    case 11:
        if (ButtonLamp(call->GetButtonID()) == PHONELAMPMODE_STEADY) {
            SetSelectedCall(call);
            call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
            request->SetStateTimeout(STEP_COMPLETE, 0);
        }
        break;
    case STEP_COMPLETE: CompleteFeature(request, kWorker); return;
    default: break;
    }
    EndFeaturePass(request, kWorker);
}

} // namespace tsp::provider::pbx::nec
