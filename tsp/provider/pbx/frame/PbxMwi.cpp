// The message-waiting sub-machine every PBX class shares, with the classes' options. It runs
// inside a working step of the device-specific request, on the channel thread under the pump.
//
// Steps: 0 find an appearance and send the request; 10 wait for the set's completion (the
// completion event clears the call's in-progress flag); 11-14 the off-hook, on-hook recovery of
// the classes that have it; 1 done; 2 failed with the result set.

#include <string>

#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/MessageWaiting.h"
#include "tsp/provider/pbx/frame/PbxLineDevice.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/tsdi.h"

namespace tsp::provider::pbx {

namespace {

constexpr std::string_view kWorker = "processMWI";

enum MwiStep : DWORD {
    kWaitCompletion = STEP_WORKING,
    kRecoveryOffHook = 11, // off hook for a second
    kRecoveryLampSteady = 12,
    kRecoveryOnHook = 13,
    kRecoveryLampOff = 14,
};

} // namespace

void CPbxLineDevice::processMWI(CAsyncRequest* request)
{
    CTSPCall* call = request->GetCall();
    if (!call) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        request->SetState(STEP_FAIL);
        return;
    }
    const int channel = GetChannelIndex();
    switch (request->GetState()) {
    case STEP_START: {
        TraceWorker(kWorker, "mwi start");
        if (const LONG refused = CheckMessageWaiting(request)) {
            request->SetResult(refused);
            break;
        }
        const LONG button = GetAvailableAppearance(static_cast<LONG>(call->GetAddressID()), -1);
        if (button < 0) {
            TraceWorker(kWorker, "No free appearance!");
            request->SetResult(m_info.mwiNoAppearance);
            break;
        }
        call->SetButtonID(static_cast<int>(button));
        if (const LONG address = GetButtonAddressID(static_cast<DWORD>(button)); address >= 0)
            call->SetAddressID(static_cast<DWORD>(address));
        const LONG boardButton = pellamToOstrel_buttonID(static_cast<DWORD>(button));
        TraceLog(channel, "%s::processMWI - c= 0x%lx, a=%ld, b=%ld", std::string(m_info.traceName),
                 reinterpret_cast<uint64_t>(call), call->GetAddressID(), static_cast<DWORD>(boardButton));
        // A key without a board button id cannot carry the request: nothing is sent for it.
        if (boardButton < 0 || static_cast<DWORD>(boardButton) > kMaxBoardButtonID) {
            TraceWorker(kWorker, "Bad key conversion!");
            request->SetResult(LINEERR_OPERATIONFAILED);
            break;
        }
        if (!m_info.mwiAnyCall && call != GetSelectedCall()) {
            TraceLog(channel, "%s::processMWI - pCall=%x not selected call, exiting", std::string(m_info.traceName),
                     reinterpret_cast<uint64_t>(call));
            request->SetResult(LINEERR_OPERATIONFAILED);
            break;
        }
        const auto* params = request->GetParamsAs<CMessageWaitingParams>();
        if (!params || !m_channel) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            break;
        }
        const std::u16string extension = params->GetMwiExtension();
        m_channel->SetRequestInProgress(true);
        if (TSDI_SetMessageWaiting(m_channel->ChannelIndex(), static_cast<uint32_t>(boardButton), extension.c_str(),
                                   params->GetMwiState()) != TSDI_SUCCESS) {
            m_channel->SetRequestInProgress(false);
            if (m_info.mwiHookRecovery) {
                StartMwiRecovery(request, "TSDI_FAILURE, go off-hook, on-hook!");
                break;
            }
            TraceWorker(kWorker, "TSDI_FAILURE");
            request->SetResult(LINEERR_OPERATIONFAILED);
            request->SetStateTimeout(STEP_FAIL, 0);
            return;
        }
        call->ModifyFlags(line::kCallFlagMwiInProgress, 1);
        TraceWorker(kWorker, "mwi in progress");
        request->SetStateTimeout(kWaitCompletion, kMwiCompletionMs);
        break;
    }
    case kWaitCompletion:
        // The set's completion event (or its failure event) clears the flag.
        if (!(call->GetFlags() & line::kCallFlagMwiInProgress)) {
            TraceWorker(kWorker, "MWI finished waiting!");
            call->ModifyFlags(line::kCallFlagMwiInProgress, 2);
            if (m_info.mwiHookRecovery && call->GetCallState() == LINECALLSTATE_DISCONNECTED) {
                StartMwiRecovery(request, "MWI failed, go off-hook, on-hook!");
                break;
            }
            request->SetStateTimeout(STEP_COMPLETE, 0);
        }
        break;
    case kRecoveryOffHook:
        if (request->IsTimedOut())
            request->SetStateTimeout(kRecoveryLampSteady, kMwiRecoveryLampMs);
        break;
    case kRecoveryLampSteady:
        if (GetVPhone()->GetLampMode(static_cast<DWORD>(call->GetButtonID()), 0) == PHONELAMPMODE_STEADY)
            request->SetStateTimeout(kRecoveryOnHook, 0);
        break;
    case kRecoveryOnHook:
        if (!requestOnHook()) {
            request->SetResult(LINEERR_OPERATIONFAILED);
            break;
        }
        request->SetStateTimeout(kRecoveryLampOff, kMwiRecoveryLampMs);
        break;
    case kRecoveryLampOff:
        // The set is back, but the message lamp was never set: the request failed.
        if (GetVPhone()->GetLampMode(static_cast<DWORD>(call->GetButtonID()), 0) == PHONELAMPMODE_OFF)
            request->SetResult(LINEERR_OPERATIONFAILED);
        break;
    default:
        break;
    }
    EndMwiPass(request, call);
}

// The recovery of a refused or failed request on the sets that need it: off hook, then on hook,
// so the set leaves the state the request left it in.
void CPbxLineDevice::StartMwiRecovery(CAsyncRequest* request, std::string_view trace)
{
    TraceWorker(kWorker, trace);
    if (!requestOffHook()) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        return;
    }
    request->SetStateTimeout(kRecoveryOffHook, kMwiRecoveryOffHookMs);
}

// On every pass: a step that timed out or a result set ends the machine in step 2. The set's
// completion never came when step 10 timed out: the call's flag and the channel's mark go, so the
// line's lamp, voice and display events and the channel's packets flow again.
void CPbxLineDevice::EndMwiPass(CAsyncRequest* request, CTSPCall* call)
{
    const DWORD step = request->GetState();
    if (step == STEP_COMPLETE || step == STEP_FAIL)
        return;
    const bool timedOut = request->IsTimedOut();
    if (!timedOut && request->GetResult() == 0)
        return;
    if (timedOut) {
        request->SetResult(LINEERR_OPERATIONFAILED);
        if (step == kWaitCompletion) {
            call->ModifyFlags(line::kCallFlagMwiInProgress, 2);
            if (m_channel)
                m_channel->SetRequestInProgress(false);
        }
    }
    TraceLog(GetChannelIndex(), "%s::processMWI - %s!", std::string(m_info.traceName),
             std::string(timedOut ? "Timed out" : "Failed"));
    request->SetStateTimeout(STEP_FAIL, 0);
}

} // namespace tsp::provider::pbx
