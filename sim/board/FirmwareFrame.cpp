// The application frame of the simulated firmware.
//
// Decisions the simulator takes where the board's documents leave it open:
//
// - Every host doorbell bit means "look again", never "one more": a look takes whatever changed
//   in mailboxes 4 and 6 since the last look, and the board channel's command only when its
//   sequence number differs from the last one taken there (a record whose type is not a command
//   is not taken at all, so an empty area never uses up sequence 0).
// - Events on (bit 30) and off (bit 29) act on a change only. Switching events on follows the
//   host's clearing of the mailboxes: the last-seen copies of mailboxes 4 and 6 become 0, every
//   outbound slot is free again (a record the host cleared away is never acknowledged) and the
//   board channel forgets its last sequence number. Both bits in one look: off, then on.
// - With events off, events and trace records are held back in the channel's queue (up to
//   kQueueLimit each, later ones refused) while responses go out past them; with events on the
//   queue goes out strictly in arrival order.
// - A command bit of a channel the configuration block does not count, and a line channel's
//   record whose type is not a command, are acknowledged and dropped.
// - A command declaring more than 100 data bytes is cut to 100; so is an answer's data.
// - The frame reads the host-interface pointer and the channel count from the board's own
//   pointer table at start; when the area does not fit in board memory the frame stays dark.
// - A trace record's code is its kind.

#include "sim/board/FirmwareFrame.h"

#include <algorithm>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "sim/board/BoardLayout.h"
#include "sim/board/BridgeRegisters.h"

namespace sim::board {

using platform::base::ByteReader;
using platform::base::ByteWriter;
using platform::base::rangeFits;

namespace {

constexpr unsigned kCommandMailbox = 4;
constexpr unsigned kCommandAckMailbox = 5;
constexpr unsigned kEventAckMailbox = 6;
constexpr unsigned kEventMailbox = 7;
constexpr unsigned kAnyPortBoardField = frame::kBoardChannelField;
constexpr unsigned kMailboxBits = 32;

std::optional<unsigned> portIndex(unsigned port)
{
    if (port < frame::kLineChannels)
        return port;
    if (port == frame::kBoardPort || port == kAnyPortBoardField)
        return frame::kBoardPort;
    return std::nullopt;
}

uint16_t channelField(unsigned port)
{
    return port == frame::kBoardPort ? frame::kBoardChannelField : static_cast<uint16_t>(port);
}

bool isCommandType(uint16_t type)
{
    return type == static_cast<uint16_t>(frame::RecordType::Command)
           || type == static_cast<uint16_t>(frame::RecordType::VoiceBusCommand);
}

std::vector<uint8_t> cutData(std::span<const uint8_t> data, size_t limit)
{
    return {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), limit))};
}

uint32_t wordAt(std::span<const uint8_t> memory, uint64_t address, bool& ok)
{
    if (!rangeFits(address, sizeof(uint32_t), memory.size())) {
        ok = false;
        return 0;
    }
    ByteReader reader(memory.subspan(address, sizeof(uint32_t)));
    return reader.u32();
}

} // namespace

FirmwareFrame::FirmwareFrame(std::shared_ptr<FrameHandler> handler)
    : m_handler(handler ? std::move(handler) : std::make_shared<EchoHandler>())
{
}

// --- the board's time line ---------------------------------------------------------------------

void FirmwareFrame::start(LocalBus& board, const ApplicationStart& start)
{
    bool running;
    {
        std::lock_guard guard(m_lock);
        ++m_epoch;
        m_bus = &board;
        for (Port& port : m_ports)
            port = Port{};
        m_eventsOn = false;
        m_pumpScheduled = false;
        m_lastBoardSequence.reset();
        m_lastCommandBits = board.readMailbox(kCommandMailbox);
        m_lastAckBits = board.readMailbox(kEventAckMailbox);

        const std::span<const uint8_t> memory = board.boardMemory();
        bool ok = true;
        const auto pointer = [&](Pointer which) {
            return wordAt(memory, memory::kPointerTable + static_cast<uint64_t>(which) * sizeof(uint32_t), ok);
        };
        m_hostInterface = pointer(Pointer::HostInterface);
        const uint32_t configBlock = pointer(Pointer::ConfigBlock);
        const bool areaFits = ok && rangeFits(m_hostInterface, memory::kHostInterfaceSize, memory.size());
        const uint32_t channels = wordAt(memory, configBlock, ok);
        m_lineChannels = ok ? std::min<uint32_t>(channels, frame::kLineChannels) : 0;
        m_running = areaFits;
        running = m_running;
    }
    if (running) {
        m_audio.start(board, m_hostInterface);
        m_handler->started(*this, start);
    }
}

void FirmwareFrame::stop()
{
    bool wasRunning;
    {
        std::lock_guard guard(m_lock);
        ++m_epoch;
        wasRunning = m_running;
        m_running = false;
        m_pumpScheduled = false;
        for (Port& port : m_ports)
            port = Port{};
    }
    m_audio.stop();
    if (wasRunning)
        m_handler->stopped();
}

void FirmwareFrame::doorbell(uint32_t)
{
    std::vector<Taken> taken;
    uint32_t ring = 0;
    {
        std::lock_guard guard(m_lock);
        if (!m_running)
            return;
        // What is pending now, not what the board saw when it scheduled this look: a bit rung
        // in between is taken here, and the look it scheduled then finds nothing.
        const uint32_t bits = m_bus->pendingDoorbell();
        if (!bits)
            return;
        m_bus->clearDoorbell(bits);
        if (bits & bridge::kP2lEventsOff)
            setEventsLocked(false);
        if (bits & bridge::kP2lEventsOn)
            setEventsLocked(true);
        if (bits & bridge::kP2lChannelEventAck)
            freeLineSlotsLocked();
        if (bits & bridge::kP2lBoardEventAck)
            m_ports[frame::kBoardPort].slotBusy = false;
        if (bits & bridge::kP2lChannelCommand)
            takeLineCommandsLocked(taken, ring);
        if (bits & bridge::kP2lBoardCommand)
            takeBoardCommandLocked(taken, ring);
        pumpLocked(ring);
    }
    ringHost(ring);
    dispatch(taken);
}

void FirmwareFrame::dispatch(const std::vector<Taken>& taken)
{
    for (const Taken& item : taken) {
        const FrameRecord& command = item.command;
        const Reply reply = item.port == frame::kBoardPort
                                ? m_handler->onBoardCommand(command.type, command.code, command.data)
                                : m_handler->onChannelCommand(item.port, command.type, command.code, command.data);
        if (!reply)
            continue;
        uint64_t epoch;
        int64_t delay;
        LocalBus* bus;
        {
            std::lock_guard guard(m_lock);
            if (!m_running)
                return;
            if (m_faults.noResponse)
                continue;
            epoch = m_epoch;
            delay = reply->delayNs + m_faults.lateResponseNs;
            bus = m_bus;
        }
        if (delay > 0)
            bus->after(delay, [this, epoch, port = item.port, command, answer = *reply] {
                this->answer(epoch, port, command, answer);
            });
        else
            answer(epoch, item.port, command, *reply);
    }
}

void FirmwareFrame::answer(uint64_t epoch, unsigned port, const FrameRecord& command, const Answer& answer)
{
    uint32_t ring = 0;
    {
        std::lock_guard guard(m_lock);
        if (epoch != m_epoch || !m_running)
            return;
        queueResponseLocked(port, command, answer);
        pumpLocked(ring);
    }
    ringHost(ring);
}

void FirmwareFrame::pump(uint64_t epoch)
{
    uint32_t ring = 0;
    {
        std::lock_guard guard(m_lock);
        if (epoch != m_epoch)
            return;
        m_pumpScheduled = false;
        if (!m_running)
            return;
        pumpLocked(ring);
    }
    ringHost(ring);
}

void FirmwareFrame::ringHost(uint32_t bits)
{
    LocalBus* bus;
    {
        std::lock_guard guard(m_lock);
        bus = m_running ? m_bus : nullptr;
    }
    if (bits && bus)
        bus->ringHost(bits);
}

// --- with the lock held --------------------------------------------------------------------------

void FirmwareFrame::setEventsLocked(bool on)
{
    if (on == m_eventsOn)
        return;
    m_eventsOn = on;
    if (!on)
        return;
    m_lastCommandBits = 0;
    m_lastAckBits = 0;
    m_lastBoardSequence.reset();
    for (Port& port : m_ports)
        port.slotBusy = false;
}

void FirmwareFrame::freeLineSlotsLocked()
{
    const uint32_t acknowledged = m_bus->readMailbox(kEventAckMailbox);
    const uint32_t changed = acknowledged ^ m_lastAckBits;
    m_lastAckBits = acknowledged;
    for (unsigned i = 0; i < frame::kLineChannels; ++i)
        if (changed & (1u << i))
            m_ports[i].slotBusy = false;
}

void FirmwareFrame::takeLineCommandsLocked(std::vector<Taken>& taken, uint32_t& ring)
{
    const uint32_t commands = m_bus->readMailbox(kCommandMailbox);
    const uint32_t changed = commands ^ m_lastCommandBits;
    m_lastCommandBits = commands;
    if (!changed)
        return;
    const std::span<const uint8_t> memory = m_bus->boardMemory();
    uint32_t acknowledge = 0;
    for (unsigned i = 0; i < kMailboxBits; ++i) {
        const uint32_t bit = 1u << i;
        if (!(changed & bit))
            continue;
        if (i >= m_lineChannels) {
            ++m_stats.ignoredCommands;
            continue;
        }
        acknowledge |= bit;
        ReadRecord read = readFrameRecord(memory, areaAddress(i) + frame::kCommandOffset);
        if (read.cut)
            ++m_stats.commandsCut;
        if (!read.ok || !isCommandType(read.record.type)) {
            ++m_stats.ignoredCommands;
            continue;
        }
        ++m_stats.commandsTaken;
        taken.push_back({i, std::move(read.record)});
    }
    if (acknowledge) {
        m_bus->writeMailbox(kCommandAckMailbox, m_bus->readMailbox(kCommandAckMailbox) ^ acknowledge);
        ring |= bridge::kL2pChannelCommandAck;
    }
}

void FirmwareFrame::takeBoardCommandLocked(std::vector<Taken>& taken, uint32_t& ring)
{
    ReadRecord read = readFrameRecord(m_bus->boardMemory(), areaAddress(frame::kBoardPort) + frame::kCommandOffset);
    if (!read.ok || !isCommandType(read.record.type)) {
        ++m_stats.staleBoardCommands;
        return;
    }
    if (m_lastBoardSequence == read.record.sequence) {
        ++m_stats.staleBoardCommands;
        return;
    }
    m_lastBoardSequence = read.record.sequence;
    if (read.cut)
        ++m_stats.commandsCut;
    ++m_stats.commandsTaken;
    ring |= bridge::kL2pBoardCommandAck;
    taken.push_back({frame::kBoardPort, std::move(read.record)});
}

void FirmwareFrame::queueResponseLocked(unsigned port, const FrameRecord& command, const Answer& answer)
{
    FrameRecord response;
    response.type = m_faults.responseType ? m_faults.responseType
                                          : static_cast<uint16_t>(command.type + frame::kResponseTypeOffset);
    response.channel = command.channel;
    response.code = command.code;
    response.result = answer.result;
    response.sequence = command.sequence + m_faults.sequenceSkew;
    response.data = cutData(answer.data, frame::kMaxData);
    Port& target = m_ports[port];
    if (m_faults.duplicateResponse)
        target.queue.push_back(response);
    target.queue.push_back(std::move(response));
}

bool FirmwareFrame::queueUnsolicitedLocked(unsigned port, FrameRecord record)
{
    const bool lineOutOfRange = port != frame::kBoardPort && port >= m_lineChannels;
    if (!m_running || lineOutOfRange || m_ports[port].queue.size() >= kQueueLimit) {
        ++m_stats.eventsRefused;
        return false;
    }
    m_ports[port].queue.push_back(std::move(record));
    schedulePumpLocked();
    return true;
}

void FirmwareFrame::schedulePumpLocked()
{
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    m_bus->after(0, [this, epoch = m_epoch] { pump(epoch); });
}

void FirmwareFrame::pumpLocked(uint32_t& ring)
{
    for (unsigned port = 0; port < frame::kPorts; ++port) {
        Port& state = m_ports[port];
        while (!state.slotBusy || m_faults.ignoreAcknowledge) {
            const auto next = std::find_if(state.queue.begin(), state.queue.end(), [&](const FrameRecord& record) {
                return m_eventsOn || !record.unsolicited();
            });
            if (next == state.queue.end())
                break;
            const FrameRecord record = std::move(*next);
            state.queue.erase(next);
            postLocked(port, record, ring);
        }
    }
}

void FirmwareFrame::postLocked(unsigned port, const FrameRecord& record, uint32_t& ring)
{
    const auto length = m_faults.declaredLength ? m_faults.declaredLength : static_cast<uint32_t>(record.data.size());
    writeFrameRecord(m_bus->boardMemory(), uint64_t(areaAddress(port)) + frame::kEventOffset, record, length,
                     frame::eventDataRoom(port));
    m_ports[port].slotBusy = true;
    ++m_stats.recordsPosted;
    if (port == frame::kBoardPort) {
        ring |= bridge::kL2pBoardEvent;
        return;
    }
    // Toggled per record, so two records without an acknowledge between them cancel out.
    m_bus->writeMailbox(kEventMailbox, m_bus->readMailbox(kEventMailbox) ^ (1u << port));
    ring |= bridge::kL2pChannelEvent;
}

// --- any thread ------------------------------------------------------------------------------------

bool FirmwareFrame::postEvent(unsigned port, uint16_t code, std::span<const uint8_t> data)
{
    const std::optional<unsigned> index = portIndex(port);
    std::lock_guard guard(m_lock);
    if (!index) {
        ++m_stats.eventsRefused;
        return false;
    }
    FrameRecord record;
    record.type = static_cast<uint16_t>(frame::RecordType::Event);
    record.channel = channelField(*index);
    record.code = code;
    record.data = cutData(data, frame::kMaxData);
    return queueUnsolicitedLocked(*index, std::move(record));
}

bool FirmwareFrame::postTrace(unsigned port, uint16_t kind, std::span<const uint8_t> payload)
{
    const std::optional<unsigned> index = portIndex(port);
    std::lock_guard guard(m_lock);
    if (!index) {
        ++m_stats.eventsRefused;
        return false;
    }
    ByteWriter data(frame::kMaxTraceData);
    data.u16(channelField(*index)).u16(kind).bytes(payload.first(std::min<size_t>(payload.size(), frame::kMaxTracePayload)));
    FrameRecord record;
    record.type = static_cast<uint16_t>(frame::RecordType::Trace);
    record.channel = frame::kBoardChannelField;
    record.code = kind;
    record.data = data.take();
    return queueUnsolicitedLocked(frame::kBoardPort, std::move(record));
}

void FirmwareFrame::setFaults(const FrameFaults& faults)
{
    std::lock_guard guard(m_lock);
    m_faults = faults;
}

FrameFaults FirmwareFrame::faults() const
{
    std::lock_guard guard(m_lock);
    return m_faults;
}

void FirmwareFrame::injectSpuriousDoorbell(uint32_t bits) { ringHost(bits); }

bool FirmwareFrame::running() const
{
    std::lock_guard guard(m_lock);
    return m_running;
}

bool FirmwareFrame::eventsOn() const
{
    std::lock_guard guard(m_lock);
    return m_eventsOn;
}

unsigned FirmwareFrame::lineChannels() const
{
    std::lock_guard guard(m_lock);
    return m_lineChannels;
}

size_t FirmwareFrame::queued(unsigned port) const
{
    const std::optional<unsigned> index = portIndex(port);
    std::lock_guard guard(m_lock);
    return index ? m_ports[*index].queue.size() : 0;
}

bool FirmwareFrame::slotBusy(unsigned port) const
{
    const std::optional<unsigned> index = portIndex(port);
    std::lock_guard guard(m_lock);
    return index && m_ports[*index].slotBusy;
}

FrameStats FirmwareFrame::stats() const
{
    std::lock_guard guard(m_lock);
    return m_stats;
}

} // namespace sim::board
