#include "platform/voice/VoiceFrames.h"

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"

namespace platform::voice {

using platform::base::ByteReader;
using platform::base::ByteWriter;

namespace {

void putValues(ByteWriter& w, const std::vector<int32_t>& values)
{
    w.u16(static_cast<uint16_t>(values.size()));
    for (int32_t v : values)
        w.u32(static_cast<uint32_t>(v));
}

bool getValues(ByteReader& r, std::vector<int32_t>& values, size_t limit)
{
    const uint16_t count = r.u16();
    if (!r.ok() || count > limit || size_t(count) * 4 > r.remaining())
        return false;
    values.resize(count);
    for (int32_t& v : values)
        v = r.i32();
    return r.ok();
}

bool getBytes(ByteReader& r, std::vector<uint8_t>& out, size_t limit)
{
    const uint16_t count = r.u16();
    if (!r.ok() || count > limit)
        return false;
    const auto bytes = r.bytes(count);
    if (!r.ok())
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace

std::vector<uint8_t> encode(const Request& q)
{
    ByteWriter w(64 + q.text.size() + q.values.size() * 4 + q.block.size());
    w.u16(uint16_t(FrameKind::Request)).u32(q.id).u16(uint16_t(q.op));
    w.u32(uint32_t(q.handle)).u32(uint32_t(q.a)).u32(uint32_t(q.b));
    w.u16(static_cast<uint16_t>(q.text.size()));
    w.bytes(q.text.data(), q.text.size());
    putValues(w, q.values);
    w.u16(static_cast<uint16_t>(q.block.size()));
    w.bytes(q.block.data(), q.block.size());
    return w.take();
}

std::vector<uint8_t> encode(const Answer& a)
{
    ByteWriter w(20 + a.values.size() * 4);
    w.u16(uint16_t(FrameKind::Answer)).u32(a.id).u32(uint32_t(a.value)).u32(a.error);
    putValues(w, a.values);
    return w.take();
}

std::vector<uint8_t> encode(const Event& e)
{
    ByteWriter w(16 + e.data.size() + e.attributes.size() * 4);
    w.u16(uint16_t(FrameKind::Event)).u32(uint32_t(e.handle)).u32(uint32_t(e.type));
    w.u16(static_cast<uint16_t>(e.data.size()));
    w.bytes(e.data.data(), e.data.size());
    putValues(w, e.attributes);
    return w.take();
}

std::vector<uint8_t> encode(const WaveFrame& wave)
{
    ByteWriter w(12 + wave.samples.size());
    w.u16(uint16_t(FrameKind::Wave)).u32(wave.id).u32(uint32_t(wave.handle));
    w.u16(static_cast<uint16_t>(wave.samples.size()));
    w.bytes(wave.samples.data(), wave.samples.size());
    return w.take();
}

std::optional<FrameKind> kindOf(std::span<const uint8_t> frame)
{
    ByteReader r(frame);
    const uint16_t kind = r.u16();
    if (!r.ok() || kind < uint16_t(FrameKind::Request) || kind > uint16_t(FrameKind::Wave))
        return std::nullopt;
    return static_cast<FrameKind>(kind);
}

std::optional<Request> decodeRequest(std::span<const uint8_t> frame)
{
    ByteReader r(frame);
    Request q;
    if (r.u16() != uint16_t(FrameKind::Request))
        return std::nullopt;
    q.id = r.u32();
    const uint16_t op = r.u16();
    q.handle = r.i32();
    q.a = r.i32();
    q.b = r.i32();
    if (!r.ok() || q.id == 0 || op < uint16_t(Op::Open) || op > uint16_t(Op::Last))
        return std::nullopt;
    q.op = static_cast<Op>(op);
    std::vector<uint8_t> text;
    if (!getBytes(r, text, kMaxText) || !getValues(r, q.values, kMaxValues) || !getBytes(r, q.block, kBlockSize))
        return std::nullopt;
    if (!q.block.empty() && q.block.size() != kBlockSize)
        return std::nullopt;
    q.text.assign(text.begin(), text.end());
    if (!r.ok() || !r.atEnd())
        return std::nullopt;
    return q;
}

std::optional<Answer> decodeAnswer(std::span<const uint8_t> frame)
{
    ByteReader r(frame);
    Answer a;
    if (r.u16() != uint16_t(FrameKind::Answer))
        return std::nullopt;
    a.id = r.u32();
    a.value = r.i32();
    a.error = r.u32();
    if (!r.ok() || !getValues(r, a.values, kMaxValues) || !r.atEnd())
        return std::nullopt;
    return a;
}

std::optional<Event> decodeEvent(std::span<const uint8_t> frame)
{
    ByteReader r(frame);
    Event e;
    if (r.u16() != uint16_t(FrameKind::Event))
        return std::nullopt;
    e.handle = r.i32();
    e.type = r.i32();
    if (!r.ok() || !getBytes(r, e.data, kMaxEventData) || !getValues(r, e.attributes, kMaxAttributes) || !r.atEnd())
        return std::nullopt;
    return e;
}

} // namespace platform::voice

namespace platform::voice {

std::optional<WaveFrame> decodeWave(std::span<const uint8_t> frame)
{
    ByteReader r(frame);
    WaveFrame wave;
    if (r.u16() != uint16_t(FrameKind::Wave))
        return std::nullopt;
    wave.id = r.u32();
    wave.handle = r.i32();
    if (!r.ok() || !getBytes(r, wave.samples, kMaxWaveSamples) || !r.atEnd())
        return std::nullopt;
    return wave;
}

} // namespace platform::voice
