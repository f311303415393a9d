#pragma once

// The line functions Brovic uses, as an interface: the program binds them by name from
// "TAPI32.DLL" at their first call (bindTapi32), tests script them. Messages reach the handler
// given to lineInitialize when the owner drains them (callbackFd / dispatchCallbacks).

#include <functional>
#include <memory>

#include "platform/tapi/Constants.h"
#include "platform/tapi/Records.h"
#include "platform/tapi/Types.h"

namespace brovic {

using LineMessageHandler =
    std::function<void(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)>;

class TapiCalls {
public:
    virtual ~TapiCalls() = default;

    virtual LONG lineInitialize(HLINEAPP* app, LineMessageHandler handler, const char* appName, DWORD* devices) = 0;
    virtual LONG lineShutdown(HLINEAPP app) = 0;
    virtual LONG lineNegotiateAPIVersion(HLINEAPP app, DWORD device, DWORD low, DWORD high, DWORD* version,
                                         LINEEXTENSIONID* extension) = 0;
    virtual LONG lineGetDevCaps(HLINEAPP app, DWORD device, DWORD version, DWORD extVersion, LINEDEVCAPS* caps) = 0;
    virtual LONG lineOpen(HLINEAPP app, DWORD device, HLINE* line, DWORD version, DWORD extVersion,
                          DWORD_PTR instance, DWORD privileges, DWORD mediaModes) = 0;
    virtual LONG lineClose(HLINE line) = 0;
    virtual LONG lineGetID(HLINE line, DWORD address, HCALL call, DWORD select, VARSTRING* id,
                           const char* deviceClass) = 0;
    virtual LONG lineMakeCall(HLINE line, HCALL* call, const char* number, DWORD country) = 0;
    virtual LONG lineDial(HCALL call, const char* number, DWORD country) = 0;
    virtual LONG lineAnswer(HCALL call) = 0;
    virtual LONG lineDrop(HCALL call) = 0;
    virtual LONG lineHold(HCALL call) = 0;
    virtual LONG lineUnhold(HCALL call) = 0;
    virtual LONG lineBlindTransfer(HCALL call, const char* number, DWORD country) = 0;
    virtual LONG lineGetCallStatus(HCALL call, LINECALLSTATUS* status) = 0;
    virtual LONG lineGetCallInfo(HCALL call, LINECALLINFO* info) = 0;
    virtual LONG lineDeallocateCall(HCALL call) = 0;

    // The descriptor readable while messages of the application wait (-1: none), and the run of
    // those messages on the calling thread.
    virtual int callbackFd(HLINEAPP app) = 0;
    virtual LONG dispatchCallbacks(HLINEAPP app) = 0;
};

// The line functions of "TAPI32.DLL", loaded at the first call of any of them (once), each
// looked up by its name at its own first call. A missing library or function makes that call
// and every later call of it answer LINEERR_OPERATIONUNAVAIL without calling anything. One
// application per process: the handler of the last lineInitialize gets the messages.
std::unique_ptr<TapiCalls> bindTapi32();

} // namespace brovic
