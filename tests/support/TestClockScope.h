#pragma once

// Installs a TestClock for the lifetime of the scope and puts back the clock that was current.
// Everything that waits, sleeps or arms a timer while the scope exists runs on the test clock.

#include <memory>

#include "platform/base/Clock.h"
#include "platform/base/TestClock.h"

namespace tests::support {

class TestClockScope {
public:
    explicit TestClockScope(int64_t startNs = platform::base::TestClock::kDefaultStartNs)
        : m_clock(std::make_shared<platform::base::TestClock>(startNs)),
          m_previous(platform::base::installClock(m_clock))
    {
    }
    ~TestClockScope() { platform::base::installClock(m_previous); }
    TestClockScope(const TestClockScope&) = delete;
    TestClockScope& operator=(const TestClockScope&) = delete;

    platform::base::TestClock& clock() const { return *m_clock; }
    platform::base::TestClock* operator->() const { return m_clock.get(); }

private:
    std::shared_ptr<platform::base::TestClock> m_clock;
    std::shared_ptr<platform::base::Clock> m_previous;
};

} // namespace tests::support
