/*
 * Waits on the process clock, except that a stall under a real-time clock sleeps the thread
 * directly.
 */
#include "platform/kernel/Time.h"

#include <chrono>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/kernel/Level.h"

namespace platform::kernel {

namespace {
constexpr uint32_t kUsPerMs = 1000;
}

void delayExecution(uint32_t ms)
{
    assertPassiveLevel("delay");
    base::currentClock()->sleep(ms);
}

void stallExecution(uint32_t us)
{
    auto clock = base::currentClock();
    if (clock->runsInRealTime()) {
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        return;
    }
    // Rounds up: 1500 us gives 1 + 1 = 2 ms, 2000 us gives 2.
    clock->sleep(us / kUsPerMs + (us % kUsPerMs != 0 ? 1 : 0));
}

} // namespace platform::kernel
