#pragma once

// The client side of libtapi32: one connection per process to the telephony server (the
// in-process host when a test installed one, else $QLPC_RUNDIR/tapisrv.sock), opened on first
// need; requests matched to their answers by sequence; each application's messages queued for
// the thread that dispatches them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/tapi/Protocol.h"
#include "platform/tapi/Tapi.h"

namespace platform::tapi::client {

// The socket path of the server: $QLPC_RUNDIR/tapisrv.sock.
std::string serverSocketPath();

struct Answer {
    int32_t result = 0;
    std::vector<uint8_t> body;
};

// Sends one request and waits for its answer. NODRIVER when no server can be reached, REINIT
// when the connection was lost (or `app` was on a lost connection), OPERATIONFAILED on time-out.
// `asyncApp`: the request returns a request id whose LINE_REPLY is held until the caller calls
// returned().
class Request {
public:
    Request(protocol::Function function, uint32_t asyncApp = 0);
    protocol::FrameWriter& args() { return m_writer; }
    Answer send(std::chrono::milliseconds timeout = std::chrono::seconds(120));

private:
    uint32_t m_sequence;
    uint32_t m_asyncApp;
    protocol::FrameWriter m_writer;
};

// The caller has returned request id `id` of application `app`: its LINE_REPLY may now be
// dispatched.
void returned(uint32_t app, int32_t id);

// Applications of this process.
void addApp(uint32_t app, LINECALLBACK callback);
void removeApp(uint32_t app);
bool knownApp(uint32_t app);
bool appLost(uint32_t app);
void lineOpened(uint32_t app, uint32_t line, uint64_t instance);
void lineClosed(uint32_t line);
uint32_t appOfLine(uint32_t line);
void callMade(uint32_t app, uint32_t call);
uint32_t appOfCall(uint32_t call);
void callGone(uint32_t call);
void gatherStarted(uint32_t app, uint32_t cookie, char* buffer, uint32_t size);

int callbackFd(uint32_t app);
LONG dispatch(uint32_t app);
LONG useCallbackThread(uint32_t app);

// Drops the connection to the server once no application uses it (after a loss).
void releaseConnectionIfIdle();

} // namespace platform::tapi::client
