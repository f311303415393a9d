// The client process of the device socket tests, run as `device_test_client MODE NAME [GROUP]`:
//   hold NAME          opens the device, leaves two requests pending and waits to be killed;
//   peer NAME GROUP    checks what an unprivileged peer in GROUP gets: its own uid and gid as the
//                      driver's requestor, internal device control refused, the rest served;
//   refused NAME       checks that the device cannot be opened (AccessDenied).
// The exit code says which check failed (0: all held).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/Wait.h"
#include "platform/device/SocketTransport.h"
#include "platform/device/tests/FakeDriver.h"

using namespace platform;
using namespace platform::device;
using namespace tests::device;

namespace {

int hold(SocketTransport& transport, const char* name)
{
    auto handle = transport.open(name);
    if (!handle.ok()) {
        std::fprintf(stderr, "open failed: %u\n", static_cast<unsigned>(handle.error()));
        return 1;
    }
    static Overlapped held, later;
    const uint8_t tag[4] = {1, 0, 0, 0};
    if (!transport.ioctl(handle.value(), kPendCode, {}, 0, held).ok() ||
        !transport.ioctl(handle.value(), kLaterCode, tag, 4, later).ok())
        return 2;
    std::puts("pending");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

int peer(SocketTransport& transport, const char* name, gid_t group)
{
    auto handle = transport.open(name);
    if (!handle.ok())
        return 1;
    Overlapped who;
    if (!transport.ioctl(handle.value(), kWhoCode, {}, 64, who).ok() || !who.wait(base::kInfinite))
        return 2;
    uint32_t words[4] = {};
    if (who.output().size() < sizeof(words))
        return 3;
    std::memcpy(words, who.output().data(), sizeof(words));
    if (words[0] != ::getuid() || words[1] != ::getgid() || words[2] != 1 || words[3] != group)
        return 4;
    Overlapped internal;
    if (!transport.internalIoctl(handle.value(), kEchoCode, {}, 0, internal).ok() || !internal.wait(base::kInfinite))
        return 5;
    if (internal.ntStatus() != STATUS_ACCESS_DENIED || internal.error() != base::ErrorCode::AccessDenied)
        return 6;
    Overlapped echo;
    if (!transport.ioctl(handle.value(), kEchoCode, {}, 0, echo).ok() || !echo.result(base::kInfinite).ok())
        return 7;
    return transport.close(handle.value()).ok() ? 0 : 8;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 100;
    const std::string mode = argv[1];
    SocketTransport transport;
    if (mode == "hold")
        return hold(transport, argv[2]);
    if (mode == "peer" && argc == 4)
        return peer(transport, argv[2], static_cast<gid_t>(std::strtoul(argv[3], nullptr, 10)));
    if (mode == "refused")
        return transport.open(argv[2]).error() == base::ErrorCode::AccessDenied ? 0 : 1;
    return 100;
}
