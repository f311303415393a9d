#pragma once

// One open board device ("\\.\Tovex-n") and the one pattern by which every request reaches the
// driver. The board table holds its devices by shared ownership: an enumeration that replaces
// the table drops its references, and a device still carrying a request (an event wait of
// another thread, a trace worker's wait) stays open until that request has ended.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/device/Transport.h"
#include "platform/kernel/Status.h"

namespace ntif {

// How a request ended.
enum class RequestEnd : uint8_t {
    Done,         // completed with success; `output` holds the answer
    NoResources,  // the completion event could not be made
    Refused,      // the driver refused it at once
    Failed,       // it completed with a failure
    TimedOut,     // not complete within the time-out; it was cancelled and has ended
};

struct RequestOutcome {
    RequestEnd end = RequestEnd::Failed;
    platform::kernel::NtStatus status = platform::kernel::STATUS_UNSUCCESSFUL;
    std::vector<uint8_t> output;
    // A timed-out request that the driver had completed with success after all (its answer is
    // in `output`): an event wait still delivers it.
    bool succeededLate = false;
    // The wait itself failed (rather than timing out); the request was cancelled all the same.
    bool waitFailed = false;
};

class BoardDevice {
public:
    BoardDevice(std::shared_ptr<platform::device::Transport> transport, platform::device::DeviceHandle handle,
                uint32_t unit);
    ~BoardDevice();
    BoardDevice(const BoardDevice&) = delete;
    BoardDevice& operator=(const BoardDevice&) = delete;

    // Opens "\\.\Tovex-" + unit; null when it cannot be opened.
    static std::shared_ptr<BoardDevice> open(const std::shared_ptr<platform::device::Transport>& transport,
                                             uint32_t unit);

    uint32_t unit() const { return m_unit; }
    // The connection to the driver service went (it stopped or restarted), or the device was
    // removed: no request of this open can reach the board again.
    bool lost() const { return m_lost.load(); }
    platform::device::DeviceHandle handle() const { return m_handle; }

    // Issues one device control and waits `timeoutMs` (base::kInfinite: for its completion). A
    // request that does not complete in time is cancelled, and its completion waited for
    // without a limit before its buffers go: the driver completes every cancelled request.
    RequestOutcome request(uint32_t code, std::span<const uint8_t> input, uint32_t outputLength,
                           uint32_t timeoutMs) const;

private:
    std::shared_ptr<platform::device::Transport> m_transport;
    platform::device::DeviceHandle m_handle;
    uint32_t m_unit;
    mutable std::atomic<bool> m_lost{false};
    // Requests of this device in flight (every thread's).
    mutable std::atomic<int> m_inFlight{0};
    // Until when the device counts as busy (steady clock, ns): see BoardDevice::request.
    mutable std::atomic<int64_t> m_busyUntilNs{0};
};

} // namespace ntif
