// A block of the kernel's socket-diagnostics dump, walked to find who holds the channel's name.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/debugout/SocketOwner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)platform::debugout::scanDiagReply(std::span<const uint8_t>(data, size), "qlpc.debugout.fuzz");
    return 0;
}
