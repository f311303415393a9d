// The driver's answers to commands and trace waits: whatever their length words claim, a copy
// stays within what came back, the caller's buffer and a trace record's 96 data bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "ntif/Answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t capacity = data[0];
    const std::span<const uint8_t> output(data + 1, size - 1);
    std::vector<uint8_t> buffer(capacity + 1, 0xA5);
    if (auto answer = ntif::readCommandAnswer(output, buffer.data(), capacity)) {
        if (answer->copied > capacity || answer->copied + 4 > output.size() || buffer[capacity] != 0xA5)
            std::abort();
    }
    std::vector<uint8_t> trace(capacity + 1, 0xA5);
    if (auto answer = ntif::readTraceAnswer(output, trace.data(), capacity)) {
        if (answer->copied > capacity || answer->copied > 96 || answer->copied > answer->recordLength ||
            trace[capacity] != 0xA5)
            std::abort();
    }
    return 0;
}
