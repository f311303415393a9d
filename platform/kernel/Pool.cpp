/*
 * Hands out zero-filled heap blocks; a request for zero bytes gives null without consulting the
 * fault switch.
 */
#include "platform/kernel/Pool.h"

#include <cstdlib>

#include "platform/kernel/Faults.h"

namespace platform::kernel {

void* allocatePool(size_t bytes)
{
    if (bytes == 0 || faults().pool.shouldFail())
        return nullptr;
    return std::calloc(1, bytes);
}

void freePool(void* block) { std::free(block); }

} // namespace platform::kernel
