// e2e_tapi_client: a telephony client in a process of its own, for the tests that run tapisrv.
//
//   e2e_tapi_client debuglink        the trace monitor's sequence on device 0: caps without
//                                    negotiation, open with no privilege, a 2060-byte device-
//                                    specific block; prints "reply ID RESULT"
//   e2e_tapi_client monitor          opens device 0 as a monitor, prints "ready", waits for the
//                                    first call and prints "call P3 ANSWER" (P3 the privilege,
//                                    ANSWER what lineAnswer said)
//   e2e_tapi_client hang DEVICE      opens the device as owner, makes a call, prints "pending ID"
//                                    and waits to be killed

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/tapi/Tapi.h"

namespace {

constexpr DWORD kVoice = LINEMEDIAMODE_UNKNOWN | LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE;
constexpr int kWaitMs = 10'000;

DWORD g_message = 0;
DWORD g_device = 0;
DWORD_PTR g_p1 = 0, g_p2 = 0, g_p3 = 0;
bool g_got = false;
DWORD g_wanted = 0;

void callback(DWORD device, DWORD message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)
{
    if (g_got || message != g_wanted)
        return;
    g_got = true;
    g_message = message;
    g_device = device;
    g_p1 = p1;
    g_p2 = p2;
    g_p3 = p3;
}

bool waitFor(HLINEAPP app, DWORD message)
{
    g_wanted = message;
    g_got = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!g_got && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{tapiCallbackFd(app), POLLIN, 0};
        ::poll(&fd, 1, 50);
        tapiDispatchCallbacks(app);
    }
    return g_got;
}

int debugLink()
{
    HLINEAPP app = 0;
    DWORD count = 0;
    if (lineInitialize(&app, nullptr, callback, "Quillan Debug", &count) != 0 || count == 0)
        return 1;
    std::vector<uint8_t> caps(352, 0);
    const DWORD total = static_cast<DWORD>(caps.size());
    std::memcpy(caps.data(), &total, sizeof total);
    if (lineGetDevCaps(app, 0, 0x20000, 0, reinterpret_cast<LPLINEDEVCAPS>(caps.data())) != 0)
        return 1;
    HLINE line = 0;
    if (lineOpen(app, 0, &line, 0x20000, 0, 0, LINECALLPRIVILEGE_NONE, LINEMEDIAMODE_UNKNOWN, nullptr) != 0)
        return 1;
    std::vector<uint8_t> block(2060);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    const LONG id = lineDevSpecific(line, 0, 0, block.data(), static_cast<DWORD>(block.size()));
    if (id <= 0 || !waitFor(app, LINE_REPLY))
        return 1;
    std::printf("reply %ld %ld\n", static_cast<long>(g_p1 == static_cast<DWORD>(id) ? id : -1),
                static_cast<long>(static_cast<LONG>(g_p2)));
    lineClose(line);
    lineShutdown(app);
    return 0;
}

int monitor()
{
    HLINEAPP app = 0;
    DWORD count = 0;
    if (lineInitialize(&app, nullptr, callback, "Monitor", &count) != 0)
        return 1;
    HLINE line = 0;
    if (lineOpen(app, 0, &line, 0x20000, 0, 0, LINECALLPRIVILEGE_MONITOR, 0, nullptr) != 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    if (!waitFor(app, LINE_CALLSTATE))
        return 1;
    const LONG answered = lineAnswer(g_device, nullptr, 0);
    std::printf("call %lu 0x%X\n", static_cast<unsigned long>(g_p3), static_cast<unsigned>(answered));
    lineShutdown(app);
    return 0;
}

int hang(DWORD device)
{
    HLINEAPP app = 0;
    DWORD count = 0;
    if (lineInitialize(&app, nullptr, callback, "Hang", &count) != 0)
        return 1;
    HLINE line = 0;
    if (lineOpen(app, device, &line, 0x20000, 0, 0, LINECALLPRIVILEGE_OWNER, kVoice, nullptr) != 0)
        return 1;
    HCALL call = 0;
    const LONG id = lineMakeCall(line, &call, "300", 0, nullptr);
    std::printf("pending %ld\n", static_cast<long>(id));
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "debuglink")
        return debugLink();
    if (mode == "monitor")
        return monitor();
    if (mode == "hang" && argc > 2)
        return hang(static_cast<DWORD>(std::stoul(argv[2])));
    std::fprintf(stderr, "usage: e2e_tapi_client debuglink | monitor | hang DEVICE\n");
    return 2;
}
