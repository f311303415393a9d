#include "sim/control/PhoneVerbs.h"

#include <algorithm>

#include "sim/control/PhoneFrames.h"

namespace sim::control {

using platform::base::ByteReader;
using platform::base::ByteWriter;
using platform::base::ErrorCode;
using platform::base::Result;
using platform::base::Status;

namespace {
constexpr size_t kMaxFarDigits = 32;
constexpr const char* kFarKeys = "0123456789*#ABCD";
constexpr uint32_t kMaxFarHz = 3999;
constexpr uint32_t kMaxFarMs = 60'000;
} // namespace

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
    SetState state = stateOf(**firmware, address.port);
    // What the PBX keeps for the station (a set without a message lamp shows it nowhere else).
    if (const auto view = machine.pbx() ? machine.pbx()->station({address.slot, address.port}) : std::nullopt;
        view && view->messageWaiting)
        state.flags |= setFlag::kMessageWaiting;
    answer.bytes(encodeSetState(state));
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
    const std::optional<RingRequest> request = decodeRingRequest(body);
    if (!request)
        return ErrorCode::InvalidParameter;
    const auto fits = [](const std::string& text, size_t limit) { return text.size() <= limit; };
    if (!fits(request->calling, pbx::kMaxNumberLength) || !fits(request->name, pbx::kMaxNameLength)
        || !fits(request->called, pbx::kMaxNumberLength) || !fits(request->redirect, pbx::kMaxNumberLength)
        || !fits(request->trunkGroup, pbx::kMaxNumberLength) || !fits(request->trunkMember, pbx::kMaxNumberLength)
        || !fits(request->huntGroup, pbx::kMaxNumberLength))
        return ErrorCode::InvalidParameter;
    auto ref = stationOf(machine, request->station);
    if (!ref)
        return ref.error();
    pbx::IncomingCall call;
    call.calling = request->calling;
    call.name = request->name;
    call.withheld = request->withheld;
    call.called = request->called;
    call.redirect = request->redirect;
    call.reason = static_cast<pbx::Redirect>(request->reason);
    call.trunk = request->trunk;
    call.trunkGroup = request->trunkGroup;
    call.trunkMember = request->trunkMember;
    call.huntGroup = request->huntGroup;
    call.displayFirst = request->displayFirst;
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
    pbx::FarSignal signal;
    std::string party; // hang up: the number of the far party that does, after the action
    if (action == static_cast<uint8_t>(FarAction::HangUp) && in.ok() && !in.atEnd()) {
        if (!readText(in, party, pbx::kMaxNumberLength) || party.empty())
            return ErrorCode::InvalidParameter;
    } else if (action == static_cast<uint8_t>(FarAction::Digits)) {
        if (!readText(in, signal.digits, kMaxFarDigits) || signal.digits.empty()
            || signal.digits.find_first_not_of(kFarKeys) != std::string::npos)
            return ErrorCode::InvalidParameter;
    } else if (action == static_cast<uint8_t>(FarAction::Tone)) {
        const uint32_t f1 = in.u32(), f2 = in.u32(), on = in.u32(), off = in.u32();
        if (!in.ok() || f1 == 0 || f1 > kMaxFarHz || f2 > kMaxFarHz || on == 0 || on > kMaxFarMs || off > kMaxFarMs)
            return ErrorCode::InvalidParameter;
        signal.f1 = f1;
        signal.f2 = f2;
        signal.onMs = off ? on : 0;
        signal.offMs = off;
    }
    if (!in.ok() || !in.atEnd())
        return ErrorCode::InvalidParameter;
    auto ref = stationOf(machine, address);
    if (!ref)
        return ref.error();
    switch (static_cast<FarAction>(action)) {
    case FarAction::Answer: return errorOf(machine.pbx()->farAnswer(*ref));
    case FarAction::Busy: return errorOf(machine.pbx()->farBusy(*ref));
    case FarAction::HangUp: return errorOf(machine.pbx()->farHangUp(*ref, party));
    case FarAction::Digits:
    case FarAction::Tone: return errorOf(machine.pbx()->sendFarSignal(*ref, std::move(signal)));
    }
    return ErrorCode::InvalidParameter;
}

ErrorCode heardDigits(Machine& machine, std::span<const uint8_t> body, ByteWriter& answer, bool clear)
{
    ByteReader in(body);
    StationAddress address;
    if (!readStationAddress(in, address) || !in.atEnd())
        return ErrorCode::InvalidParameter;
    auto ref = stationOf(machine, address);
    if (!ref)
        return ref.error();
    writeText(answer, machine.pbx()->heardDigits(*ref, clear));
    return ErrorCode::Success;
}

ErrorCode heardVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter& answer)
{
    return heardDigits(machine, body, answer, false);
}

ErrorCode clearHeardVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter& answer)
{
    return heardDigits(machine, body, answer, true);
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

ErrorCode displayVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter&)
{
    ByteReader in(body);
    SetAddress address;
    std::string text;
    const bool addressed = readSetAddress(in, address);
    const uint8_t row = in.u8();
    if (!addressed || !in.ok() || !readText(in, text, phone::kDisplayRowChars) || !in.atEnd())
        return ErrorCode::InvalidParameter;
    auto firmware = firmwareOf(machine, address.slot);
    if (!firmware)
        return firmware.error();
    if (address.port >= (*firmware)->ports() || row >= (*firmware)->family().rows)
        return ErrorCode::InvalidParameter;
    (*firmware)->setDisplayRow(address.port, row, text);
    return ErrorCode::Success;
}

ErrorCode lampVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter&)
{
    ByteReader in(body);
    SetAddress address;
    const bool addressed = readSetAddress(in, address);
    const uint16_t id = in.u16();
    const uint8_t mode = in.u8();
    if (!addressed || !in.ok() || !in.atEnd() || mode < static_cast<uint8_t>(phone::LampMode::Off)
        || mode > phone::kMaxLampMode)
        return ErrorCode::InvalidParameter;
    auto firmware = firmwareOf(machine, address.slot);
    if (!firmware)
        return firmware.error();
    if (address.port >= (*firmware)->ports())
        return ErrorCode::InvalidParameter;
    (*firmware)->setLamp(address.port, id, static_cast<phone::LampMode>(mode));
    return ErrorCode::Success;
}

ErrorCode callsVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter& answer)
{
    ByteReader in(body);
    const uint8_t one = in.u8();
    StationAddress address;
    if (!in.ok() || one > 1 || !readStationAddress(in, address) || !in.atEnd())
        return ErrorCode::InvalidParameter;
    std::vector<pbx::StationView> views;
    if (one) {
        auto ref = stationOf(machine, address);
        if (!ref)
            return ref.error();
        auto view = machine.pbx()->station(*ref);
        if (!view)
            return ErrorCode::FileNotFound;
        views.push_back(std::move(*view));
    } else {
        if (address.byExtension || address.slot != 0 || address.port != 0)
            return ErrorCode::InvalidParameter;
        views = machine.pbx()->stations();
    }
    std::vector<CallRecord> calls;
    for (const pbx::StationView& view : views)
        for (const pbx::LegView& leg : view.legs) {
            CallRecord call;
            call.slot = view.ref.board;
            call.port = static_cast<uint16_t>(view.ref.port);
            call.extension = view.extension;
            call.id = leg.id;
            call.appearance = leg.appearance;
            call.state = static_cast<uint8_t>(leg.state);
            call.flags = static_cast<uint8_t>((leg.outgoing ? callFlag::kOutgoing : 0)
                                              | (view.current == leg.id ? callFlag::kCurrent : 0)
                                              | (leg.peer ? callFlag::kPeer : 0));
            if (leg.peer) {
                call.peerSlot = leg.peer->board;
                call.peerPort = static_cast<uint16_t>(leg.peer->port);
            }
            call.farNumber = leg.farNumber;
            call.farName = leg.farName;
            calls.push_back(std::move(call));
        }
    if (!one)
        for (const pbx::FarJoinView& join : machine.pbx()->farJoins()) {
            CallRecord call;
            call.id = join.id;
            call.state = static_cast<uint8_t>(pbx::LegState::Active);
            call.flags = callFlag::kFarJoin;
            call.farNumber = join.number;
            call.farName = join.name;
            call.joinedNumber = join.joinedNumber;
            call.joinedName = join.joinedName;
            calls.push_back(std::move(call));
        }
    if (calls.size() > kMaxWireCalls)
        return ErrorCode::InsufficientBuffer;
    answer.bytes(encodeCallList(calls));
    return ErrorCode::Success;
}

ErrorCode loadProgrammingVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter&)
{
    ByteReader in(body);
    const uint32_t length = in.u32();
    if (!in.ok() || length > kMaxProgrammingText || length != in.remaining())
        return ErrorCode::InvalidParameter;
    const auto text = in.bytes(length);
    const std::string_view section(reinterpret_cast<const char*>(text.data()), text.size());
    return errorOf(machine.pbx()->load(section));
}

ErrorCode directoryVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter&)
{
    ByteReader in(body);
    const uint8_t action = in.u8();
    pbx::FarParty party;
    if (!in.ok() || !readText(in, party.number, pbx::kMaxNumberLength)
        || !readText(in, party.name, pbx::kMaxNameLength))
        return ErrorCode::InvalidParameter;
    const uint8_t trunk = in.u8();
    const uint8_t behaviour = in.u8();
    if (!in.ok() || !in.atEnd() || party.number.empty() || trunk > 1
        || behaviour > static_cast<uint8_t>(pbx::FarBehaviour::Machine))
        return ErrorCode::InvalidParameter;
    party.trunk = trunk != 0;
    party.behaviour = static_cast<pbx::FarBehaviour>(behaviour);
    switch (static_cast<DirectoryAction>(action)) {
    case DirectoryAction::Set: {
        const pbx::Programming current = machine.pbx()->programming();
        const bool known = std::any_of(current.directory.begin(), current.directory.end(),
                                       [&](const pbx::FarParty& entry) { return entry.number == party.number; });
        if (!known && current.directory.size() >= pbx::kMaxDirectory)
            return ErrorCode::InsufficientBuffer;
        machine.pbx()->setFarParty(std::move(party));
        return ErrorCode::Success;
    }
    case DirectoryAction::Remove:
        return machine.pbx()->removeFarParty(party.number) ? ErrorCode::Success : ErrorCode::FileNotFound;
    }
    return ErrorCode::InvalidParameter;
}

ErrorCode timingVerb(Machine& machine, std::span<const uint8_t> body, ByteWriter&)
{
    ByteReader in(body);
    uint32_t ms[4];
    for (uint32_t& value : ms)
        value = in.u32();
    if (!in.ok() || !in.atEnd())
        return ErrorCode::InvalidParameter;
    for (uint32_t value : ms)
        if (value > pbx::kMaxTimingMs)
            return ErrorCode::InvalidParameter;
    constexpr int64_t kNsPerMs = 1'000'000;
    pbx::PbxTiming timing;
    timing.reactionNs = int64_t(ms[0]) * kNsPerMs;
    timing.perDigitNs = int64_t(ms[1]) * kNsPerMs;
    timing.answerNs = int64_t(ms[2]) * kNsPerMs;
    timing.interdigitNs = int64_t(ms[3]) * kNsPerMs;
    machine.pbx()->setTiming(timing);
    return ErrorCode::Success;
}

} // namespace

void registerPhoneVerbs(ControlServer& server, Machine& machine)
{
    const auto bind = [&server, &machine](PhoneVerb verb,
                                          ErrorCode (*handler)(Machine&, std::span<const uint8_t>, ByteWriter&)) {
        server.registerVerb(static_cast<uint16_t>(verb), phoneVerbClass(verb),
                            [&machine, handler](std::span<const uint8_t> body, ByteWriter& answer) {
                                return handler(machine, body, answer);
                            });
    };
    bind(PhoneVerb::SetState, setStateVerb);
    bind(PhoneVerb::PhoneSide, phoneSideVerb);
    bind(PhoneVerb::CommandFault, commandFaultVerb);
    bind(PhoneVerb::Ring, ringVerb);
    bind(PhoneVerb::FarParty, farPartyVerb);
    bind(PhoneVerb::Heard, heardVerb);
    bind(PhoneVerb::ClearHeard, clearHeardVerb);
    bind(PhoneVerb::Carrier, carrierVerb);
    bind(PhoneVerb::MessageWaiting, messageWaitingVerb);
    bind(PhoneVerb::Program, programVerb);
    bind(PhoneVerb::VoiceBus, voiceBusVerb);
    bind(PhoneVerb::Display, displayVerb);
    bind(PhoneVerb::Lamp, lampVerb);
    bind(PhoneVerb::Calls, callsVerb);
    bind(PhoneVerb::LoadProgramming, loadProgrammingVerb);
    bind(PhoneVerb::Directory, directoryVerb);
    bind(PhoneVerb::Timing, timingVerb);
}

} // namespace sim::control
