#pragma once

// A board's trace record as the monitor reads it from KWXIF_GetTraceEvent, and the debug-output
// lines it becomes. The library copies at most 96 data bytes; the monitor reads into a 100-byte
// buffer zeroed before every call and trusts only the bytes that arrived:
//
//   0-1  u16 port on the board           2-3  u16 kind (0 text, 1 binary; others ignored)
//   kind 0: 4.. text, up to its first NUL within what arrived
//   kind 1: 4 u8 event code, 6 u8 count of data bytes, 8-9 u16 first-chunk flag, 10.. data
//
// A binary record's count is held to the bytes that arrived past its head; its dump runs to the
// count rounded up to 8 bytes, the padding being the buffer's zeros.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace admin::trace {

inline constexpr size_t kBoardTraceBuffer = 100;
// What the library copies at most.
inline constexpr size_t kBoardTraceReceived = 96;
inline constexpr uint16_t kBoardTraceText = 0;
inline constexpr uint16_t kBoardTraceBinary = 1;
inline constexpr size_t kBoardTraceHead = 4;
inline constexpr size_t kBinaryCodeAt = 4;
inline constexpr size_t kBinaryCountAt = 6;
inline constexpr size_t kBinaryFlagAt = 8;
inline constexpr size_t kBinaryDataAt = 10;
// A binary line carries at most this many bytes of the dump.
inline constexpr size_t kBinaryChunk = 32;
inline constexpr uint8_t kFirstChunkMark = 0x80;

using BoardTraceBuffer = std::array<uint8_t, kBoardTraceBuffer>;

// The board whose record it is: its unique identifier, its serial text and the channel of a port
// (none when the configuration gives it none, or gives channel 0).
struct BoardTraceSource {
    uint32_t identifier = 0;
    std::string serialText;
    std::function<std::optional<uint32_t>(uint16_t port)> channelOf;
};

// The lines of one record; `returnedLength` is what the library gave back in its length.
std::vector<std::string> boardTraceLines(const BoardTraceBuffer& buffer, uint32_t returnedLength,
                                         const BoardTraceSource& source);

} // namespace admin::trace
