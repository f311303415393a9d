#include "sim/control/Machine.h"

#include "sim/board/FirmwareFrame.h"
#include "sim/control/FaultyFunction.h"

namespace sim::control {

using platform::base::ErrorCode;
using platform::base::fail;
using platform::base::Status;

namespace {
constexpr const char* kEchoFrame = "echo";
constexpr uint32_t kAllPortsMaskBits = 32;
} // namespace

platform::kernel::PciLocation locationOf(unsigned slot)
{
    platform::kernel::PciLocation location;
    location.device = static_cast<uint8_t>(slot);
    return location;
}

Machine::Machine(board::RunMode mode) : m_mode(mode)
{
    m_factories[kEchoFrame] = [](const BoardSpec&) { return std::make_shared<board::FirmwareFrame>(); };
}

Machine::~Machine()
{
    std::map<unsigned, Slot> slots;
    {
        std::lock_guard lock(m_lock);
        slots.swap(m_slots);
    }
    for (const auto& [slot, entry] : slots)
        (void)m_bus.remove(entry.board->location());
}

void Machine::setFrameFactory(const std::string& name, FrameFactory factory)
{
    std::lock_guard lock(m_lock);
    m_factories[name] = std::move(factory);
}

Status Machine::addBoard(const BoardSpec& spec)
{
    if (spec.slot >= kSlotCount || spec.channels > portsOf(spec.kind))
        return fail(ErrorCode::InvalidParameter);
    Slot entry;
    entry.spec = spec;
    {
        std::lock_guard lock(m_lock);
        if (m_slots.count(spec.slot))
            return fail(ErrorCode::AlreadyExists);
        auto factory = m_factories.find(spec.frame);
        if (factory == m_factories.end())
            return fail(ErrorCode::InvalidData);
        entry.frame = factory->second(spec);
    }
    board::BoardConfig config;
    config.location = locationOf(spec.slot);
    config.slot = spec.slot;
    config.kind = spec.kind;
    config.serialNumber = spec.serial;
    if (spec.channels && spec.channels < kAllPortsMaskBits)
        config.portsPresent = (1u << spec.channels) - 1;
    config.mode = m_mode;
    config.faults.postFailureCode = spec.postCode;
    config.faults.postFailureData = spec.postData;
    entry.board = board::Board::create(config, entry.frame);
    entry.function = entry.board;
    if (spec.attach != AttachFault::None)
        entry.function = std::make_shared<FaultyFunction>(entry.board, spec.attach);
    {
        std::lock_guard lock(m_lock);
        if (!m_slots.emplace(spec.slot, entry).second)
            return fail(ErrorCode::AlreadyExists);
    }
    // The bus tells its hot-plug listener on this thread, without the machine's lock held.
    if (!m_bus.add(entry.function)) {
        std::lock_guard lock(m_lock);
        m_slots.erase(spec.slot);
        return fail(ErrorCode::AlreadyExists);
    }
    return {};
}

Status Machine::addBoards(const SimulatorFile& file)
{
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
        entry = it->second;
        m_slots.erase(it);
    }
    (void)m_bus.remove(entry.board->location());
    return {};
}

std::vector<BoardInfo> Machine::boards() const
{
    std::lock_guard lock(m_lock);
    std::vector<BoardInfo> list;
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

Status Machine::setPostResult(unsigned slot, uint32_t code, uint32_t data)
{
    auto target = board(slot);
    if (!target)
        return fail(ErrorCode::FileNotFound);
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
    target->setFaults(faults);
    return {};
}

Status Machine::postEvent(unsigned slot, unsigned port, uint16_t code, std::span<const uint8_t> data)
{
    auto firmware = std::dynamic_pointer_cast<board::FirmwareFrame>(frame(slot));
    if (!board(slot))
        return fail(ErrorCode::FileNotFound);
    if (!firmware || !firmware->postEvent(port, code, data))
        return fail(ErrorCode::NotReady);
    return {};
}

} // namespace sim::control
