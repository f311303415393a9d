// The Dterm's feature checks and step machines. The set goes off and on hook with its Speaker
// key, so seizing an appearance is its key and then the speaker, and releasing it is the speaker
// going off; a transfer or conference is set up with the Transfer key and the screen's "XFR".

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/pbx/nec/NECdt.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::nec {

namespace {

constexpr DWORD kPendingHolds = LINECALLSTATE_ONHOLDPENDCONF | LINECALLSTATE_ONHOLDPENDTRANSFER;
// The bound of every waiting step of this class, the waits on the Speaker lamp included.
constexpr DWORD kLampWaitMs = 4000;
constexpr DWORD kStepSpeaker = 11;
constexpr DWORD kStepSpeakerOff = 12;

} // namespace

// --- Checks ----------------------------------------------------------------------------------

LONG CNECdt::CanCallDrop(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallDrop(call))
        return base;
    std::lock_guard lock(Mutex());
    // The consultation of a transfer or conference in set-up is taken back with the Transfer
    // key, not dropped.
    if (call->GetCallState() == LINECALLSTATE_CONNECTED &&
        GetNumCallsOnAddressInState(call->GetAddressID(), kPendingHolds) > 0)
        return LINEERR_OPERATIONUNAVAIL;
    return 0;
}

LONG CNECdt::CanCallSetupTransfer(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallSetupTransfer(call))
        return base;
    return call->IsInConference() ? LINEERR_INVALCALLSTATE : 0;
}

LONG CNECdt::CanCallBlindTransfer(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallBlindTransfer(call))
        return base;
    return call->IsInConference() ? LINEERR_INVALCALLSTATE : 0;
}

LONG CNECdt::CanCallSetupConference(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallSetupConference(call))
        return base;
    std::lock_guard lock(Mutex());
    CTSPButton* key = call->GetButtonID() >= 0 ? GetButton(static_cast<DWORD>(call->GetButtonID())) : nullptr;
    if (key && (key->GetButtonFunction() == line::kButtonFunctionConference ||
                key->GetButtonFunction() == line::kButtonFunctionTransfer))
        return LINEERR_OPERATIONUNAVAIL;
    return 0;
}

LONG CNECdt::CanCallPrepareAddToConference(CTSPCall* call)
{
    if (const LONG base = CPbxLineDevice::CanCallPrepareAddToConference(call))
        return base;
    return FindButtonByFunction(line::kButtonFunctionConference) < 0 ? LINEERR_OPERATIONUNAVAIL : 0;
}

// --- The Speaker key -------------------------------------------------------------------------

int CNECdt::SpeakerOff()
{
    if (SpeakerLamp() == PHONELAMPMODE_OFF)
        return 1;
    return requestBtnPress(kSpeakerButton);
}

void CNECdt::ReleaseFailedCall(CTSPCall*)
{
    if (SpeakerLamp() == PHONELAMPMODE_STEADY && !requestBtnPress(kSpeakerButton))
        return;
    requestOnHook();
}

// --- Sub-machines of the line's workers --------------------------------------------------------

void CNECdt::processSeizeAddress(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    const int button = call ? call->GetButtonID() : -1;
    switch (request->GetState()) {
    case STEP_START:
        if (ButtonLamp(button) == PHONELAMPMODE_STEADY) {
            request->SetState(STEP_COMPLETE);
            return;
        }
        if (button < 0 || !requestBtnPress(static_cast<DWORD>(button)))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, 0);
        break;
    case STEP_WORKING:
        // The key only picks the appearance: the Speaker key takes the set off hook, unless the
        // set already talks on its speaker.
        if (SpeakerLamp() == PHONELAMPMODE_OFF && !requestBtnPress(kSpeakerButton)) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            break;
        }
        request->SetStateTimeout(kStepSpeaker, kLampWaitMs);
        break;
    case kStepSpeaker:
        if (ButtonLamp(button) == PHONELAMPMODE_STEADY) {
            request->SetState(STEP_COMPLETE);
            return;
        }
        break;
    default: break;
    }
    const bool timedOut = request->IsTimedOut();
    if (timedOut || request->GetResult() != 0) {
        TraceLog(GetChannelIndex(), "CNECdt::processSeizeAddress - %s!", std::string(timedOut ? "Timed out" : "Failed"));
        if (request->GetResult() == 0)
            request->SetResult(LINEERR_OPERATIONFAILED);
        request->SetState(STEP_FAIL);
    }
}

void CNECdt::processReleaseAppearance(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    CTSPCall* call = request->GetCall();
    if (!call) {
        request->SetState(STEP_COMPLETE);
        return;
    }
    const DWORD step = request->GetState();
    if (step == STEP_START && GetNumCallsOnAddressInState(call->GetAddressID(), kPendingHolds) > 0) {
        // A consultation is dropped by taking the held call back.
        TraceLog(GetChannelIndex(), "CNECdt::processReleaseAppearance - do processUnholdConsult.");
        if (!requestBtnPress(kTransferButton)) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(STEP_FAIL);
        } else {
            request->SetState(STEP_COMPLETE);
        }
        return;
    }
    switch (step) {
    case STEP_START:
        if (ButtonLamp(call->GetButtonID()) == PHONELAMPMODE_OFF) {
            request->SetState(STEP_COMPLETE);
            return;
        }
        if (!SpeakerOff()) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(STEP_FAIL);
            return;
        }
        request->SetStateTimeout(kStepSpeakerOff, kLampWaitMs);
        return;
    case kStepSpeakerOff:
        if (SpeakerLamp() == PHONELAMPMODE_OFF) {
            if (call->IsConferenceCall()) {
                // The members leave with the conference: none keeps the conference's state.
                for (CTSPCall* member = GetNextCall(nullptr); member; member = GetNextCall(member)) {
                    if (member != call && member->GetConferenceCall() == call)
                        member->IdleIt();
                }
            }
            call->IdleIt();
            request->SetState(STEP_COMPLETE);
            return;
        }
        if (request->IsTimedOut()) {
            TraceLog(GetChannelIndex(), "CNECdt::processReleaseAppearance - Timed out");
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetState(STEP_FAIL);
        }
        return;
    default: return;
    }
}

} // namespace tsp::provider::pbx::nec
