/*
 * Turns the TAPI frames into bytes and back. Writers put the kind first, then the fields that kind
 * calls for; the decoding functions check size and kind before handing out a head and a view of
 * the body, which FrameReader then walks. Messages are the exception: they carry no sequence and
 * are decoded whole in one call. Malformed input yields nullopt or a failed reader, not an
 * exception.
 */
#include "platform/tapi/Protocol.h"

namespace platform::tapi::protocol {

namespace {
constexpr size_t kHeadSize = 8;
// Serves answers too, since their result is as wide as a request's function number.
constexpr size_t kRequestHeadSize = 12;
} // namespace

std::vector<uint8_t> encodeMessage(const Message& message)
{
    // The fixed fields take 56 bytes: six u32 and four u64. Their order must match decodeMessage.
    base::ByteWriter writer(64 + message.data.size());
    writer.u32(static_cast<uint32_t>(FrameKind::Message))
        .u32(message.app)
        .u32(message.device)
        .u32(message.message)
        .u64(message.instance)
        .u64(message.param1)
        .u64(message.param2)
        .u64(message.param3)
        .u32(message.cookie)
        .u32(static_cast<uint32_t>(message.data.size()))
        .bytes(message.data);
    return writer.take();
}

std::optional<Message> decodeMessage(std::span<const uint8_t> frame)
{
    base::ByteReader reader(frame);
    if (reader.u32() != static_cast<uint32_t>(FrameKind::Message))
        return std::nullopt;
    Message message;
    message.app = reader.u32();
    message.device = reader.u32();
    message.message = reader.u32();
    message.instance = reader.u64();
    message.param1 = reader.u64();
    message.param2 = reader.u64();
    message.param3 = reader.u64();
    message.cookie = reader.u32();
    const uint32_t length = reader.u32();
    // One check after the reads is enough because a failed reader stays failed. The length must
    // match exactly, so a 60-byte frame has to say 4; trailing bytes are refused as well as
    // missing ones.
    if (!reader.ok() || length != reader.remaining())
        return std::nullopt;
    const auto data = reader.bytes(length);
    message.data.assign(data.begin(), data.end());
    return message;
}

std::optional<FrameHead> frameHead(std::span<const uint8_t> frame)
{
    if (frame.size() < kHeadSize)
        return std::nullopt;
    base::ByteReader reader(frame);
    const uint32_t kind = reader.u32();
    const uint32_t sequence = reader.u32();
    // The range test relies on the kinds being consecutive, 1 to 3. For a message the second word
    // is the application, so the sequence returned here has meaning only for requests and answers.
    if (kind < static_cast<uint32_t>(FrameKind::Request) || kind > static_cast<uint32_t>(FrameKind::Message))
        return std::nullopt;
    return FrameHead{static_cast<FrameKind>(kind), sequence};
}

FrameWriter FrameWriter::request(uint32_t sequence, Function function)
{
    FrameWriter writer;
    writer.m_writer.u32(static_cast<uint32_t>(FrameKind::Request)).u32(sequence).u32(static_cast<uint32_t>(function));
    return writer;
}

FrameWriter FrameWriter::answer(uint32_t sequence, int32_t result)
{
    FrameWriter writer;
    writer.m_writer.u32(static_cast<uint32_t>(FrameKind::Answer)).u32(sequence).i32(result);
    return writer;
}

FrameWriter& FrameWriter::blob(std::span<const uint8_t> data)
{
    m_writer.u32(static_cast<uint32_t>(data.size())).bytes(data);
    return *this;
}

FrameWriter& FrameWriter::text(std::string_view text)
{
    return blob(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::vector<uint8_t> FrameReader::blob()
{
    const uint32_t length = m_reader.u32();
    // The length comes from the frame, so it is compared with what is left before anything is
    // allocated. An empty result can also be a genuine empty blob; ok() tells the two apart.
    if (!m_reader.ok() || length > m_reader.remaining()) {
        m_reader.markFailed();
        return {};
    }
    const auto data = m_reader.bytes(length);
    return {data.begin(), data.end()};
}

std::string FrameReader::text()
{
    const std::vector<uint8_t> bytes = blob();
    return {bytes.begin(), bytes.end()};
}

std::optional<RequestHead> requestHead(std::span<const uint8_t> frame)
{
    if (frame.size() < kRequestHeadSize)
        return std::nullopt;
    base::ByteReader reader(frame);
    if (reader.u32() != static_cast<uint32_t>(FrameKind::Request))
        return std::nullopt;
    const uint32_t sequence = reader.u32();
    const uint32_t function = reader.u32();
    // The function number is passed on unchecked, so the receiver must expect values outside the
    // enum. The body is a view into the frame and lives no longer than its buffer.
    return RequestHead{sequence, static_cast<Function>(function), frame.subspan(kRequestHeadSize)};
}

std::optional<AnswerHead> answerHead(std::span<const uint8_t> frame)
{
    if (frame.size() < kRequestHeadSize)
        return std::nullopt;
    base::ByteReader reader(frame);
    if (reader.u32() != static_cast<uint32_t>(FrameKind::Answer))
        return std::nullopt;
    const uint32_t sequence = reader.u32();
    const int32_t result = reader.i32();
    return AnswerHead{sequence, result, frame.subspan(kRequestHeadSize)};
}

} // namespace platform::tapi::protocol
