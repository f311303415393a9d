/*
 * Answers lookups of boards and channels from one process-wide set of tables, and tracks which
 * channels are open and how many event waits are under way on each. The tables are read and
 * swapped under m_lock, while the open flags, wait counts and round numbers are atomics read
 * without it. A wait calls beginWait and hands the round it got back to endWait; newWaitRound
 * closes off a round, which waitingIn then watches as it empties.
 */
#include "api/SystemTables.h"

#include <mutex>

namespace api {

SystemTables& SystemTables::instance()
{
    static SystemTables tables;
    return tables;
}

void SystemTables::replace(const Tables& tables)
{
    std::unique_lock lock(m_lock);
    m_tables = tables;
    for (auto& open : m_open)
        open.store(0, std::memory_order_relaxed);
}

QL_RETURN_STATUS_T SystemTables::mapChannel(uint32_t channel, Target& target) const
{
    if (!inRange(channel))
        return QL_BAD_CHAN;
    std::shared_lock lock(m_lock);
    const ChannelEntry& entry = m_tables.channels[channel];
    if (entry.board >= kMaxBoards || entry.port == kNone)
        return QL_BAD_CHAN;
    const BoardEntry& board = m_tables.boards[entry.board];
    // The kPortsScanned test also keeps the shift within the 32 bits of the mask. With portMask
    // 0x5, port 2 has its bit set and port 1 is refused.
    if (entry.port >= board.ports || entry.port >= kPortsScanned || board.usable != 1 ||
        (board.portMask & (1u << entry.port)) == 0)
        return QL_BAD_CHAN;
    target = Target{entry.board, board.serial, entry.port};
    return QL_OK;
}

bool SystemTables::board(uint32_t index, Target& target) const
{
    if (index >= kMaxBoards)
        return false;
    std::shared_lock lock(m_lock);
    if (index >= m_tables.numberOfBoards)
        return false;
    target = Target{index, m_tables.boards[index].serial, kNone};
    return true;
}

uint32_t SystemTables::numberOfBoards() const
{
    std::shared_lock lock(m_lock);
    return m_tables.numberOfBoards;
}

bool SystemTables::isOpen(uint32_t channel) const
{
    return inRange(channel) && m_open[channel].load() != 0;
}

// The open flags and the wait counts are sequentially consistent: a close that stores "closed"
// and then reads no waiter, and a wait that counts itself in and then reads "open", cannot both
// happen.
void SystemTables::setOpen(uint32_t channel, bool open)
{
    if (inRange(channel))
        m_open[channel].store(open ? 1 : 0);
}

void SystemTables::closeAll()
{
    for (auto& open : m_open)
        open.store(0);
}

std::optional<uint32_t> SystemTables::beginWait(uint32_t channel)
{
    if (!inRange(channel))
        return std::nullopt;
    // The counter's parity picks the slot: 6 gives slot 0, 7 gives slot 1.
    const uint32_t round = m_round[channel].load() % kRounds;
    m_waiting[channel][round].fetch_add(1);
    if (m_open[channel].load() != 0)
        return round;
    m_waiting[channel][round].fetch_sub(1);
    return std::nullopt;
}

void SystemTables::endWait(uint32_t channel, uint32_t round)
{
    if (inRange(channel))
        m_waiting[channel][round % kRounds].fetch_sub(1);
}

uint32_t SystemTables::waiting(uint32_t channel) const
{
    if (!inRange(channel))
        return 0;
    uint32_t total = 0;
    for (const auto& count : m_waiting[channel])
        total += count.load();
    return total;
}

// With the counter at 6 this returns 0 and leaves 7, so later waits count in slot 1 while slot 0
// empties.
uint32_t SystemTables::newWaitRound(uint32_t channel)
{
    return inRange(channel) ? m_round[channel].fetch_add(1) % kRounds : 0;
}

uint32_t SystemTables::waitingIn(uint32_t channel, uint32_t round) const
{
    return inRange(channel) ? m_waiting[channel][round % kRounds].load() : 0;
}

} // namespace api
