// The RolmPhone 400's feature checks and sub-machines. The set puts a call on consultation hold
// with the Transfer (or Flash) key and shows it on the call-waiting lamp, else on the Connect key;
// Connect takes it back. A call is released by a hook flash: off hook, a second, on hook.

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/rolm/RLM8000.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::rolm {

namespace {

// Both pending-hold states in one mask, so a single AND or one count call covers a call held for a
// transfer and one held for a conference.
constexpr DWORD kPendingHolds = LINECALLSTATE_ONHOLDPENDCONF | LINECALLSTATE_ONHOLDPENDTRANSFER;
// The longest wait for a lamp to confirm a key press or an on-hook. What its expiry means depends
// on the step: a failure, one retry, or, on a set with no lamp to watch, the go-ahead.
constexpr DWORD kLampWaitMs = 4000;
// The off-hook part of a hook flash. The flash steps wait for this time-out to expire, so there it
// is normal progress and not an error.
constexpr DWORD kFlashMs = 1000;
// A display of this many dialable characters or fewer shows an internal consultation: releasing
// it takes the held call back.
constexpr size_t kMaxInternalDialable = 7;

// Spaces, letters and punctuation are dropped before the length test in processReleaseAppearance,
// so a name or a hyphen in the display does not count.
bool isDialable(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'#' || c == u'*'; }

// processReleaseAppearance's steps.
enum ReleaseStep : DWORD {
    kReleaseOffHook = 10,
    kReleaseOnHook = 11,
    kReleaseLampOff = 12,
    kRetryOffHook = 13,
    kRetryWait = 14,
    kRetryOnHook = 15,
    kRetryLampOff = 16,
    // The consultation's unhold: Connect pressed, waiting for the consultation-hold lamp.
    kUnholdConnect = 20,
};

// processBlindTransfer's steps.
enum BlindStep : DWORD {
    kBlindDialTone = 11,
    kBlindDialing = 12,
    kBlindOffHook = 13,
    kBlindFlash = 14,
    kBlindLampOff = 17,
};
constexpr DWORD kBlindSettleMs = 3000;

} // namespace

// --- Checks ----------------------------------------------------------------------------------

LONG CRLM8000::CanCallDrop(CTSPCall* call)
{
    // The base class decides first. A non-zero code from it is passed on unchanged, and 0 means
    // the call may be dropped.
    if (const LONG base = CPbxLineDevice::CanCallDrop(call))
        return base;
    // The lock is taken after the base check and held to the end, so the call's state and the
    // count of held calls belong to the same moment.
    std::lock_guard lock(Mutex());
    // A connected consultation is not dropped while its transfer or conference is set up (the
    // hook flash would join the far parties): it is completed, or the held call taken back.
    // One that has not answered yet is released by the class's own release.
    if (call->GetCallState() == LINECALLSTATE_CONNECTED &&
        GetNumCallsOnAddressInState(call->GetAddressID(), kPendingHolds) > 0)
        return LINEERR_OPERATIONUNAVAIL;
    return 0;
}

// Adds one rule to the base check: a call that is a member of a conference cannot be the start of
// a transfer.
LONG CRLM8000::CanCallSetupTransfer(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallSetupTransfer(call))
        return base;
    return call->IsInConference() ? LINEERR_INVALCALLSTATE : 0;
}

// Applies the same conference rule as setup transfer. The Transfer key itself is not looked up
// here; processBlindTransfer takes it from the request's parameters and fails when it is negative.
LONG CRLM8000::CanCallBlindTransfer(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallBlindTransfer(call))
        return base;
    return call->IsInConference() ? LINEERR_INVALCALLSTATE : 0;
}

// The Transfer key is required because processSetupConference presses that key and accepts no
// other. A set with just a Flash key is refused here, before the worker starts.
LONG CRLM8000::CanCallSetupConference(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallSetupConference(call))
        return base;
    return FindButtonByFunction(line::kButtonFunctionTransfer) < 0 ? LINEERR_OPERATIONUNAVAIL : 0;
}

// Looser than the setup check, since processPrepareAddToConference tries Flash first and then
// Transfer. Either key is enough, and the two must be kept in step with that worker.
LONG CRLM8000::CanCallPrepareAddToConference(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallPrepareAddToConference(call))
        return base;
    if (FindButtonByFunction(line::kButtonFunctionTransfer) < 0 && FindButtonByFunction(kFunctionFlash) < 0)
        return LINEERR_OPERATIONUNAVAIL;
    return 0;
}

// A plain hold needs a connected call and no pending consultation anywhere on the line, not just
// on this call's address.
LONG CRLM8000::CanCallHold(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallHold(call))
        return base;
    std::lock_guard lock(Mutex());
    if (call->GetCallState() != LINECALLSTATE_CONNECTED)
        return LINEERR_INVALCALLSTATE;
    // GetNextCall(nullptr) starts the walk over the line's calls. One call in a pending hold is
    // enough to refuse, because that call already waits to be taken back with Connect or joined.
    for (CTSPCall* other = GetNextCall(nullptr); other; other = GetNextCall(other)) {
        if (other->GetCallState() & kPendingHolds)
            return LINEERR_INVALCALLSTATE;
    }
    // On this variant a conference call cannot be put on plain hold; the other variants have no
    // such limit here.
    if (m_variant == kVariant9006 && call->IsConferenceCall())
        return LINEERR_INVALCALLSTATE;
    return 0;
}

// --- The consultation-hold lamp --------------------------------------------------------------

DWORD CRLM8000::ConsultLampMode() const
{
    // The call-waiting lamp wins over the Connect key's when the set has both. With neither key
    // the mode is UNKNOWN, so callers that depend on a lamp test for that case themselves.
    int button = CallWaitingButton();
    if (button < 0)
        button = ConnectButton();
    return button < 0 ? PHONELAMPMODE_UNKNOWN : buttonLamp(button);
}

// Tells a worker that the PBX has put the call on consultation hold. With no lamp to watch it
// turns true when the step's time has run out, so such a set waits the full 4000 ms and then
// carries on instead of failing.
bool CRLM8000::ConsultationHoldShown(const CAsyncRequest* request) const
{
    if (CallWaitingButton() < 0 && ConnectButton() < 0)
        return request->IsTimedOut();
    // The lamp mode that means held differs by variant: flash on kVariant9006, wink elsewhere.
    // Another lit mode, such as steady, is not taken as a hold.
    return ConsultLampMode() == (m_variant == kVariant9006 ? PHONELAMPMODE_FLASH : PHONELAMPMODE_WINK);
}

// The counterpart of ConsultationHoldShown. Just a dark lamp counts as gone, so a lamp that is
// still winking or has turned steady keeps the worker waiting. Without lamps the time-out again
// stands for success.
bool CRLM8000::ConsultationHoldGone(const CAsyncRequest* request) const
{
    if (CallWaitingButton() < 0 && ConnectButton() < 0)
        return request->IsTimedOut();
    return ConsultLampMode() == PHONELAMPMODE_OFF;
}

// --- Sub-machines of the line's workers --------------------------------------------------------

void CRLM8000::processSeizeAddress(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    // A request without a call gives button -1, which the start step refuses before it tries to
    // press a key.
    const int button = call ? call->GetButtonID() : -1;
    switch (request->GetState()) {
    case STEP_START:
        // A steady lamp means the appearance is already in use by this set, so the step completes
        // without pressing the key again.
        if (buttonLamp(button) == PHONELAMPMODE_STEADY) {
            request->SetState(STEP_COMPLETE);
            return;
        }
        if (button < 0 || !requestBtnPress(static_cast<DWORD>(button)))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, kLampWaitMs);
        break;
    case STEP_WORKING:
        if (buttonLamp(button) == PHONELAMPMODE_STEADY) {
            request->SetState(STEP_COMPLETE);
            return;
        }
        break;
    default: break;
    }
    // Tested after the switch, so a lamp found steady on the very pass the time runs out still
    // counts as success.
    const bool timedOut = request->IsTimedOut();
    if (timedOut || request->GetResult() != 0) {
        TraceLog(GetChannelIndex(), "CRLM8000::processSeizeAddress - %s!", std::string(timedOut ? "Timed out" : "Failed"));
        // A time-out leaves no result of its own, so it gets the general failure code; a result
        // set by a step is kept.
        if (request->GetResult() == 0)
            request->SetResult(LINEERR_OPERATIONFAILED);
        // This sub-machine reports through the request's state, STEP_COMPLETE or STEP_FAIL, and
        // does not finish the request itself.
        request->SetState(STEP_FAIL);
    }
}

// Two steps shared by processUnhold and processReleaseAppearance, each passing its own step
// numbers. A true return means the request was in one of the two steps, not that the unhold
// worked; the outcome is in the request's state and result. It takes no lock itself: both callers
// hold the device mutex.
bool CRLM8000::UnholdConsultationStep(CAsyncRequest* request, CTSPCall* held, DWORD pressStep, DWORD waitStep)
{
    const DWORD step = request->GetState();
    if (step == pressStep) {
        const int connect = ConnectButton();
        // A missing Connect key and a refused press end alike: the result is set, the state stays,
        // and the caller turns the result into a failure.
        if (connect < 0 || !requestBtnPress(static_cast<DWORD>(connect))) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            return true;
        }
        request->SetStateTimeout(waitStep, kLampWaitMs);
        return true;
    }
    if (step == waitStep) {
        // Tested before the time-out because on a set without lamps ConsultationHoldGone is true
        // exactly when the time is out; the reverse order would fail there each time.
        if (ConsultationHoldGone(request)) {
            // The held call may be null, or may have ended while the lamp was awaited. The unhold
            // still completes then, with no call to select or connect.
            if (held && CTSPCall::ValidPtr(held)) {
                SetSelectedCall(held);
                held->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
            }
            request->SetState(STEP_COMPLETE);
        } else if (request->IsTimedOut()) {
            request->SetResult(LINEERR_OPERATIONFAILED);
        }
        return true;
    }
    return false;
}

// Marks the released call idle once its lamp has gone out. A conference takes its members with it.
void CRLM8000::releaseDone(CTSPCall* call)
{
    if (call->IsConferenceCall()) {
        // The members leave with the conference: none keeps the conference's state.
        for (CTSPCall* member = GetNextCall(nullptr); member; member = GetNextCall(member)) {
            // A conference set up by processSetupConference has itself as its conference call, so
            // it is skipped here and idled once, after its members.
            if (member != call && member->GetConferenceCall() == call)
                member->IdleIt();
        }
    }
    call->IdleIt();
}

// Releases the call by one of two routes chosen on the first pass. With a held call behind it and
// a short display, Connect takes the held call back and this one is idled. Otherwise a hook flash
// is made, repeated once if the lamp stays lit. The outcome is left in the request's state.
void CRLM8000::processReleaseAppearance(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    const int ch = GetChannelIndex();
    CTSPCall* call = request->GetCall();
    // With no call there is nothing to release, which counts as success.
    if (!call) {
        request->SetState(STEP_COMPLETE);
        return;
    }
    const DWORD step = request->GetState();
    // The display is read on the first pass alone; afterwards the request's step keeps the chosen
    // route even if the display changes.
    if (step == STEP_START) {
        const std::u16string display = call->GetDisplay();
        std::u16string dialable;
        for (char16_t c : display)
            if (isDialable(c))
                dialable += c;
        TraceLog(ch, "CRLM8000::processReleaseAppearance display(%s)", display);
        TraceLog(ch, "CRLM8000::processReleaseAppearance dialable(%s)", dialable);
        if (GetNumCallsOnAddressInState(call->GetAddressID(), kPendingHolds) > 0) {
            // Seven itself still counts as internal. A display of "555-1234" loses its hyphen,
            // leaves 7 characters and leads to the unhold; "1 555 555 1234" leaves 11 and goes on
            // to the hook flash.
            if (dialable.size() <= kMaxInternalDialable) {
                TraceLog(ch, "CRLM8000::processReleaseAppearance - less than 7 dial chars, do unhold.");
                // Cleared before the search, so an ID left by an earlier release cannot be taken
                // for this one's held call.
                m_releaseHeldCallID = 0;
                for (CTSPCall* held = GetNextCall(nullptr); held; held = GetNextCall(held)) {
                    if (held->GetAddressID() == call->GetAddressID() && (held->GetCallState() & kPendingHolds)) {
                        // The ID is kept and not the pointer, because the unhold runs over several
                        // passes and the held call may end in between; each pass looks it up
                        // again.
                        m_releaseHeldCallID = held->GetCallID();
                        break;
                    }
                }
                // The block below sees this state in the same pass, so Connect is pressed now.
                // Without the change of state the switch further down would start a hook flash.
                request->SetState(kUnholdConnect);
            } else {
                TraceLog(ch, "CRLM8000::processReleaseAppearance - Found Consultation, drop all.");
            }
        }
    }
    // The wait step has no name of its own: it is kUnholdConnect + 1, which is 21 and must stay
    // free in ReleaseStep.
    if (request->GetState() == kUnholdConnect || request->GetState() == kUnholdConnect + 1) {
        CTSPCall* held = m_releaseHeldCallID ? CTSPCall::FromCallID(m_releaseHeldCallID) : nullptr;
        UnholdConsultationStep(request, held, kUnholdConnect, kUnholdConnect + 1);
        // UnholdConsultationStep reports a failure as a result, while this sub-machine's caller
        // reads the state, so it is translated here. On success the released consultation is
        // idled, unless it already is.
        if (request->GetResult() != 0)
            request->SetState(STEP_FAIL);
        else if (request->GetState() == STEP_COMPLETE && call->GetCallState() != LINECALLSTATE_IDLE)
            call->IdleIt();
        return;
    }
    // A refused hook change ends the release at once with STEP_FAIL; the next step is entered only
    // when the change was accepted.
    auto hook = [&](bool off, DWORD next, DWORD timeout) {
        if (!(off ? requestOffHook() : requestOnHook())) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(STEP_FAIL);
            return;
        }
        request->SetStateTimeout(next, timeout);
    };
    switch (request->GetState()) {
    case STEP_START: hook(true, kReleaseOffHook, kFlashMs); return;
    case kReleaseOffHook:
        // The set stays off hook until the flash time has passed; going on hook earlier would cut
        // the flash short.
        if (request->IsTimedOut())
            hook(false, kReleaseLampOff, kLampWaitMs);
        return;
    // Both lamp waits share the success test and differ in what a time-out does. A lamp that never
    // goes out takes 1000 ms off hook, 4000 ms of waiting, then the same again in the retry, so
    // the failure comes after about 10 seconds.
    case kReleaseLampOff:
    case kRetryLampOff:
        if (buttonLamp(call->GetButtonID()) == PHONELAMPMODE_OFF) {
            releaseDone(call);
            request->SetState(STEP_COMPLETE);
            return;
        }
        if (!request->IsTimedOut())
            return;
        // Just the first wait may retry. The second flash ends in kRetryLampOff, whose time-out
        // falls through to the failure, so the retries cannot loop.
        if (request->GetState() == kReleaseLampOff) {
            TraceLog(ch, "CRLM8000::processDrop - retrying drop due to no lamp off");
            hook(true, kRetryWait, kFlashMs);
            return;
        }
        TraceLog(ch, "CRLM8000::processReleaseAppearance - Timed out");
        request->SetResult(LINEERR_OPERATIONFAILED);
        request->SetState(STEP_FAIL);
        return;
    case kRetryWait:
        if (request->IsTimedOut())
            hook(false, kRetryLampOff, kLampWaitMs);
        return;
    default: return;
    }
}

} // namespace tsp::provider::pbx::rolm

namespace tsp::provider::pbx::rolm {

namespace {

// A request keeps its call pointers from pass to pass, and a call can end in between. A pointer
// that is no longer valid comes back as null, so the workers test one thing.
CTSPCall* live(CTSPCall* call) { return call && CTSPCall::ValidPtr(call) ? call : nullptr; }

} // namespace

// --- Hold and unhold -------------------------------------------------------------------------

void CRLM8000::processHold(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processHold";
    CTSPCall* call = live(request->GetCall());
    // A call that ended since the last pass fails the request here, before its button or state is
    // read.
    if (!call) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    switch (request->GetState()) {
    case STEP_START: {
        const int hold = FindButtonByFunction(line::kButtonFunctionHold);
        TraceLog(GetChannelIndex(), "About to press button %ld (Hold)", static_cast<LONG>(hold));
        if (hold < 0 || !requestBtnPress(static_cast<DWORD>(hold)))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, kLampWaitMs);
        break;
    }
    case STEP_WORKING:
        // The wink on the call's own key is the PBX's confirmation; the state is not changed on
        // the strength of the key press alone.
        if (buttonLamp(call->GetButtonID()) == PHONELAMPMODE_WINK) {
            // The selection is cleared only if it is still this call, so another call selected
            // meanwhile keeps it.
            if (GetSelectedCall() == call)
                SetSelectedCall(nullptr);
            call->SetState(LINECALLSTATE_ONHOLD, 0);
            request->SetStateTimeout(STEP_COMPLETE, 0);
        }
        break;
    // Completion returns at once, so EndFeaturePass is not run on a request that has just been
    // completed.
    case STEP_COMPLETE: CompleteFeature(request, kWorker); return;
    default: break;
    }
    // Passes that are still waiting and passes with a result set both end here; the frame tells
    // them apart.
    EndFeaturePass(request, kWorker);
}

// Takes a call back by one of two routes. One in a pending hold needs Connect and waits for the
// consultation lamp to go out; a plain held call needs its own key and waits for that key's lamp
// to turn steady.
void CRLM8000::processUnhold(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processUnhold";
    CTSPCall* call = live(request->GetCall());
    if (!call) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    // A call held as a consultation's first call comes back with Connect.
    const bool consultation = (call->GetCallState() & kPendingHolds) != 0;
    const DWORD step = request->GetState();
    // The call's state is read afresh each pass and stays in the pending hold until the lamp is
    // out, so both steps of the consultation route pass through here.
    if (consultation && (step == STEP_START || step == STEP_WORKING)) {
        UnholdConsultationStep(request, call, STEP_START, STEP_WORKING);
        // UnholdConsultationStep has already selected and connected the call by now, so the
        // request completes in this same pass; the plain route takes one more.
        if (request->GetState() == STEP_COMPLETE) {
            CompleteFeature(request, kWorker);
            return;
        }
        EndFeaturePass(request, kWorker);
        return;
    }
    switch (step) {
    case STEP_START:
        if (call->GetButtonID() < 0 || !requestBtnPress(static_cast<DWORD>(call->GetButtonID())))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, kLampWaitMs);
        break;
    case STEP_WORKING:
        if (buttonLamp(call->GetButtonID()) == PHONELAMPMODE_STEADY) {
            TraceLog(GetChannelIndex(), "Lamp steady on");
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

} // namespace tsp::provider::pbx::rolm

namespace tsp::provider::pbx::rolm {

// --- Blind transfer --------------------------------------------------------------------------

void CRLM8000::processBlindTransfer(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    static constexpr std::string_view kWorker = "processBlindTransfer";
    // The parameters are fetched again on each pass; a request without them, or whose call is
    // gone, fails before a key is pressed.
    auto* params = request->GetParamsAs<CTransferParams>();
    CTSPCall* call = request->GetCall() && CTSPCall::ValidPtr(request->GetCall()) ? request->GetCall() : nullptr;
    if (!params || !call) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        EndFeaturePass(request, kWorker);
        return;
    }
    const LONG transferKey = static_cast<LONG>(params->transferButton);
    // Unlike the release's helper, this one just sets the result. The step stays as it is and
    // EndFeaturePass at the end runs the clean-up.
    auto hook = [&](bool off, DWORD next, DWORD timeout) {
        if (off ? requestOffHook() : requestOnHook())
            request->SetStateTimeout(next, timeout);
        else
            request->SetResult(LINEERR_OPERATIONFAILED);
    };
    switch (request->GetState()) {
    case STEP_START:
        // The consultation hold the Transfer key makes is this worker's own: its wink is no
        // waiting call.
        m_cwWinkMark = true;
        // A press that was not accepted makes no consultation hold, so the mark is taken back at
        // once.
        if (transferKey < 0 || !requestBtnPress(static_cast<DWORD>(transferKey))) {
            m_cwWinkMark = false;
            request->SetResult(LINEERR_OPERATIONFAILED);
        } else {
            request->SetStateTimeout(STEP_WORKING, kLampWaitMs);
        }
        break;
    case STEP_WORKING:
        if (ConsultationHoldShown(request)) {
            if (GetSelectedCall())
                SetSelectedCall(nullptr);
            request->SetStateTimeout(kBlindDialTone, kFlashMs);
        }
        break;
    case kBlindDialTone:
        // A missing dial tone does not fail the transfer: when the time is out the digits are
        // dialled anyway.
        if (IsDialToneDetected() || request->IsTimedOut()) {
            // The dialling time-out comes from CCall, so a call of another type fails the request.
            // The cast is tested first, which means no digits are sent for such a call.
            auto* dialing = dynamic_cast<CCall*>(call);
            if (dialing && requestDialString(params->digits))
                request->SetStateTimeout(kBlindDialing, dialing->CalculateDialTimeout(params->digits));
            else
                request->SetResult(LINEERR_OPERATIONFAILED);
        }
        break;
    case kBlindDialing:
        if (IsDialComplete()) {
            SetSelectedCall(call);
            request->SetStateTimeout(kBlindOffHook, kBlindSettleMs);
        }
        break;
    case kBlindOffHook: hook(true, kBlindFlash, kFlashMs); break;
    case kBlindFlash:
        if (request->IsTimedOut())
            hook(false, kBlindLampOff, kLampWaitMs);
        break;
    case kBlindLampOff:
        // The call was never moved to another key here, so its own lamp going out shows that it
        // has left the set.
        if (buttonLamp(call->GetButtonID()) == PHONELAMPMODE_OFF) {
            call->IdleIt();
            request->SetStateTimeout(STEP_COMPLETE, 0);
        }
        break;
    case STEP_COMPLETE: CompleteFeature(request, kWorker); return;
    default: break;
    }
    // The frame's "- Failed" trace follows the clean-up.
    EndFeaturePass(request, kWorker, nullptr, [&] {
        // The clean-up for a failed transfer. If the call has not gone idle it is selected again
        // and Connect is pressed to take it off consultation hold; the result of that press is not
        // checked, as the request is failing already.
        m_cwWinkMark = false;
        if (call->GetCallState() != LINECALLSTATE_IDLE) {
            SetSelectedCall(call);
            const int connect = ConnectButton();
            if (connect >= 0)
                requestBtnPress(static_cast<DWORD>(connect));
        }
    });
}

} // namespace tsp::provider::pbx::rolm
