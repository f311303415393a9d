// lineAnswer and lineDrop's step machines: the PBX class's seize and release of the call's
// appearance, run inside them, do the work on the set.

#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider {

namespace {
constexpr DWORD kStepAppearance = 10;
} // namespace

void CLineDevice::processAnswer(CAsyncRequest* request)
{
    CTSPCall* call = request->GetCall();
    if (!call) {
        CompleteRequest(LINEERR_OPERATIONFAILED, true);
        return;
    }
    switch (request->GetState()) {
    case STEP_START:
        call->SetRequestPending(true);
        request->SetSpare(0, STEP_START);
        request->SetStateTimeout(kStepAppearance, 0);
        break;
    case kStepAppearance: RunSubMachine(request, &CLineDevice::processSeizeAddress, kStepAppearance); break;
    case STEP_COMPLETE:
        call->SetRequestPending(false);
        SetSelectedCall(call);
        CompleteRequestWithResult();
        call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        TraceLog(TraceChannel(), "CLineDevice::processAnswer - Completed!");
        return;
    default: break;
    }

    if (call->GetCallState() == LINECALLSTATE_IDLE) {
        TraceLog(TraceChannel(), "CLineDevice::processAnswer - Call Idled - Completing");
        call->SetRequestPending(false);
        call->PostCallEvent(LINE_CALLSTATE, LINECALLSTATE_IDLE, call->GetCallStateMode(), call->GetMediaMode());
        // The caller gave up before the set answered: that is no answer, whatever the step got to.
        CompleteRequest(request->GetResult() ? request->GetResult() : LINEERR_CALLUNAVAIL, true);
        return;
    }
    if (request->IsTimedOut()) {
        TraceLog(TraceChannel(), "CLineDevice::processAnswer - Timed out");
        request->SetResult(LINEERR_OPERATIONFAILED);
    }
    if (!isInService()) {
        TraceLog(TraceChannel(), "CLineDevice::processAnswer - Lost Carrier");
        call->SetRequestPending(false);
        CompleteRequest(LINEERR_INVALLINESTATE, true);
        return;
    }
    if (const LONG result = request->GetResult()) {
        TraceLog(TraceChannel(), "CLineDevice::processAnswer - Failed: Error = %lx", result);
        call->SetRequestPending(false);
        CompleteRequest(result, true);
    }
}

void CLineDevice::processDrop(CAsyncRequest* request)
{
    CTSPCall* call = request->GetCall();
    if (!call) {
        CompleteRequest(LINEERR_OPERATIONFAILED, true);
        return;
    }
    switch (request->GetState()) {
    case STEP_START:
        if (call->GetCallState() == LINECALLSTATE_OFFERING) {
            call->SetState(LINECALLSTATE_DISCONNECTED, 0);
            TraceLog(TraceChannel(), "processDrop disconnected offering call");
            if (GetSelectedCall() == call)
                SetSelectedCall(nullptr);
            CompleteRequest(0, true);
            TraceLog(TraceChannel(), "CLineDevice::processDrop - Success");
            return;
        }
        call->SetRequestPending(true);
        request->SetSpare(0, STEP_START);
        request->SetStateTimeout(kStepAppearance, 0);
        break;
    case kStepAppearance: RunSubMachine(request, &CLineDevice::processReleaseAppearance, kStepAppearance); break;
    case STEP_COMPLETE:
        call->SetRequestPending(false);
        CompleteRequestWithResult();
        if (call->GetCallState() == LINECALLSTATE_IDLE) {
            call->PostCallEvent(LINE_CALLSTATE, LINECALLSTATE_IDLE, call->GetCallStateMode(), call->GetMediaMode());
        } else {
            if (GetSelectedCall() == call)
                SetSelectedCall(nullptr);
            call->SetState(LINECALLSTATE_IDLE, 0);
        }
        TraceLog(TraceChannel(), "CLineDevice::processDrop - Success");
        return;
    default: break;
    }

    if (request->IsTimedOut()) {
        TraceLog(TraceChannel(), "CLineDevice::processDrop - Timed out");
        request->SetResult(LINEERR_OPERATIONFAILED);
    }
    if (!isInService()) {
        TraceLog(TraceChannel(), "CLineDevice::processDrop - Lost Carrier");
        call->SetRequestPending(false);
        CompleteRequest(LINEERR_INVALLINESTATE, true);
        return;
    }
    if (request->GetResult()) {
        TraceLog(TraceChannel(), "CLineDevice::processDrop - Failed");
        call->SetRequestPending(false);
        call->SetState(call->GetCallState(), call->GetCallStateMode());
        CompleteRequestWithResult();
    }
}

} // namespace tsp::provider
