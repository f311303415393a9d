// lineDial's step machine: the digits go out stage by stage on the call the set already has (a
// 'W' waits for dial tone), then the call returns to the state it was dialled in.

#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider {

namespace {

// These steps share the request's state field with the framework's STEP_START, STEP_COMPLETE and
// STEP_FAIL, which processDial handles in the same switch.
constexpr DWORD kStepNextStage = 10;
constexpr DWORD kStepDialTone = 11;
constexpr DWORD kStepDialing = 12;
constexpr DWORD kStepProgress = 13;

constexpr DWORD kSettleMs = 1000;
constexpr DWORD kNoTimeout = 0xFFFFFFFF;

} // namespace

// Each call does one step: it acts on the current state, sets the next one with its time limit and
// returns. The digits in the record shrink as stages go out, so between passes they hold what is
// still to be sent.
void CLineDevice::processDial(CAsyncRequest* request)
{
    auto* params = request->GetParamsAs<CDialParams>();
    CCall* call = dynamic_cast<CCall*>(request->GetCall());
    if (!params || !call) {
        CompleteRequest(LINEERR_OPERATIONFAILED, true);
        return;
    }
    std::u16string& digits = params->digits;
    // Captured by reference, so it tests the digits as they stand at each use, also after a stage
    // has been split off.
    const auto startsWithWait = [&] { return !digits.empty() && digits.front() == u'W'; };
    const DWORD defaultWait = line::kDefaultDialParams.dwWaitForDialtone;
    const DWORD callWait = call->GetCallInfo().DialParams.dwWaitForDialtone;
    // A wait set on the call wins; 0 there means none was given and the provider's default
    // applies.
    const DWORD wait = callWait ? callWait : defaultWait;
    const bool timedOut = request->IsTimedOut();
    TraceLog(TraceChannel(), "processDial - State: %ld", request->GetState());
    TraceLog(TraceChannel(), "Using TO: %ld def=%ld", wait, defaultWait);

    switch (request->GetState()) {
    case STEP_START:
        if (GetDspKind() == devconfig::kDspKindVoiceBoards)
            call->SetProgressPending(true);
        request->SetStateTimeout(kStepNextStage, 0);
        break;
    case kStepNextStage: {
        // A string of nothing but 'W' gets here empty once dial tone has come, and that is a
        // success.
        if (digits.empty()) {
            CompleteRequest(0, true);
            break;
        }
        if (startsWithWait()) {
            request->SetStateTimeout(kStepDialTone, wait);
            break;
        }
        std::u16string stage;
        SplitDialString(stage, digits);
        if (!requestDialString(stage)) {
            CompleteRequest(LINEERR_OPERATIONFAILED, true);
            break;
        }
        call->AddDialedChars(stage);
        call->SetState(LINECALLSTATE_DIALING, 0);
        const DWORD timeout = call->CalculateDialTimeout(stage);
        if (timeout == kNoTimeout)
            TraceLog(TraceChannel(), "Cannot calculate dial timeout - check dialstring [%s]", stage);
        request->SetStateTimeout(kStepDialing, timeout);
        break;
    }
    case kStepDialTone:
        if (call->GetCallState() == LINECALLSTATE_DIALTONE) {
            if (startsWithWait())
                digits.erase(0, 1);
            request->SetStateTimeout(kStepNextStage, 0);
        } else if (timedOut) {
            // A 'W' still in front means the client asked for dial tone, so its absence fails the
            // dial. Without one the wait was just a gap between two stages, and the next stage
            // goes out anyway.
            if (startsWithWait())
                CompleteRequest(LINEERR_OPERATIONFAILED, true);
            else
                request->SetStateTimeout(kStepNextStage, 0);
        }
        break;
    case kStepDialing:
        if (IsDialComplete()) {
            if (call->GetFlags() & call::kFlagLastDialFailed) {
                call->ModifyFlags(call::kFlagLastDialFailed, 2);
                // STEP_FAIL waits up to 1000 ms for pending progress to end before it reports the
                // failure.
                request->SetStateTimeout(STEP_FAIL, kSettleMs);
            } else if (!digits.empty()) {
                request->SetStateTimeout(kStepDialTone, wait);
            } else if (call->IsProgressPending()) {
                request->SetStateTimeout(kStepProgress, kSettleMs);
            } else {
                request->SetStateTimeout(STEP_COMPLETE, 0);
            }
        } else if (timedOut) {
            CompleteRequest(LINEERR_OPERATIONFAILED, true);
        }
        break;
    case kStepProgress:
        // Progress that ended or took longer than the settle time is no longer pending. Back in
        // kStepDialing the same tests run again and, with no digits left, now reach STEP_COMPLETE.
        if (!call->IsProgressPending() || timedOut) {
            call->SetProgressPending(false);
            request->SetStateTimeout(kStepDialing, call->GetDialTimeout());
        }
        break;
    case STEP_COMPLETE: {
        CompleteRequest(0, true);
        const DWORD queuedIn = params->stateWhenQueued;
        // Digits sent on a CONNECTED call bring it from DIALING back to CONNECTED. A call dialled
        // from dial tone has no such state to return to and goes on to PROCEEDING.
        if (queuedIn != LINECALLSTATE_DIALTONE && queuedIn != LINECALLSTATE_UNKNOWN) {
            call->SetState(queuedIn, 0);
        } else {
            call->SetState(LINECALLSTATE_PROCEEDING, 0);
            PlayPendingErrorTone(call, "CLineDevice::processDial");
        }
        break;
    }
    case STEP_FAIL:
        if (!call->IsProgressPending() || timedOut) {
            call->SetProgressPending(false);
            TraceLog(TraceChannel(), "CLineDevice::processDial failed!");
            CompleteRequest(LINEERR_OPERATIONFAILED, true);
        }
        break;
    default: break;
    }
}

} // namespace tsp::provider
