#include "tsp/provider/pbx/frame/NortelSharedFeatures.h"

#include <mutex>
#include <string>
#include <vector>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::nortelshared {

namespace {

// The done marks of complete transfer, in the request's spare word 1.
constexpr DWORD kCallDone = 0x1;
constexpr DWORD kConsultDone = 0x2;

uint64_t ptr(const void* p) { return reinterpret_cast<uint64_t>(p); }

const char* yesNo(bool on) { return on ? "yes" : "no"; }

} // namespace

void TellIdleState(CTSPCall* call)
{
    if (call->GetCallState() == LINECALLSTATE_IDLE)
        call->PostCallEvent(LINE_CALLSTATE, LINECALLSTATE_IDLE, call->GetCallStateMode(), call->GetMediaMode());
}

DWORD LampOf(CLineDevice& line, int button)
{
    VPhone* phone = line.GetVPhone();
    return button >= 0 && phone ? phone->GetLampMode(static_cast<DWORD>(button), 0) : 0;
}

void processSeizeAddress(CLineDevice& line, const char* className, CAsyncRequest* request)
{
    std::lock_guard lock(line.Mutex());
    CTSPCall* call = request->GetCall();
    const auto fail = [&](const char* why) {
        TraceLog(line.GetChannelIndex(), std::string(className) + "::processSeizeAddress - %s!", std::string(why));
        request->SetResult(LINEERR_OPERATIONFAILED);
        request->SetState(STEP_FAIL);
    };
    const int key = call ? call->GetButtonID() : -1;
    if (key < 0) {
        fail("Failed");
        return;
    }
    switch (request->GetState()) {
    case STEP_START:
        if (LampOf(line, key) == PHONELAMPMODE_STEADY) {
            request->SetState(STEP_COMPLETE);
            return;
        }
        if (!line.requestBtnPress(static_cast<DWORD>(key))) {
            fail("Failed");
            return;
        }
        request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        return;
    case STEP_WORKING:
        if (LampOf(line, key) == PHONELAMPMODE_STEADY) {
            request->SetState(STEP_COMPLETE);
            return;
        }
        if (request->IsTimedOut())
            fail("Timed out");
        return;
    default: return;
    }
}

void processHold(CPbxLineDevice& line, CAsyncRequest* request, const char* winkTrace)
{
    constexpr std::string_view kWorker = "processHold";
    std::lock_guard lock(line.Mutex());
    CTSPCall* call = request->GetCall();
    const int key = call ? call->GetButtonID() : -1;
    switch (request->GetState()) {
    case STEP_START: {
        const LONG hold = line.FindButtonByFunction(line::kButtonFunctionHold);
        TraceLog(line.GetChannelIndex(), "About to press button %ld (Hold)", hold);
        if (hold < 0 || !line.requestBtnPress(static_cast<DWORD>(hold)))
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    }
    case STEP_WORKING:
        if (LampOf(line, key) == PHONELAMPMODE_WINK) {
            if (winkTrace)
                TraceLog(line.GetChannelIndex(), winkTrace);
            if (line.GetSelectedCall() == call)
                line.SetSelectedCall(nullptr);
            DWORD state = LINECALLSTATE_ONHOLD;
            const LONG conference = line.FindButtonByFunction(line::kButtonFunctionConference);
            const LONG transfer = line.FindButtonByFunction(line::kButtonFunctionTransfer);
            if (conference >= 0 && conference != key && LampOf(line, conference) == PHONELAMPMODE_WINK)
                state = LINECALLSTATE_ONHOLDPENDCONF;
            if (transfer >= 0 && transfer != key && LampOf(line, transfer) == PHONELAMPMODE_WINK)
                state = LINECALLSTATE_ONHOLDPENDTRANSFER;
            call->SetState(state, 0);
            request->SetState(STEP_COMPLETE);
            line.CompleteFeature(request, kWorker);
        }
        break;
    default: break;
    }
    line.EndFeaturePass(request, kWorker);
}

void processCompleteTransfer(CPbxLineDevice& line, CAsyncRequest* request, CTSPCall* consult,
                             const SetAction& firstAction)
{
    constexpr std::string_view kWorker = "processCompleteTransfer";
    std::lock_guard lock(line.Mutex());
    CTSPCall* call = request->GetCall();
    // After the completion, however it came: both calls out of their request and their states
    // told again (the framework tells those of the request's own calls when it ends).
    const auto release = [&] {
        for (CTSPCall* c : {call, consult})
            if (c && line.HasCall(c)) {
                c->SetRequestPending(false);
                if (c->GetCallState() == LINECALLSTATE_IDLE)
                    TellIdleState(c);
                else if (c->GetRequest() != request)
                    c->SetState(c->GetCallState(), c->GetCallStateMode());
            }
    };
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(line.GetChannelIndex(), "Original call button=%ld, Consultation call button=%ld",
                 call ? call->GetButtonID() : -1, consult ? consult->GetButtonID() : -1);
        request->SetSpare(1, 0);
        if (!firstAction())
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, kKeyLampMs);
        break;
    case STEP_WORKING: {
        DWORD done = request->GetSpare(1);
        if (!(done & kCallDone) && call && LampOf(line, call->GetButtonID()) == PHONELAMPMODE_OFF) {
            call->IdleIt();
            done |= kCallDone;
        }
        if (!(done & kConsultDone) && consult && LampOf(line, consult->GetButtonID()) == PHONELAMPMODE_OFF) {
            consult->IdleIt();
            done |= kConsultDone;
        }
        request->SetSpare(1, done);
        if (done == (kCallDone | kConsultDone)) {
            line.requestOnHook();
            request->SetState(STEP_COMPLETE);
            line.CompleteFeature(request, kWorker);
            release();
        }
        break;
    }
    default: break;
    }
    const bool notifiedBefore = request->IsNotified();
    if (line.EndFeaturePass(request, kWorker) && !notifiedBefore)
        release();
}

bool SetupConferenceDone(CPbxLineDevice& line, CAsyncRequest* request, CTSPCall* call, CTSPCall* conference,
                         CTSPCall* consult, CallRef* baseCall)
{
    constexpr std::string_view kWorker = "processSetupConference";
    std::lock_guard lock(line.Mutex());
    if (!call || call->GetCallState() == LINECALLSTATE_IDLE) {
        const LONG release = line.FindButtonByFunction(kFunctionRelease);
        if (release >= 0)
            line.requestBtnPress(static_cast<DWORD>(release));
        line.requestOnHook();
        if (consult)
            line.RemoveCall(consult);
        if (conference)
            line.RemoveCall(conference);
        request->SetResult(LINEERR_CALLUNAVAIL);
        line.CompleteRequestWithResult();
        return true;
    }
    conference->SetConferenceCall(conference);
    call->SetConferenceCall(conference);
    consult->SetConferenceCall(conference);
    TraceLog(line.GetChannelIndex(), "GetNumCallsInConference=%ld", line.GetNumCallsInConference(conference));
    conference->SetCallIDField(call->GetCallInfo().dwCallID);
    conference->SetRequestPending(false);
    consult->SetRequestPending(false);
    line.SetSelectedCall(consult);
    line.CompleteFeature(request, kWorker);
    conference->SetOrigin(LINECALLORIGIN_CONFERENCE);
    conference->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
    consult->SetState(LINECALLSTATE_DIALTONE, 0);
    call->SetState(LINECALLSTATE_CONFERENCED, 0);
    if (baseCall)
        baseCall->set(call);
    return true;
}

void PrepareAddDone(CPbxLineDevice& line, CAsyncRequest* request, CTSPCall* conference, CTSPCall* consult,
                    CallRef* baseCall)
{
    constexpr std::string_view kWorker = "processPrepareAddToConference";
    std::lock_guard lock(line.Mutex());
    consult->SetConferenceCall(conference);
    TraceLog(line.GetChannelIndex(), "GetNumCallsInConference=%ld", line.GetNumCallsInConference(conference));
    consult->SetRequestPending(false);
    line.SetSelectedCall(consult);
    line.CompleteFeature(request, kWorker);
    consult->SetState(LINECALLSTATE_DIALTONE, 0);
    if (baseCall)
        baseCall->set(conference);
}

void AddToConferenceDone(CPbxLineDevice& line, CAsyncRequest* request, CTSPCall* conference, CTSPCall* consult,
                         int baseButton)
{
    constexpr std::string_view kWorker = "processAddToConference";
    std::lock_guard lock(line.Mutex());
    const int channel = line.GetChannelIndex();
    line.ShowCalls();
    TraceLog(channel, "Start searching for conference calls on btn %ld", baseButton);
    std::vector<CTSPCall*> onKey;
    for (CTSPCall* c = line.GetNextCall(nullptr); c; c = line.GetNextCall(c))
        if (c->GetButtonID() == baseButton && c->GetCallState() != LINECALLSTATE_IDLE)
            onKey.push_back(c);
    for (CTSPCall* c : onKey) {
        TraceLog(channel, "Call x%lx found on btn=%ld", ptr(c), baseButton);
        TraceLog(channel, "getconf=x%lx,confcall=x%lx,c=%s,y=%s", ptr(c->GetConferenceCall()), ptr(conference),
                 std::string(yesNo(c->IsInConference())), std::string(yesNo(c->IsConferenceCall())));
        if (c->GetConferenceCall() == conference) {
            TraceLog(channel, "Updating conference %s call x%lx btn from %ld to %ld",
                     std::string(c == conference ? "head" : "party"), ptr(c), c->GetButtonID(), baseButton);
            c->SetButtonID(baseButton);
        }
    }
    TraceLog(channel, "Done searching for conference calls on btn %ld", baseButton);
    line.SetSelectedCall(conference);
    conference->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
    consult->SetState(LINECALLSTATE_CONFERENCED, 0);
    line.CompleteFeature(request, kWorker);
}

} // namespace tsp::provider::pbx::nortelshared
