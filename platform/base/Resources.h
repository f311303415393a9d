#pragma once

// The process's limit on open descriptors.
//
// Every waitable object is a descriptor (an event, a mutex, a timer, a thread's end), so a
// process that serves many channels holds thousands of them: a telephony server with 100
// channels needs some 2500-3000, more than the usual soft limit of 1024. The base raises the
// soft limit to the hard limit once, as it is loaded; nothing in the platform uses select(), so
// descriptors above 1023 are fine everywhere.

#include <cstdint>

#include "platform/base/Export.h"

namespace platform::base {

// Raises the soft limit on open descriptors to the hard limit (done once at load; repeating it
// is harmless). Returns the soft limit in force afterwards.
QLPC_EXPORT uint64_t raiseDescriptorLimit();

} // namespace platform::base
