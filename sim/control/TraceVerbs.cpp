/*
 * Carries two trace requests over the control connection, with both ends of each side by side:
 * handlers that decode a request and run it against a slot's phone firmware, and client functions
 * that encode it and check the outcome. The two ends share a layout written field by field, so a
 * change of order or width on one side must be matched on the other. The handlers refuse a
 * malformed body before they look for the firmware.
 */
#include "sim/control/TraceVerbs.h"

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "sim/control/PhoneFrames.h"
#include "sim/phone/BoardFirmware.h"

namespace sim::control {

using platform::base::ByteReader;
using platform::base::ByteWriter;
using platform::base::ErrorCode;
using platform::base::fail;

namespace {

constexpr unsigned kLinePorts = 16;

// The phone firmware of a slot: FileNotFound without a board, NotSupported for a board that runs
// another firmware.
ErrorCode firmwareOf(const Machine& machine, uint32_t slot, std::shared_ptr<phone::BoardFirmware>& firmware)
{
    // The range test comes first, so the machine is not asked about a slot beyond 15.
    if (slot >= kSlotCount || !machine.board(slot))
        return ErrorCode::FileNotFound;
    firmware = machine.firmware(slot);
    return firmware ? ErrorCode::Success : ErrorCode::NotSupported;
}

// The fixed fields take 4 + 2 + 2 + 2 = 10 bytes, so a payload of 4 makes a body of 14. The length
// must equal what remains, which refuses both a cut-off payload and trailing bytes.
ErrorCode traceRecordVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter&)
{
    ByteReader in(body);
    const uint32_t slot = in.u32();
    const uint16_t port = in.u16();
    const uint16_t kind = in.u16();
    const uint16_t length = in.u16();
    if (!in.ok() || port >= kLinePorts || length > kMaxWireTracePayload || length != in.remaining())
        return ErrorCode::InvalidParameter;
    std::shared_ptr<phone::BoardFirmware> firmware;
    if (const ErrorCode found = firmwareOf(machine, slot, firmware); found != ErrorCode::Success)
        return found;
    // A firmware that is not running posts nothing.
    return firmware->injectTrace(port, kind, in.bytes(length)) ? ErrorCode::Success : ErrorCode::NotReady;
}

// The body is exactly six bytes, slot and port. The mask is written only after every check has
// passed.
ErrorCode traceMaskVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter& answer)
{
    ByteReader in(body);
    const uint32_t slot = in.u32();
    const uint16_t port = in.u16();
    if (!in.ok() || !in.atEnd() || port >= kLinePorts)
        return ErrorCode::InvalidParameter;
    std::shared_ptr<phone::BoardFirmware> firmware;
    if (const ErrorCode found = firmwareOf(machine, slot, firmware); found != ErrorCode::Success)
        return found;
    answer.u32(firmware->traceMask(port));
    return ErrorCode::Success;
}

} // namespace

// The handlers hold a reference to the machine, so it must outlive their registration.
void registerTraceVerbs(ControlServer& server, Machine& machine)
{
    server.registerVerb(static_cast<uint16_t>(TraceVerb::TraceRecord), VerbClass::Administration,
                        [&machine](std::span<const uint8_t> body, ByteWriter& answer) {
                            return traceRecordVerb(machine, body, answer);
                        });
    server.registerVerb(static_cast<uint16_t>(TraceVerb::TraceMask), VerbClass::Inspection,
                        [&machine](std::span<const uint8_t> body, ByteWriter& answer) {
                            return traceMaskVerb(machine, body, answer);
                        });
}

platform::base::Status postTraceRecord(ControlClient& client, unsigned slot, uint16_t port, uint16_t kind,
                                       std::span<const uint8_t> payload)
{
    // Checked before the size is narrowed to the 16-bit length field.
    if (payload.size() > kMaxWireTracePayload)
        return fail(ErrorCode::InvalidParameter);
    ByteWriter out;
    out.u32(slot).u16(port).u16(kind).u16(static_cast<uint16_t>(payload.size())).bytes(payload);
    auto body = client.call(static_cast<uint16_t>(TraceVerb::TraceRecord), out.bytes());
    if (!body)
        return fail(body.error());
    return {};
}

// The reply must be exactly one 32-bit value; a shorter or longer one is InvalidData, while a
// failed call passes on its own error.
platform::base::Result<uint32_t> traceMask(ControlClient& client, const SetAddress& address)
{
    ByteWriter out;
    out.u32(address.slot).u16(address.port);
    auto body = client.call(static_cast<uint16_t>(TraceVerb::TraceMask), out.bytes());
    if (!body)
        return fail(body.error());
    ByteReader in(*body);
    const uint32_t mask = in.u32();
    if (!in.ok() || !in.atEnd())
        return fail(ErrorCode::InvalidData);
    return mask;
}

} // namespace sim::control
