#pragma once

// Internal to platform_pipe: an operation a pipe end has started and not yet ended.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/pipe/Connection.h"
#include "platform/pipe/OverlappedDetail.h"

namespace platform::pipe::detail {

struct PendingIo {
    enum class Kind : uint8_t { Connect, Read, Write };

    Kind kind = Kind::Read;
    std::shared_ptr<Connection> connection; // none for a connect
    std::span<uint8_t> buffer;              // a read's, the caller's
    std::vector<uint8_t> message;           // a write's, copied
    Completion completion;
    uint64_t watch = 0;
    // Under the end's lock: once set, nothing touches the caller's buffer any more.
    bool done = false;
};

} // namespace platform::pipe::detail
