#include "admin/trace/BoardTraceRecord.h"

#include <algorithm>

#include "platform/base/Format.h"

namespace admin::trace {

namespace {

uint16_t u16At(const BoardTraceBuffer& buffer, size_t at)
{
    return static_cast<uint16_t>(buffer[at] | (buffer[at + 1] << 8));
}

constexpr size_t kDumpAlign = 8;

std::vector<std::string> textLines(const BoardTraceBuffer& buffer, size_t received, uint16_t port,
                                   const BoardTraceSource& source)
{
    const auto* begin = reinterpret_cast<const char*>(buffer.data() + kBoardTraceHead);
    const auto* end = reinterpret_cast<const char*>(buffer.data() + received);
    const std::string text(begin, std::find(begin, end, '\0'));
    const std::optional<uint32_t> channel = source.channelOf ? source.channelOf(port) : std::nullopt;
    if (channel)
        return {platform::base::formatText("KWX: Ch %d: %s\n", static_cast<int>(*channel), text.c_str())};
    return {platform::base::formatText("KWX: Board %s Chan %d:%s\n", source.serialText.c_str(), static_cast<int>(port),
                                       text.c_str())};
}

std::vector<std::string> binaryLines(const BoardTraceBuffer& buffer, size_t received, const BoardTraceSource& source)
{
    if (received < kBinaryDataAt)
        return {};
    const uint8_t code = buffer[kBinaryCodeAt];
    const size_t count = std::min<size_t>(buffer[kBinaryCountAt], received - kBinaryDataAt);
    const bool markFirst = u16At(buffer, kBinaryFlagAt) != 0;
    // At most 86 data bytes arrive, so the rounded dump (88) stays within the 100-byte buffer.
    const size_t total = (count + kDumpAlign - 1) / kDumpAlign * kDumpAlign;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::vector<std::string> lines;
    size_t left = count;
    for (size_t at = 0; at < total; at += kBinaryChunk) {
        const size_t length = std::min(kBinaryChunk, total - at);
        uint8_t countByte = static_cast<uint8_t>(std::min(length, left));
        if (at == 0 && markFirst)
            countByte = static_cast<uint8_t>(countByte + kFirstChunkMark);
        std::string hex;
        for (size_t i = 0; i < length; ++i) {
            const uint8_t byte = buffer[kBinaryDataAt + at + i];
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 0x0F];
        }
        lines.push_back(platform::base::formatText("KWXXX%08X%02X%02X%s\n", source.identifier,
                                                   static_cast<unsigned>(code), static_cast<unsigned>(countByte),
                                                   hex.c_str()));
        left -= std::min(left, length);
    }
    return lines;
}

} // namespace

std::vector<std::string> boardTraceLines(const BoardTraceBuffer& buffer, uint32_t returnedLength,
                                         const BoardTraceSource& source)
{
    const size_t received = std::min<size_t>(returnedLength, kBoardTraceReceived);
    if (received < kBoardTraceHead)
        return {};
    const uint16_t port = u16At(buffer, 0);
    switch (u16At(buffer, 2)) {
    case kBoardTraceText:
        return textLines(buffer, received, port, source);
    case kBoardTraceBinary:
        return binaryLines(buffer, received, source);
    default:
        return {};
    }
}

} // namespace admin::trace
