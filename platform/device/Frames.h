#pragma once

// The frames of the device socket between a client process and the driver service. One frame
// is one SOCK_SEQPACKET message: a 4-byte head (u16 type, u16 zero) and the type's body, all
// little-endian, with no padding. Requests carry an id the client chooses; the service answers
// each with one Completed (or Opened) frame of the same id, in whatever order the driver
// completes them.
//
//   Hello          u32 version, u32 pid                          (both ways, first frame)
//   Open           u64 request, u16 name length, name            (client)
//   Opened         u64 request, u32 status, u64 handle           (service)
//   Ioctl          u64 request, u64 handle, u64 thread, u32 code, u32 output length,
//                  u32 input length, input                       (client)
//   InternalIoctl  as Ioctl; privileged peers only               (client)
//   Read           u64 request, u64 handle, u64 thread, u32 key, u32 length
//   Write          u64 request, u64 handle, u64 thread, u32 key, u32 length, bytes
//   Cancel         u64 request
//   CancelThread   u64 handle, u64 thread
//   Close          u64 handle
//   Closed         u64 handle, u32 status                        (service)
//   Completed      u64 request, u32 status, u64 information, u32 output length, output
//
// A frame whose length does not match its type exactly, an unknown type, a nonzero reserved
// field, or a length beyond the limits below is malformed; the service closes the connection
// that sent it.

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::device {

constexpr uint32_t kProtocolVersion = 1;

constexpr size_t kFrameHeadBytes = 4;
// The largest input, output, read or write a request carries: a board memory transfer of
// 0x8000 bytes with room for its record head.
constexpr uint32_t kMaxTransferBytes = 0x8000 + 256;
constexpr size_t kMaxNameBytes = 256;
// The largest body is a Write or an Ioctl with the largest transfer.
constexpr size_t kMaxFrameBytes = kFrameHeadBytes + 40 + kMaxTransferBytes;

enum class FrameType : uint16_t {
    Hello = 1,
    Open = 2,
    Opened = 3,
    Ioctl = 4,
    InternalIoctl = 5,
    Read = 6,
    Write = 7,
    Cancel = 8,
    CancelThread = 9,
    Close = 10,
    Closed = 11,
    Completed = 12,
};

// Decoded frames hold views into the bytes they were decoded from.
struct HelloFrame {
    uint32_t version = kProtocolVersion;
    uint32_t pid = 0;
};
struct OpenFrame {
    uint64_t request = 0;
    std::string_view name;
};
struct OpenedFrame {
    uint64_t request = 0;
    uint32_t status = 0;
    uint64_t handle = 0;
};
struct IoctlFrame {
    uint64_t request = 0;
    uint64_t handle = 0;
    uint64_t thread = 0;
    uint32_t code = 0;
    uint32_t outputLength = 0;
    std::span<const uint8_t> input;
    bool internal = false; // InternalIoctl
};
struct ReadFrame {
    uint64_t request = 0;
    uint64_t handle = 0;
    uint64_t thread = 0;
    uint32_t key = 0;
    uint32_t length = 0;
};
struct WriteFrame {
    uint64_t request = 0;
    uint64_t handle = 0;
    uint64_t thread = 0;
    uint32_t key = 0;
    std::span<const uint8_t> bytes;
};
struct CancelFrame {
    uint64_t request = 0;
};
struct CancelThreadFrame {
    uint64_t handle = 0;
    uint64_t thread = 0;
};
struct CloseFrame {
    uint64_t handle = 0;
};
struct ClosedFrame {
    uint64_t handle = 0;
    uint32_t status = 0;
};
struct CompletedFrame {
    uint64_t request = 0;
    uint32_t status = 0;
    uint64_t information = 0;
    std::span<const uint8_t> output;
};

using Frame = std::variant<HelloFrame, OpenFrame, OpenedFrame, IoctlFrame, ReadFrame, WriteFrame, CancelFrame,
                           CancelThreadFrame, CloseFrame, ClosedFrame, CompletedFrame>;

// Encodes a frame. InvalidParameter when a name or a transfer exceeds its limit.
QLPC_EXPORT base::Result<std::vector<uint8_t>> encodeFrame(const Frame& frame);
// Decodes one whole message. InvalidData when it is malformed.
QLPC_EXPORT base::Result<Frame> decodeFrame(std::span<const uint8_t> message);

// Frames the client may send the service, and the ones the service may send back: each side
// takes a frame of the other direction as a protocol violation.
QLPC_EXPORT bool isClientFrame(const Frame& frame);

} // namespace platform::device
