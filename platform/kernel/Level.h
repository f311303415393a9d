#pragma once

// The execution level of the calling thread. Interrupt service routines, deferred procedure
// calls, synchronised routines and code holding a spin lock run "at dispatch level", where the
// thread must not wait. The level is per thread; it is raised by those contexts and by spin
// locks, and the layer's own blocking calls check it.

#include "platform/base/Export.h"

namespace platform::kernel {

// True when the calling thread runs a DPC, an ISR, a synchronised routine or holds a spin lock.
QLPC_EXPORT bool atDispatchLevel();

// Aborts the process (in builds with level checks, i.e. without NDEBUG) when the calling thread
// is at dispatch level: every blocking call of the layer goes through it.
QLPC_EXPORT void assertPassiveLevel(const char* what);

// Raises the calling thread's level for the lifetime of the object; nests.
class QLPC_EXPORT DispatchLevelScope {
public:
    DispatchLevelScope();
    ~DispatchLevelScope();
    DispatchLevelScope(const DispatchLevelScope&) = delete;
    DispatchLevelScope& operator=(const DispatchLevelScope&) = delete;
};

// Whether this build aborts on waits at dispatch level (tests of the check skip otherwise).
QLPC_EXPORT bool levelChecksEnabled();

namespace detail {
QLPC_EXPORT void raiseLevel();
QLPC_EXPORT void lowerLevel();
} // namespace detail

} // namespace platform::kernel
