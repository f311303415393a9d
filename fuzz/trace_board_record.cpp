// A board's trace record as the trace monitor reads it: any 100 bytes, any returned length and
// any answers of the channel map. Nothing past what arrived (at most 96 bytes) is read, every
// line ends in "\n", and a binary line carries its fixed head and at most 32 bytes of dump.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "admin/trace/BoardTraceRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint32_t returned = static_cast<uint32_t>(data[0] | data[1] << 8);
    const uint8_t mapAnswer = data[2];
    const uint8_t mapChannel = data[3];
    data += 4;
    size -= 4;
    admin::trace::BoardTraceBuffer buffer{};
    std::copy_n(data, std::min(size, buffer.size()), buffer.begin());
    // What the library leaves past what it copied is the monitor's zeros; poison it here so a
    // read of it shows in the lines.
    const size_t received = std::min<size_t>(returned, admin::trace::kBoardTraceReceived);
    std::fill(buffer.begin() + received, buffer.end(), uint8_t{0xEE});
    admin::trace::BoardTraceSource source;
    source.identifier = 0x00B00065;
    source.serialText = "QL000101";
    source.channelOf = [&](uint16_t) -> std::optional<uint32_t> {
        if (mapAnswer & 1)
            return std::nullopt;
        return mapChannel ? std::optional<uint32_t>(mapChannel) : std::nullopt;
    };
    const auto lines = admin::trace::boardTraceLines(buffer, returned, source);
    size_t digits = 0;
    for (const std::string& line : lines) {
        if (line.empty() || line.back() != '\n')
            std::abort();
        if (line.rfind("KWXXX", 0) == 0) {
            // "KWXXX" + 8 + 2 + 2 + an even dump of at most 64 digits + "\n".
            const size_t head = 5 + 8 + 2 + 2;
            if (line.size() < head + 1 || (line.size() - head - 1) % 2 != 0 || line.size() - head - 1 > 64)
                std::abort();
            digits += line.size() - head - 1;
        } else if (line.find('\xEE') != std::string::npos) {
            // A text line never reaches past what arrived.
            std::abort();
        }
    }
    if (received >= admin::trace::kBinaryDataAt && buffer[2] == 1 && buffer[3] == 0) {
        // The dump is the count held to what arrived, rounded up to 8, and stays in the buffer.
        const size_t count = std::min<size_t>(buffer[admin::trace::kBinaryCountAt], received - admin::trace::kBinaryDataAt);
        const size_t total = (count + 7) / 8 * 8;
        if (digits != 2 * total || admin::trace::kBinaryDataAt + total > buffer.size())
            std::abort();
    }
    return 0;
}
