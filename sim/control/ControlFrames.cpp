/*
 * Turns the control protocol's records into bytes and back. Each encoder fills a ByteWriter and
 * hands over its buffer; each decoder checks lengths and ranges first and yields nothing for a
 * message that does not fit exactly. The records nest: a board list is a run of board records, and
 * a board record ends with a fault record. A change to a layout therefore has to be made in its
 * writer and its reader together, in the same field order.
 */
#include "sim/control/ControlFrames.h"

namespace sim::control {

using platform::base::ByteReader;
using platform::base::ByteWriter;

namespace {

// The highest byte accepted for this enum off the wire. An enumerator added after Application
// needs the limit moved, or records carrying it are refused.
constexpr uint8_t kBootStateLimit = static_cast<uint8_t>(board::BootState::Application);
constexpr uint8_t kAttachLimit = static_cast<uint8_t>(AttachFault::Interrupt);
// Slot, serial, kind, channels, boot state, attach fault and name length: 16 bytes that come
// before the name.
constexpr size_t kBoardRecordFixed = 4 + 4 + 2 + 2 + 1 + 1 + 2;
constexpr uint8_t kTrue = 1;

// Takes 0 and 1 as valid. A byte of 2 still sets `value` to true but returns false, so the caller
// must look at the result.
bool flag(ByteReader& in, bool& value)
{
    const uint8_t byte = in.u8();
    value = byte != 0;
    return in.ok() && byte <= kTrue;
}

} // namespace

std::vector<uint8_t> encodeRequest(const ControlRequest& request)
{
    ByteWriter out(kRequestHeaderSize + request.body.size());
    out.u32(kControlMagic).u16(kControlVersion).u16(request.verb).u32(request.id);
    out.u32(static_cast<uint32_t>(request.body.size()));
    out.bytes(request.body);
    return out.take();
}

std::optional<ControlRequest> decodeRequest(std::span<const uint8_t> message)
{
    if (message.size() < kRequestHeaderSize || message.size() > kMaxControlMessage)
        return std::nullopt;
    ByteReader in(message);
    ControlRequest request;
    if (in.u32() != kControlMagic || in.u16() != kControlVersion)
        return std::nullopt;
    request.verb = in.u16();
    request.id = in.u32();
    const uint32_t length = in.u32();
    // The length must match what is left exactly: a 20-byte message has 4 bytes after its header,
    // so a length of 3 or 5 is refused. This also catches a message cut short on receipt.
    if (!in.ok() || length != in.remaining())
        return std::nullopt;
    const auto body = in.bytes(length);
    request.body.assign(body.begin(), body.end());
    return request;
}

std::vector<uint8_t> encodeAnswer(const ControlAnswer& answer)
{
    ByteWriter out(kAnswerHeaderSize + answer.body.size());
    out.u32(kControlMagic).u16(kControlVersion).u16(answer.verb).u32(answer.id).u32(answer.error);
    out.u32(static_cast<uint32_t>(answer.body.size()));
    out.bytes(answer.body);
    return out.take();
}

std::optional<ControlAnswer> decodeAnswer(std::span<const uint8_t> message)
{
    if (message.size() < kAnswerHeaderSize || message.size() > kMaxControlMessage)
        return std::nullopt;
    ByteReader in(message);
    ControlAnswer answer;
    if (in.u32() != kControlMagic || in.u16() != kControlVersion)
        return std::nullopt;
    answer.verb = in.u16();
    answer.id = in.u32();
    answer.error = in.u32();
    const uint32_t length = in.u32();
    // Same exact match as for a request, after a header that is 4 bytes longer because of the
    // error field.
    if (!in.ok() || length != in.remaining())
        return std::nullopt;
    const auto body = in.bytes(length);
    answer.body.assign(body.begin(), body.end());
    return answer;
}

void writeFaults(ByteWriter& out, const board::FaultInjection& faults)
{
    out.u32(faults.postFailureCode).u32(faults.postFailureData).u8(faults.noAnswer);
    out.i64(faults.lateAnswerNs).u8(faults.neverLeavesReset).u8(faults.corruptPointerTable);
    out.u8(faults.progressEvents).u32(faults.failedPorts).u32(faults.startFailureCode);
    out.u8(faults.flashWriteFails).u8(faults.vpdFlagStuck).u8(faults.slowVpdReads);
}

// Fills a local record and copies it out at the end, so `faults` keeps its old contents when the
// read fails. The reader has moved on by then, and the caller should give up on the message.
bool readFaults(ByteReader& in, board::FaultInjection& faults)
{
    board::FaultInjection read;
    read.postFailureCode = in.u32();
    read.postFailureData = in.u32();
    bool ok = flag(in, read.noAnswer);
    read.lateAnswerNs = in.i64();
    // flag() stands left of `&&` so that its byte is read even after an earlier flag failed; the
    // other way round, the fields behind it would be read from the wrong offset.
    ok = flag(in, read.neverLeavesReset) && ok;
    ok = flag(in, read.corruptPointerTable) && ok;
    ok = flag(in, read.progressEvents) && ok;
    read.failedPorts = in.u32();
    read.startFailureCode = in.u32();
    ok = flag(in, read.flashWriteFails) && ok;
    ok = flag(in, read.vpdFlagStuck) && ok;
    ok = flag(in, read.slowVpdReads) && ok;
    // A late answer is a delay: a negative one is no record of ours.
    if (!ok || !in.ok() || read.lateAnswerNs < 0)
        return false;
    faults = read;
    return true;
}

void writeBoardRecord(ByteWriter& out, const BoardInfo& info)
{
    // The serial sent is the board's own, info.serial, and not the one in its spec.
    out.u32(info.spec.slot).u32(info.serial).u16(static_cast<uint16_t>(info.spec.kind));
    out.u16(static_cast<uint16_t>(info.spec.channels)).u8(static_cast<uint8_t>(info.bootState));
    out.u8(static_cast<uint8_t>(info.spec.attach)).u16(static_cast<uint16_t>(info.spec.frame.size()));
    out.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(info.spec.frame.data()), info.spec.frame.size()));
    writeFaults(out, info.faults);
}

bool readBoardRecord(ByteReader& in, BoardInfo& info)
{
    if (in.remaining() < kBoardRecordFixed)
        return false;
    BoardInfo read;
    read.spec.slot = in.u32();
    read.serial = in.u32();
    const uint16_t kind = in.u16();
    read.spec.channels = in.u16();
    const uint8_t state = in.u8();
    const uint8_t attach = in.u8();
    const uint16_t nameLength = in.u16();
    // These checks come before the casts to the enums and before the name is read, so no
    // out-of-range value reaches a BoardInfo.
    if (read.spec.slot >= kSlotCount || state > kBootStateLimit || attach > kAttachLimit
        || nameLength > kMaxFrameNameBytes)
        return false;
    // The kind is matched value by value instead of against a limit; a new kind needs its own
    // branch here.
    if (kind == static_cast<uint16_t>(images::BoardKind::Kwx))
        read.spec.kind = images::BoardKind::Kwx;
    else if (kind == static_cast<uint16_t>(images::BoardKind::Kwmr))
        read.spec.kind = images::BoardKind::Kwmr;
    else
        return false;
    read.bootState = static_cast<board::BootState>(state);
    read.spec.attach = static_cast<AttachFault>(attach);
    // The record carries one serial, which fills both places.
    read.spec.serial = read.serial;
    read.spec.frame = in.text(nameLength);
    if (!in.ok() || !readFaults(in, read.faults))
        return false;
    info = std::move(read);
    return true;
}

std::vector<uint8_t> encodeBoardList(const std::vector<BoardInfo>& boards)
{
    ByteWriter out;
    out.u32(static_cast<uint32_t>(boards.size()));
    for (const BoardInfo& info : boards)
        writeBoardRecord(out, info);
    return out.take();
}

std::optional<std::vector<BoardInfo>> decodeBoardList(std::span<const uint8_t> body)
{
    ByteReader in(body);
    const uint32_t count = in.u32();
    // The count is bounded before the vector is sized, so a bogus count cannot cause a huge
    // allocation.
    if (!in.ok() || count > kSlotCount)
        return std::nullopt;
    std::vector<BoardInfo> boards(count);
    for (BoardInfo& info : boards)
        if (!readBoardRecord(in, info))
            return std::nullopt;
    // Bytes left over after the last record mean that the two sides disagree on the layout, so the
    // whole list is refused.
    if (!in.atEnd())
        return std::nullopt;
    return boards;
}

} // namespace sim::control
