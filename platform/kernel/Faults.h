#pragma once

// Failure injection for the layer's allocations and bus steps, so tests can drive a driver
// down every failure path of its start-up and request handling.

#include <atomic>
#include <cstdint>

#include "platform/base/Export.h"

namespace platform::kernel {

// One injection point: it fails a chosen number of calls, optionally after letting some pass.
class QLPC_EXPORT FaultPoint {
public:
    // The next `count` calls fail, after `skip` calls have passed.
    void failNext(uint32_t count = 1, uint32_t skip = 0);
    void reset();
    // Called by the layer at the step; true when this call is to fail.
    bool shouldFail();
    uint32_t failures() const { return m_failures.load(); }

private:
    std::atomic<uint32_t> m_skip{0};
    std::atomic<uint32_t> m_remaining{0};
    std::atomic<uint32_t> m_failures{0};
};

struct QLPC_EXPORT Faults {
    FaultPoint pool;
    FaultPoint workItem;
    FaultPoint pciFind;
    FaultPoint pciConfig;
    FaultPoint pciResources;
    FaultPoint pciAssign;
    FaultPoint pciMap;
    FaultPoint interruptConnect;
    void resetAll();
};

// The process's injection points.
QLPC_EXPORT Faults& faults();

} // namespace platform::kernel
