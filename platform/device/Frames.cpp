/*
 * Converts between the frame structs and the byte messages of the device socket. Encoding visits
 * the variant with a writer that puts down the head and then the fields; decoding checks the head,
 * picks the body by type and reads the same fields in the same order. The two halves share no
 * layout table, so a field changed in one must be changed in the other. Size limits are applied in
 * both directions, and decoding gathers its errors in the reader's failed state, which is judged
 * once at the end.
 */
#include "platform/device/Frames.h"

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"

namespace platform::device {

using base::ByteReader;
using base::ByteWriter;
using base::ErrorCode;
using base::fail;

namespace {

constexpr uint16_t kReserved = 0;

void head(ByteWriter& out, FrameType type)
{
    out.u16(static_cast<uint16_t>(type)).u16(kReserved);
}

// Visitor with one overload per frame type. The overloads return nothing, so a refusal is left in
// `ok`; each limit is tested before the head is written, and a refused frame therefore leaves no
// bytes in the writer.
struct Encoder {
    ByteWriter& out;
    bool ok = true;

    void operator()(const HelloFrame& f)
    {
        head(out, FrameType::Hello);
        out.u32(f.version).u32(f.pid);
    }
    void operator()(const OpenFrame& f)
    {
        // The limit of 256 also keeps the narrowing to a u16 length below from losing bits.
        if (f.name.size() > kMaxNameBytes) {
            ok = false;
            return;
        }
        head(out, FrameType::Open);
        out.u64(f.request).u16(static_cast<uint16_t>(f.name.size())).bytes(f.name.data(), f.name.size());
    }
    void operator()(const OpenedFrame& f)
    {
        head(out, FrameType::Opened);
        out.u64(f.request).u32(f.status).u64(f.handle);
    }
    void operator()(const IoctlFrame& f)
    {
        // outputLength is limited although no output travels in this frame, because the answer has
        // to fit a Completed frame later.
        if (f.input.size() > kMaxTransferBytes || f.outputLength > kMaxTransferBytes) {
            ok = false;
            return;
        }
        // The `internal` flag has no field of its own on the wire; the frame type alone carries
        // it, and decodeBody sets it again from the type.
        head(out, f.internal ? FrameType::InternalIoctl : FrameType::Ioctl);
        out.u64(f.request).u64(f.handle).u64(f.thread).u32(f.code).u32(f.outputLength);
        out.u32(static_cast<uint32_t>(f.input.size())).bytes(f.input);
    }
    void operator()(const ReadFrame& f)
    {
        if (f.length > kMaxTransferBytes) {
            ok = false;
            return;
        }
        head(out, FrameType::Read);
        out.u64(f.request).u64(f.handle).u64(f.thread).u32(f.key).u32(f.length);
    }
    void operator()(const WriteFrame& f)
    {
        if (f.bytes.size() > kMaxTransferBytes) {
            ok = false;
            return;
        }
        head(out, FrameType::Write);
        out.u64(f.request).u64(f.handle).u64(f.thread).u32(f.key);
        out.u32(static_cast<uint32_t>(f.bytes.size())).bytes(f.bytes);
    }
    void operator()(const CancelFrame& f)
    {
        head(out, FrameType::Cancel);
        out.u64(f.request);
    }
    void operator()(const CancelThreadFrame& f)
    {
        head(out, FrameType::CancelThread);
        out.u64(f.handle).u64(f.thread);
    }
    void operator()(const CloseFrame& f)
    {
        head(out, FrameType::Close);
        out.u64(f.handle);
    }
    void operator()(const ClosedFrame& f)
    {
        head(out, FrameType::Closed);
        out.u64(f.handle).u32(f.status);
    }
    void operator()(const CompletedFrame& f)
    {
        if (f.output.size() > kMaxTransferBytes) {
            ok = false;
            return;
        }
        head(out, FrameType::Completed);
        out.u64(f.request).u32(f.status).u64(f.information);
        out.u32(static_cast<uint32_t>(f.output.size())).bytes(f.output);
    }
};

// A length field followed by that many bytes, within the transfer limit.
std::span<const uint8_t> sizedBytes(ByteReader& in, size_t limit)
{
    const uint32_t length = in.u32();
    // The length is compared with what is left before it is used, so a message claiming 100 bytes
    // with 60 remaining marks the reader failed and yields an empty span. The mark is what makes
    // decodeFrame refuse the message; the empty span by itself would look like a valid empty
    // transfer.
    if (in.failed() || length > limit || length > in.remaining()) {
        in.markFailed();
        return {};
    }
    return in.bytes(length);
}

// A returned frame is not yet a valid one: after a short or oversized field it may be partly
// filled, and only the reader's failed state tells. The caller must test that state before using
// the frame.
base::Result<Frame> decodeBody(FrameType type, ByteReader& in)
{
    switch (type) {
    case FrameType::Hello: {
        HelloFrame f;
        f.version = in.u32();
        f.pid = in.u32();
        return Frame(f);
    }
    case FrameType::Open: {
        OpenFrame f;
        f.request = in.u64();
        const uint16_t length = in.u16();
        if (length > kMaxNameBytes) {
            in.markFailed();
            return Frame(f);
        }
        auto name = in.bytes(length);
        // The name stays a view into the received message, so the message's bytes must outlive the
        // frame.
        f.name = std::string_view(reinterpret_cast<const char*>(name.data()), name.size());
        return Frame(f);
    }
    case FrameType::Opened: {
        OpenedFrame f;
        f.request = in.u64();
        f.status = in.u32();
        f.handle = in.u64();
        return Frame(f);
    }
    case FrameType::Ioctl:
    case FrameType::InternalIoctl: {
        IoctlFrame f;
        f.internal = type == FrameType::InternalIoctl;
        f.request = in.u64();
        f.handle = in.u64();
        f.thread = in.u64();
        f.code = in.u32();
        f.outputLength = in.u32();
        // Reading goes on after the mark; the remaining fields do no harm, since decodeFrame drops
        // the whole frame.
        if (f.outputLength > kMaxTransferBytes)
            in.markFailed();
        f.input = sizedBytes(in, kMaxTransferBytes);
        return Frame(f);
    }
    case FrameType::Read: {
        ReadFrame f;
        f.request = in.u64();
        f.handle = in.u64();
        f.thread = in.u64();
        f.key = in.u32();
        f.length = in.u32();
        if (f.length > kMaxTransferBytes)
            in.markFailed();
        return Frame(f);
    }
    case FrameType::Write: {
        WriteFrame f;
        f.request = in.u64();
        f.handle = in.u64();
        f.thread = in.u64();
        f.key = in.u32();
        f.bytes = sizedBytes(in, kMaxTransferBytes);
        return Frame(f);
    }
    case FrameType::Cancel: return Frame(CancelFrame{in.u64()});
    case FrameType::CancelThread: {
        CancelThreadFrame f;
        f.handle = in.u64();
        f.thread = in.u64();
        return Frame(f);
    }
    case FrameType::Close: return Frame(CloseFrame{in.u64()});
    case FrameType::Closed: {
        ClosedFrame f;
        f.handle = in.u64();
        f.status = in.u32();
        return Frame(f);
    }
    case FrameType::Completed: {
        CompletedFrame f;
        f.request = in.u64();
        f.status = in.u32();
        f.information = in.u64();
        f.output = sizedBytes(in, kMaxTransferBytes);
        return Frame(f);
    }
    }
    // Reached only for a value that is no enumerator, which decodeFrame's range check already
    // keeps out.
    return fail(ErrorCode::InvalidData);
}

} // namespace

base::Result<std::vector<uint8_t>> encodeFrame(const Frame& frame)
{
    ByteWriter out(kFrameHeadBytes + 64);
    Encoder encoder{out};
    // The encoder is passed as an lvalue, so the overload works on this very object and `ok` can
    // be read after the visit.
    std::visit(encoder, frame);
    if (!encoder.ok)
        return fail(ErrorCode::InvalidParameter);
    return out.take();
}

base::Result<Frame> decodeFrame(std::span<const uint8_t> message)
{
    if (message.size() > kMaxFrameBytes)
        return fail(ErrorCode::InvalidData);
    ByteReader in(message);
    const uint16_t type = in.u16();
    const uint16_t reserved = in.u16();
    // The range test makes the cast below yield a real enumerator, because the types run from 1 to
    // 12 without gaps: 0 and 13 are both refused. A type added after Completed needs this upper
    // bound moved.
    if (in.failed() || reserved != kReserved || type < static_cast<uint16_t>(FrameType::Hello) ||
        type > static_cast<uint16_t>(FrameType::Completed))
        return fail(ErrorCode::InvalidData);
    auto frame = decodeBody(static_cast<FrameType>(type), in);
    // atEnd refuses surplus bytes: a Cancel is 4 + 8 = 12 bytes, so a 13-byte message fails even
    // though its request id was read without trouble.
    if (!frame.ok() || in.failed() || !in.atEnd())
        return fail(ErrorCode::InvalidData);
    return frame;
}

bool isClientFrame(const Frame& frame)
{
    // Decided by exclusion, so Hello, which travels both ways, counts as a client frame, and so
    // would any new type until it is listed here.
    return !std::holds_alternative<OpenedFrame>(frame) && !std::holds_alternative<ClosedFrame>(frame) &&
           !std::holds_alternative<CompletedFrame>(frame);
}

} // namespace platform::device
