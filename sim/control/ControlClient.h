#pragma once

// A connection to the driver service's simulator-control socket: one request at a time, each
// answered before the next is sent.

#include <span>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "sim/control/ControlFrames.h"
#include "sim/control/ControlServer.h"

namespace sim::control {

class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient();
    ControlClient(ControlClient&& other) noexcept;
    ControlClient& operator=(ControlClient&&) = delete;
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // FileNotFound when no service listens there, AccessDenied when the socket refuses us.
    static platform::base::Result<ControlClient> connect(const std::string& path = controlSocketPath());

    // The answer's body; the verb's own error when it failed, BrokenPipe when the service went.
    platform::base::Result<std::vector<uint8_t>> call(uint16_t verb, std::span<const uint8_t> body = {});

    // The machine's verbs.
    platform::base::Result<std::vector<BoardInfo>> list();
    platform::base::Status add(const std::string& spec);
    platform::base::Status remove(unsigned slot);
    platform::base::Status setPostResult(unsigned slot, uint32_t code, uint32_t data);
    platform::base::Status setFaults(unsigned slot, const board::FaultInjection& faults);
    platform::base::Status postEvent(unsigned slot, uint16_t port, uint16_t code, std::span<const uint8_t> data = {});

private:
    explicit ControlClient(int fd) : m_fd(fd) {}
    int m_fd = -1;
    uint32_t m_nextId = 1;
};

} // namespace sim::control
