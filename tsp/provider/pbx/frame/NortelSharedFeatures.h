#pragma once

// The feature steps the Nortel-style sets share (NortelShared.h gives the setting): hold, the
// completion of a transfer (its first action the class's: a key or a soft key), and the ends of
// setting up a conference, of preparing an add and of the add itself. Each runs on the channel
// thread under the device mutex as one pass of the class's worker and ends with the frame's
// end-of-pass tests.

#include <functional>

#include "tsp/provider/pbx/frame/NortelShared.h"
#include "tsp/provider/pbx/frame/PbxLineDevice.h"

namespace tsp::provider::pbx::nortelshared {

// Time-outs of the feature steps, in ms.
constexpr DWORD kKeyLampMs = 4000;
constexpr DWORD kDialToneMs = 3000;
constexpr DWORD kSettleMs = 1000;

// Tells TAPI again that an idle call is idle (a call kept out of TAPI's events by its request,
// which the framework tells only of calls still up).
void TellIdleState(CTSPCall* call);

// The lamp 0 mode of a button (0 for no button).
DWORD LampOf(CLineDevice& line, int button);

// An action of the set (a key press, a soft key); false when it was refused.
using SetAction = std::function<bool()>;

// Seizing the call's appearance (a sub-machine of make call and answer): its key's lamp steady
// already, or its key pressed and the lamp steady within kKeyLampMs; else "<class>::
// processSeizeAddress - Failed!" or "- Timed out!", LINEERR_OPERATIONFAILED and step 2.
void processSeizeAddress(CLineDevice& line, const char* className, CAsyncRequest* request);

// Hold: the Hold key, then the call's key winking; the call goes on hold, or on hold pending a
// transfer or conference when the Transfer or Conference key (not the call's) winks too. A class
// that traces the wink gives its text in `winkTrace`.
void processHold(CPbxLineDevice& line, CAsyncRequest* request, const char* winkTrace = nullptr);

// Complete transfer: `firstAction`, then both calls' keys going off (in either order); the calls
// idle, the set goes on hook. `consultCall` is the request's consultation call. The done marks
// are the request's spare word 1.
void processCompleteTransfer(CPbxLineDevice& line, CAsyncRequest* request, CTSPCall* consultCall,
                             const SetAction& firstAction);

// The end of setting up a conference: when the call went idle meanwhile, Release, on hook, the
// new calls removed and LINEERR_CALLUNAVAIL; else the three calls linked to the conference call,
// the request completed, the conference call on hold pending conference, the consultation at dial
// tone, the call conferenced and (when given) `baseCall` := the call. True when the request ended.
bool SetupConferenceDone(CPbxLineDevice& line, CAsyncRequest* request, CTSPCall* call, CTSPCall* conference,
                         CTSPCall* consult, CallRef* baseCall);

// The end of preparing an add: the consultation linked to the conference, selected, the request
// completed, the consultation at dial tone, and (when given) `baseCall` := the conference call.
void PrepareAddDone(CPbxLineDevice& line, CAsyncRequest* request, CTSPCall* conference, CTSPCall* consult,
                    CallRef* baseCall);

// The end of an add: the calls of the conference on `baseButton` keep that key, the conference
// call is selected and connected, the consultation conferenced, the request completed.
void AddToConferenceDone(CPbxLineDevice& line, CAsyncRequest* request, CTSPCall* conference, CTSPCall* consult,
                         int baseButton);

} // namespace tsp::provider::pbx::nortelshared
