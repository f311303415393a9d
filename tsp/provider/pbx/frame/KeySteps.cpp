/*
 * Runs a key press and the wait for its lamp as two steps of one request. Each call handles one
 * step at most, so it has to be entered again until the lamp is steady or the wait ends.
 */
#include "tsp/provider/pbx/frame/KeySteps.h"

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx {

bool PressKeyAndConnect(CPbxLineDevice& line, CAsyncRequest* request, CTSPCall* call, LONG key,
                        std::string_view worker, const KeyConnectOptions& options)
{
    switch (request->GetState()) {
    case STEP_START: {
        // A negative key or a null call fails before anything is pressed; a custom press replaces
        // the board press.
        const bool pressed = key >= 0 && call
                             && (options.press ? options.press(key) : line.requestBtnPress(static_cast<DWORD>(key)) != 0);
        if (!pressed)
            request->SetResult(LINEERR_OPERATIONFAILED);
        else
            request->SetStateTimeout(STEP_WORKING, options.lampMs);
        return true;
    }
    case STEP_WORKING: {
        VPhone* phone = line.GetVPhone();
        // Returning true with the step unchanged keeps the request waiting for a later pass.
        if (key < 0 || !call || !phone || phone->GetLampMode(static_cast<DWORD>(key), 0) != PHONELAMPMODE_STEADY)
            return true;
        if (options.traceSteady)
            TraceLog(line.GetChannelIndex(), "Lamp steady on");
        line.SetSelectedCall(call);
        call->SetState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
        request->SetState(STEP_COMPLETE);
        line.CompleteFeature(request, worker);
        return true;
    }
    default: return false;
    }
}

} // namespace tsp::provider::pbx
