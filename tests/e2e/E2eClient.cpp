// A client process of the end-to-end tests, reaching the driver service through the device
// sockets as every program of the system does. Each command prints what it saw, one line each:
//   wait-event UNIT CHANNEL    "ready", then "event STATUS CODE" when the get-event completes
//   send UNIT CHANNEL COUNT    sends COUNT echoed commands, then "sent N" (N answered)
//   hold UNIT                  leaves a get-event and a trace wait pending, "held", then sleeps
//   scan                       the library's scan: "unit N serial S" until the first open fails
//   try UNIT REQUEST...        sends each request (state, serial, reset, write-dram) in turn and
//                              prints "REQUEST STATUS" with the status in hex

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "driver/include/TovexIoctl.h"
#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "platform/device/Overlapped.h"
#include "platform/device/SocketTransport.h"

using namespace platform::kernel;
using namespace driver;
using platform::device::Overlapped;

namespace {

constexpr uint32_t kWaitMs = 20'000;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;

std::string deviceName(const char* unit) { return std::string("\\\\.\\Tovex-") + unit; }

std::vector<uint8_t> u32(uint32_t value)
{
    platform::base::ByteWriter out;
    out.u32(value);
    return out.take();
}

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

struct Request {
    uint32_t code;
    std::vector<uint8_t> input;
    uint32_t outputLength;
};

// The requests `try` knows: two that only read the board and two that change it.
std::optional<Request> requestNamed(const std::string& name)
{
    constexpr uint32_t kSerialOutput = 2 * sizeof(uint32_t);
    constexpr uint32_t kDramProbeLength = 4;
    if (name == "state")
        return Request{IOCTL_TOVEX_GET_STATE_BOARD, {}, TOVEX_BOARD_STATE::kSize};
    if (name == "serial")
        return Request{IOCTL_TOVEX_GET_SERIAL_NUM, {}, kSerialOutput};
    if (name == "reset")
        return Request{IOCTL_TOVEX_RESET_BOARD, u32(kResetModeQuickBoot), TOVEX_INIT_EVENT::kSize};
    if (name == "write-dram")
        return Request{IOCTL_TOVEX_WR_DRAM, TOVEX_MEM_XFER{0, kDramProbeLength, {1, 2, 3, 4}}.encode(), 0};
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return kExitUsage;
    const std::string command = argv[1];
    platform::device::SocketTransport transport;
    if (command == "scan") {
        for (unsigned unit = 0;; ++unit) {
            auto handle = transport.open(deviceName(std::to_string(unit).c_str()));
            if (!handle)
                break;
            Overlapped overlapped;
            (void)transport.ioctl(*handle, IOCTL_TOVEX_GET_SERIAL_NUM, {}, 8, overlapped);
            (void)overlapped.wait(kWaitMs);
            const auto output = overlapped.output();
            const uint32_t serial = output.size() >= 4 ? platform::base::ByteReader(output).u32() : 0;
            say("unit " + std::to_string(unit) + " serial " + std::to_string(serial));
            (void)transport.close(*handle);
        }
        return 0;
    }
    if (argc < 3)
        return kExitUsage;
    auto handle = transport.open(deviceName(argv[2]));
    if (!handle) {
        say("open failed");
        return kExitFailed;
    }
    if (command == "wait-event" && argc == 4) {
        Overlapped overlapped;
        if (!transport.ioctl(*handle, IOCTL_TOVEX_GET_CMD_EVT, u32(std::strtoul(argv[3], nullptr, 0)),
                             TOVEX_EVENT::kSize, overlapped))
            return kExitFailed;
        say("ready");
        (void)overlapped.wait(kWaitMs);
        const auto output = overlapped.output();
        const unsigned code = output.size() >= 2 ? platform::base::ByteReader(output).u16() : 0;
        say("event " + std::to_string(overlapped.ntStatus()) + " " + std::to_string(code));
        return 0;
    }
    if (command == "send" && argc == 5) {
        const uint16_t channel = static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 0));
        const unsigned count = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 0));
        unsigned answered = 0;
        for (unsigned i = 0; i < count; ++i) {
            Overlapped overlapped;
            const auto record = TOVEX_COMMAND{kCommandKindChannel, channel, 0x10, 2, {1, 2}}.encode();
            (void)transport.ioctl(*handle, IOCTL_TOVEX_SEND_COMMAND, record, 4 + kMaxCommandData, overlapped);
            if (overlapped.wait(kWaitMs) && overlapped.ntStatus() == STATUS_SUCCESS)
                ++answered;
        }
        say("sent " + std::to_string(answered));
        return 0;
    }
    if (command == "try") {
        for (int i = 3; i < argc; ++i) {
            const auto request = requestNamed(argv[i]);
            if (!request)
                return kExitUsage;
            Overlapped overlapped;
            if (!transport.ioctl(*handle, request->code, request->input, request->outputLength, overlapped)
                || !overlapped.wait(kWaitMs)) {
                say(std::string(argv[i]) + " unanswered");
                continue;
            }
            char status[sizeof("0x00000000")];
            std::snprintf(status, sizeof(status), "0x%08X", static_cast<unsigned>(overlapped.ntStatus()));
            say(std::string(argv[i]) + " " + status);
        }
        return 0;
    }
    if (command == "hold") {
        Overlapped event;
        Overlapped trace;
        (void)transport.ioctl(*handle, IOCTL_TOVEX_GET_CMD_EVT, u32(1), TOVEX_EVENT::kSize, event);
        (void)transport.ioctl(*handle, IOCTL_TOVEX_GET_TRACE_EVENT, {}, TOVEX_TRACE_EVENT::kSize, trace);
        say("held");
        for (;;)
            pause();
    }
    return kExitUsage;
}
