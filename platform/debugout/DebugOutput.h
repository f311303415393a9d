#pragma once

// Writing to the debug-output channel, what the system's code knows as OutputDebugString(A/W).
//
// A write never hurts its writer: there is no result, errno is left as it was, any thread may
// write at any time, and nothing is queued in the process. Each write becomes one or more
// whole messages carrying the writer's process id (a text longer than kMaxTextBytes is split,
// never inside a UTF-8 sequence). With no reader the message is lost at once; with a reader
// that does not keep up the write waits kSendTimeoutMs at most (on the monotonic clock) and then
// drops the message. Like the original, the channel carries C strings: a text ends at its first
// zero.
//
// Lines go only to a reader that may see them: one whose socket belongs to root, to the writer's
// own user, or to a member of the trace group (the REG_SZ "TraceGroup" of HKLM
// "SOFTWARE\Tessaro Labs, Inc.\KWX\Configuration"). The writer connects to the reader it has
// checked, so a reader that goes is noticed at the next line (the send is refused) and whoever
// holds the name then is checked afresh; a holder that is not trusted is looked at again at most
// once a second, and gets nothing meanwhile.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/base/Export.h"

namespace platform::debugout {

constexpr int kSendTimeoutMs = 5;
constexpr const char* kTraceGroupValue = "TraceGroup";
constexpr const char* kConfigurationKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";

// Whether a reader running as `uid` may receive this process's lines (the rule above).
QLPC_EXPORT bool trustedReader(uid_t uid);

QLPC_EXPORT void write(std::string_view text) noexcept;
// Null writes nothing.
QLPC_EXPORT void write(const char* text) noexcept;
// How many of this process's messages a trusted reader did not take within the budget (they
// were dropped). Lines lost for want of a reader, or to one that may not see them, are not counted.
QLPC_EXPORT uint64_t droppedBehindCount() noexcept;
// Wide texts go out as UTF-8.
QLPC_EXPORT void writeWide(std::u16string_view text) noexcept;
QLPC_EXPORT void writeWide(const char16_t* text) noexcept;

// The in-process capture for unit tests: while a sink is set, every message a write produces
// (after splitting) is handed to it on the writing thread, instead of or as well as being sent.
// The sink must not throw; it may be called from several threads at once.
using CaptureSink = std::function<void(pid_t pid, std::string_view text)>;
enum class CaptureMode : uint8_t {
    Instead,   // the channel sees nothing
    Alongside, // the message is also sent
};

QLPC_EXPORT void setCaptureSink(CaptureSink sink, CaptureMode mode = CaptureMode::Instead);
QLPC_EXPORT void clearCaptureSink();

} // namespace platform::debugout
