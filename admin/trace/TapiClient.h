#pragma once

// The telephony functions the trace monitor's debug link uses, as an interface: the program
// binds them by name from "TAPI32.DLL" at the first Init TAPI (so the monitor starts and
// captures on a machine without telephony), tests script them. Messages reach the handler given
// to lineInitialize when the owner drains them (callbackFd / dispatchCallbacks) on its thread.

#include <functional>
#include <memory>

#include "platform/tapi/Constants.h"
#include "platform/tapi/Records.h"
#include "platform/tapi/Types.h"

namespace admin::trace {

using LineMessageHandler =
    std::function<void(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)>;

class TapiClient {
public:
    virtual ~TapiClient() = default;

    virtual LONG lineInitialize(HLINEAPP* app, LineMessageHandler handler, const char* appName, DWORD* devices) = 0;
    virtual LONG lineShutdown(HLINEAPP app) = 0;
    virtual LONG lineGetDevCaps(HLINEAPP app, DWORD device, DWORD version, DWORD extVersion, LINEDEVCAPS* caps) = 0;
    virtual LONG lineOpen(HLINEAPP app, DWORD device, HLINE* line, DWORD version, DWORD extVersion,
                          DWORD_PTR instance, DWORD privileges, DWORD mediaModes) = 0;
    virtual LONG lineClose(HLINE line) = 0;
    virtual LONG lineDevSpecific(HLINE line, DWORD address, HCALL call, void* params, DWORD size) = 0;

    // The descriptor readable while messages of the application wait (-1: none), and the run of
    // those messages on the calling thread.
    virtual int callbackFd(HLINEAPP app) = 0;
    virtual LONG dispatchCallbacks(HLINEAPP app) = 0;
};

// The functions of "TAPI32.DLL", loaded at the first call of any of them (once), each looked up
// by name at its own first call. A missing library or function makes that call answer
// LINEERR_OPERATIONUNAVAIL without calling anything. One application per process: the handler
// of the last lineInitialize gets the messages.
std::unique_ptr<TapiClient> bindTapi32();

} // namespace admin::trace
