// CNorM1's feature step machines: transfer (set up, complete, blind), conference (set up, prepare
// add, add), hold and unhold, done on the M2616 by its keys, hook and dialling while its lamps
// and dial tone are watched. One pass per call; each pass ends with the frame's tests.

#include <mutex>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/frame/KeySteps.h"
#include "tsp/provider/pbx/frame/NortelSharedFeatures.h"
#include "tsp/provider/pbx/nortel/NorM1.h"
#include "tsp/provider/pbx/nortel/NortelTables.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::nortel {

using nortelshared::kDialToneMs;
using nortelshared::kKeyLampMs;
using nortelshared::kSettleMs;
using nortelshared::LampOf;

namespace {

// Intermediate steps shared by the machines below. A number's meaning belongs to the machine using
// it: step 12 waits for dial tone in the conference set-up but for the end of dialling in the
// blind transfer. They must stay different from STEP_START, STEP_WORKING and STEP_COMPLETE.
constexpr DWORD kStep11 = 11;
constexpr DWORD kStep12 = 12;
constexpr DWORD kStep13 = 13;
constexpr DWORD kStep14 = 14;

} // namespace

// The sign is tested before the cast because -1 as a DWORD would be 4294967295. True means the
// press was requested; whether the set acted on it shows later in its lamps.
bool CNorM1::PressKey(LONG button)
{
    return button >= 0 && requestBtnPress(static_cast<DWORD>(button));
}

// Dial tone, or its wait ran out (the set may give none the DSP hears): the next step either way.
bool CNorM1::DialToneOrTimeout(CAsyncRequest* request)
{
    // Tone is tested first, so a tone heard in the pass where the wait also runs out is traced as
    // a tone.
    if (IsDialToneDetected()) {
        TraceLog(GetChannelIndex(), "Dialtone detected in state machine.");
        return true;
    }
    if (request->IsTimedOut()) {
        TraceLog(GetChannelIndex(), "Timed out waiting for Dialtone.");
        return true;
    }
    return false;
}

void CNorM1::processHold(CAsyncRequest* request) { nortelshared::processHold(*this, request); }

// A request without a call goes on with button -1 instead of being refused here.
void CNorM1::processUnhold(CAsyncRequest* request)
{
    constexpr std::string_view kWorker = "processUnhold";
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    // The call's key, then its lamp steady within kKeyLampMs: the call connected and selected.
    PressKeyAndConnect(*this, request, call, call ? call->GetButtonID() : -1, kWorker,
                       KeyConnectOptions{kKeyLampMs, false, {}});
    EndFeaturePass(request, kWorker);
}

// Steps: press Transfer, wait for the call's lamp to wink, wait for dial tone, then hand the line
// to the consultation call. A pass handles one step and returns; a lamp not yet in the expected
// mode leaves the step as it is for the next pass.
void CNorM1::processSetupTransfer(CAsyncRequest* request)
{
    constexpr std::string_view kWorker = "processSetupTransfer";
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    auto* params = request->GetParamsAs<CTransferParams>();
    CTSPCall* consult = params ? params->consultCall : nullptr;
    // The failed result still goes through EndFeaturePass, so this early exit ends the same way as
    // a failure in a later step.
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
        // The consultation call is tied to the Transfer key and to the call's address before the
        // press, so it already has its key when the lamps react.
        consult->SetButtonID(static_cast<int>(params->transferButton));
        consult->SetAddressID(call->GetAddressID());
        if (!PressKey(static_cast<LONG>(params->transferButton)))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        // Wink is the set's sign that it holds the first call. The selection moves to the
        // consultation call if the first call had it; a selection that is elsewhere is left alone
        // until the request completes.
        if (LampOf(*this, key) == PHONELAMPMODE_WINK) {
            if (GetSelectedCall() == call)
                SetSelectedCall(consult);
            call->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
            request->SetStateTimeout(kStep11, kDialToneMs);
        }
        break;
    case kStep11:
        if (DialToneOrTimeout(request))
            request->SetState(STEP_COMPLETE);
        break;
    default: break;
    }
    // Placed after the switch so that the pass that got its dial tone also completes the request.
    // The notified test keeps a completed request from being completed twice.
    if (request->GetState() == STEP_COMPLETE && !request->IsNotified()) {
        // The call was marked held in an earlier pass and may have left hold during the dial tone
        // wait, so hold is tested again before success is reported.
        if (call->IsOnHold()) {
            // Keep this order: the consultation call leaves the request, is selected, and the
            // request completes before its dial tone state is set.
            consult->SetRequestPending(false);
            SetSelectedCall(consult);
            CompleteFeature(request, kWorker);
            consult->SetState(LINECALLSTATE_DIALTONE, 0);
        } else {
            request->SetResult(LINEERR_OPERATIONFAILED);
            failed = "Failed!";
        }
    }
    // The clean-up goes by the first call's state: an idle call leaves nothing to return to, so
    // the line is dropped and hung up; otherwise the call's own key is pressed to take it back.
    // PressKey's result is not looked at, so the hang-up is requested even when no Drop key is
    // found.
    EndFeaturePass(request, kWorker, consult, [&] {
        if (call->GetCallState() == LINECALLSTATE_IDLE) {
            PressKey(FindButtonByFunction(kFunctionDrop));
            requestOnHook();
        } else {
            PressKey(key);
        }
    }, failed);
}

// Like the transfer set-up, but two lamps are awaited in turn and a third call, the conference, is
// involved. Success is finished by SetupConferenceDone, which also gets the line's base call slot
// that processAddToConference reads later.
void CNorM1::processSetupConference(CAsyncRequest* request)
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
        // The conference takes over the call's key and the consultation gets the Conference key.
        // With the call on key 3 and Conference on key 9, the conference is on 3 and the
        // consultation on 9.
        conference->SetButtonID(key);
        conference->SetAddressID(call->GetAddressID());
        consult->SetButtonID(static_cast<int>(params->conferenceButton));
        consult->SetAddressID(call->GetAddressID());
        if (!PressKey(static_cast<LONG>(params->conferenceButton)))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        // The Conference lamp must be steady before the call's lamp is looked at, and each has its
        // own kKeyLampMs. Lamps are read as they stand, so a wink that came first is still found
        // in the next step.
        if (LampOf(*this, static_cast<int>(params->conferenceButton)) == PHONELAMPMODE_STEADY)
            request->SetStateTimeout(kStep11, kKeyLampMs);
        break;
    case kStep11:
        if (LampOf(*this, key) == PHONELAMPMODE_WINK)
            request->SetStateTimeout(kStep12, kDialToneMs);
        break;
    case kStep12:
        if (DialToneOrTimeout(request))
            request->SetState(STEP_COMPLETE);
        break;
    default: break;
    }
    if (request->GetState() == STEP_COMPLETE && !request->IsNotified()) {
        nortelshared::SetupConferenceDone(*this, request, call, conference, consult, &m_state.baseCall);
        return;
    }
    // Both calls belong to this request, so both are removed on failure, after the original call's
    // key is pressed to take it back.
    EndFeaturePass(request, kWorker, consult, [&] {
        PressKey(key);
        RemoveCall(consult);
        RemoveCall(conference);
    });
}

// Opens a consultation call beside an existing conference: Conference key steady, conference key
// winking, then dial tone.
void CNorM1::processPrepareAddToConference(CAsyncRequest* request)
{
    constexpr std::string_view kWorker = "processPrepareAddToConference";
    std::lock_guard lock(Mutex());
    auto* params = request->GetParamsAs<CConferenceParams>();
    CTSPCall* conference = params ? params->confCall : request->GetCall();
    CTSPCall* consult = params ? params->consultCall : nullptr;
    // Without parameters the consultation call is null, so this test also guards the uses of
    // params below.
    if (!conference || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const int key = conference->GetButtonID();
    const int confKey = static_cast<int>(params->conferenceButton);
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Conferencing call on button %ld", key);
        consult->SetButtonID(confKey);
        consult->SetAddressID(conference->GetAddressID());
        if (!PressKey(confKey))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        if (LampOf(*this, confKey) == PHONELAMPMODE_STEADY) {
            // The selection moves as soon as the Conference key is steady, before the conference
            // is marked held in the next step.
            SetSelectedCall(consult);
            request->SetStateTimeout(kStep11, kKeyLampMs);
        }
        break;
    case kStep11:
        if (LampOf(*this, key) == PHONELAMPMODE_WINK) {
            conference->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
            request->SetStateTimeout(kStep12, kDialToneMs);
        }
        break;
    case kStep12:
        // Step 13 has no case in the switch; it marks success and is picked up below in the same
        // pass.
        if (DialToneOrTimeout(request))
            request->SetStateTimeout(kStep13, 0);
        break;
    default: break;
    }
    if (request->GetState() == kStep13) {
        nortelshared::PrepareAddDone(*this, request, conference, consult, &m_state.baseCall);
        return;
    }
    // The conference existed before this request, so its key is pressed to return to it and the
    // consultation call alone is removed.
    EndFeaturePass(request, kWorker, consult, [&] {
        PressKey(key);
        RemoveCall(consult);
    });
}

// A second press of the Conference key joins the consultation: that key's lamp goes dark, then the
// joined conference shows steady on the base call's key.
void CNorM1::processAddToConference(CAsyncRequest* request)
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
    const int confKey = static_cast<int>(params->conferenceButton);
    CTSPCall* base = m_state.baseCall.get();
    // The base call's key is where the joined conference will appear; with no base call
    // remembered, the conference's own key is used. It is worked out anew in each pass, so the
    // base call must stay remembered until the request ends.
    const int baseKey = base ? base->GetButtonID() : conference->GetButtonID();
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Conferencing %s call(btn=%ld) w/consultation call(btn=%ld)",
                 std::string(conference == base ? "conference" : "new"), baseKey, consult->GetButtonID());
        // The set joins only a consultation it shows on the Conference key.
        if (LampOf(*this, confKey) == PHONELAMPMODE_OFF || !PressKey(confKey))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        if (LampOf(*this, confKey) == PHONELAMPMODE_OFF) {
            // Both calls move to the base key once the Conference key is dark. With the base on
            // key 3 and the consultation on key 9, both are now on 3, and the next step watches
            // key 3 through the conference's button.
            consult->SetButtonID(baseKey);
            conference->SetButtonID(baseKey);
            request->SetStateTimeout(kStep11, kKeyLampMs);
        }
        break;
    case kStep11:
        if (LampOf(*this, conference->GetButtonID()) == PHONELAMPMODE_STEADY)
            request->SetStateTimeout(kStep12, kKeyLampMs);
        break;
    default: break;
    }
    if (request->GetState() == kStep12) {
        nortelshared::AddToConferenceDone(*this, request, conference, consult, baseKey);
        // Cleared on success and in the failure clean-up alike, so a later request does not take
        // its key from a finished conference.
        m_state.baseCall.clear();
        return;
    }
    EndFeaturePass(request, kWorker, nullptr, [&] {
        // A conference key still winking means the conference is still held and the join did not
        // happen, so the consultation call is idled.
        if (LampOf(*this, conference->GetButtonID()) == PHONELAMPMODE_WINK && consult)
            consult->IdleIt();
        m_state.baseCall.clear();
        CheckConferences();
    });
}

// Transfers without a consultation call: Transfer key, call held, dial tone, digits, a settling
// wait, Transfer key again, and the call's lamp going dark as the sign that the set let it go.
void CNorM1::processBlindTransfer(CAsyncRequest* request)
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
    const LONG transfer = static_cast<LONG>(params->transferButton);
    // However the request ends: the call out of it and its state told again (the framework tells
    // a call that is still up; an idle one is told here, the events it was kept from included).
    const auto release = [&] {
        // The call may have left the line by the time the request ends, so its presence is tested
        // before it is touched.
        if (!HasCall(call))
            return;
        call->SetRequestPending(false);
        nortelshared::TellIdleState(call);
    };
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Transfering call on button %ld", key);
        if (!PressKey(transfer))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        if (LampOf(*this, key) == PHONELAMPMODE_WINK) {
            request->SetStateTimeout(kStep11, kDialToneMs);
            call->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
            // No consultation call exists to take the selection, so it is emptied.
            if (GetSelectedCall() == call)
                SetSelectedCall(nullptr);
        }
        break;
    case kStep11:
        if (DialToneOrTimeout(request)) {
            auto* ccall = dynamic_cast<CCall*>(call);
            // 0xFFFFFFFF stands for a time-out that could not be worked out, either by
            // CalculateDialTimeout or because the call is not a CCall. That is traced but does not
            // stop the transfer: the digits are still dialled, with this value as step 12's wait.
            const DWORD timeout = ccall ? ccall->CalculateDialTimeout(params->digits) : 0xFFFFFFFF;
            if (timeout == 0xFFFFFFFF)
                TraceLog(GetChannelIndex(), "Cannot calculate dial timeout - check dialstring [%s]", params->digits);
            if (!requestDialString(params->digits))
                request->SetResult(LINEERR_OPERATIONFAILED);
            else
                request->SetStateTimeout(kStep12, timeout);
        }
        break;
    case kStep12:
        if (IsDialComplete())
            request->SetStateTimeout(kStep13, kSettleMs);
        break;
    case kStep13:
        // Here the time-out is the normal way on: kSettleMs must pass after dialling before
        // Transfer is pressed again.
        if (request->IsTimedOut()) {
            // Marked pending before the press, so the call is already kept from telling its events
            // when its lamp goes dark; release lifts the mark.
            call->SetRequestPending(true);
            if (!PressKey(transfer))
                request->SetResult(LINEERR_OPERATIONFAILED);
            else
                request->SetStateTimeout(kStep14, kKeyLampMs);
        }
        break;
    case kStep14:
        if (LampOf(*this, key) == PHONELAMPMODE_OFF) {
            call->IdleIt();
            requestOnHook();
            request->SetState(STEP_COMPLETE);
        }
        break;
    default: break;
    }
    if (request->GetState() == STEP_COMPLETE && !request->IsNotified()) {
        CompleteFeature(request, kWorker);
        release();
        return;
    }
    // Read before EndFeaturePass, which may notify the request itself. Comparing with the earlier
    // value makes release run in the pass that ended the request and not again for one already
    // notified.
    const bool notifiedBefore = request->IsNotified();
    const bool ended = EndFeaturePass(request, kWorker, nullptr, [&] {
        if (call->GetCallState() == LINECALLSTATE_IDLE) {
            PressKey(FindButtonByFunction(kFunctionDrop));
            requestOnHook();
        } else {
            PressKey(key);
        }
    });
    if (ended && !notifiedBefore)
        release();
}

// The steps are the shared machine's; this supplies the consultation call and the key press.
// Missing parameters give a null consultation call and button -1, which PressKey refuses.
void CNorM1::processCompleteTransfer(CAsyncRequest* request)
{
    auto* params = request->GetParamsAs<CTransferParams>();
    CTSPCall* consult = params ? params->consultCall : nullptr;
    const LONG transfer = params ? static_cast<LONG>(params->transferButton) : -1;
    nortelshared::processCompleteTransfer(*this, request, consult, [this, transfer] { return PressKey(transfer); });
}

} // namespace tsp::provider::pbx::nortel
