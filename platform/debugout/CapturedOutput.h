#pragma once

// Collects what the process writes to the debug-output channel while it lives, for unit tests
// of the code that traces. Only one capture is active at a time; a new one replaces the last.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/debugout/DebugOutput.h"

namespace platform::debugout {

struct CapturedMessage {
    pid_t pid = 0;
    std::string text;
};

class QLPC_EXPORT CapturedOutput {
public:
    explicit CapturedOutput(CaptureMode mode = CaptureMode::Instead);
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::vector<CapturedMessage> messages() const;
    std::vector<std::string> texts() const;
    // Everything written so far, joined, as a reader that concatenates messages would see it.
    std::string joined() const;
    void clear();

private:
    // Shared with the sink, so a write still running on another thread when the capture ends
    // lands in storage that is still there.
    struct Store {
        std::mutex lock;
        std::vector<CapturedMessage> messages;
    };
    std::shared_ptr<Store> m_store;
};

} // namespace platform::debugout
