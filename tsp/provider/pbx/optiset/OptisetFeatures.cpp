// COptiset's feature checks and step machines. A consultation on the Optiset starts with the
// Transfer key; the PBX parks the held call on the Connect key and flashes its lamp, so every
// machine that starts one waits for that flash and moves the held key's calls onto the Connect key
// (SwapCalls), remembering the held key as the saved key; a recovery moves them back. One pass per
// call; each pass ends with the frame's tests (the add's own, which recovers by the hook).

#include <mutex>

#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/frame/CallMoves.h"
#include "tsp/provider/pbx/frame/KeySteps.h"
#include "tsp/provider/pbx/frame/NortelSharedFeatures.h"
#include "tsp/provider/pbx/optiset/Optiset.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::optiset {

using nortelshared::kDialToneMs;
using nortelshared::kKeyLampMs;
using nortelshared::kSettleMs;
using nortelshared::LampOf;

namespace {

constexpr char kClass[] = "COptiset";
// Each machine gives the steps from 11 up its own meaning, and some leave numbers out, so a step
// number can only be read together with its worker.
constexpr DWORD kStep11 = 11;
constexpr DWORD kStep12 = 12;
constexpr DWORD kStep13 = 13;
constexpr DWORD kStep14 = 14;
constexpr DWORD kStep15 = 15;
constexpr DWORD kStep16 = 16;
constexpr DWORD kStep17 = 17;

constexpr DWORD kConsultationHeld = LINECALLSTATE_ONHOLDPENDCONF | LINECALLSTATE_ONHOLDPENDTRANSFER;
// A consultation dialled from a display of no more than this many dialable characters is an
// internal one: releasing it takes the held call back.
constexpr size_t kInternalDialChars = 7;
// The blind transfer's destination refused it.
constexpr DWORD kRefusedStates = LINECALLSTATE_DISCONNECTED | LINECALLSTATE_SPECIALINFO | LINECALLSTATE_BUSY;
// The blind transfer's destination is reached.
constexpr DWORD kReachedStates = LINECALLSTATE_CONNECTED | LINECALLSTATE_RINGBACK;

// Spare word 1 of the consultation machines: the held key's calls were moved onto Connect.
constexpr DWORD kSwapped = 1;

bool lostCarrier(CHardwareInstance* channel) { return !channel || !channel->IsLineInService(); }

// A call out of its request with its state told again (an idle one as the framework would not).
void releaseCall(CLineDevice& line, CTSPCall* call)
{
    // A recovery may already have taken the call off the line; such a call is left alone.
    if (!call || !line.HasCall(call))
        return;
    call->SetRequestPending(false);
    if (call->GetCallState() == LINECALLSTATE_IDLE)
        nortelshared::TellIdleState(call);
    else
        call->SetState(call->GetCallState(), call->GetCallStateMode());
}

} // namespace

// --- Shared steps -------------------------------------------------------------------------

bool COptiset::IsConnectFlashing(CAsyncRequest* request)
{
    // Without a Connect key the machines that wait for the flash go on when their step times out,
    // while those that wait for it to stop go on at the first pass before the timeout. Callers
    // have to ask before EndFeaturePass, so that this timeout is used as an answer first.
    const LONG connect = FindButtonByFunction(kFunctionConnect);
    if (connect < 0)
        return request->IsTimedOut();
    return (LampOf(*this, static_cast<int>(connect)) & PHONELAMPMODE_FLASH) != 0;
}

bool COptiset::DialToneOrTimeout(CAsyncRequest* request)
{
    // Both outcomes let the caller go on, so a missing dial tone does not fail a consultation;
    // only the trace tells the two apart.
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

void COptiset::ReturnToHeld(CAsyncRequest* request)
{
    // STEP_COMPLETE here means only that the key was pressed. No lamp is awaited and no call state
    // is changed.
    if (!PressFunction(kFunctionConnect)) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        request->SetState(STEP_FAIL);
        return;
    }
    request->SetState(STEP_COMPLETE);
}

bool COptiset::ConsultationPending(LONG addressID) const
{
    // The negative address is refused before the cast, which would turn -1 into a very large
    // unsigned one.
    return addressID >= 0 && GetNumCallsOnAddressInState(static_cast<DWORD>(addressID), kConsultationHeld) > 0;
}

void COptiset::IdleReleasedCall(CTSPCall* call)
{
    if (call->IsConferenceCall())
        ReleaseConference(call);
    call->IdleIt();
    TraceLog(GetChannelIndex(), "COptiset::processDrop - processDrop, idled call");
}

// --- Feature checks -----------------------------------------------------------------------

LONG COptiset::CanCallDrop(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallDrop(call))
        return base;
    std::lock_guard lock(Mutex());
    // A connected call cannot be dropped while a call on its address waits for a transfer or
    // conference. A consultation still at dial tone or dialling passes this test, and
    // processReleaseAppearance then chooses between going back to the held call and dropping
    // everything.
    if (call->GetCallState() == LINECALLSTATE_CONNECTED && ConsultationPending(static_cast<LONG>(call->GetAddressID())))
        return LINEERR_OPERATIONUNAVAIL;
    return 0;
}

LONG COptiset::CanCallHold(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallHold(call))
        return base;
    std::lock_guard lock(Mutex());
    // Only a connected call can be held, and not while a consultation is open: the search names no
    // address, so a pending one elsewhere on the line refuses it too.
    if (call->GetCallState() != LINECALLSTATE_CONNECTED || FindCallByState(kConsultationHeld))
        return LINEERR_INVALCALLSTATE;
    return 0;
}

LONG COptiset::CanCallSetupTransfer(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallSetupTransfer(call))
        return base;
    return call->IsInConference() ? LINEERR_INVALCALLSTATE : 0;
}

LONG COptiset::CanCallBlindTransfer(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallBlindTransfer(call))
        return base;
    return call->IsInConference() ? LINEERR_INVALCALLSTATE : 0;
}

LONG COptiset::CanCallSetupConference(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallSetupConference(call))
        return base;
    // The Transfer key is what matters here, not the Conference key, because
    // processSetupConference starts its consultation by pressing Transfer.
    return FindButtonByFunction(kFunctionTransfer) < 0 ? LINEERR_OPERATIONUNAVAIL : 0;
}

LONG COptiset::CanCallPrepareAddToConference(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallPrepareAddToConference(call))
        return base;
    // The same need as in the setup: processPrepareAddToConference presses Transfer first. The
    // Conference key is not pressed until processAddToConference.
    return FindButtonByFunction(kFunctionTransfer) < 0 ? LINEERR_OPERATIONUNAVAIL : 0;
}

// --- Sub-machines -------------------------------------------------------------------------

void COptiset::processSeizeAddress(CAsyncRequest* request)
{
    nortelshared::processSeizeAddress(*this, kClass, request);
}

void COptiset::processReleaseAppearance(CAsyncRequest* request)
{
    // Releases the call by going off hook, letting the set settle, going on hook and waiting for
    // the call's key lamp to go dark. Steps 11 and 12 are the first try, 13 to 16 repeat the whole
    // cycle once. The outcome is left in the request's step and result; this machine does not
    // complete the request itself.
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    if (!call) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        request->SetState(STEP_FAIL);
        return;
    }
    const int ch = GetChannelIndex();
    const int key = call->GetButtonID();
    const std::u16string display = call->GetDisplay();
    const std::u16string dialable = FilterDialString(display);
    TraceLog(ch, "COptiset::processReleaseAppearance display(%s)", display);
    TraceLog(ch, "COptiset::processReleaseAppearance dialable(%s)", dialable);
    if (ConsultationPending(static_cast<LONG>(call->GetAddressID()))) {
        // A display that filters to "4567" has 4 characters, so Connect is pressed and the held
        // call comes back; 7 still counts as internal, and 8 go on to the hook cycle. An empty
        // dial string also takes the return. The test stands ahead of the steps and is made on
        // each pass.
        if (dialable.size() <= kInternalDialChars) {
            TraceLog(ch, "COptiset::processReleaseAppearance - less than 7 dial chars, do unhold.");
            ReturnToHeld(request);
            return;
        }
        TraceLog(ch, "COptiset::processReleaseAppearance - Found Consultation, drop all.");
    }
    // The next step is armed only once the hook request is accepted. On false the request is
    // already in STEP_FAIL, so the caller must leave the pass without touching the step again.
    const auto hook = [&](bool offHook, DWORD next, DWORD ms) {
        if (!(offHook ? requestOffHook() : requestOnHook())) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(STEP_FAIL);
            return false;
        }
        request->SetStateTimeout(next, ms);
        return true;
    };
    const auto lampOff = [&] { return LampOf(*this, key) == PHONELAMPMODE_OFF; };
    switch (request->GetState()) {
    case STEP_START: hook(true, STEP_WORKING, kSettleMs); return;
    case STEP_WORKING:
        // The timeout is the normal way on here: it marks the end of the settling time between off
        // hook and on hook, not a failure.
        if (request->IsTimedOut())
            request->SetStateTimeout(kStep11, 0);
        return;
    case kStep11:
        if (!hook(false, kStep12, kKeyLampMs))
            return;
        // The lamp is looked at in the same pass, so a key that is already dark ends the release
        // without waiting for another event.
        [[fallthrough]];
    case kStep12:
        // The dark lamp is the proof that the PBX let the call go; the call is idled only then. A
        // first timeout leads to the second hook cycle instead of an error.
        if (lampOff()) {
            IdleReleasedCall(call);
            request->SetState(STEP_COMPLETE);
        } else if (request->IsTimedOut()) {
            request->SetStateTimeout(kStep13, 0);
        }
        return;
    case kStep13:
        TraceLog(ch, "COptiset::processDrop - retrying drop due to no lamp off");
        hook(true, kStep14, kSettleMs);
        return;
    case kStep14:
        if (request->IsTimedOut())
            request->SetStateTimeout(kStep15, 0);
        return;
    case kStep15:
        if (!hook(false, kStep16, kKeyLampMs))
            return;
        [[fallthrough]];
    case kStep16:
        // The same proof as in step 12, but the tries are used up: a timeout now fails the request
        // and leaves the call's state as it is.
        if (lampOff()) {
            IdleReleasedCall(call);
            request->SetState(STEP_COMPLETE);
        } else if (request->IsTimedOut()) {
            TraceLog(ch, "COptiset::processReleaseAppearance - Timed out");
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(STEP_FAIL);
        }
        return;
    default: return;
    }
}

// --- Hold ---------------------------------------------------------------------------------

void COptiset::processHold(CAsyncRequest* request)
{
    // Presses Hold and then waits for the call's own key to wink. The call is told as held only
    // when the lamp confirms it, so a Hold press the PBX ignores changes no call state.
    constexpr std::string_view kWorker = "processHold";
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    const int key = call ? call->GetButtonID() : -1;
    switch (request->GetState()) {
    case STEP_START: {
        const LONG hold = FindButtonByFunction(kFunctionHold);
        // The set holds only the call it talks on.
        if (LampOf(*this, key) != PHONELAMPMODE_STEADY) {
            // Only the result is set and the step stays at STEP_START; the pass then goes on to
            // EndFeaturePass with that error.
            request->SetResult(LINEERR_OPERATIONFAILED);
            break;
        }
        TraceLog(GetChannelIndex(), "About to press button %ld (Hold)", hold);
        if (!PressKey(hold)) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            break;
        }
        // The PBX winks the Connect key while the call is held: that wink is no consultation.
        m_state.Set(kMarkIgnoreNextWink, true);
        request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    }
    case STEP_WORKING:
        // A held call is no longer the one the set talks on, so it also loses the selection;
        // another selected call is left alone.
        if (LampOf(*this, key) == PHONELAMPMODE_WINK) {
            call->SetState(LINECALLSTATE_ONHOLD, 0);
            if (GetSelectedCall() == call)
                SetSelectedCall(nullptr);
            request->SetState(STEP_COMPLETE);
            CompleteFeature(request, kWorker);
        }
        break;
    default: break;
    }
    EndFeaturePass(request, kWorker);
}

void COptiset::processUnhold(CAsyncRequest* request)
{
    // Takes a call back in one of two ways. A consultation's held call sits on the Connect key and
    // needs a single press, which ends the request in this pass; any other goes through
    // PressKeyAndConnect with its own key, which may take several passes.
    constexpr std::string_view kWorker = "processUnhold";
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    const LONG key = call ? call->GetButtonID() : -1;
    if (request->GetState() == STEP_START && call && (call->GetCallState() & kConsultationHeld)) {
        // The held call of a consultation comes back by Connect; the lamps tell the rest.
        ReturnToHeld(request);
        // A refused Connect press leaves STEP_FAIL with a result, so the completion is skipped and
        // EndFeaturePass gets the failure.
        if (request->GetState() == STEP_COMPLETE)
            CompleteFeature(request, kWorker);
    } else {
        PressKeyAndConnect(*this, request, call, key, kWorker, {.lampMs = kKeyLampMs, .traceSteady = true});
    }
    EndFeaturePass(request, kWorker);
}

// --- Transfer -----------------------------------------------------------------------------

void COptiset::processSetupTransfer(CAsyncRequest* request)
{
    // Opens a consultation for a transfer: press Transfer, wait for Connect to flash, change the
    // calls over, wait for dial tone, then complete. With the call on key 3 and Connect on key 9,
    // the flash moves the call to 9, and the consultation takes key 3, which is also the saved
    // key.
    constexpr std::string_view kWorker = "processSetupTransfer";
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    auto* params = request->GetParamsAs<CTransferParams>();
    CTSPCall* consult = params ? params->consultCall : nullptr;
    if (!call || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const int connect = static_cast<int>(FindButtonByFunction(kFunctionConnect));
    // The trace of a failure: the not-held check at step 1 has its own.
    std::string_view failed = "Failed";
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Transfering call on button %ld", static_cast<LONG>(call->GetButtonID()));
        // Cleared first, because the recovery at the end of the pass reads this word to know
        // whether there is a move to undo.
        request->SetSpare(1, 0);
        if (!PressFunction(kFunctionTransfer)) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            break;
        }
        request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        // Selected as soon as Transfer is pressed. If the flash does not come, the recovery gives
        // the selection back to the original call.
        SetSelectedCall(consult);
        break;
    case STEP_WORKING:
        if (IsConnectFlashing(request)) {
            // Read before the swap: afterwards the call's button is the Connect key and the place
            // it came from would be lost.
            m_savedKey = call->GetButtonID();
            if (connect >= 0)
                SwapCalls(*this, static_cast<int>(m_savedKey), connect);
            // Set even on a line without a Connect key, where nothing was moved. The code that
            // undoes the move therefore tests connect again.
            request->SetSpare(1, kSwapped);
            // Given its key after the swap, since SwapCalls works on whole keys and would carry a
            // consultation already on the saved key over to Connect.
            consult->SetButtonID(static_cast<int>(m_savedKey));
            consult->SetAddressID(call->GetAddressID());
            call->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
            request->SetStateTimeout(kStep11, kSettleMs);
        }
        break;
    case kStep11:
        if (DialToneOrTimeout(request))
            request->SetStateTimeout(STEP_COMPLETE, 0);
        break;
    default: break;
    }
    // Outside the switch, so the pass that sees the dial tone also completes. The hold is checked
    // again because the call may have changed during the wait for the tone.
    if (request->GetState() == STEP_COMPLETE && !request->IsNotified()) {
        if (call->IsOnHold()) {
            // The request is completed before the consultation tells its dial tone, so the reply
            // goes out ahead of the new state.
            consult->SetRequestPending(false);
            CompleteFeature(request, kWorker);
            consult->SetState(LINECALLSTATE_DIALTONE, 0);
            return;
        }
        PressKey(consult->GetButtonID());
        request->SetResult(LINEERR_OPERATIONFAILED);
        failed = "Failed!";
    }
    // Read after the switch, so that a move made in this very pass is undone as well.
    const bool swapped = request->GetSpare(1) == kSwapped;
    if (!request->IsNotified() && lostCarrier(m_channel)) {
        // The set is gone: the calls go back where they were, the call as it was.
        if (swapped && connect >= 0)
            SwapCalls(*this, connect, static_cast<int>(m_savedKey));
        call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        SetSelectedCall(call);
    }
    // The recovery depends on how far the request got. After the move, Connect fetches the held
    // call back and its calls return from the Connect key to the consultation's key; before it,
    // only the selection needs restoring. The consultation is removed in both cases.
    EndFeaturePass(request, kWorker, consult, [&] {
        if (swapped) {
            PressFunction(kFunctionConnect);
            if (connect >= 0)
                SwapCalls(*this, consult->GetButtonID(), connect);
        } else {
            SetSelectedCall(call);
        }
        // Noted before the removal, so that the line does not keep a removed call selected.
        const bool selected = GetSelectedCall() == consult;
        RemoveCall(consult);
        if (selected)
            SetSelectedCall(nullptr);
    }, failed);
}

void COptiset::processCompleteTransfer(CAsyncRequest* request)
{
    // Joins the two parties by hanging up: off hook, settle, on hook, then wait for Connect to
    // stop flashing and for the consultation's key to go dark. Both signs are needed, one after
    // the other, before the calls are idled.
    constexpr std::string_view kWorker = "processCompleteTransfer";
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    auto* params = request->GetParamsAs<CTransferParams>();
    CTSPCall* consult = params ? params->consultCall : nullptr;
    if (!call || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    // Unlike the hook step of the release, a refusal sets only the result and leaves the step
    // alone; the EndFeaturePass at the end of the pass sees it.
    const auto hook = [&](bool offHook, DWORD next, DWORD ms) {
        if (!(offHook ? requestOffHook() : requestOnHook()))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(next, ms);
    };
    // Taken before the steps run, so the calls are released only in the pass that ends the request
    // and not again in a later one.
    const bool notifiedBefore = request->IsNotified();
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "COptiset::processCompleteTransfer - Transfering call on button %ld",
                 static_cast<LONG>(consult->GetButtonID()));
        hook(true, STEP_WORKING, kSettleMs);
        break;
    case STEP_WORKING:
        if (request->IsTimedOut())
            request->SetStateTimeout(kStep11, 0);
        break;
    case kStep11: hook(false, kStep12, kKeyLampMs); break;
    case kStep12:
        // Here the flash means that the held party is still parked, so the machine stays in this
        // step. Once it stops, the wait for the key lamp gets a full kKeyLampMs of its own.
        if (IsConnectFlashing(request)) {
            TraceLog(GetChannelIndex(), "COptiset::processCompleteTransfer - call waiting still on");
        } else {
            TraceLog(GetChannelIndex(), "COptiset::processCompleteTransfer - saw call waiting off");
            request->SetStateTimeout(kStep13, kKeyLampMs);
        }
        break;
    case kStep13:
        if (LampOf(*this, consult->GetButtonID()) == PHONELAMPMODE_OFF) {
            call->IdleIt();
            consult->IdleIt();
            request->SetState(STEP_COMPLETE);
            CompleteFeature(request, kWorker);
        }
        break;
    default: break;
    }
    // However the request ended: both calls out of it, their states told again.
    if (EndFeaturePass(request, kWorker) && !notifiedBefore) {
        releaseCall(*this, call);
        releaseCall(*this, consult);
    }
}

void COptiset::processBlindTransfer(CAsyncRequest* request)
{
    // Transfers with a single call object, which stands first for the held party and then for the
    // destination. The order is Transfer, flash, dial tone, digits, a sign from the destination,
    // off hook and on hook, Connect flash gone, held key dark. Nothing is moved between keys, so
    // the saved key is not used.
    constexpr std::string_view kWorker = "processBlindTransfer";
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    auto* params = request->GetParamsAs<CTransferParams>();
    if (!call || !params) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const int ch = GetChannelIndex();
    // Spare word 1: the key the call was held on.
    const int heldKey = static_cast<int>(request->GetSpare(1));
    const bool notifiedBefore = request->IsNotified();
    const auto hook = [&](bool offHook, DWORD next, DWORD ms) {
        if (!(offHook ? requestOffHook() : requestOnHook())) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            return false;
        }
        request->SetStateTimeout(next, ms);
        return true;
    };
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(ch, "COptiset::processBlindTransfer - Transfering call on button %ld",
                 static_cast<LONG>(call->GetButtonID()));
        // Kept in the request because each pass starts anew. The cast to DWORD and back preserves
        // -1, and the local heldKey has the stored value from the next pass on.
        request->SetSpare(1, static_cast<DWORD>(call->GetButtonID()));
        if (!PressFunction(kFunctionTransfer))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        if (IsConnectFlashing(request)) {
            // The call stays on its key as the consultation: the flash is the PBX parking the
            // held party, not a call of the line's.
            m_state.Set(kMarkIgnoreNextWink, true);
            call->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
            if (GetSelectedCall() == call)
                SetSelectedCall(nullptr);
            request->SetStateTimeout(kStep11, kSettleMs);
        }
        break;
    case kStep11: {
        if (!DialToneOrTimeout(request))
            break;
        auto* ccall = dynamic_cast<CCall*>(call);
        // A call that is not a CCall gets the same value as a dial string whose time cannot be
        // calculated. That is only traced: the digits are dialled all the same, and the value
        // becomes the timeout of the step.
        const DWORD timeout = ccall ? ccall->CalculateDialTimeout(params->digits) : 0xFFFFFFFF;
        if (timeout == 0xFFFFFFFF)
            TraceLog(ch, "Cannot calculate dial timeout - check dialstring [%s]", params->digits);
        if (!requestDialString(params->digits))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(kStep12, timeout);
        break;
    }
    case kStep12:
        if (IsDialComplete()) {
            // From here the call stands for the dialled destination. It is selected again and told
            // as proceeding, and step 13 reads its state to learn how the destination answered.
            call->SetRequestPending(true);
            SetSelectedCall(call);
            call->SetState(LINECALLSTATE_PROCEEDING, 0);
            m_state.Set(kMarkIgnoreNextWink, false);
            request->SetStateTimeout(kStep13, kDialToneMs);
        }
        break;
    case kStep13:
        // Busy, special information or a disconnect fails the transfer while the held party can
        // still be fetched back. Ringback or an answer lets it go on, and so does silence for
        // kDialToneMs, so a destination that gives no sign is still transferred to.
        if (call->GetCallState() & kRefusedStates) {
            request->SetResult(LINEERR_OPERATIONFAILED);
        } else if ((call->GetCallState() & kReachedStates) || request->IsTimedOut()) {
            TraceLog(ch, "COptiset::processBlindTransfer - Transfering call on button %ld", static_cast<LONG>(heldKey));
            hook(true, kStep14, kSettleMs);
        }
        break;
    case kStep14:
        if (request->IsTimedOut())
            request->SetStateTimeout(kStep15, 0);
        break;
    case kStep15:
        call->SetRequestPending(true);
        if (!hook(false, kStep16, kKeyLampMs))
            break;
        // The flash may stop with the on hook itself, so it is tested at once.
        [[fallthrough]];
    case kStep16:
        if (!IsConnectFlashing(request))
            request->SetStateTimeout(kStep17, kKeyLampMs);
        break;
    case kStep17:
        // The last proof: the key stored at the start must be dark before the call is idled and
        // the request completed.
        if (LampOf(*this, heldKey) == PHONELAMPMODE_OFF) {
            call->IdleIt();
            request->SetState(STEP_COMPLETE);
            CompleteFeature(request, kWorker);
        }
        break;
    default: break;
    }
    // An idle call is left out, so that a lost set does not bring a finished call back as
    // connected.
    if (!request->IsNotified() && lostCarrier(m_channel) && call->GetCallState() != LINECALLSTATE_IDLE) {
        SetSelectedCall(call);
        call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    }
    // Taken before EndFeaturePass and used by its recovery: up to STEP_WORKING no flash was seen,
    // so no held party is there to fetch with Connect. Steps are compared as numbers, so a new
    // step after the flash needs one above STEP_WORKING.
    const bool pastFlash = request->GetState() > STEP_WORKING;
    const bool ended = EndFeaturePass(request, kWorker, nullptr, [&] {
        if (pastFlash) {
            PressFunction(kFunctionConnect);
            if (call->GetCallState() != LINECALLSTATE_IDLE)
                call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        }
    });
    if (ended && !notifiedBefore) {
        // The mark set at the flash is dropped however the request ended; left on, it would
        // swallow a later wink that does matter.
        m_state.Set(kMarkIgnoreNextWink, false);
        releaseCall(*this, call);
    }
}

// --- Conference ---------------------------------------------------------------------------

void COptiset::processSetupConference(CAsyncRequest* request)
{
    // Opens a conference with the Transfer key and three calls. With the call on key 3 and Connect
    // on key 9, the flash puts the call and the conference on 9 and the consultation on 3. The
    // conference links are made only once the dial tone step is over, so an earlier failure has
    // none to undo.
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
    const int connect = static_cast<int>(FindButtonByFunction(kFunctionConnect));
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Conferencing call on button %ld", static_cast<LONG>(call->GetButtonID()));
        request->SetSpare(1, 0);
        if (!PressFunction(kFunctionTransfer))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        if (IsConnectFlashing(request)) {
            // The same order as in the transfer: the key is saved first, then the calls are moved,
            // and only then does the consultation take the free key.
            m_savedKey = call->GetButtonID();
            if (connect >= 0)
                SwapCalls(*this, static_cast<int>(m_savedKey), connect);
            request->SetSpare(1, kSwapped);
            call->SetState(LINECALLSTATE_CONFERENCED, 0);
            conference->SetButtonID(connect);
            conference->SetAddressID(call->GetAddressID());
            consult->SetButtonID(static_cast<int>(m_savedKey));
            consult->SetAddressID(call->GetAddressID());
            SetSelectedCall(consult);
            request->SetStateTimeout(kStep11, kDialToneMs);
        }
        break;
    case kStep11:
        if (DialToneOrTimeout(request))
            request->SetStateTimeout(STEP_COMPLETE, 0);
        break;
    default: break;
    }
    // Tested before completion, so a party that hangs up during the wait for dial tone ends the
    // request with LINEERR_CALLUNAVAIL even in the pass that reached STEP_COMPLETE.
    if (call->GetCallState() == LINECALLSTATE_IDLE && !request->IsNotified()) {
        TraceWorker(kWorker, "Call Idled");
        request->SetResult(LINEERR_CALLUNAVAIL);
    } else if (request->GetState() == STEP_COMPLETE && !request->IsNotified()) {
        // The conference is linked to itself as well as to the other two, and it takes over the
        // call ID of the first call.
        conference->SetConferenceCall(conference);
        call->SetConferenceCall(conference);
        consult->SetConferenceCall(conference);
        TraceLog(GetChannelIndex(), "GetNumCallsInConference=%ld", GetNumCallsInConference(conference));
        conference->SetCallIDField(call->GetCallInfo().dwCallID);
        conference->SetRequestPending(false);
        consult->SetRequestPending(false);
        // As in the transfer, the reply goes out first; only afterwards are the conference told as
        // held and the consultation as having dial tone.
        CompleteFeature(request, kWorker);
        conference->SetOrigin(LINECALLORIGIN_CONFERENCE);
        conference->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
        consult->SetState(LINECALLSTATE_DIALTONE, 0);
        return;
    }
    const bool swapped = request->GetSpare(1) == kSwapped;
    if (!request->IsNotified() && lostCarrier(m_channel)) {
        // The way back uses m_savedKey, because the call's own button is the Connect key after the
        // move. No key is pressed, as the set is out of service.
        if (swapped && connect >= 0)
            SwapCalls(*this, connect, static_cast<int>(m_savedKey));
        call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        SetSelectedCall(call);
    }
    EndFeaturePass(request, kWorker, consult, [&] {
        // After the move, the consultation's button is the key the call came from, so this puts
        // the held call back there. Both new calls are removed whether or not the move was made.
        if (swapped) {
            PressFunction(kFunctionConnect);
            if (connect >= 0)
                SwapCalls(*this, consult->GetButtonID(), connect);
        }
        RemoveCall(consult);
        RemoveCall(conference);
    });
}

void COptiset::processPrepareAddToConference(CAsyncRequest* request)
{
    // Opens a consultation to add another party to an existing conference. This time the
    // conference itself is parked on the Connect key and the consultation takes over its key. The
    // key is held in a local variable, so m_savedKey keeps the value of an earlier setup.
    constexpr std::string_view kWorker = "processPrepareAddToConference";
    std::lock_guard lock(Mutex());
    auto* params = request->GetParamsAs<CConferenceParams>();
    CTSPCall* conference = params ? params->confCall : request->GetCall();
    CTSPCall* consult = params ? params->consultCall : nullptr;
    if (!conference || !consult) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const int connect = static_cast<int>(FindButtonByFunction(kFunctionConnect));
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Conferencing call on button %ld", static_cast<LONG>(conference->GetButtonID()));
        if (!PressFunction(kFunctionTransfer))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING:
        if (IsConnectFlashing(request)) {
            // Read before the swap, since the conference's button changes with it, and the
            // consultation and the address lookup both need the old key.
            const int key = conference->GetButtonID();
            if (connect >= 0)
                SwapCalls(*this, key, connect);
            // The address comes from the key the conference stood on. When the key has none, both
            // calls keep the addresses they had.
            const LONG address = key >= 0 ? GetButtonAddressID(static_cast<DWORD>(key)) : -1;
            if (address >= 0) {
                conference->SetAddressID(static_cast<DWORD>(address));
                consult->SetAddressID(static_cast<DWORD>(address));
            }
            consult->SetButtonID(key);
            conference->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
            if (GetSelectedCall() == conference)
                SetSelectedCall(nullptr);
            request->SetStateTimeout(kStep12, kDialToneMs);
        }
        break;
    case kStep12:
        if (DialToneOrTimeout(request))
            request->SetStateTimeout(kStep13, 0);
        break;
    default: break;
    }
    // Tested after the switch, so the pass that leaves the dial tone step also finishes the
    // request through PrepareAddDone.
    if (request->GetState() == kStep13) {
        nortelshared::PrepareAddDone(*this, request, conference, consult, nullptr);
        return;
    }
    EndFeaturePass(request, kWorker, consult, [&] {
        PressKey(consult->GetButtonID());
        RemoveCall(consult);
    });
}

void COptiset::processAddToConference(CAsyncRequest* request)
{
    // Presses Conference and follows the calls until the conference and the consultation share one
    // key. With Connect on key 9, Conference on 7 and the consultation on 3, the conference goes
    // from 9 straight to 3 when the Conference lamp is already steady, or from 9 to 7 and then to
    // 3 when it lights later. Timeouts lead to a recovery by the hook, steps 13 and 15.
    constexpr std::string_view kWorker = "processAddToConference";
    std::lock_guard lock(Mutex());
    auto* params = request->GetParamsAs<CConferenceParams>();
    CTSPCall* conference = params ? params->confCall : request->GetCall();
    CTSPCall* consult = params ? params->consultCall : nullptr;
    // This machine does not end its passes with EndFeaturePass, so it has to turn away a request
    // that was already answered by itself.
    if (!conference || !consult || request->IsNotified()) {
        if (!request->IsNotified()) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            FailFeature(kWorker);
        }
        return;
    }
    const int ch = GetChannelIndex();
    const int confKey = static_cast<int>(FindButtonByFunction(kFunctionConference));
    // Spare word 1: the calls were moved onto the Conference key.
    const auto moved = [&] { return request->GetSpare(1) != 0; };
    const auto conferenceSteady = [&] { return LampOf(*this, confKey) == PHONELAMPMODE_STEADY; };

    // The set is gone: nothing more to do on it.
    if (lostCarrier(m_channel)) {
        TraceWorker(kWorker, "Lost Carrier");
        CompleteRequest(LINEERR_INVALLINESTATE, true);
        return;
    }
    const DWORD step = request->GetState();
    // Timeouts are handled ahead of the steps. Step 13 is left out because its timeout only ends
    // the settling time before on hook.
    if (request->IsTimedOut() && step != kStep13) {
        TraceWorker(kWorker, "Timed out");
        // Calls caught halfway on the Conference key are idled, and the word is cleared so that a
        // second timeout does not do it again.
        if (moved()) {
            IdleAllOnButton(confKey);
            request->SetSpare(1, 0);
        }
        // Up to step 11 the conference is not yet made and the hook can still clear it. A timeout
        // in a later step, such as the on hook's step 15, ends the request as failed.
        if (step == STEP_START || step == STEP_WORKING || step == kStep11) {
            // Off hook and on again: the set leaves the half-made conference.
            if (!requestOffHook())
                request->SetResult(LINEERR_OPERATIONFAILED);
            else
                request->SetStateTimeout(kStep13, kSettleMs);
        } else {
            TraceLog(ch, "COptiset::processBlindTransfer - Failed, recovery not complete");
            request->SetResult(LINEERR_OPERATIONFAILED);
            CompleteRequestWithResult();
            return;
        }
    } else {
        switch (step) {
        case STEP_START:
            TraceLog(ch, "Conferencing call(btn=%ld) w/consultation call(btn=%ld)",
                     static_cast<LONG>(conference->GetButtonID()), static_cast<LONG>(consult->GetButtonID()));
            request->SetSpare(1, 0);
            // The flash shows that the conference is still parked. Without it there is nothing to
            // join, so the Conference key is not pressed.
            if (!IsConnectFlashing(request)) {
                TraceLog(ch, "COptiset::'Connect' lamp went out before 'Conf' btn pressed");
                request->SetResult(LINEERR_OPERATIONFAILED);
            } else if (!PressKey(confKey)) {
                request->SetResult(LINEERR_OPERATIONFAILED);
            } else {
                request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
            }
            break;
        case STEP_WORKING:
            // While Connect still flashes, the PBX has not taken the parked call into the
            // conference, so no call is moved yet.
            if (IsConnectFlashing(request))
                break;
            if (conferenceSteady()) {
                PutCallsOnButton(*this, conference->GetButtonID(), consult->GetButtonID());
                SetSelectedCall(conference);
                request->SetStateTimeout(kStep12, 0);
            } else {
                // The Conference key holds the calls until its lamp turns steady. The spare word
                // records this for the timeout path.
                PutCallsOnButton(*this, conference->GetButtonID(), confKey);
                request->SetSpare(1, 1);
                request->SetStateTimeout(kStep11, kKeyLampMs);
            }
            break;
        case kStep11:
            if (conferenceSteady()) {
                // The second half of the move: the calls leave the Conference key for the
                // consultation's key, and the word is cleared because nothing is left there to
                // idle.
                PutCallsOnButton(*this, confKey, consult->GetButtonID());
                request->SetSpare(1, 0);
                SetSelectedCall(conference);
                request->SetStateTimeout(kStep12, 0);
            }
            break;
        case kStep13:
            // Only the end of the settling time puts the set back on hook; earlier passes in this
            // step do nothing.
            if (request->IsTimedOut()) {
                if (!requestOnHook())
                    request->SetResult(LINEERR_OPERATIONFAILED);
                else
                    request->SetStateTimeout(kStep15, kKeyLampMs);
            }
            break;
        case kStep15:
            // The recovery went through, but the add did not, so the request still ends with an
            // error.
            TraceLog(ch, "COptiset::processAddToConference - Failed, OnHook done.");
            request->SetResult(LINEERR_OPERATIONFAILED);
            CompleteRequestWithResult();
            return;
        default: break;
        }
    }
    // Reached in the same pass that set step 12. Here the states are told before the request is
    // completed, the other way round from the setup machines.
    if (request->GetState() == kStep12) {
        conference->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        consult->SetState(LINECALLSTATE_CONFERENCED, 0);
        CompleteFeature(request, kWorker);
        return;
    }
    // Catches a key or hook request refused in this pass; without it the request would stay open
    // with its error set.
    if (request->GetResult() != 0) {
        TraceLog(ch, "COptiset::processAddToConference - Failed");
        CompleteRequestWithResult();
    }
}

} // namespace tsp::provider::pbx::optiset
