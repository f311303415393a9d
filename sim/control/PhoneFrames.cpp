/*
 * Turns the structures of the phone verbs into bytes for the control socket and back. Encoders cut
 * texts and lists to the wire limits, so an oversized state is shortened rather than refused.
 * Decoders are strict: a count over its limit, an undefined flag bit or bytes left at the end of a
 * body give no result at all. They read several fields before one ok() test, relying on a failed
 * read to stay visible there. The address, text and fault rule readers do not look for the end of
 * the body, so they can be used inside larger ones.
 */
#include "sim/control/PhoneFrames.h"

#include <algorithm>

namespace sim::control {

using platform::base::ByteReader;
using platform::base::ByteWriter;

namespace {

constexpr uint8_t kFormPort = 0;
constexpr uint8_t kFormExtension = 1;
constexpr uint8_t kWhichPort = 0x01;
constexpr uint8_t kWhichCode = 0x02;
constexpr uint8_t kWhichAll = kWhichPort | kWhichCode;
constexpr uint8_t kMinLampMode = 1;
constexpr uint8_t kMaxLampMode = 7;
constexpr uint8_t kMaxRedirectReason = 3;
constexpr uint8_t kKnownCallFlags = callFlag::kOutgoing | callFlag::kCurrent | callFlag::kPeer | callFlag::kFarJoin;

// Just 0 and 1 are valid, so a boolean has one encoding. A byte of 2 sets value to true but
// returns false, so the result must be tested before value is used.
bool flag(ByteReader& in, bool& value)
{
    const uint8_t byte = in.u8();
    value = byte != 0;
    return in.ok() && byte <= 1;
}

void writeOptionalSlot(ByteWriter& out, const std::optional<uint32_t>& slot)
{
    // Takes five bytes either way: slot 7 is 1 then 7, no slot is 0 then 0. The leading byte is
    // what tells slot 0 from none.
    out.u8(slot ? 1 : 0).u32(slot.value_or(0));
}

bool readOptionalSlot(ByteReader& in, std::optional<uint32_t>& slot)
{
    bool present = false;
    if (!flag(in, present))
        return false;
    const uint32_t value = in.u32();
    // A value behind an absent mark is refused, since the writer puts zero there.
    if (!in.ok() || (!present && value != 0))
        return false;
    slot = present ? std::optional<uint32_t>(value) : std::nullopt;
    return true;
}

} // namespace

void writeText(ByteWriter& out, std::string_view text)
{
    const size_t length = std::min(text.size(), kMaxWireText);
    // The length goes out as one byte, so kMaxWireText must not exceed 255.
    out.u8(static_cast<uint8_t>(length)).bytes(text.data(), length);
}

bool readText(ByteReader& in, std::string& text, size_t limit)
{
    const uint8_t length = in.u8();
    // The length is tested before any text is read, and text keeps its old content on every
    // failure.
    if (!in.ok() || length > limit)
        return false;
    const auto bytes = in.bytes(length);
    if (!in.ok())
        return false;
    text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

void writeSetAddress(ByteWriter& out, const SetAddress& address)
{
    out.u32(address.slot).u16(address.port);
}

bool readSetAddress(ByteReader& in, SetAddress& address)
{
    address.slot = in.u32();
    address.port = in.u16();
    return in.ok();
}

void writeStationAddress(ByteWriter& out, const StationAddress& address)
{
    // Both forms have the same layout, with the unused fields zero or empty as readStationAddress
    // demands. Extension 201 goes out as form 1, slot 0, port 0, length 3 and its three
    // characters.
    out.u8(address.byExtension ? kFormExtension : kFormPort);
    out.u32(address.byExtension ? 0 : address.slot).u16(address.byExtension ? 0 : address.port);
    writeText(out, address.byExtension ? std::string_view(address.extension) : std::string_view());
}

bool readStationAddress(ByteReader& in, StationAddress& address)
{
    const uint8_t form = in.u8();
    address.slot = in.u32();
    address.port = in.u16();
    if (!in.ok() || form > kFormExtension || !readText(in, address.extension))
        return false;
    address.byExtension = form == kFormExtension;
    // One way of naming a station at a time: the other's fields stay zero.
    if (address.byExtension)
        return address.slot == 0 && address.port == 0 && !address.extension.empty();
    return address.extension.empty();
}

void writeFaultRule(ByteWriter& out, const FaultRule& rule)
{
    // The bits tell a rule for port 0 from one for any port. A rule for port 3 without a code is
    // sent as which = 1, port 3, code 0.
    const uint8_t which = (rule.port ? kWhichPort : 0) | (rule.code ? kWhichCode : 0);
    out.u8(static_cast<uint8_t>(rule.kind)).u8(which).u16(rule.port.value_or(0)).u16(rule.code.value_or(0));
    out.i64(rule.lateNs).u16(rule.result).u32(rule.times);
}

bool readFaultRule(ByteReader& in, FaultRule& rule)
{
    const uint8_t kind = in.u8();
    const uint8_t which = in.u8();
    const uint16_t port = in.u16();
    const uint16_t code = in.u16();
    rule.lateNs = in.i64();
    rule.result = in.u16();
    rule.times = in.u32();
    // The kind test needs Clear to stay the last enumerator: a kind added after it would be
    // refused here.
    if (!in.ok() || kind > static_cast<uint8_t>(FaultKind::Clear) || (which & ~kWhichAll) != 0 || rule.lateNs < 0)
        return false;
    rule.kind = static_cast<FaultKind>(kind);
    // A port or code sent without its bit is dropped, not refused as in readOptionalSlot.
    rule.port = (which & kWhichPort) ? std::optional<uint16_t>(port) : std::nullopt;
    rule.code = (which & kWhichCode) ? std::optional<uint16_t>(code) : std::nullopt;
    return true;
}

std::vector<uint8_t> encodeSetState(const SetState& state)
{
    ByteWriter out;
    out.u8(state.flags).u16(state.ringerMode).u16(state.ringerVolume).u16(state.voiceDevices).u16(state.voiceVolume);
    out.u8(state.cursorRow).u8(state.cursorColumn);
    // The clipped count is what goes on the wire, so it matches the rows that follow; the lamps
    // below are handled the same way.
    const size_t rows = std::min(state.rows.size(), kMaxWireRows);
    out.u8(static_cast<uint8_t>(rows));
    for (size_t i = 0; i < rows; ++i)
        writeText(out, state.rows[i]);
    writeText(out, state.calling);
    writeText(out, state.called);
    const size_t lamps = std::min(state.lamps.size(), kMaxWireLamps);
    out.u16(static_cast<uint16_t>(lamps));
    for (size_t i = 0; i < lamps; ++i)
        out.u16(state.lamps[i].id).u8(state.lamps[i].mode);
    return out.take();
}

std::optional<SetState> decodeSetState(std::span<const uint8_t> body)
{
    ByteReader in(body);
    SetState state;
    state.flags = in.u8();
    state.ringerMode = in.u16();
    state.ringerVolume = in.u16();
    state.voiceDevices = in.u16();
    state.voiceVolume = in.u16();
    state.cursorRow = in.u8();
    state.cursorColumn = in.u8();
    const uint8_t rows = in.u8();
    // The count is checked before the resize, so a body cannot make the vector grow past
    // kMaxWireRows.
    if (!in.ok() || rows > kMaxWireRows)
        return std::nullopt;
    state.rows.resize(rows);
    for (std::string& row : state.rows)
        if (!readText(in, row))
            return std::nullopt;
    if (!readText(in, state.calling) || !readText(in, state.called))
        return std::nullopt;
    const uint16_t lamps = in.u16();
    if (!in.ok() || lamps > kMaxWireLamps)
        return std::nullopt;
    for (uint16_t i = 0; i < lamps; ++i) {
        LampState lamp;
        lamp.id = in.u16();
        lamp.mode = in.u8();
        // Mode 0 is refused, while encodeSetState writes modes unchecked; a state meant to be read
        // back must list its lamps with modes 1 to 7.
        if (!in.ok() || lamp.mode < kMinLampMode || lamp.mode > kMaxLampMode)
            return std::nullopt;
        state.lamps.push_back(lamp);
    }
    if (!in.atEnd())
        return std::nullopt;
    return state;
}

std::vector<uint8_t> encodeBusState(const BusState& state)
{
    ByteWriter out;
    out.u16(state.busType).u16(state.clockSpeed).u16(state.translation);
    // The fixed part takes 7 bytes, a bearer 14 and a listener 8, so one bearer with two listeners
    // makes 7 + 14 + 16 = 37 bytes.
    const size_t bearers = std::min(state.bearers.size(), kMaxWireBearers);
    out.u8(static_cast<uint8_t>(bearers));
    for (size_t i = 0; i < bearers; ++i) {
        const BearerState& bearer = state.bearers[i];
        out.u16(bearer.bearer);
        writeOptionalSlot(out, bearer.transmitSlot);
        writeOptionalSlot(out, bearer.listensTo);
        const size_t listeners = std::min(bearer.listeners.size(), kMaxWireListeners);
        out.u16(static_cast<uint16_t>(listeners));
        for (size_t k = 0; k < listeners; ++k)
            out.u32(bearer.listeners[k].device).u16(bearer.listeners[k].port).u16(bearer.listeners[k].bearer);
    }
    return out.take();
}

std::optional<BusState> decodeBusState(std::span<const uint8_t> body)
{
    ByteReader in(body);
    BusState state;
    state.busType = in.u16();
    state.clockSpeed = in.u16();
    state.translation = in.u16();
    const uint8_t bearers = in.u8();
    if (!in.ok() || bearers > kMaxWireBearers)
        return std::nullopt;
    for (uint8_t i = 0; i < bearers; ++i) {
        BearerState bearer;
        bearer.bearer = in.u16();
        if (!in.ok() || !readOptionalSlot(in, bearer.transmitSlot) || !readOptionalSlot(in, bearer.listensTo))
            return std::nullopt;
        const uint16_t listeners = in.u16();
        if (!in.ok() || listeners > kMaxWireListeners)
            return std::nullopt;
        // The reads are tested once after the loop. A body that ends early costs at most
        // kMaxWireListeners entries before it is refused.
        for (uint16_t k = 0; k < listeners; ++k) {
            BusEndpoint endpoint;
            endpoint.device = in.u32();
            endpoint.port = in.u16();
            endpoint.bearer = in.u16();
            bearer.listeners.push_back(endpoint);
        }
        if (!in.ok())
            return std::nullopt;
        state.bearers.push_back(std::move(bearer));
    }
    if (!in.atEnd())
        return std::nullopt;
    return state;
}

namespace {
// The flags byte of a ring request.
constexpr uint8_t kRingDisplayFirst = 0x01;
} // namespace

std::vector<uint8_t> encodeRingRequest(const RingRequest& request)
{
    ByteWriter out;
    writeStationAddress(out, request.station);
    writeText(out, request.calling);
    writeText(out, request.name);
    out.u8(request.withheld ? 1 : 0);
    writeText(out, request.called);
    writeText(out, request.redirect);
    out.u8(request.reason).u8(request.trunk ? 1 : 0);
    writeText(out, request.trunkGroup);
    writeText(out, request.trunkMember);
    // The tail has no tags, so a field is known by its position: the flags byte needs a hunt group
    // before it, even an empty one. With displayFirst and no group the tail is 0, 1; with neither,
    // the body ends after the trunk member.
    if (!request.huntGroup.empty() || request.displayFirst)
        writeText(out, request.huntGroup);
    if (request.displayFirst)
        out.u8(kRingDisplayFirst);
    return out.take();
}

std::optional<RingRequest> decodeRingRequest(std::span<const uint8_t> body)
{
    ByteReader in(body);
    RingRequest request;
    if (!readStationAddress(in, request.station) || !readText(in, request.calling) || !readText(in, request.name)
        || !flag(in, request.withheld))
        return std::nullopt;
    // The short form of older clients: a trunk call that carries nothing more.
    if (in.atEnd())
        return request;
    if (!readText(in, request.called) || !readText(in, request.redirect))
        return std::nullopt;
    request.reason = in.u8();
    // Reasons run from 0 to 3, and one other than 0 needs a redirecting number.
    if (!in.ok() || request.reason > kMaxRedirectReason || (request.redirect.empty() && request.reason != 0)
        || !flag(in, request.trunk) || !readText(in, request.trunkGroup) || !readText(in, request.trunkMember))
        return std::nullopt;
    if (in.atEnd())
        return request;
    if (!readText(in, request.huntGroup))
        return std::nullopt;
    // An empty hunt group is valid only as the placeholder before a flags byte, so a body that
    // ends right after one is refused.
    if (in.atEnd())
        return request.huntGroup.empty() ? std::nullopt : std::optional<RingRequest>(request);
    const uint8_t flags = in.u8();
    // The byte must be exactly 1: the encoder leaves it out when the flag is not set, so 0 is no
    // valid form.
    if (!in.ok() || flags != kRingDisplayFirst || !in.atEnd())
        return std::nullopt;
    request.displayFirst = true;
    return request;
}

std::vector<uint8_t> encodeCallList(const std::vector<CallRecord>& calls)
{
    ByteWriter out;
    const size_t count = std::min(calls.size(), kMaxWireCalls);
    out.u16(static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const CallRecord& call = calls[i];
        out.u32(call.slot).u16(call.port);
        writeText(out, call.extension);
        out.u64(call.id).u16(call.appearance).u8(call.state).u8(call.flags).u32(call.peerSlot).u16(call.peerPort);
        writeText(out, call.farNumber);
        writeText(out, call.farName);
        // The joined texts are on the wire only with this flag, so the decoder has to test the
        // flags before it knows whether to read them.
        if (call.flags & callFlag::kFarJoin) {
            writeText(out, call.joinedNumber);
            writeText(out, call.joinedName);
        }
    }
    return out.take();
}

std::optional<std::vector<CallRecord>> decodeCallList(std::span<const uint8_t> body)
{
    ByteReader in(body);
    const uint16_t count = in.u16();
    if (!in.ok() || count > kMaxWireCalls)
        return std::nullopt;
    std::vector<CallRecord> calls;
    for (uint16_t i = 0; i < count; ++i) {
        CallRecord call;
        call.slot = in.u32();
        call.port = in.u16();
        if (!in.ok() || !readText(in, call.extension))
            return std::nullopt;
        call.id = in.u64();
        call.appearance = in.u16();
        call.state = in.u8();
        call.flags = in.u8();
        call.peerSlot = in.u32();
        call.peerPort = in.u16();
        // Without kPeer the peer fields must be zero, so slot 0, port 0 counts as a real peer only
        // when the flag says so.
        if (!in.ok() || (call.flags & ~kKnownCallFlags) != 0
            || (!(call.flags & callFlag::kPeer) && (call.peerSlot != 0 || call.peerPort != 0))
            || !readText(in, call.farNumber) || !readText(in, call.farName))
            return std::nullopt;
        // kFarJoin and kPeer exclude each other. The two joined texts are read inside this
        // condition, and a failed read refuses the whole list.
        if ((call.flags & callFlag::kFarJoin)
            && ((call.flags & callFlag::kPeer) || !readText(in, call.joinedNumber) || !readText(in, call.joinedName)))
            return std::nullopt;
        calls.push_back(std::move(call));
    }
    if (!in.atEnd())
        return std::nullopt;
    return calls;
}

VerbClass phoneVerbClass(PhoneVerb verb)
{
    // With no default case, a compiler can warn when a new verb is missing here. A value that
    // matches no case falls through to Administration, the stricter class.
    switch (verb) {
    case PhoneVerb::SetState:
    case PhoneVerb::VoiceBus:
    case PhoneVerb::Calls:
    case PhoneVerb::Heard:
        return VerbClass::Inspection;
    case PhoneVerb::PhoneSide:
    case PhoneVerb::CommandFault:
    case PhoneVerb::Ring:
    case PhoneVerb::FarParty:
    case PhoneVerb::Carrier:
    case PhoneVerb::MessageWaiting:
    case PhoneVerb::Program:
    case PhoneVerb::Display:
    case PhoneVerb::Lamp:
    case PhoneVerb::LoadProgramming:
    case PhoneVerb::Directory:
    case PhoneVerb::Timing:
    case PhoneVerb::ClearHeard:
        break;
    }
    return VerbClass::Administration;
}

} // namespace sim::control
