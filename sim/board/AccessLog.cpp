/*
 * Keeps accesses in a mutex-guarded list, filtered by two switches, and passes each one kept to an
 * optional watcher.
 */
#include "sim/board/AccessLog.h"

namespace sim::board {

void AccessLog::enable(bool registers, bool windows)
{
    std::lock_guard guard(m_lock);
    m_registers = registers;
    m_windows = windows;
}

bool AccessLog::loggingRegisters() const
{
    std::lock_guard guard(m_lock);
    return m_registers;
}

bool AccessLog::loggingWindows() const
{
    std::lock_guard guard(m_lock);
    return m_windows;
}

void AccessLog::record(const Access& access)
{
    std::function<void(const Access&)> watcher;
    {
        std::lock_guard guard(m_lock);
        // Config counts as a register access: with only registers on, Config is kept and Flash
        // dropped.
        const bool window = access.space == Space::Memory || access.space == Space::Flash;
        if (!(window ? m_windows : m_registers))
            return;
        m_entries.push_back(access);
        // Copied so the call runs unlocked; a watcher that calls entries() would otherwise
        // deadlock.
        watcher = m_watcher;
    }
    if (watcher)
        watcher(access);
}

void AccessLog::setWatcher(std::function<void(const Access&)> watcher)
{
    std::lock_guard guard(m_lock);
    m_watcher = std::move(watcher);
}

std::vector<Access> AccessLog::entries() const
{
    std::lock_guard guard(m_lock);
    // Returns a copy, which later records cannot change.
    return m_entries;
}

void AccessLog::clear()
{
    std::lock_guard guard(m_lock);
    // The switches and the watcher stay set.
    m_entries.clear();
}

} // namespace sim::board
