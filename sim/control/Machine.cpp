/*
 * Keeps the table of plugged-in boards and carries a board through its life. Its frame comes from
 * the factory of its name, its line ports are wired to the PBX and the audio clock, and it is
 * entered in the slot table and attached to the voice host before it goes on the PCI bus; removal
 * detaches the ports and clears the slot before the bus lets go. Free-running, a scheduler ticks
 * the voice bus, and a tick pulls PBX audio, moves the bus and pushes what was heard. m_lock
 * guards the slot table and is released before calls into the PCI bus.
 */
#include "sim/control/Machine.h"

#include <algorithm>

#include "sim/board/FirmwareFrame.h"
#include "sim/control/FaultyFunction.h"
#include "sim/pbx/VoiceSignal.h"
#include "sim/phone/PhoneApplication.h"

namespace sim::control {

using platform::base::ErrorCode;
using platform::base::fail;
using platform::base::Status;

namespace {
// Shifting a 32-bit one by 32 is undefined, so port counts from this value up go round the shift
// and get a full or default mask instead.
constexpr uint32_t kAllPortsMaskBits = 32;

// The board a frame is, for the verbs that work on frames: the echoing frame itself, or the
// transport half of the phone firmware.
board::FirmwareFrame* transportOf(const std::shared_ptr<board::ApplicationFrame>& frame)
{
    // A dynamic_cast of a null pointer gives null, so the empty frame of a free slot passes both
    // casts and comes out as null; postEvent relies on this.
    if (auto* bare = dynamic_cast<board::FirmwareFrame*>(frame.get()))
        return bare;
    if (auto* application = dynamic_cast<phone::PhoneApplication*>(frame.get()))
        return &application->frame();
    return nullptr;
}
} // namespace

platform::kernel::PciLocation locationOf(unsigned slot)
{
    platform::kernel::PciLocation location;
    // The slot is narrowed to a byte here, so it must be in range already; addBoard checks it
    // against kSlotCount before asking for a location. The other location fields keep their
    // defaults.
    location.device = static_cast<uint8_t>(slot);
    return location;
}

Machine::Machine(board::RunMode mode)
    : m_mode(mode), m_voiceBus(std::make_shared<voicebus::VoiceBus>()), m_pbx(pbx::Pbx::create())
{
    m_factories[kEchoFrame].make = [](const BoardSpec&) { return std::make_shared<board::FirmwareFrame>(); };
    installPhoneFirmware();
    // The host has to exist before the clock starts, because the first tick already uses it. It
    // begins with the default for no line ports; addBoards sizes it again for the boards of a
    // file.
    m_voiceHost = std::make_unique<voicebus::VoiceHost>(m_voiceBus, voicebus::defaultVoiceBoards(0));
    startBusClock();
}

void Machine::startBusClock()
{
    // A stepped machine leaves m_busClock null, which is why the code that stops the clock tests
    // the pointer first.
    if (m_mode != board::RunMode::FreeRunning)
        return;
    m_busClock = std::make_unique<board::Scheduler>(board::RunMode::FreeRunning);
    m_busClock->start();
    // busTick advances this value, so the first due time is stored before the first tick is
    // posted.
    m_nextBusTickNs = m_busClock->now() + voicebus::kTickNs;
    m_busClock->post(voicebus::kTickNs, [this] { busTick(); });
}

void Machine::busTick()
{
    tickVoiceBus();
    // Each tick is due a whole tick after the last one was due, not after it ran: the bus keeps
    // the pace of the boards' audio clocks, which are timed the same way. A bus that fell more
    // than a few ticks behind (a stalled machine) starts its pace again from now.
    constexpr int64_t kMaxBehindNs = 8 * voicebus::kTickNs;
    const int64_t now = m_busClock->now();
    // With 10 ms ticks, a tick due at 100 ms that ends at 103 ms puts the next one at 110 ms, 7 ms
    // away. Ending at 150 ms, it is 40 ms behind and the next is posted with no delay, so the lost
    // ticks are made up. Ending at 195 ms, it is 85 ms behind, over the limit of 80, and the next
    // is due at 205 ms.
    m_nextBusTickNs += voicebus::kTickNs;
    if (now - m_nextBusTickNs > kMaxBehindNs)
        m_nextBusTickNs = now + voicebus::kTickNs;
    m_busClock->post(std::max<int64_t>(m_nextBusTickNs - now, 0), [this] { busTick(); });
}

void Machine::tickVoiceBus()
{
    // Each port takes the PBX's samples once, before the bus moves them, and gives the PBX
    // what it heard after.
    std::vector<std::shared_ptr<voicebus::LinePorts>> ports;
    {
        // The ports are copied out so that the audio work runs without m_lock. The shared pointers
        // keep them alive if their board is pulled out during the tick.
        std::lock_guard lock(m_lock);
        for (const auto& [number, slot] : m_slots)
            if (slot.ports)
                ports.push_back(slot.ports);
    }
    for (const auto& line : ports)
        line->pull(*m_voiceBus);
    // The host is replaced only while the bus clock stands (setVoiceBoards).
    m_voiceHost->tick();
    for (const auto& line : ports)
        line->push();
}

void Machine::setVoiceBoards(unsigned boards)
{
    // The clock is stopped before m_lock is taken, because a tick takes the same lock.
    if (m_busClock)
        m_busClock->stop();
    m_busClock.reset();
    {
        std::lock_guard lock(m_lock);
        for (const auto& [number, slot] : m_slots)
            detachPortsLocked(slot);
        // The old host is destroyed first; assigning alone would build the new one while the old
        // was still on the same voice bus. The ports were detached from the old host above and
        // join the new one below.
        m_voiceHost.reset();
        m_voiceHost = std::make_unique<voicebus::VoiceHost>(m_voiceBus, boards);
        for (const auto& [number, slot] : m_slots)
            attachPortsLocked(slot);
    }
    startBusClock();
}

std::shared_ptr<voicebus::LinePorts> Machine::makeLinePorts(const BoardSpec& spec,
                                                            const std::shared_ptr<board::ApplicationFrame>& frame)
{
    // Boards with other firmware get null ports, which the tick and the attach and detach steps
    // skip.
    if (spec.frame != kPhoneFrame)
        return nullptr;
    const unsigned ports = spec.channels ? spec.channels : portsOf(spec.kind);
    const unsigned board = spec.slot;
    // The hooks hold the PBX weakly, so they do not prolong its life. Once it is gone they do
    // nothing, and an output buffer stays as it was passed in.
    const std::weak_ptr<pbx::Pbx> weakPbx = m_pbx;
    auto application = std::dynamic_pointer_cast<phone::PhoneApplication>(frame);
    voicebus::LinePorts::Hooks hooks;
    hooks.fromPbx = [weakPbx, board](unsigned port, std::span<uint8_t> out) {
        if (const auto pbx = weakPbx.lock())
            pbx->fillVoice(board, port, out);
    };
    hooks.toPbx = [weakPbx, board](unsigned port, std::span<const uint8_t> in) {
        if (const auto pbx = weakPbx.lock())
            pbx->consumeVoice(board, port, in);
    };
    if (spec.kind == images::BoardKind::Kwmr && application) {
        // The set's own audio: a voice while the set's voice is on, each port's speech going on
        // from where it stopped. Called on the bus's time line only.
        const std::weak_ptr<phone::BoardFirmware> weakFirmware = application->firmwarePointer();
        // Shared by pointer so that copies of the hook advance the same positions. After two
        // buffers of 80 samples on a port, its third starts at sample 160; while the voice is off
        // the position stands still.
        auto spoken = std::make_shared<std::vector<uint64_t>>(ports, 0);
        hooks.setAudio = [weakFirmware, spoken](unsigned port, std::span<uint8_t> out) {
            const auto firmware = weakFirmware.lock();
            if (!firmware || port >= spoken->size() || !firmware->phoneVoiceActive(port))
                return false;
            pbx::renderSignal(pbx::northAmericanTones(), pbx::Signal::Voice, (*spoken)[port], out);
            (*spoken)[port] += out.size();
            return true;
        };
    }
    auto line = std::make_shared<voicebus::LinePorts>(board, ports, std::move(hooks));
    if (application && spec.audio) {
        // The audio clock records what the bus took from the PBX (not the PBX a second time),
        // and the host's play audio joins what the port sends the PBX.
        board::AudioClock& clock = application->frame().audio();
        // The clock belongs to the board's frame, so a strong reference would keep the ports alive
        // as long as the frame.
        const std::weak_ptr<voicebus::LinePorts> weakLine = line;
        clock.setVoicePath([weakLine](unsigned channel, std::span<uint8_t> out) {
            if (const auto ports = weakLine.lock())
                ports->record(channel, out);
        });
        clock.setPlaySink([weakLine](unsigned channel, std::span<const uint8_t> in) {
            if (const auto ports = weakLine.lock())
                ports->play(channel, in);
        });
    }
    return line;
}

// The caller holds m_lock. The callbacks hold the ports by shared pointer, so the ports live at
// least until they are detached. A two-port Kwmr board registers four endpoints, a two-port board
// of another kind two.
void Machine::attachPortsLocked(const Slot& slot)
{
    if (!slot.ports || !m_voiceHost)
        return;
    const std::shared_ptr<voicebus::LinePorts> line = slot.ports;
    const bool setSide = slot.spec.kind == images::BoardKind::Kwmr;
    m_voiceHost->withLock([&](voicebus::SampleFlow& flow) {
        for (unsigned port = 0; port < line->ports(); ++port) {
            // The board's voice-bus device is numbered by its slot, as its firmware numbers it.
            flow.attach(
                line->endpoint(port, voicebus::kBearerTowardPbx),
                [line, port](std::span<uint8_t, voicebus::kTickSamples> out) { line->talk(port, out); },
                [line, port](std::span<const uint8_t, voicebus::kTickSamples> in) { line->hear(port, in); });
            if (setSide)
                flow.attach(
                    line->endpoint(port, voicebus::kBearerTowardSet),
                    [line, port](std::span<uint8_t, voicebus::kTickSamples> out) { line->talkSetSide(port, out); },
                    [line, port](std::span<const uint8_t, voicebus::kTickSamples> in) { line->hearSetSide(port, in); });
        }
    });
}

// The caller holds m_lock and must do this while the host the ports were attached to still exists.
// Both bearers are detached whatever the board's kind.
void Machine::detachPortsLocked(const Slot& slot)
{
    if (!slot.ports || !m_voiceHost)
        return;
    m_voiceHost->withLock([&](voicebus::SampleFlow& flow) {
        for (unsigned port = 0; port < slot.ports->ports(); ++port) {
            flow.detach(slot.ports->endpoint(port, voicebus::kBearerTowardPbx));
            flow.detach(slot.ports->endpoint(port, voicebus::kBearerTowardSet));
        }
    });
}

void Machine::installPhoneFirmware()
{
    // The PBX numbers its stations by the board's slot, as qlpcsim addresses boards; the PBX type
    // comes with the application's start, so nothing here depends on the configuration.
    const std::weak_ptr<pbx::Pbx> weakPbx = m_pbx;
    const std::shared_ptr<voicebus::VoiceBus> voiceBus = m_voiceBus;
    Firmware& phoneFirmware = m_factories[kPhoneFrame];
    phoneFirmware.make = [weakPbx, voiceBus](const BoardSpec& spec) -> std::shared_ptr<board::ApplicationFrame> {
        phone::FirmwareSettings settings;
        settings.voiceBus = voiceBus;
        settings.voiceBusDevice = spec.slot;
        const auto pbx = weakPbx.lock();
        if (pbx)
            settings.pbx = pbx->link(spec.slot);
        auto application = phone::PhoneApplication::create(std::move(settings));
        // The clock records the PBX's voice path; the machine gives it its hooks (makeLinePorts).
        for (unsigned channel = 0; channel < board::audio::kChannels; ++channel)
            application->frame().audio().setSource(channel, {board::AudioSourceKind::VoicePath});
        if (spec.audio) {
            board::AudioClockConfig clock;
            const unsigned ports = spec.channels ? spec.channels : portsOf(spec.kind);
            // Eight ports give (1 << 8) - 1 = 0xFF, one bit for each recorded channel; 32 or more
            // give all ones.
            clock.mask = ports >= kAllPortsMaskBits ? ~0u : (1u << ports) - 1;
            application->frame().audio().configure(clock);
            // This replaces the voice-path source set on the channels above, so it has to come
            // after that loop.
            if (spec.audioLoopback)
                for (unsigned channel = 0; channel < board::audio::kChannels; ++channel)
                    application->frame().audio().setSource(channel, {board::AudioSourceKind::Loopback});
        }
        return application;
    };
    phoneFirmware.attach = [weakPbx](const BoardSpec& spec, const std::shared_ptr<board::Board>& target,
                                     const std::shared_ptr<board::ApplicationFrame>&) {
        if (const auto pbx = weakPbx.lock())
            pbx->attachTimeLine(spec.slot, target);
    };
}

platform::base::Status Machine::loadProgramming(std::string_view text, pbx::ProgrammingError* error)
{
    return m_pbx->load(text, error);
}

Machine::~Machine()
{
    // The tick callback uses this object, its slots and its voice host, so the clock stops before
    // any of them is taken apart.
    if (m_busClock)
        m_busClock->stop();
    std::map<unsigned, Slot> slots;
    {
        std::lock_guard lock(m_lock);
        for (const auto& [number, slot] : m_slots)
            detachPortsLocked(slot);
        // The entries move to a local map so that the bus removals below run without m_lock, while
        // the boards stay alive until they are off the bus.
        slots.swap(m_slots);
    }
    for (const auto& [slot, entry] : slots)
        (void)m_bus.remove(entry.board->location());
}

void Machine::setFrameFactory(const std::string& name, FrameFactory factory, BoardAttach attach)
{
    std::lock_guard lock(m_lock);
    // Boards already plugged in keep the frame they were made with; the new factory serves later
    // ones. Leaving out the attach hook also drops the one registered before under this name.
    m_factories[name] = {std::move(factory), std::move(attach)};
}

Status Machine::addBoard(const BoardSpec& spec)
{
    // For a kind with 8 ports, 1 to 8 channels pass and 9 is refused; 0 passes too and stands for
    // all ports of the kind.
    if (spec.slot >= kSlotCount || spec.channels > portsOf(spec.kind))
        return fail(ErrorCode::InvalidParameter);
    Slot entry;
    entry.spec = spec;
    BoardAttach attach;
    {
        std::lock_guard lock(m_lock);
        if (m_slots.count(spec.slot))
            return fail(ErrorCode::AlreadyExists);
        auto factory = m_factories.find(spec.frame);
        if (factory == m_factories.end())
            return fail(ErrorCode::InvalidData);
        // The factory runs with m_lock held, so it must not call Machine methods that take the
        // lock. The attach hook is copied out and runs after the lock is released.
        entry.frame = factory->second.make(spec);
        attach = factory->second.attach;
    }
    entry.ports = makeLinePorts(spec, entry.frame);
    board::BoardConfig config;
    config.location = locationOf(spec.slot);
    config.slot = spec.slot;
    config.kind = spec.kind;
    config.serialNumber = spec.serial;
    // Three channels give (1 << 3) - 1 = 7, ports 0 to 2. With 0, or with 32 and more, the default
    // of the configuration stands.
    if (spec.channels && spec.channels < kAllPortsMaskBits)
        config.portsPresent = (1u << spec.channels) - 1;
    config.mode = m_mode;
    config.faults.postFailureCode = spec.postCode;
    config.faults.postFailureData = spec.postData;
    entry.board = board::Board::create(config, entry.frame);
    if (attach)
        attach(spec, entry.board, entry.frame);
    // The bus gets the board itself or a faulty wrapper round it, while entry.board stays the real
    // board that the other verbs work on.
    entry.function = entry.board;
    if (spec.attach != AttachFault::None)
        entry.function = std::make_shared<FaultyFunction>(entry.board, spec.attach);
    {
        std::lock_guard lock(m_lock);
        // The slot is tested again because the lock was released while the board was built: two
        // calls for one slot can both pass the first test. The one that loses here returns before
        // it touches the voice host or the bus.
        if (!m_slots.emplace(spec.slot, entry).second)
            return fail(ErrorCode::AlreadyExists);
        attachPortsLocked(entry);
    }
    // The bus tells its hot-plug listener on this thread, without the machine's lock held.
    if (!m_bus.add(entry.function)) {
        // Takes back the table entry and the voice endpoints, so that a board the bus refused does
        // not keep its slot.
        std::lock_guard lock(m_lock);
        detachPortsLocked(entry);
        m_slots.erase(spec.slot);
        return fail(ErrorCode::AlreadyExists);
    }
    return {};
}

Status Machine::addBoards(const SimulatorFile& file)
{
    // The stations are programmed before their boards exist, so a board's sets come up with
    // their extensions and keys.
    if (!file.pbxProgramming.empty())
        if (auto loaded = loadProgramming(file.pbxProgramming); !loaded)
            return loaded;
    // One voice board per four line ports unless the file says how many.
    unsigned linePorts = 0;
    // A board with 6 channels and one with 0 of an 8-port kind make 14 line ports.
    for (const BoardSpec& spec : file.boards)
        linePorts += spec.channels ? spec.channels : portsOf(spec.kind);
    // Resizing before the boards are added means their ports are attached once, to the final host.
    setVoiceBoards(file.voiceBoards ? file.voiceBoards : voicebus::defaultVoiceBoards(linePorts));
    // The first failure ends the loop; boards added before it stay in the machine.
    for (const BoardSpec& spec : file.boards)
        if (auto added = addBoard(spec); !added)
            return added;
    return {};
}

Status Machine::removeBoard(unsigned slot)
{
    Slot entry;
    {
        std::lock_guard lock(m_lock);
        auto it = m_slots.find(slot);
        if (it == m_slots.end())
            return fail(ErrorCode::FileNotFound);
        // The copy keeps the board alive after its slot is erased, until the bus has removed it.
        // The real board's location also finds a wrapped one, since FaultyFunction passes the
        // location through.
        entry = it->second;
        detachPortsLocked(entry);
        m_slots.erase(it);
    }
    (void)m_bus.remove(entry.board->location());
    return {};
}

std::vector<BoardInfo> Machine::boards() const
{
    std::lock_guard lock(m_lock);
    std::vector<BoardInfo> list;
    // The map is ordered by key, so the list comes out in ascending slot order.
    for (const auto& [slot, entry] : m_slots) {
        BoardInfo info;
        info.spec = entry.spec;
        info.serial = entry.board->config().serialNumber;
        info.bootState = entry.board->bootState();
        info.faults = entry.board->faults();
        list.push_back(info);
    }
    return list;
}

std::shared_ptr<board::Board> Machine::board(unsigned slot) const
{
    std::lock_guard lock(m_lock);
    auto it = m_slots.find(slot);
    return it == m_slots.end() ? nullptr : it->second.board;
}

std::shared_ptr<board::ApplicationFrame> Machine::frame(unsigned slot) const
{
    std::lock_guard lock(m_lock);
    auto it = m_slots.find(slot);
    return it == m_slots.end() ? nullptr : it->second.frame;
}

std::shared_ptr<phone::BoardFirmware> Machine::firmware(unsigned slot) const
{
    auto application = std::dynamic_pointer_cast<phone::PhoneApplication>(frame(slot));
    return application ? application->firmwarePointer() : nullptr;
}

Status Machine::setPostResult(unsigned slot, uint32_t code, uint32_t data)
{
    auto target = board(slot);
    if (!target)
        return fail(ErrorCode::FileNotFound);
    // The current faults are read and written back so that the other injected faults survive. Code
    // 0 also clears the data, whatever was passed.
    board::FaultInjection faults = target->faults();
    faults.postFailureCode = code;
    faults.postFailureData = code ? data : 0;
    target->setFaults(faults);
    return {};
}

Status Machine::setFaults(unsigned slot, const board::FaultInjection& faults)
{
    auto target = board(slot);
    if (!target)
        return fail(ErrorCode::FileNotFound);
    // This replaces the whole set, including a self-test result left by setPostResult.
    target->setFaults(faults);
    return {};
}

Status Machine::postEvent(unsigned slot, unsigned port, uint16_t code, std::span<const uint8_t> data)
{
    const auto target = frame(slot);
    if (!board(slot))
        return fail(ErrorCode::FileNotFound);
    board::FirmwareFrame* transport = transportOf(target);
    // An occupied slot whose frame has no firmware transport gets the same NotReady as a transport
    // that refuses the event; FileNotFound is kept for an empty slot.
    if (!transport || !transport->postEvent(port, code, data))
        return fail(ErrorCode::NotReady);
    return {};
}

} // namespace sim::control
