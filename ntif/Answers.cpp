/*
 * Turns raw driver output into a small result struct plus bytes in the caller's buffer, each copy
 * bounded by the smallest of the lengths involved.
 */
#include "ntif/Answers.h"

#include <algorithm>
#include <cstring>

#include "driver/include/TovexIoctl.h"
#include "platform/base/ByteReader.h"

namespace ntif {

namespace {
constexpr size_t kTraceHeadBytes = driver::TOVEX_TRACE_EVENT::kSize - driver::kTraceDataSize;
}

std::optional<CommandAnswer> readCommandAnswer(std::span<const uint8_t> output, uint8_t* data, size_t capacity)
{
    if (output.size() < driver::TOVEX_RESPONSE::kHeaderSize)
        return std::nullopt;
    platform::base::ByteReader in(output);
    CommandAnswer answer;
    answer.result = in.u16();
    const uint16_t length = in.u16();
    // With a length word of 10, room for 4 and 6 bytes returned, 4 are copied.
    answer.copied = std::min({static_cast<size_t>(length), capacity, in.remaining()});
    // Skipped for 0 bytes, since memcpy must not be given a null pointer even then.
    if (answer.copied > 0)
        std::memcpy(data, output.data() + driver::TOVEX_RESPONSE::kHeaderSize, answer.copied);
    return answer;
}

std::optional<TraceAnswer> readTraceAnswer(std::span<const uint8_t> output, uint8_t* buffer, size_t capacity)
{
    if (output.size() < kTraceHeadBytes)
        return std::nullopt;
    platform::base::ByteReader in(output);
    (void)in.u16(); // the trace code stays with the driver
    TraceAnswer answer;
    // Kept uncut so that a caller can tell a truncated record: 96 here with a capacity of 40
    // leaves `copied` at 40 at most.
    answer.recordLength = in.u16();
    answer.copied = std::min({static_cast<size_t>(answer.recordLength), capacity, driver::kTraceDataSize, in.remaining()});
    if (answer.copied > 0)
        std::memcpy(buffer, output.data() + kTraceHeadBytes, answer.copied);
    return answer;
}

} // namespace ntif
