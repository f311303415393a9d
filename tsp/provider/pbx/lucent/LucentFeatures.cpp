// CATT7400's feature step machines: the keys each feature presses on the Lucent set, the lamps
// and call states it waits for and what each request ends with. Every pass ends with the frame's
// EndFeaturePass; a worker that started the appearance watch stops it whenever its request ends.
//
// The found appearance of a blind transfer and the idled marks of a complete transfer are kept
// in the request's spare word 1 (feature workers run no sub-machine, whose step uses word 0).

#include <string>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/lucent/ATT7400.h"
#include "tsp/provider/pbx/lucent/LucentDisplay.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::lucent {

namespace {

constexpr DWORD kLampMs = 4000;
constexpr DWORD kDialToneMs = 3000;
constexpr DWORD kSettleMs = 1000;
constexpr DWORD kStep11 = 11, kStep12 = 12, kStep13 = 13, kStep14 = 14, kStep15 = 15;
constexpr DWORD kWinkOrFlutter = PHONELAMPMODE_WINK | PHONELAMPMODE_FLUTTER;
constexpr LONG kFailed = LINEERR_OPERATIONFAILED;
constexpr DWORD kIdledOriginal = 1, kIdledConsultation = 2;

const char* yesNo(bool on) { return on ? "yes" : "no"; }

// The dial-tone mode a consultation call is given: the one the channel reported, else unknown.
DWORD dialToneMode(const CTSPCall* call)
{
    return call->GetCallState() == LINECALLSTATE_DIALTONE ? call->GetCallStateMode() : LINEDIALTONEMODE_UNAVAIL;
}

} // namespace

DWORD CATT7400::statusLampOf(const CTSPCall* call) const
{
    if (!call || call->GetButtonID() < 0)
        return 0;
    return GetVPhone()->GetLampMode(static_cast<DWORD>(call->GetButtonID()), kStatusLamp);
}

bool CATT7400::press(CAsyncRequest* request, LONG button)
{
    if (button < 0 || !requestBtnPress(static_cast<DWORD>(button))) {
        request->SetResult(kFailed);
        return false;
    }
    return true;
}

void CATT7400::takeFoundAppearance(CTSPCall* call, LONG found)
{
    call->SetButtonID(static_cast<int>(found));
    const LONG address = GetButtonAddressID(static_cast<DWORD>(found));
    if (address >= 0)
        call->SetAddressID(static_cast<DWORD>(address));
}

void CATT7400::endWatchingPass(bool ended)
{
    if (ended)
        StopWatch();
}

// A call whose states were held back while the request ran has them posted again. The pump
// posts the state of the request's own call once the request is finished, unless it is idle:
// `requestsCall` leaves that post to it.
void CATT7400::repostState(CTSPCall* call, bool requestsCall)
{
    if (!call || !HasCall(call))
        return;
    call->SetRequestPending(false);
    if (!requestsCall || call->GetCallState() == LINECALLSTATE_IDLE)
        call->SetState(call->GetCallState(), call->GetCallStateMode());
}

// --- Setup transfer ------------------------------------------------------------------------

void CATT7400::processSetupTransfer(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    constexpr std::string_view worker = "processSetupTransfer";
    CTSPCall* call = request->GetCall();
    auto* params = request->GetParamsAs<CTransferParams>();
    CTSPCall* consult = params ? params->consultCall : nullptr;
    if (!call || !consult) {
        request->SetResult(kFailed);
        endWatchingPass(EndFeaturePass(request, worker));
        return;
    }
    const LONG key = call->GetButtonID();
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Transfering call on button %ld", key);
        StartWatch(request);
        if (press(request, static_cast<LONG>(params->transferButton)))
            request->SetStateTimeout(STEP_WORKING, kLampMs);
        break;
    case STEP_WORKING:
        if (statusLampOf(call) == PHONELAMPMODE_FLUTTER) {
            if (GetSelectedCall() == call)
                SetSelectedCall(nullptr);
            call->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
            request->SetStateTimeout(kStep11, kLampMs);
        }
        break;
    case kStep11:
        if (const LONG found = GetFoundAppearance(); found >= 0) {
            takeFoundAppearance(consult, found);
            StopWatch();
            SetSelectedCall(consult);
            request->SetStateTimeout(kStep12, kDialToneMs);
        }
        break;
    case kStep12:
        if (consult->GetCallState() == LINECALLSTATE_DIALTONE || request->IsTimedOut()) {
            TraceLog(GetChannelIndex(), consult->GetCallState() == LINECALLSTATE_DIALTONE
                                            ? "Dialtone detected in state machine."
                                            : "Timed out waiting for Dialtone.");
            request->SetStateTimeout(STEP_COMPLETE, 0);
            consult->SetRequestPending(false);
            if (call->GetCallState() & kOnHoldStates) {
                const DWORD mode = dialToneMode(consult);
                CompleteFeature(request, worker);
                consult->SetState(LINECALLSTATE_DIALTONE, mode);
                StopWatch();
                return;
            }
            requestOnHook();
            request->SetResult(kFailed);
        }
        break;
    default:
        break;
    }
    const bool ended = EndFeaturePass(request, worker, consult, [&] {
        const bool selected = GetSelectedCall() == consult;
        RemoveCall(consult);
        if (selected)
            SetSelectedCall(nullptr);
        if (call->GetCallState() == LINECALLSTATE_IDLE)
            requestOnHook();
        else
            requestBtnPress(static_cast<DWORD>(key));
    });
    endWatchingPass(ended);
}

// --- Setup conference ----------------------------------------------------------------------

void CATT7400::processSetupConference(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    constexpr std::string_view worker = "processSetupConference";
    CTSPCall* call = request->GetCall();
    auto* params = request->GetParamsAs<CConferenceParams>();
    CTSPCall* conf = params ? params->confCall : nullptr;
    CTSPCall* consult = params ? params->consultCall : nullptr;
    if (!call || !conf || !consult) {
        request->SetResult(kFailed);
        endWatchingPass(EndFeaturePass(request, worker));
        return;
    }
    const LONG key = call->GetButtonID();
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Conferencing call on button %ld", key);
        conf->SetButtonID(static_cast<int>(key));
        conf->SetAddressID(call->GetAddressID());
        StartWatch(request);
        if (press(request, static_cast<LONG>(params->conferenceButton)))
            request->SetStateTimeout(STEP_WORKING, kLampMs);
        break;
    case STEP_WORKING:
        if (statusLampOf(call) == PHONELAMPMODE_FLUTTER) {
            if (GetSelectedCall() == call)
                SetSelectedCall(nullptr);
            call->SetState(LINECALLSTATE_CONFERENCED, 0);
            request->SetStateTimeout(kStep11, kLampMs);
        }
        break;
    case kStep11:
        if (const LONG found = GetFoundAppearance(); found >= 0) {
            takeFoundAppearance(consult, found);
            SetSelectedCall(consult);
            StopWatch();
            request->SetStateTimeout(kStep12, kDialToneMs);
        }
        break;
    case kStep12:
        if (consult->GetCallState() == LINECALLSTATE_DIALTONE || request->IsTimedOut()) {
            TraceLog(GetChannelIndex(), consult->GetCallState() == LINECALLSTATE_DIALTONE
                                            ? "Dialtone detected in state machine."
                                            : "Timed out waiting for Dialtone.");
            request->SetStateTimeout(STEP_COMPLETE, 0);
            if (call->GetCallState() == LINECALLSTATE_IDLE) {
                requestOnHook();
                RemoveCall(consult);
                RemoveCall(conf);
                request->SetResult(LINEERR_CALLUNAVAIL);
                endWatchingPass(EndFeaturePass(request, worker));
                return;
            }
            conf->SetConferenceCall(conf);
            call->SetConferenceCall(conf);
            consult->SetConferenceCall(conf);
            TraceLog(GetChannelIndex(), "GetNumCallsInConference=%ld", GetNumCallsInConference(conf));
            conf->SetCallIDField(call->GetCallInfo().dwCallID);
            conf->SetRequestPending(false);
            consult->SetRequestPending(false);
            const DWORD mode = dialToneMode(consult);
            CompleteFeature(request, worker);
            conf->SetOrigin(LINECALLORIGIN_CONFERENCE);
            conf->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
            consult->SetState(LINECALLSTATE_DIALTONE, mode);
            StopWatch();
            return;
        }
        break;
    default:
        break;
    }
    const bool ended = EndFeaturePass(request, worker, consult, [&] {
        const bool selected = GetSelectedCall() == consult;
        RemoveCall(consult);
        RemoveCall(conf);
        if (selected)
            SetSelectedCall(nullptr);
        call->SetState(LINECALLSTATE_ONHOLD, 0);
        requestBtnPress(static_cast<DWORD>(key));
    });
    endWatchingPass(ended);
}

// --- Prepare add to conference -------------------------------------------------------------

void CATT7400::processPrepareAddToConference(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    constexpr std::string_view worker = "processPrepareAddToConference";
    auto* params = request->GetParamsAs<CConferenceParams>();
    CTSPCall* conf = params ? params->confCall : nullptr;
    CTSPCall* consult = params ? params->consultCall : nullptr;
    if (!conf || !consult) {
        request->SetResult(kFailed);
        endWatchingPass(EndFeaturePass(request, worker));
        return;
    }
    const LONG key = conf->GetButtonID();
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Conferencing call on button %ld", key);
        StartWatch(request);
        if (press(request, static_cast<LONG>(params->conferenceButton)))
            request->SetStateTimeout(STEP_WORKING, kLampMs);
        break;
    case STEP_WORKING:
        if (statusLampOf(conf) == PHONELAMPMODE_FLUTTER) {
            if (GetSelectedCall() == conf)
                SetSelectedCall(nullptr);
            conf->SetState(LINECALLSTATE_ONHOLDPENDCONF, 0);
            request->SetStateTimeout(kStep11, kLampMs);
        }
        break;
    case kStep11:
        if (const LONG found = GetFoundAppearance(); found >= 0) {
            takeFoundAppearance(consult, found);
            StopWatch();
            request->SetStateTimeout(kStep12, kDialToneMs);
        }
        break;
    case kStep12:
        if (!IsDialToneDetected() && !(request->IsTimedOut() && IsConfigured()))
            break;
        TraceLog(GetChannelIndex(), IsDialToneDetected() ? "Dialtone detected in state machine."
                                                         : "Timed out waiting for Dialtone.");
        request->SetStateTimeout(kStep13, 0);
        [[fallthrough]];
    case kStep13: {
        consult->SetConferenceCall(conf);
        TraceLog(GetChannelIndex(), "GetNumCallsInConference=%ld", GetNumCallsInConference(conf));
        consult->SetRequestPending(false);
        SetSelectedCall(consult);
        const DWORD mode = dialToneMode(consult);
        CompleteFeature(request, worker);
        consult->SetState(LINECALLSTATE_DIALTONE, mode);
        StopWatch();
        return;
    }
    default:
        break;
    }
    const bool ended = EndFeaturePass(request, worker, consult, [&] {
        RemoveCall(consult);
        if (key >= 0)
            requestBtnPress(static_cast<DWORD>(key));
    });
    endWatchingPass(ended);
}

// --- Add to conference ---------------------------------------------------------------------

void CATT7400::processAddToConference(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    constexpr std::string_view worker = "processAddToConference";
    auto* params = request->GetParamsAs<CConferenceParams>();
    CTSPCall* conf = params ? params->confCall : nullptr;
    CTSPCall* consult = params ? params->consultCall : nullptr;
    if (!conf || !consult) {
        request->SetResult(kFailed);
        EndFeaturePass(request, worker);
        return;
    }
    switch (request->GetState()) {
    case STEP_START:
        if (press(request, static_cast<LONG>(params->conferenceButton)))
            request->SetStateTimeout(STEP_WORKING, kLampMs);
        break;
    case STEP_WORKING: {
        if (statusLampOf(conf) != PHONELAMPMODE_OFF)
            break;
        if (conf->GetCallState() == LINECALLSTATE_IDLE) {
            CheckConferences();
            request->SetResult(kFailed);
            break;
        }
        const int from = conf->GetButtonID();
        const int to = consult->GetButtonID();
        for (CTSPCall* c = GetNextCall(nullptr); c; c = GetNextCall(c)) {
            if (c->GetButtonID() != from)
                continue;
            TraceLog(GetChannelIndex(), "Call x%lx found on btn=%ld", reinterpret_cast<uint64_t>(c),
                     static_cast<LONG>(from));
            const bool head = c == conf;
            const bool member = c->GetConferenceCall() == conf;
            TraceLog(GetChannelIndex(), "getconf=x%lx,confcall=x%lx,c=%s,y=%s",
                     reinterpret_cast<uint64_t>(c->GetConferenceCall()), reinterpret_cast<uint64_t>(conf),
                     yesNo(head), yesNo(member));
            if (!head && !member)
                continue;
            TraceLog(GetChannelIndex(), "Updating conference %s call x%lx btn from %ld to %ld", head ? "head" : "party",
                     reinterpret_cast<uint64_t>(c), static_cast<LONG>(from), static_cast<LONG>(to));
            c->SetButtonID(to);
        }
        TraceLog(GetChannelIndex(), "Done searching for conference calls on btn %ld", static_cast<LONG>(from));
        SetSelectedCall(conf);
        CompleteFeature(request, worker);
        conf->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        consult->SetState(LINECALLSTATE_CONFERENCED, 0);
        return;
    }
    default:
        break;
    }
    EndFeaturePass(request, worker);
}

// --- Blind transfer ------------------------------------------------------------------------

void CATT7400::processBlindTransfer(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    constexpr std::string_view worker = "processBlindTransfer";
    CTSPCall* call = request->GetCall();
    auto* params = request->GetParamsAs<CTransferParams>();
    if (!call || !params) {
        request->SetResult(kFailed);
        endWatchingPass(EndFeaturePass(request, worker));
        return;
    }
    const LONG key = call->GetButtonID();
    // The found appearance, kept as its id + 1 (0: none).
    const LONG found = static_cast<LONG>(request->GetSpare(1)) - 1;
    switch (request->GetState()) {
    case STEP_START:
        TraceLog(GetChannelIndex(), "Transfering call on button %ld", key);
        request->SetSpare(1, 0);
        StartWatch(request);
        if (press(request, static_cast<LONG>(params->transferButton)))
            request->SetStateTimeout(STEP_WORKING, kLampMs);
        break;
    case STEP_WORKING:
        if (statusLampOf(call) == PHONELAMPMODE_FLUTTER) {
            if (GetSelectedCall() == call)
                SetSelectedCall(nullptr);
            call->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
            request->SetStateTimeout(kStep11, kLampMs);
        }
        break;
    case kStep11:
        if (const LONG appearance = GetFoundAppearance(); appearance >= 0) {
            request->SetSpare(1, static_cast<DWORD>(appearance + 1));
            StopWatch();
            request->SetStateTimeout(kStep12, kDialToneMs);
        }
        break;
    case kStep12:
        if (IsDialToneDetected() || (request->IsTimedOut() && IsConfigured())) {
            TraceLog(GetChannelIndex(), IsDialToneDetected() ? "Dialtone detected in state machine."
                                                             : "Timed out waiting for Dialtone.");
            auto* ccall = dynamic_cast<CCall*>(call);
            const DWORD timeout = ccall ? ccall->CalculateDialTimeout(params->digits) : 0xFFFFFFFF;
            if (timeout == 0xFFFFFFFF)
                TraceLog(GetChannelIndex(), "Cannot calculate dial timeout - check dialstring [%s]", params->digits);
            if (!requestDialString(params->digits)) {
                request->SetStateTimeout(kStep13, 0);
                request->SetResult(kFailed);
                break;
            }
            request->SetStateTimeout(kStep13, timeout);
        }
        break;
    case kStep13:
        if (IsDialComplete())
            request->SetStateTimeout(kStep14, kSettleMs);
        break;
    case kStep14:
        // The switch settles for the step's 1000 ms: its end is the step's time-out.
        if (request->IsTimedOut()) {
            call->SetRequestPending(true);
            request->SetStateTimeout(kStep15, kLampMs);
            press(request, static_cast<LONG>(params->transferButton));
        }
        break;
    case kStep15:
        if (statusLampOf(call) == PHONELAMPMODE_OFF &&
            (found < 0 || GetVPhone()->GetLampMode(static_cast<DWORD>(found), kStatusLamp) == PHONELAMPMODE_OFF)) {
            call->IdleIt();
            requestOnHook();
            request->SetStateTimeout(STEP_COMPLETE, 0);
            CompleteFeature(request, worker);
            repostState(call, true);
            StopWatch();
            return;
        }
        break;
    default:
        break;
    }
    const bool ended = EndFeaturePass(request, worker, nullptr, [&] {
        if (call->GetCallState() == LINECALLSTATE_IDLE)
            requestOnHook();
        else
            requestBtnPress(static_cast<DWORD>(key));
    });
    if (ended && request->GetResult() != 0)
        repostState(call, true); // its states were held back since the second Transfer press
    endWatchingPass(ended);
}

// --- Complete transfer ---------------------------------------------------------------------

void CATT7400::processCompleteTransfer(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    constexpr std::string_view worker = "processCompleteTransfer";
    CTSPCall* call = request->GetCall();
    auto* params = request->GetParamsAs<CTransferParams>();
    CTSPCall* consult = params ? params->consultCall : nullptr;
    if (!call || !consult) {
        request->SetResult(kFailed);
        EndFeaturePass(request, worker);
        return;
    }
    switch (request->GetState()) {
    case STEP_START:
        request->SetSpare(1, 0);
        TraceLog(GetChannelIndex(), "Orignal call button=%ld, Consultation call button=%ld",
                 static_cast<LONG>(call->GetButtonID()), static_cast<LONG>(consult->GetButtonID()));
        if (press(request, static_cast<LONG>(params->transferButton)))
            request->SetStateTimeout(STEP_COMPLETE, kLampMs);
        break;
    case STEP_COMPLETE: {
        DWORD marks = request->GetSpare(1);
        if (!(marks & kIdledOriginal) && statusLampOf(call) == PHONELAMPMODE_OFF) {
            call->IdleIt();
            marks |= kIdledOriginal;
            TraceLog(GetChannelIndex(), "processCompleteTransfer,idled orig call");
        }
        if (!(marks & kIdledConsultation) && statusLampOf(consult) == PHONELAMPMODE_OFF) {
            consult->IdleIt();
            marks |= kIdledConsultation;
            TraceLog(GetChannelIndex(), "processCompleteTransfer,idled consult call");
        }
        request->SetSpare(1, marks);
        if (marks == (kIdledOriginal | kIdledConsultation)) {
            if (!requestOnHook()) {
                request->SetResult(kFailed);
                break;
            }
            request->SetStateTimeout(STEP_COMPLETE, 0);
            CompleteFeature(request, worker);
            repostState(call, true);
            repostState(consult, false);
            return;
        }
        break;
    }
    default:
        break;
    }
    if (EndFeaturePass(request, worker)) {
        repostState(call, true);
        repostState(consult, false);
    }
}

// --- Hold and unhold -----------------------------------------------------------------------

void CATT7400::processHold(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    constexpr std::string_view worker = "processHold";
    CTSPCall* call = request->GetCall();
    if (!call) {
        request->SetResult(kFailed);
        EndFeaturePass(request, worker);
        return;
    }
    switch (request->GetState()) {
    case STEP_START:
        if (press(request, FindButtonByFunction(line::kButtonFunctionHold)))
            request->SetStateTimeout(STEP_WORKING, kLampMs);
        break;
    case STEP_WORKING:
        if (statusLampOf(call) & kWinkOrFlutter) {
            if (GetSelectedCall() == call)
                SetSelectedCall(nullptr);
            call->SetState(LINECALLSTATE_ONHOLD, 0);
            request->SetStateTimeout(STEP_COMPLETE, 0);
            CompleteFeature(request, worker);
            return;
        }
        break;
    default:
        break;
    }
    EndFeaturePass(request, worker);
}

void CATT7400::processUnhold(CAsyncRequest* request)
{
    std::lock_guard lock(Mutex());
    constexpr std::string_view worker = "processUnhold";
    CTSPCall* call = request->GetCall();
    if (!call) {
        request->SetResult(kFailed);
        EndFeaturePass(request, worker);
        return;
    }
    switch (request->GetState()) {
    case STEP_START:
        if (press(request, call->GetButtonID()))
            request->SetStateTimeout(STEP_WORKING, kLampMs);
        break;
    case STEP_WORKING:
        if (statusLampOf(call) == PHONELAMPMODE_STEADY) {
            SetSelectedCall(call);
            call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
            if (!requestOffHook()) {
                request->SetResult(kFailed);
                break;
            }
            request->SetStateTimeout(kStep11, kSettleMs);
        } else {
            TraceLog(GetChannelIndex(), "CATT7400::processUnhold - Lamp: %ld", statusLampOf(call));
        }
        break;
    case kStep11:
        // The set settles for the step's 1000 ms: its end is the step's time-out.
        if (request->IsTimedOut()) {
            request->SetStateTimeout(STEP_COMPLETE, 0);
            CompleteFeature(request, worker);
            return;
        }
        break;
    default:
        break;
    }
    EndFeaturePass(request, worker);
}

} // namespace tsp::provider::pbx::lucent
