#include "platform/debugout/Frame.h"

#include <algorithm>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"

namespace platform::debugout {

std::vector<uint8_t> encodeFrame(uint32_t pid, std::string_view text)
{
    if (text.size() > kMaxTextBytes || text.find('\0') != std::string_view::npos)
        return {};
    base::ByteWriter writer(kFrameHeaderSize + text.size() + kFrameTerminatorSize);
    writer.u32(pid).bytes(text.data(), text.size()).u8(0);
    return writer.take();
}

std::optional<DecodedFrame> decodeFrame(std::span<const uint8_t> bytes)
{
    if (bytes.size() < kFrameHeaderSize + kFrameTerminatorSize || bytes.size() > kMaxFrameSize)
        return std::nullopt;
    if (bytes.back() != 0)
        return std::nullopt;
    base::ByteReader reader(bytes);
    DecodedFrame frame;
    frame.pid = reader.u32();
    std::span<const uint8_t> body = reader.bytes(reader.remaining());
    if (!reader.ok())
        return std::nullopt;
    auto zero = std::find(body.begin(), body.end(), uint8_t{0});
    frame.text = std::string_view(reinterpret_cast<const char*>(body.data()),
                                  static_cast<size_t>(zero - body.begin()));
    return frame;
}

} // namespace platform::debugout
