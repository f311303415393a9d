#include "platform/kernel/HostIdle.h"

#include <utility>
#include <vector>

namespace platform::kernel {

namespace {

struct Point {
    bool open = false;
    std::vector<std::function<void()>> work;
};

thread_local Point t_point;

} // namespace

HostIdlePoint::HostIdlePoint() : m_outermost(!t_point.open)
{
    t_point.open = true;
}

HostIdlePoint::~HostIdlePoint()
{
    if (!m_outermost)
        return;
    // One item at a time: what an item leaves goes behind what was left before it.
    for (size_t next = 0; next < t_point.work.size(); ++next) {
        std::function<void()> work = std::move(t_point.work[next]);
        work();
    }
    t_point.work.clear();
    t_point.open = false;
}

bool deferToHostIdlePoint(std::function<void()> work)
{
    if (!t_point.open)
        return false;
    t_point.work.push_back(std::move(work));
    return true;
}

} // namespace platform::kernel
