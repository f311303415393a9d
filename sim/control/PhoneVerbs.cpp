#include "sim/control/PhoneVerbs.h"

#include "sim/control/PhoneFrames.h"

namespace sim::control {

using platform::base::ByteReader;
using platform::base::ByteWriter;
using platform::base::ErrorCode;
using platform::base::Result;
using platform::base::Status;

namespace {

ErrorCode errorOf(const Status& status) { return status.ok() ? ErrorCode::Success : status.error(); }

// The phone firmware of a slot: FileNotFound without a board, NotSupported for a board that runs
// another firmware (echo).
Result<std::shared_ptr<phone::BoardFirmware>> firmwareOf(const Machine& machine, uint32_t slot)
{
    if (slot >= kSlotCount || !machine.board(slot))
        return platform::base::fail(ErrorCode::FileNotFound);
    auto firmware = machine.firmware(slot);
    if (!firmware)
        return platform::base::fail(ErrorCode::NotSupported);
    return firmware;
}

std::optional<BoardSpec> specOf(const Machine& machine, uint32_t slot)
{
    for (const BoardInfo& info : machine.boards())
        if (info.spec.slot == slot)
            return info.spec;
    return std::nullopt;
}

Result<pbx::StationRef> stationOf(const Machine& machine, const StationAddress& address)
{
    if (address.byExtension) {
        auto ref = machine.pbx()->stationFor(address.extension);
        if (!ref)
            return platform::base::fail(ErrorCode::FileNotFound);
        return *ref;
    }
    if (address.slot >= kSlotCount || address.port >= pbx::kMaxStationPorts)
        return platform::base::fail(ErrorCode::InvalidParameter);
    return pbx::StationRef{address.slot, address.port};
}

SetState stateOf(const phone::BoardFirmware& firmware, unsigned port)
{
    const phone::EmulatedSet set = firmware.set(port);
    SetState state;
    state.flags = (set.offHook() ? setFlag::kOffHook : 0) | (set.carrier() ? setFlag::kCarrier : 0)
                  | (set.ringer().on ? setFlag::kRinging : 0) | (set.phoneSide().handsetOff ? setFlag::kHandsetOff : 0)
                  | (set.phoneSide().voiceActive ? setFlag::kPhoneVoice : 0) | (firmware.running() ? setFlag::kRunning : 0);
    state.ringerMode = set.ringer().mode;
    state.ringerVolume = set.ringer().volume;
    state.voiceDevices = set.voice().devices;
    state.voiceVolume = set.voice().volume;
    state.cursorRow = set.display().cursorRow;
    state.cursorColumn = set.display().cursorColumn;
    state.rows = set.display().rows;
    if (const auto id = set.callerId()) {
        state.calling = id->calling;
        state.called = id->called;
    }
    for (const auto& [id, mode] : set.lamps())
        state.lamps.push_back({id, static_cast<uint8_t>(mode)});
    return state;
}

ErrorCode setStateVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter& answer)
{
    ByteReader in(body);
    SetAddress address;
    if (!readSetAddress(in, address) || !in.atEnd())
        return ErrorCode::InvalidParameter;
    auto firmware = firmwareOf(machine, address.slot);
    if (!firmware)
        return firmware.error();
    if (address.port >= (*firmware)->ports())
        return ErrorCode::InvalidParameter;
    answer.bytes(encodeSetState(stateOf(**firmware, address.port)));
    return ErrorCode::Success;
}

ErrorCode phoneSideVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter&)
{
    ByteReader in(body);
    SetAddress address;
    const bool addressed = readSetAddress(in, address);
    const uint8_t action = in.u8();
    const uint16_t button = in.u16();
    if (!addressed || !in.ok() || !in.atEnd())
        return ErrorCode::InvalidParameter;
    auto firmware = firmwareOf(machine, address.slot);
    if (!firmware)
        return firmware.error();
    phone::BoardFirmware& target = **firmware;
    bool done = false;
    switch (static_cast<PhoneAction>(action)) {
    case PhoneAction::HandsetOff: done = target.setPhoneHandset(address.port, true); break;
    case PhoneAction::HandsetOn: done = target.setPhoneHandset(address.port, false); break;
    case PhoneAction::VoiceActive: done = target.setPhoneVoice(address.port, true); break;
    case PhoneAction::VoiceInactive: done = target.setPhoneVoice(address.port, false); break;
    case PhoneAction::ButtonPress: done = target.phoneButton(address.port, button, true); break;
    case PhoneAction::ButtonRelease: done = target.phoneButton(address.port, button, false); break;
    default: return ErrorCode::InvalidParameter;
    }
    // A KWX board has no phone set of its own, and a port past the board's has none either.
    return done ? ErrorCode::Success : ErrorCode::NotSupported;
}

ErrorCode commandFaultVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter&)
{
    ByteReader in(body);
    const uint32_t slot = in.u32();
    FaultRule rule;
    if (!in.ok() || !readFaultRule(in, rule) || !in.atEnd())
        return ErrorCode::InvalidParameter;
    auto firmware = firmwareOf(machine, slot);
    if (!firmware)
        return firmware.error();
    if (rule.kind == FaultKind::Clear) {
        (*firmware)->clearFaults();
        return ErrorCode::Success;
    }
    if (rule.port && *rule.port != kWireBoardChannel && *rule.port >= phone::kMaxPorts)
        return ErrorCode::InvalidParameter;
    phone::CommandFault fault;
    fault.kind = rule.kind == FaultKind::Late     ? phone::CommandFault::Kind::Late
                 : rule.kind == FaultKind::Result ? phone::CommandFault::Kind::Result
                                                  : phone::CommandFault::Kind::NoAnswer;
    if (rule.port)
        fault.port = *rule.port == kWireBoardChannel ? phone::kBoardChannel : *rule.port;
    fault.code = rule.code;
    fault.lateNs = rule.lateNs;
    fault.result = rule.result;
    fault.times = rule.times;
    (*firmware)->injectFault(fault);
    return ErrorCode::Success;
}

ErrorCode ringVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter& answer)
{
    ByteReader in(body);
    StationAddress address;
    pbx::IncomingCall call;
    bool withheld = false;
    if (!readStationAddress(in, address) || !readText(in, call.calling, pbx::kMaxNumberLength)
        || !readText(in, call.name, pbx::kMaxNameLength))
        return ErrorCode::InvalidParameter;
    const uint8_t withheldByte = in.u8();
    if (!in.ok() || !in.atEnd() || withheldByte > 1)
        return ErrorCode::InvalidParameter;
    withheld = withheldByte != 0;
    call.withheld = withheld;
    auto ref = stationOf(machine, address);
    if (!ref)
        return ref.error();
    auto id = machine.pbx()->ringStation(*ref, call);
    if (!id)
        return id.error();
    answer.u64(*id);
    return ErrorCode::Success;
}

ErrorCode farPartyVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter&)
{
    ByteReader in(body);
    StationAddress address;
    if (!readStationAddress(in, address))
        return ErrorCode::InvalidParameter;
    const uint8_t action = in.u8();
    if (!in.ok() || !in.atEnd())
        return ErrorCode::InvalidParameter;
    auto ref = stationOf(machine, address);
    if (!ref)
        return ref.error();
    switch (static_cast<FarAction>(action)) {
    case FarAction::Answer: return errorOf(machine.pbx()->farAnswer(*ref));
    case FarAction::Busy: return errorOf(machine.pbx()->farBusy(*ref));
    case FarAction::HangUp: return errorOf(machine.pbx()->farHangUp(*ref));
    }
    return ErrorCode::InvalidParameter;
}

ErrorCode carrierVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter&)
{
    ByteReader in(body);
    const uint32_t slot = in.u32();
    const uint8_t wholeBoard = in.u8();
    const uint16_t port = in.u16();
    const uint8_t present = in.u8();
    if (!in.ok() || !in.atEnd() || wholeBoard > 1 || present > 1 || slot >= kSlotCount
        || (wholeBoard && port != 0) || port >= pbx::kMaxStationPorts)
        return ErrorCode::InvalidParameter;
    return errorOf(machine.pbx()->setCarrier(slot, wholeBoard ? std::nullopt : std::optional<unsigned>(port),
                                             present != 0));
}

ErrorCode messageWaitingVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter&)
{
    ByteReader in(body);
    StationAddress address;
    if (!readStationAddress(in, address))
        return ErrorCode::InvalidParameter;
    const uint8_t on = in.u8();
    if (!in.ok() || !in.atEnd() || on > 1)
        return ErrorCode::InvalidParameter;
    auto ref = stationOf(machine, address);
    if (!ref)
        return ref.error();
    return errorOf(machine.pbx()->setMessageWaiting(*ref, on != 0));
}

ErrorCode programVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter&)
{
    ByteReader in(body);
    SetAddress address;
    std::string extension;
    std::string name;
    if (!readSetAddress(in, address) || !readText(in, extension, pbx::kMaxNumberLength)
        || !readText(in, name, pbx::kMaxNameLength) || !in.atEnd() || extension.empty()
        || address.slot >= kSlotCount || address.port >= pbx::kMaxStationPorts)
        return ErrorCode::InvalidParameter;
    const pbx::StationRef ref{address.slot, address.port};
    // A new extension keeps the station's keys and message waiting.
    pbx::StationProgram program;
    const pbx::Programming current = machine.pbx()->programming();
    if (const auto found = current.stations.find(ref); found != current.stations.end())
        program = found->second;
    program.extension = std::move(extension);
    program.name = std::move(name);
    return errorOf(machine.pbx()->programStation(ref, std::move(program)));
}

ErrorCode voiceBusVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter& answer)
{
    ByteReader in(body);
    SetAddress address;
    if (!readSetAddress(in, address) || !in.atEnd())
        return ErrorCode::InvalidParameter;
    const auto spec = specOf(machine, address.slot);
    if (!spec)
        return ErrorCode::FileNotFound;
    if (address.port >= portsOf(spec->kind))
        return ErrorCode::InvalidParameter;
    const voicebus::VoiceBus& bus = *machine.voiceBus();
    BusState state;
    const voicebus::BusSettings settings = bus.settings();
    state.busType = settings.busType;
    state.clockSpeed = settings.clockSpeed;
    state.translation = settings.translation;
    std::vector<uint16_t> bearers = {voicebus::kBearerTowardPbx};
    if (spec->kind == images::BoardKind::Kwmr)
        bearers.push_back(voicebus::kBearerTowardSet);
    for (uint16_t bearer : bearers) {
        // The board's voice-bus device is numbered by its slot (Machine).
        const voicebus::Endpoint endpoint{address.slot, address.port, bearer};
        BearerState entry;
        entry.bearer = bearer;
        entry.transmitSlot = bus.transmitSlot(endpoint);
        entry.listensTo = bus.listeningTo(endpoint);
        if (entry.transmitSlot)
            for (const voicebus::Endpoint& listener : bus.listenersOf(*entry.transmitSlot))
                entry.listeners.push_back({listener.device, listener.port, listener.bearer});
        state.bearers.push_back(std::move(entry));
    }
    answer.bytes(encodeBusState(state));
    return ErrorCode::Success;
}

} // namespace

void registerPhoneVerbs(ControlServer& server, Machine& machine)
{
    const auto bind = [&server, &machine](PhoneVerb verb, VerbClass verbClass,
                                          ErrorCode (*handler)(Machine&, std::span<const uint8_t>, ByteWriter&)) {
        server.registerVerb(static_cast<uint16_t>(verb), verbClass,
                            [&machine, handler](std::span<const uint8_t> body, ByteWriter& answer) {
                                return handler(machine, body, answer);
                            });
    };
    bind(PhoneVerb::SetState, VerbClass::Inspect, setStateVerb);
    bind(PhoneVerb::PhoneSide, VerbClass::Change, phoneSideVerb);
    bind(PhoneVerb::CommandFault, VerbClass::Change, commandFaultVerb);
    bind(PhoneVerb::Ring, VerbClass::Change, ringVerb);
    bind(PhoneVerb::FarParty, VerbClass::Change, farPartyVerb);
    bind(PhoneVerb::Carrier, VerbClass::Change, carrierVerb);
    bind(PhoneVerb::MessageWaiting, VerbClass::Change, messageWaitingVerb);
    bind(PhoneVerb::Program, VerbClass::Change, programVerb);
    bind(PhoneVerb::VoiceBus, VerbClass::Inspect, voiceBusVerb);
}

} // namespace sim::control
