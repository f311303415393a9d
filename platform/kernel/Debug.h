#pragma once

// Driver debugging aids: the break-on-entry request and the trace level, whose output is
// compiled out of every build (the argument expressions are not evaluated).

#include <cstdint>

#include "platform/base/Export.h"

namespace platform::kernel {

// True when a debugger is attached to the process (a tracer is set).
QLPC_EXPORT bool debuggerAttached();
// Stops in the debugger when one is attached; does nothing otherwise (no debugger would
// catch the trap, and it would kill the daemon).
QLPC_EXPORT void breakIntoDebugger();

} // namespace platform::kernel

#define QLPC_KTRACE(level, ...) \
    do {                        \
    } while (false)
