#pragma once

// A point on a host thread where it holds no driver lock and is inside no dispatch: the device
// host's dispatcher between the frames it handles. Work a device model leaves for such a point
// (a simulated board's firmware taking what the driver just rang) runs there, on the thread that
// caused it, instead of waking a thread of its own for it. A thread without an open point has
// nowhere to leave work: the model does it its own way.

#include <functional>

#include "platform/base/Export.h"

namespace platform::kernel {

class QLPC_EXPORT HostIdlePoint {
public:
    // Opens a point on this thread; within an open one it adds nothing (the outermost runs the
    // work).
    HostIdlePoint();
    // Runs what was left for the point, in order, and what that work leaves in turn.
    ~HostIdlePoint();
    HostIdlePoint(const HostIdlePoint&) = delete;
    HostIdlePoint& operator=(const HostIdlePoint&) = delete;

private:
    bool m_outermost;
};

// Leaves `work` for the calling thread's open point; false, keeping nothing, when it has none.
QLPC_EXPORT bool deferToHostIdlePoint(std::function<void()> work);

} // namespace platform::kernel
