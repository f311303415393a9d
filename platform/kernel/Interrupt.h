#pragma once

// Shared, level-sensitive interrupts. One dispatch thread per interrupt line (per bus
// function) wakes when the bus signals that the line's level may have changed and, while the
// line is asserted, runs every connected service routine under the line's interrupt lock at
// dispatch level. A pass in which no routine claims the interrupt counts as spurious and ends
// the pass (a line nobody serves would otherwise spin). synchronize() runs a routine under the
// same lock, so it never overlaps a service routine; disconnect() returns only after the
// routine has finished its last run.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

#include "platform/base/Export.h"
#include "platform/kernel/PciBus.h"
#include "platform/kernel/Status.h"

namespace platform::kernel {

class InterruptLine;

// Returns true when it claimed the interrupt (it was its device's).
using ServiceRoutine = std::function<bool()>;

class QLPC_EXPORT Interrupt {
public:
    Interrupt();
    ~Interrupt();
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    // Connects the routine to the function's interrupt line. STATUS_INSUFFICIENT_RESOURCES when
    // the connection is made to fail, STATUS_INVALID_PARAMETER without a function or routine,
    // STATUS_DEVICE_BUSY when already connected.
    NtStatus connect(std::shared_ptr<PciFunction> function, ServiceRoutine routine);
    void disconnect();
    bool connected() const { return line() != nullptr; }

    // Runs `routine` under the interrupt lock, excluding the service routine; gives its result.
    bool synchronize(const std::function<bool()>& routine);
    template<typename F>
        requires std::is_void_v<std::invoke_result_t<F&>>
    void synchronize(F&& routine)
    {
        (void)synchronize(std::function<bool()>([&routine] {
            routine();
            return true;
        }));
    }

    // Passes in which the line was asserted and no routine on it claimed the interrupt.
    uint64_t spuriousCount() const;
    // Service routine calls of this connection.
    uint64_t serviceCount() const;

private:
    std::shared_ptr<InterruptLine> line() const;

    // DPCs call synchronize() while a teardown may be disconnecting: the line is read and
    // replaced under this lock, and a caller keeps its own reference while it uses the line.
    mutable std::mutex m_lineLock;
    std::shared_ptr<InterruptLine> m_line;
    uint64_t m_id = 0;
};

} // namespace platform::kernel
