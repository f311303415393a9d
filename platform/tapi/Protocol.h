#pragma once

// The frames between libtapi32 and the server (one SOCK_SEQPACKET message each, or handed over
// directly by the in-process transport).
//
//   request:  u32 kind 1, u32 sequence, u32 function, then the function's arguments
//   answer:   u32 kind 2, u32 sequence, i32 result, then the function's outputs
//   message:  u32 kind 3, u32 application, u32 device handle, u32 message, u64 callback
//             instance, u64 parameter 1, 2, 3, u32 cookie, u32 length, data
//
// Arguments are little-endian fixed-width values and blobs (u32 length, then the bytes). Answers
// may come in any order (matched by sequence); messages are pushed as they happen.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "platform/base/Export.h"

namespace platform::tapi::protocol {

enum class FrameKind : uint32_t { Request = 1, Answer = 2, Message = 3 };

enum class Function : uint32_t {
    Initialize = 1,
    Shutdown,
    NegotiateApiVersion,
    GetDevCaps,
    Open,
    Close,
    GetId,
    GetLineDevStatus,
    DevSpecific,
    GetDevConfig,
    SetDevConfig,
    MakeCall,
    Dial,
    Answer,
    Accept,
    Drop,
    Hold,
    Unhold,
    BlindTransfer,
    SetupTransfer,
    CompleteTransfer,
    SetupConference,
    PrepareAddToConference,
    AddToConference,
    SwapHold,
    SetCallParams,
    GenerateDigits,
    GenerateTone,
    GatherDigits,
    MonitorDigits,
    MonitorTones,
    GetCallStatus,
    GetCallInfo,
    DeallocateCall,
    // The configuration calls.
    UiLibraryOfLine,
    UiLibraryOfProvider,
    GenericDialogData,
    AddProviderBegin,
    AddProviderEnd,
    RemoveProviderBegin,
    RemoveProviderEnd,
};

// Frames larger than this are refused (the largest record a host asks a provider for is 1 MiB).
inline constexpr size_t kMaxFrame = (1u << 20) + 4096;
inline constexpr size_t kMaxRecord = 1u << 20;
inline constexpr size_t kMaxDialogBlock = 64u * 1024;

struct Message {
    uint32_t app = 0;
    uint32_t device = 0;
    uint32_t message = 0;
    uint64_t instance = 0;
    uint64_t param1 = 0;
    uint64_t param2 = 0;
    uint64_t param3 = 0;
    uint32_t cookie = 0;
    std::vector<uint8_t> data;
};

QLPC_EXPORT std::vector<uint8_t> encodeMessage(const Message& message);
// nullopt for a frame that is not a whole message.
QLPC_EXPORT std::optional<Message> decodeMessage(std::span<const uint8_t> frame);

// The kind and sequence of any frame; nullopt when shorter than both.
struct FrameHead {
    FrameKind kind;
    uint32_t sequence;
};
QLPC_EXPORT std::optional<FrameHead> frameHead(std::span<const uint8_t> frame);

// Writing a request or an answer.
class QLPC_EXPORT FrameWriter {
public:
    static FrameWriter request(uint32_t sequence, Function function);
    static FrameWriter answer(uint32_t sequence, int32_t result);

    FrameWriter& u32(uint32_t value)
    {
        m_writer.u32(value);
        return *this;
    }
    FrameWriter& u64(uint64_t value)
    {
        m_writer.u64(value);
        return *this;
    }
    FrameWriter& blob(std::span<const uint8_t> data);
    FrameWriter& text(std::string_view text);
    std::vector<uint8_t> take() { return m_writer.take(); }

private:
    base::ByteWriter m_writer;
};

// Reading the arguments of a request or the outputs of an answer after its head; once a read
// does not fit, the reader is failed and yields zeros and empty blobs.
class QLPC_EXPORT FrameReader {
public:
    explicit FrameReader(std::span<const uint8_t> body) : m_reader(body) {}
    uint32_t u32() { return m_reader.u32(); }
    uint64_t u64() { return m_reader.u64(); }
    std::vector<uint8_t> blob();
    std::string text();
    bool ok() const { return m_reader.ok(); }

private:
    base::ByteReader m_reader;
};

// The body of a request (after kind, sequence and function) with its function; nullopt when the
// frame is not a request.
struct RequestHead {
    uint32_t sequence;
    Function function;
    std::span<const uint8_t> body;
};
QLPC_EXPORT std::optional<RequestHead> requestHead(std::span<const uint8_t> frame);

struct AnswerHead {
    uint32_t sequence;
    int32_t result;
    std::span<const uint8_t> body;
};
QLPC_EXPORT std::optional<AnswerHead> answerHead(std::span<const uint8_t> frame);

} // namespace platform::tapi::protocol
