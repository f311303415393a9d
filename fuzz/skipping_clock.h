#pragma once

// The clock of the provider's fuzz targets: every wait ends at once, the clock moving on to its
// deadline, so that an input's time-outs run without waiting.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/base/Clock.h"

namespace fuzz_support {

// Every wait ends at once, the clock moving on to its deadline.
class SkippingClock : public platform::base::Clock {
public:
    int64_t steadyNs() const override { return m_now.load(); }
    bool runsInRealTime() const override { return false; }
    void addSleeper(platform::base::ClockSleeper& sleeper) override
    {
        int64_t now = m_now.load();
        while (now < sleeper.deadlineNs && !m_now.compare_exchange_weak(now, sleeper.deadlineNs)) {
        }
        const uint64_t one = 1;
        (void)!::write(sleeper.wakeFd, &one, sizeof one);
    }
    void removeSleeper(platform::base::ClockSleeper&) override {}
    platform::base::Status scheduleTimer(const std::shared_ptr<platform::base::WaitableTimer>&, int64_t, int64_t, uint64_t) override
    {
        return {};
    }
    void unscheduleTimer(platform::base::WaitableTimer&) override {}

private:
    std::atomic<int64_t> m_now{int64_t{3600} * 1000 * platform::base::kNsPerMs};
};

} // namespace fuzz_support
