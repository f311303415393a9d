/*
 * Emulates the program running on a telephone board: it answers the host's commands from emulated
 * phone sets and posts events and traces back through the frame. started() reads the configuration
 * block, resets the sets and attaches the PBX. Commands are then answered directly, while the
 * outcome of many follows as a delayed completion event. The state is shared under m_lock; channel
 * commands call the PBX after releasing it, because the PBX may call back to change the sets. Each
 * start or stop advances an epoch that cancels actions still pending.
 */
#include "sim/phone/BoardFirmware.h"

#include <algorithm>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "sim/board/BoardLayout.h"

namespace sim::phone {

using platform::base::ByteReader;
using platform::base::ByteWriter;
using platform::base::rangeFits;
using board::Answer;
using board::Reply;

namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr size_t kDialField = 40;
constexpr size_t kNumberField = 20;
constexpr size_t kMwiNumberOffset = 2;
constexpr size_t kMwiStateOffset = 22;
constexpr size_t kTransferNumberOffset = 4;
constexpr size_t kParameterCharOffset = 4;
constexpr size_t kParameterValueOffset = 8;
constexpr size_t kWaitSteadyOffset = 4;
constexpr size_t kWaitTimeoutOffset = 8;
constexpr size_t kKeyTimeoutOffset = 4;
// Four bytes of boot version, 60 of version text and four single bytes.
constexpr size_t kFirmwareInfoSize = 68;
constexpr size_t kBasesysField = 60;
constexpr unsigned kLampHighShift = 8;
constexpr uint16_t kByte = 0xFF;
constexpr unsigned kMaskHighShift = 16;
constexpr uint8_t kHookOff = 0;
constexpr uint8_t kHookOn = 1;
constexpr uint16_t kPortInService = 1;
constexpr uint16_t kPortBusy = 2;
constexpr uint16_t kPortNoCarrier = 0;
constexpr unsigned kHalves = 2;
// Binary trace payload: {u8 code, u8 0, u8 count, u8 0, u16 first-chunk flag, data}.
constexpr size_t kBinaryTraceHead = 6;
constexpr uint16_t kFirstChunk = 1;
// Versions in the configuration block: bytes of the word.
constexpr unsigned kHighHalfShift = 16;
constexpr uint32_t kHalfMask = 0xFFFF;

// A request as the board's buffer holds it: past the host's bytes it reads as zeros.
class Request {
public:
    explicit Request(std::span<const uint8_t> data) : m_bytes(data.begin(), data.end())
    {
        // Pads but never cuts, so a longer request keeps its full length. Without the padding, the
        // fixed offsets the command handlers read would run past the end of a short request.
        m_bytes.resize(std::max<size_t>(m_bytes.size(), board::frame::kMaxData), 0);
    }
    uint8_t u8(size_t at) const { return ByteReader(m_bytes).sub(at, sizeof(uint8_t)).u8(); }
    uint16_t u16(size_t at) const { return ByteReader(m_bytes).sub(at, sizeof(uint16_t)).u16(); }
    uint32_t u32(size_t at) const { return ByteReader(m_bytes).sub(at, sizeof(uint32_t)).u32(); }
    // A zero-terminated text in a field of `field` bytes (at most field - 1 characters).
    std::string text(size_t at, size_t field) const
    {
        std::string out;
        for (size_t i = 0; i + 1 < field && at + i < m_bytes.size() && m_bytes[at + i]; ++i)
            out.push_back(static_cast<char>(m_bytes[at + i]));
        return out;
    }

private:
    std::vector<uint8_t> m_bytes;
};

std::vector<uint8_t> u16Answer(std::initializer_list<uint16_t> values)
{
    ByteWriter writer;
    for (uint16_t value : values)
        writer.u16(value);
    return writer.take();
}

std::vector<uint8_t> u32Answer(uint32_t value)
{
    ByteWriter writer;
    writer.u32(value);
    return writer.take();
}

Answer ok(std::vector<uint8_t> data = {})
{
    return Answer{res::kOk, std::move(data), 0};
}

Answer refuse(uint16_t result)
{
    return Answer{result, {}, 0};
}

// Several modes share a letter, so the letter does not always lead back to the mode: Flutter is
// reported as 'F', which lampModeFrom() turns into Flash.
char lampLetter(LampMode mode)
{
    switch (mode) {
    case LampMode::Off:
        return 'O';
    case LampMode::Flash:
    case LampMode::Flutter:
        return 'F';
    case LampMode::Wink:
        return 'W';
    case LampMode::Flicker:
        return 'B';
    case LampMode::On:
    case LampMode::Misc:
        break;
    }
    return 'S';
}

// command 24's state: a letter of command 13, or a raw state 1-7.
std::optional<LampMode> lampModeFrom(uint16_t state)
{
    switch (state) {
    case 'O':
        return LampMode::Off;
    case 'S':
        return LampMode::On;
    case 'F':
        return LampMode::Flash;
    case 'W':
        return LampMode::Wink;
    case 'B':
        return LampMode::Flicker;
    default:
        break;
    }
    // Raw numbers cannot collide with the letters, whose codes start at 66 for 'B'. Zero is
    // neither, so it gives nullopt and the command is refused.
    if (state >= 1 && state <= kMaxLampMode)
        return static_cast<LampMode>(state);
    return std::nullopt;
}

// Both halves are printed in decimal: 0x0002000A gives "2.10".
std::string versionText(uint32_t version)
{
    return std::to_string(version >> kHighHalfShift) + "." + std::to_string(version & kHalfMask);
}


} // namespace

// Leaves the object usable before any start: a missing voice bus or PBX is replaced by a default
// one, and the sets have an unknown switch type until started() configures them again.
// m_standalone is computed from m_pbx, so m_pbx has to be declared before it in the class.
BoardFirmware::BoardFirmware(FirmwareSettings settings)
    : m_timing(settings.timing),
      m_voiceBusDeviceId(settings.voiceBusDevice),
      m_voiceBus(settings.voiceBus ? std::move(settings.voiceBus) : std::make_shared<voicebus::VoiceBus>()),
      m_pbx(settings.pbx ? std::move(settings.pbx) : std::make_shared<DefaultPbx>()),
      m_standalone(!m_pbx->drivesSets())
{
    for (PortState& state : m_sets)
        state.set.configure(m_family, kUnknownSwitchType, m_standalone);
}

BoardFirmware::~BoardFirmware() = default;

// Without a bus, started() leaves the configuration words at zero and afterLocked() runs its
// actions immediately instead of after their delay.
void BoardFirmware::attachBus(board::LocalBus* bus)
{
    std::lock_guard guard(m_lock);
    m_bus = bus;
}

// --- start and stop --------------------------------------------------------------------------------

void BoardFirmware::started(board::FirmwareFrame& frame, const board::ApplicationStart& start)
{
    // Copied out under the lock so that attached() can be called without it.
    unsigned ports;
    {
        std::lock_guard guard(m_lock);
        // Cancels what an earlier run scheduled: afterLocked() compares the epoch it captured with
        // this one.
        ++m_epoch;
        m_frame = &frame;
        // Zeros first, so a missing bus, a table entry out of range or a block that does not fit
        // still leaves a defined configuration.
        m_config.fill(0);
        if (m_bus) {
            const std::span<const uint8_t> memory = m_bus->boardMemory();
            // The pointer table holds 32-bit addresses indexed by board::Pointer. The entry and
            // the block it points to are each checked against the memory size, because the address
            // is whatever the board memory contains.
            const uint64_t table = board::memory::kPointerTable
                                   + uint64_t(board::Pointer::ConfigBlock) * sizeof(uint32_t);
            if (rangeFits(table, sizeof(uint32_t), memory.size())) {
                const uint32_t block = ByteReader(memory.subspan(table, sizeof(uint32_t))).u32();
                if (rangeFits(block, m_config.size() * sizeof(uint32_t), memory.size())) {
                    ByteReader reader(memory.subspan(block, m_config.size() * sizeof(uint32_t)));
                    for (uint32_t& word : m_config)
                        word = reader.u32();
                }
            }
        }
        const uint32_t channels = m_config[unsigned(board::ConfigWord::Channels)];
        // Zero channels selects the maximum and larger counts are capped, so m_ports can never
        // exceed the number of sets the port-indexed code expects.
        m_ports = channels == 0 ? kMaxPorts : std::min<uint32_t>(channels, kMaxPorts);
        m_kwmr = m_config[unsigned(board::ConfigWord::NimLow)] == board::versions::kNimKwmr;
        m_pbxType = start.pbxType;
        m_rolmModel = start.rolmModel;
        m_applicationVersion = start.version;
        m_family = familyFor(m_pbxType);
        for (PortState& state : m_sets) {
            // A fresh PortState also drops the port's trace mask, its in-use flag and whatever the
            // host had stored in the set. Injected faults are not touched, so they can be queued
            // before a start.
            state = PortState{};
            state.set.configure(m_family, switchTypeFor(m_pbxType, m_rolmModel), m_standalone);
        }
        m_boardParameters.clear();
        m_boardParameterChars.clear();
        // The assignment below constructs the new device before it destroys the old one. Both use
        // the same device id on the same bus, so the old one is reset first.
        if (m_voiceBusDevice)
            m_voiceBusDevice->reset();
        m_voiceBusDevice = std::make_unique<voicebus::VoiceBusDevice>(
            m_voiceBus, voicebus::DeviceConfig{m_voiceBusDeviceId, m_kwmr ? kProductKwmr : kProductKwx, m_ports, m_kwmr});
        m_running = true;
        ports = m_ports;
    }
    // Called without the lock, as the PBX may set up lamps and displays from inside attached().
    // m_running is already true, so the events this raises are posted.
    m_pbx->attached(*this, ports);
}

void BoardFirmware::stopped()
{
    {
        // Clearing the frame and m_running under the lock blocks any later post, and the new epoch
        // drops the actions still scheduled. The sets keep their last state, which can be
        // inspected until the next start resets them.
        std::lock_guard guard(m_lock);
        ++m_epoch;
        m_running = false;
        m_frame = nullptr;
        if (m_voiceBusDevice)
            m_voiceBusDevice->reset();
    }
    m_pbx->detached();
}

// --- commands ---------------------------------------------------------------------------------------

std::optional<CommandFault> BoardFirmware::takeFaultLocked(unsigned port, uint16_t code)
{
    // The first match in order of injection wins; an entry without a port or a code matches any.
    // With times at 3, the first two hits count it down to 2 and 1 and the third erases it. With
    // times at 0 it is never counted down and stays until clearFaults().
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if ((it->port && *it->port != port) || (it->code && *it->code != code))
            continue;
        // Copied before the entry can be erased, which would leave the iterator invalid.
        CommandFault hit = *it;
        if (it->times == 1)
            m_faults.erase(it);
        else if (it->times > 1)
            --it->times;
        return hit;
    }
    return std::nullopt;
}

Reply BoardFirmware::onChannelCommand(unsigned port, uint16_t kind, uint16_t code, std::span<const uint8_t> data)
{
    // Collects the calls to the PBX while the lock is held; they are made in order once it is
    // released.
    std::vector<After> later;
    Reply reply;
    {
        std::lock_guard guard(m_lock);
        // Taken before anything else, so a NoAnswer or Result fault ends the command with no
        // trace, no change to the set and no call to the PBX. With any other kind the command runs
        // normally and its answer is delayed by lateNs.
        const std::optional<CommandFault> fault = takeFaultLocked(port, code);
        if (fault && fault->kind == CommandFault::Kind::NoAnswer)
            return std::nullopt;
        if (fault && fault->kind == CommandFault::Kind::Result)
            return refuse(fault->result);
        traceCommandLocked(port, code, data);
        Answer answer = kind == static_cast<uint16_t>(board::frame::Kind::Command)
                            ? channelCommandLocked(port, code, data, later)
                            : refuse(res::kNotImplemented);
        if (fault)
            answer.delayNs += fault->lateNs;
        // The host reads the answer back into its request buffer.
        if (answer.data.size() > data.size())
            answer.data.resize(data.size());
        reply = std::move(answer);
    }
    // The PBX may call the setters of this class from here, possibly from a thread of its own, so
    // the lock must not be held. The host's reply is returned after these calls.
    for (const After& action : later)
        action();
    return reply;
}

Reply BoardFirmware::onBoardCommand(uint16_t kind, uint16_t code, std::span<const uint8_t> data)
{
    // Held to the end, since the board commands make no call to the PBX and need no second phase.
    std::lock_guard guard(m_lock);
    // Board commands are matched as port kBoardChannel, so a fault injected without a port applies
    // to them as well.
    const std::optional<CommandFault> fault = takeFaultLocked(kBoardChannel, code);
    if (fault && fault->kind == CommandFault::Kind::NoAnswer)
        return std::nullopt;
    if (fault && fault->kind == CommandFault::Kind::Result)
        return refuse(fault->result);
    Answer answer;
    if (kind == static_cast<uint16_t>(board::frame::Kind::VoiceBusCommand)) {
        // No device exists until the first start; until then a voice bus command is refused.
        voicebus::BusAnswer bus = m_voiceBusDevice ? m_voiceBusDevice->handle(code, data)
                                                   : voicebus::BusAnswer{res::kNotImplemented, {}};
        answer = Answer{bus.result, std::move(bus.data), 0};
    } else {
        answer = boardCommandLocked(code, data);
    }
    if (fault)
        answer.delayNs += fault->lateNs;
    if (answer.data.size() > data.size())
        answer.data.resize(data.size());
    return answer;
}

Answer BoardFirmware::boardCommandLocked(uint16_t code, std::span<const uint8_t> data)
{
    const Request request(data);
    switch (code) {
    case cmd::kChannel: {
        const uint32_t port = request.u32(0);
        if (port >= m_ports)
            return refuse(res::kBadChannel);
        m_sets[port].inUse = true;
        return ok();
    }
    case cmd::kParameter: {
        // Both forms of the value are kept under the pair of leading words: the character at byte
        // 4 and the dword at byte 8. Sending the same pair again overwrites them.
        const auto key = std::make_pair(request.u16(0), request.u16(2));
        m_boardParameters[key] = request.u32(kParameterValueOffset);
        m_boardParameterChars[key] = request.u8(kParameterCharOffset);
        return ok();
    }
    case cmd::kSwitchInfo:
        return ok(u16Answer({m_family.integration, switchTypeFor(m_pbxType, m_rolmModel), m_family.phoneSetCode}));
    case cmd::kFirmwareInfo: {
        ByteWriter writer(kFirmwareInfoSize);
        writer.u32(m_config[unsigned(board::ConfigWord::BootMod)]);
        // The version given at the application's start takes precedence; zero falls back to the
        // word in the configuration block.
        writer.text(versionText(m_applicationVersion ? m_applicationVersion
                                                     : m_config[unsigned(board::ConfigWord::BaseSys)]),
                    kBasesysField);
        // Gives the low byte of each half: 0x00030007 is reported as 7, then 3. The closing zero
        // fills the record to 68 bytes.
        const uint32_t cpld = m_config[unsigned(board::ConfigWord::Cpld)];
        writer.u8(static_cast<uint8_t>(m_config[unsigned(board::ConfigWord::Lca)] & kByte))
            .u8(static_cast<uint8_t>(cpld & kByte))
            .u8(static_cast<uint8_t>((cpld >> kHighHalfShift) & kByte))
            .u8(0);
        return ok(writer.take());
    }
    case cmd::kTraceMask: {
        const unsigned port = request.u16(0) & kByte;
        if (port >= m_ports)
            return refuse(res::kBadChannel);
        // The mask arrives as two words with the high one first: 0x0001 and 0x0002 make
        // 0x00010002.
        m_sets[port].traceMask = uint32_t(request.u16(2)) << kMaskHighShift | request.u16(4);
        return ok();
    }
    default:
        return refuse(res::kNotImplemented);
    }
}

Answer BoardFirmware::channelCommandLocked(unsigned port, uint16_t code, std::span<const uint8_t> data,
                                           std::vector<After>& later)
{
    if (!validPortLocked(port))
        return refuse(res::kBadChannel);
    const Request request(data);
    PortState& state = m_sets[port];
    EmulatedSet& set = state.set;
    EmulatedSet::Stored& stored = set.stored();
    Events events;
    // Queued calls run after this function has returned and the lock is gone. They therefore
    // capture the port and the decoded values by copy, never `state`, `set`, `stored` or
    // `request`, and take the lock again to schedule a completion.
    const auto pbxThen = [&](auto call) { later.push_back(call); };

    switch (code) {
    case cmd::kAbortTransfer:
        // The answer kOk means the command was accepted. Whether the transfer was aborted is known
        // when the PBX returns and reaches the host as an event; the other commands with a
        // completion work in the same way.
        pbxThen([this, port] {
            const bool done = m_pbx->abortTransfer(port);
            std::lock_guard guard(m_lock);
            completeLocked(port, {Completion::AbortTransfer, evt::kAbortTransferOk, evt::kAbortTransferFail,
                                  std::nullopt}, done, 0, m_timing.completionNs);
        });
        return ok();
    case cmd::kCompleteTransfer:
        pbxThen([this, port] {
            const bool done = m_pbx->completeTransfer(port);
            std::lock_guard guard(m_lock);
            completeLocked(port, {Completion::CompleteTransfer, evt::kCompleteTransferOk, evt::kCompleteTransferFail,
                                  std::nullopt}, done, 0, m_timing.completionNs);
        });
        return ok();
    case cmd::kDial: {
        const std::string digits = request.text(0, kDialField);
        // Remembered before the PBX is asked, so a number it refuses still counts as the last one
        // dialled.
        stored.lastDialed = digits;
        traceLocked(port, trace::kKey, "DIAL " + digits);
        pbxThen([this, port, digits] {
            const bool done = m_pbx->dialed(port, digits);
            std::lock_guard guard(m_lock);
            // Dialling takes time in proportion to its length: four digits take 4 * perDigitNs,
            // and an empty number still takes the time of one digit.
            const int64_t time = m_timing.perDigitNs * static_cast<int64_t>(std::max<size_t>(digits.size(), 1));
            completeLocked(port, {Completion::Dial, evt::kDialOk, evt::kDialFail, std::nullopt}, done, 0, time);
        });
        return ok();
    }
    case cmd::kDrop: {
        const uint16_t appearance = request.u16(0);
        pbxThen([this, port, appearance] {
            const bool done = m_pbx->dropped(port, appearance);
            std::lock_guard guard(m_lock);
            // The appearance goes back as the event's datum, so the host can tell which one the
            // result belongs to.
            completeLocked(port, {Completion::Drop, evt::kDropOk, evt::kDropFail, std::nullopt}, done,
                           appearance, m_timing.completionNs);
        });
        return ok();
    }
    case cmd::kCallerId:
        return ok(set.callerIdRecord());
    case cmd::kDisplay:
        return ok(set.displayRecord());
    case cmd::kGetLight: {
        // The low byte of the id is in the first word and the high byte in the second: 5 and 1 ask
        // for lamp 0x0105.
        const uint16_t id = static_cast<uint16_t>((request.u16(0) & kByte) | (request.u16(2) & kByte) << kLampHighShift);
        // Runs after the answer has been built, so a lamp the PBX changes in response shows up
        // from the next query on.
        pbxThen([this, port] { m_pbx->lampQueried(port); });
        return ok(u16Answer({static_cast<uint16_t>(lampLetter(set.lamp(id)))}));
    }
    case cmd::kPbxType:
        return ok(u16Answer({m_pbxType}));
    case cmd::kMessageWaiting: {
        const uint16_t button = request.u16(0);
        const std::string number = request.text(kMwiNumberOffset, kNumberField);
        const uint8_t wanted = request.u8(kMwiStateOffset);
        // The state may be a character or a number, so '1' and 1 both mean on. A request too short
        // to hold the byte reads as 0 and means off.
        const bool on = wanted == '1' || wanted == 1;
        const bool valid = on || wanted == '0' || wanted == 0;
        if (valid) {
            stored.messageWaiting = on;
            stored.messageWaitingNumber = number;
        }
        pbxThen([this, port, button, number, on, valid] {
            // With an unknown state the && stops before the PBX is called. The stored values are
            // unchanged too, and the host gets the failure event although the command itself was
            // answered with kOk.
            const bool done = valid && m_pbx->messageWaiting(port, button, number, on);
            std::lock_guard guard(m_lock);
            completeLocked(port, {Completion::MessageWaiting, evt::kMwiOk, evt::kMwiFail, std::nullopt}, done, 0,
                           m_timing.messageWaitingNs);
        });
        return ok();
    }
    case cmd::kDetectMask:
        set.setDetectMask(request.u16(2), request.u16(0));
        return ok();
    case cmd::kCallerIdParameters:
        // Takes the host's own bytes and not the padded Request, so the stored length is the
        // length that was sent.
        stored.callerIdParameters.assign(data.begin(), data.end());
        return ok();
    case cmd::kSetKey:
        stored.key = request.u16(0);
        return ok();
    case cmd::kSetLight: {
        const std::optional<LampMode> mode = lampModeFrom(request.u16(4));
        if (!mode)
            return refuse(res::kBadState);
        // The two halves come in the opposite order to kGetLight: here 1 and 5 address lamp
        // 0x0105.
        const uint16_t id = static_cast<uint16_t>((request.u16(2) & kByte) | (request.u16(0) & kByte) << kLampHighShift);
        set.setLamp(id, *mode, events);
        postLocked(port, events);
        return ok();
    }
    case cmd::kLineState: {
        const uint16_t appearance = request.u16(0);
        const uint8_t wanted = request.u8(2);
        if (wanted != kHookOff && wanted != kHookOn)
            return refuse(res::kBadState);
        const bool off = wanted == kHookOff;
        // A hook change that is going to fail leaves the set as it was.
        if (peekCompletionFaultLocked(port, Completion::Hook) != CompletionFault::Fail) {
            set.setHook(off, events);
            // Without a PBX behind it, back on hook the set shows its call appearance again, which
            // is how the host sees it has settled. A PBX shows the lamps it really has instead.
            if (!off && m_standalone)
                set.announceLamp(m_family.primaryAppearance, events);
        }
        traceLocked(port, trace::kHook, off ? "HOOK OFF" : "HOOK ON");
        const Done done{Completion::Hook, off ? evt::kOffHook : evt::kOnHook, evt::kHookFailed, std::nullopt};
        // Here the fault is used up; above it was just peeked at. Both look at the same entry, as
        // the lock is held throughout. The events the set raised travel along and are posted after
        // the hook event, once the delay is over.
        completeLocked(port, done, true, appearance, m_timing.hookNs, std::move(events));
        // The PBX hears of the request even when an injected fault makes the hook change fail.
        pbxThen([this, port, appearance, off] { m_pbx->hookChanged(port, appearance, off); });
        return ok();
    }
    case cmd::kRingDelay:
        stored.ringDelay = request.u16(0);
        return ok();
    case cmd::kKeyState:
        stored.keyStateKey = request.u16(0);
        stored.keyStateTimeout = request.u32(kKeyTimeoutOffset);
        return ok();
    case cmd::kTransfer: {
        const uint16_t appearance = request.u16(0);
        const uint16_t type = request.u16(2);
        const std::string number = request.text(kTransferNumberOffset, kNumberField);
        pbxThen([this, port, appearance, type, number] {
            const bool done = m_pbx->transfer(port, appearance, type, number);
            std::lock_guard guard(m_lock);
            completeLocked(port, {Completion::Transfer, evt::kTransferOk, evt::kTransferFail, std::nullopt},
                           done, appearance, m_timing.completionNs);
        });
        return ok();
    }
    case cmd::kCarrierState:
        return ok(u16Answer({static_cast<uint16_t>(set.carrier() ? 1 : 0)}));
    case cmd::kPressKey: {
        const uint16_t key = request.u16(0);
        traceLocked(port, trace::kKey, "KEY " + std::to_string(key));
        // This command carries no type, so the PBX gets 0; kRawKey passes on the type byte from
        // the host.
        pbxThen([this, port, key] { m_pbx->keyPressed(port, key, 0); });
        return ok();
    }
    case cmd::kSeize: {
        const uint16_t appearance = request.u16(0);
        pbxThen([this, port, appearance] { m_pbx->seized(port, appearance); });
        return ok();
    }
    case cmd::kWaitDisplay: {
        // Widened before the multiplication: the largest 32-bit count of milliseconds is about
        // 4.3e15 ns, far beyond 32 bits but well within 64.
        const int64_t steady = int64_t(request.u32(kWaitSteadyOffset)) * kNsPerMs;
        const int64_t timeout = int64_t(request.u32(kWaitTimeoutOffset)) * kNsPerMs;
        // The current change count is the baseline, so the display has to stay unchanged from this
        // moment on.
        waitDisplayLocked(port, set.display().changes, steady, timeout);
        return ok();
    }
    case cmd::kDisplayHalf: {
        const uint16_t half = request.u16(2);
        if (half >= kHalves)
            return refuse(res::kBadParameter);
        return ok(set.displayHalf(half));
    }
    case cmd::kCallerIdHalf: {
        const uint16_t half = request.u16(2);
        if (half >= kHalves)
            return refuse(res::kBadParameter);
        return ok(set.callerIdExtendedHalf(half));
    }
    case cmd::kReadLineState: {
        ByteWriter writer;
        // The value is not a flag for off hook: 0 means off hook and 1 on hook, the same coding
        // kLineState accepts.
        writer.u8(set.offHook() ? kHookOff : kHookOn);
        return ok(writer.take());
    }
    case cmd::kSetChannel:
        stored.channelFlag = request.u16(0);
        return ok();
    case cmd::kParameter: {
        const auto key = std::make_pair(request.u16(0), request.u16(2));
        stored.parameters[key] = request.u32(kParameterValueOffset);
        stored.parameterChars[key] = request.u8(kParameterCharOffset);
        return ok();
    }
    case cmd::kRawLight: {
        // Answers with the number of the mode, which keeps Flash and Flutter apart where the
        // letter of kGetLight does not.
        const uint16_t id = static_cast<uint16_t>(request.u8(0) | request.u8(1) << kLampHighShift);
        return ok(u16Answer({static_cast<uint16_t>(set.lamp(id))}));
    }
    case cmd::kRawKey: {
        const uint16_t button = request.u8(0);
        const uint16_t type = request.u8(1);
        traceLocked(port, trace::kKey, "KEY " + std::to_string(button) + " " + std::to_string(type));
        pbxThen([this, port, button, type] { m_pbx->keyPressed(port, button, type); });
        return ok();
    }
    case cmd::kRawDetectMask:
        set.setRawMask(request.u32(0), events);
        postLocked(port, events);
        return ok();
    case cmd::kRingerState: {
        const Ringer ringer = set.ringer();
        return ok(u16Answer({static_cast<uint16_t>(ringer.on ? 1 : 0), ringer.mode, ringer.volume}));
    }
    case cmd::kVoiceState: {
        const Voice voice = set.voice();
        return ok(u16Answer({static_cast<uint16_t>(voice.devices ? 1 : 0), voice.devices, voice.volume}));
    }
    case cmd::kSoftKey: {
        const std::optional<uint16_t> position = set.softKey(request.u8(0));
        if (!position)
            return refuse(res::kBadKey);
        return ok(u16Answer({*position, 0}));
    }
    case cmd::kRawSoftKey: {
        const uint16_t position = static_cast<uint16_t>(request.u8(0) | request.u8(1) << kLampHighShift);
        const uint8_t function = request.u8(2);
        pbxThen([this, port, position, function] { m_pbx->softKeyPressed(port, position, function); });
        return ok();
    }
    case cmd::kPortStatus: {
        // A missing carrier outranks the hook: a set that is off hook without carrier reports 0,
        // not 2.
        const uint16_t status = !set.carrier() ? kPortNoCarrier : set.offHook() ? kPortBusy : kPortInService;
        return ok(u16Answer({status}));
    }
    case cmd::kPhoneState: {
        // With m_kwmr set, the handset state comes from phoneSide(), otherwise from the set's own
        // hook. kSetVoiceState below makes the same choice for the voice state.
        const bool off = m_kwmr ? set.phoneSide().handsetOff : set.offHook();
        return ok(u32Answer(off ? kHookOff : kHookOn));
    }
    case cmd::kSetVoiceState: {
        const bool voice = m_kwmr ? set.phoneSide().voiceActive : set.voice().devices != 0;
        return ok(u32Answer(voice ? 1 : 0));
    }
    default:
        return refuse(res::kNotImplemented);
    }
}

// --- completions and timing ------------------------------------------------------------------------

std::optional<CompletionFault> BoardFirmware::peekCompletionFaultLocked(unsigned port, Completion completion) const
{
    // Looks without counting down, for a caller that must know the outcome in advance. The search
    // order is that of completeLocked(), so the entry found here is the one used up there.
    for (const CompletionFaultEntry& entry : m_completionFaults)
        if (entry.port == port && entry.completion == completion)
            return entry.fault;
    return std::nullopt;
}

void BoardFirmware::completeLocked(unsigned port, const Done& done, bool succeeded, uint16_t datum, int64_t delayNs,
                                   Events extra)
{
    // The outcome is settled when the completion is scheduled, not when it is posted, so a fault
    // injected during the delay comes too late for it. Fail swaps in the failure code and Silent
    // suppresses the event. The count works as it does for command faults, with 0 lasting until
    // clearFaults().
    std::optional<CompletionFault> fault;
    for (auto it = m_completionFaults.begin(); it != m_completionFaults.end(); ++it) {
        if (it->port != port || it->completion != done.completion)
            continue;
        fault = it->fault;
        if (it->times == 1)
            m_completionFaults.erase(it);
        else if (it->times > 1)
            --it->times;
        break;
    }
    const bool silent = fault == CompletionFault::Silent;
    const uint16_t code = (fault == CompletionFault::Fail || !succeeded) ? done.failCode : done.okCode;
    const std::optional<uint16_t> gate = done.gate;
    // The gate is tested once the delay is over, against the set as it is then. The extra events
    // are posted even when the completion event is silenced or held back by the gate.
    afterLocked(delayNs, [this, port, code, datum, silent, gate, extra = std::move(extra)] {
        if (!silent && (!gate || m_sets[port].set.passes(*gate, datum)))
            postEventLocked(port, code, datum);
        postLocked(port, extra);
    });
}

void BoardFirmware::afterLocked(int64_t delayNs, std::function<void()> action)
{
    // An action scheduled in epoch 3 finds epoch 4 after a stop and is dropped. Testing m_running
    // alone would not be enough, because a stop followed by a new start makes it true again.
    const uint64_t epoch = m_epoch;
    auto guarded = [this, epoch, action = std::move(action)] {
        std::lock_guard guard(m_lock);
        if (epoch == m_epoch && m_running)
            action();
    };
    // With no bus to keep time, the action runs inside the caller's own hold of m_lock. guarded()
    // takes the lock again, so m_lock has to allow re-entry by the thread that owns it. The
    // completion event then precedes the command's answer.
    if (!m_bus) {
        guarded();
        return;
    }
    const std::weak_ptr<BoardFirmware> self = weak_from_this();
    if (self.expired()) {
        // An object not owned by a shared_ptr has no weak pointer to test. The callback then holds
        // the bare `this`, so the owner must keep the firmware alive until the delay is over.
        m_bus->after(delayNs, std::move(guarded));
        return;
    }
    // The weak pointer does not prolong the firmware's life while the delay runs. If it still
    // exists at the end, `alive` holds it until the action is done.
    m_bus->after(delayNs, [self, guarded = std::move(guarded)] {
        if (const auto alive = self.lock())
            guarded();
    });
}

void BoardFirmware::waitDisplayLocked(unsigned port, uint64_t changes, int64_t steadyNs, int64_t leftNs)
{
    // Checks at intervals whether the change count has moved. With steady 200 ms, timeout 500 ms
    // and a display that keeps changing, the checks fall at 200, 400 and 500 ms: the time left
    // goes 500, 300, 100, and the last interval is cut to 100. No time is left after that check,
    // so the timeout event is posted. An interval without a change ends the wait with
    // kWaitDisplayOk.
    afterLocked(steadyNs, [this, port, changes, steadyNs, leftNs] {
        const uint64_t now = m_sets[port].set.display().changes;
        if (now == changes) {
            postEventLocked(port, evt::kWaitDisplayOk, 0);
            return;
        }
        const int64_t left = leftNs - steadyNs;
        // A steady time of zero also ends here, as the time left would never shrink and the wait
        // would reschedule itself without end.
        if (left <= 0 || steadyNs <= 0) {
            postEventLocked(port, evt::kWaitDisplayTimeout, 0);
            return;
        }
        // Goes on from the new count, so that a change already seen does not spoil the next
        // interval.
        waitDisplayLocked(port, now, std::min(steadyNs, left), left);
    });
}

// --- posting ---------------------------------------------------------------------------------------

void BoardFirmware::postEventLocked(unsigned port, uint16_t code, uint16_t datum)
{
    // Sets can be changed while the firmware is stopped; the events this raises are dropped here.
    if (!m_frame || !m_running)
        return;
    ByteWriter writer;
    writer.u16(datum);
    m_frame->postEvent(port, code, writer.bytes());
}

void BoardFirmware::postLocked(unsigned port, const Events& events)
{
    for (const SetEvent& event : events)
        postEventLocked(port, event.code, event.datum);
}

void BoardFirmware::traceLocked(unsigned port, uint32_t bit, const std::string& text)
{
    if (!m_frame || !m_running || port >= kMaxPorts || !(m_sets[port].traceMask & bit))
        return;
    std::vector<uint8_t> payload(text.begin(), text.end());
    // Leaves one byte for the terminating zero, so a text is cut to kMaxTracePayload - 1
    // characters.
    payload.resize(std::min<size_t>(payload.size(), board::frame::kMaxTracePayload - 1));
    payload.push_back(0);
    m_frame->postTrace(port, trace::kText, payload);
}

void BoardFirmware::traceCommandLocked(unsigned port, uint16_t code, std::span<const uint8_t> data)
{
    if (!m_frame || !m_running || port >= kMaxPorts || !(m_sets[port].traceMask & trace::kLink))
        return;
    // The six bytes of the head count against the payload limit, so the command data gets what
    // remains and is cut beyond that.
    const size_t count = std::min(data.size(), board::frame::kMaxTracePayload - kBinaryTraceHead);
    ByteWriter writer;
    writer.u8(static_cast<uint8_t>(code & kByte)).u8(0).u8(static_cast<uint8_t>(count)).u8(0).u16(kFirstChunk);
    writer.bytes(data.first(count));
    m_frame->postTrace(port, trace::kBinary, writer.bytes());
}

// --- the PBX's and the simulator's hand ---------------------------------------------------------------

template <typename Change>
void BoardFirmware::changeSet(unsigned port, Change change)
{
    // The common path of the setters below. The change runs on the set and collects its events,
    // which are posted before the lock is released, so the host receives them in the order in
    // which the changes were made. An invalid port is ignored without an error.
    std::lock_guard guard(m_lock);
    if (!validPortLocked(port))
        return;
    Events events;
    change(m_sets[port].set, events);
    postLocked(port, events);
}

void BoardFirmware::setLamp(unsigned port, uint16_t id, LampMode mode)
{
    changeSet(port, [&](EmulatedSet& set, Events& out) { set.setLamp(id, mode, out); });
    // The trace follows the events of the change. It is sent under a second hold of the lock, so
    // another thread's change may come in between.
    std::lock_guard guard(m_lock);
    traceLocked(port, trace::kLamp, "LAMP " + std::to_string(id) + " " + std::to_string(unsigned(mode)));
}

void BoardFirmware::setDisplayRow(unsigned port, unsigned row, std::string_view text)
{
    changeSet(port, [&](EmulatedSet& set, Events& out) { set.setDisplayRow(row, text, out); });
    std::lock_guard guard(m_lock);
    traceLocked(port, trace::kDisplay, "DISP " + std::to_string(row) + " " + std::string(text));
}

void BoardFirmware::writeDisplay(unsigned port, unsigned row, unsigned column, std::string_view text)
{
    changeSet(port, [&](EmulatedSet& set, Events& out) { set.writeDisplay(row, column, text, out); });
}

void BoardFirmware::clearDisplay(unsigned port)
{
    changeSet(port, [&](EmulatedSet& set, Events& out) { set.clearDisplay(out); });
}

void BoardFirmware::setRinger(unsigned port, const Ringer& ringer)
{
    changeSet(port, [&](EmulatedSet& set, Events& out) { set.setRinger(ringer, out); });
    std::lock_guard guard(m_lock);
    traceLocked(port, trace::kRing, ringer.on ? "RINGER ON" : "RINGER OFF");
}

void BoardFirmware::ring(unsigned port, uint16_t appearance)
{
    changeSet(port, [&](EmulatedSet& set, Events& out) { set.ring(appearance, out); });
}

void BoardFirmware::setVoice(unsigned port, const Voice& voice)
{
    changeSet(port, [&](EmulatedSet& set, Events& out) { set.setVoice(voice, out); });
}

void BoardFirmware::setCarrier(unsigned port, bool present)
{
    changeSet(port, [&](EmulatedSet& set, Events& out) { set.setCarrier(present, out); });
}

void BoardFirmware::setCallerId(unsigned port, const std::optional<CallerId>& id)
{
    // The event list is left unused: setting or clearing the caller id posts nothing to the host.
    changeSet(port, [&](EmulatedSet& set, Events&) {
        if (id)
            set.setCallerId(*id);
        else
            set.clearCallerId();
    });
}

void BoardFirmware::setSoftKey(unsigned port, unsigned key, std::optional<uint16_t> position)
{
    changeSet(port, [&](EmulatedSet& set, Events& out) { set.setSoftKey(key, position, out); });
}

void BoardFirmware::callStatus(unsigned port, uint16_t status)
{
    changeSet(port, [&](EmulatedSet& set, Events& out) { set.callStatus(status, out); });
}

bool BoardFirmware::setPhoneHandset(unsigned port, bool off)
{
    // Held across the check and the change, so a restart cannot alter the board type or the ports
    // in between. changeSet() takes the lock again on the same thread. The two methods below
    // follow the same pattern and also return false without m_kwmr or a valid port.
    std::lock_guard guard(m_lock);
    if (!m_kwmr || !validPortLocked(port))
        return false;
    changeSet(port, [&](EmulatedSet& set, Events& out) { set.setPhoneHandset(off, out); });
    return true;
}

bool BoardFirmware::setPhoneVoice(unsigned port, bool active)
{
    std::lock_guard guard(m_lock);
    if (!m_kwmr || !validPortLocked(port))
        return false;
    changeSet(port, [&](EmulatedSet& set, Events& out) { set.setPhoneVoice(active, out); });
    return true;
}

bool BoardFirmware::phoneButton(unsigned port, uint16_t button, bool pressed)
{
    std::lock_guard guard(m_lock);
    if (!m_kwmr || !validPortLocked(port))
        return false;
    changeSet(port, [&](EmulatedSet& set, Events& out) { set.phoneButton(button, pressed, out); });
    return true;
}

bool BoardFirmware::injectEvent(unsigned port, uint16_t code, uint16_t datum)
{
    std::lock_guard guard(m_lock);
    // The event goes straight to the frame, without passing through a set. That is why the board
    // channel is accepted here, although it has no set behind it.
    if (!m_frame || !m_running || (port != kBoardChannel && !validPortLocked(port)))
        return false;
    ByteWriter writer;
    writer.u16(datum);
    return m_frame->postEvent(port, code, writer.bytes());
}

bool BoardFirmware::injectTrace(unsigned port, uint16_t kind, std::span<const uint8_t> payload)
{
    std::lock_guard guard(m_lock);
    if (!m_frame || !m_running)
        return false;
    // The port's trace mask has no say here, unlike in traceLocked(), so a trace can be injected
    // before the host has enabled any.
    return m_frame->postTrace(port, kind, payload);
}

void BoardFirmware::injectFault(const CommandFault& fault)
{
    std::lock_guard guard(m_lock);
    // Joins the end of the list, so an older fault that matches the same command is used up first.
    m_faults.push_back(fault);
}

void BoardFirmware::failCompletion(unsigned port, Completion completion, CompletionFault fault, unsigned times)
{
    std::lock_guard guard(m_lock);
    // Takes effect on the next matching completion to be scheduled; one already waiting has its
    // outcome fixed.
    m_completionFaults.push_back({port, completion, fault, times});
}

void BoardFirmware::clearFaults()
{
    std::lock_guard guard(m_lock);
    m_faults.clear();
    m_completionFaults.clear();
}

// --- inspection --------------------------------------------------------------------------------------

bool BoardFirmware::running() const
{
    std::lock_guard guard(m_lock);
    return m_running;
}

unsigned BoardFirmware::ports() const
{
    std::lock_guard guard(m_lock);
    return m_ports;
}

bool BoardFirmware::kwmr() const
{
    std::lock_guard guard(m_lock);
    return m_kwmr;
}

uint16_t BoardFirmware::pbxType() const
{
    std::lock_guard guard(m_lock);
    return m_pbxType;
}

uint16_t BoardFirmware::rolmModel() const
{
    std::lock_guard guard(m_lock);
    return m_rolmModel;
}

SetFamily BoardFirmware::family() const
{
    std::lock_guard guard(m_lock);
    return m_family;
}

EmulatedSet BoardFirmware::set(unsigned port) const
{
    std::lock_guard guard(m_lock);
    // Returns a copy made under the lock, which the caller can examine while the firmware carries
    // on. The limit is kMaxPorts and not m_ports, so sets beyond the configured channels can be
    // read too; past the limit the result is a default set.
    return port < kMaxPorts ? m_sets[port].set : EmulatedSet{};
}

bool BoardFirmware::phoneVoiceActive(unsigned port) const
{
    std::lock_guard guard(m_lock);
    return port < kMaxPorts && m_sets[port].set.phoneSide().voiceActive;
}

bool BoardFirmware::channelInUse(unsigned port) const
{
    std::lock_guard guard(m_lock);
    return port < kMaxPorts && m_sets[port].inUse;
}

uint32_t BoardFirmware::traceMask(unsigned port) const
{
    std::lock_guard guard(m_lock);
    return port < kMaxPorts ? m_sets[port].traceMask : 0;
}

std::map<std::pair<uint16_t, uint16_t>, uint32_t> BoardFirmware::boardParameters() const
{
    std::lock_guard guard(m_lock);
    return m_boardParameters;
}

std::array<uint16_t, voicebus::kSetUpWords> BoardFirmware::voiceBusSetUp() const
{
    std::lock_guard guard(m_lock);
    // Before the first start there is no device, and the words are all zero.
    return m_voiceBusDevice ? m_voiceBusDevice->setUpWords() : std::array<uint16_t, voicebus::kSetUpWords>{};
}

} // namespace sim::phone
