#pragma once

// Pool allocation: zeroed memory that may be refused (faults().pool), as the system's
// non-paged pool may be when it runs short.

#include <cstddef>

#include "platform/base/Export.h"

namespace platform::kernel {

QLPC_EXPORT void* allocatePool(size_t bytes);
QLPC_EXPORT void freePool(void* block);

} // namespace platform::kernel
