#include "driver/core/HWEventQueue.h"

#include <algorithm>

namespace driver::core {

using platform::kernel::SpinLockGuard;

namespace {
constexpr size_t kDatumBytes = sizeof(uint16_t);
}

void HWEventQueue::InitializeQueue()
{
    SpinLockGuard lock(m_lock);
    m_read = 0;
    m_write = 0;
}

bool HWEventQueue::IsEmpty() const
{
    SpinLockGuard lock(m_lock);
    return m_read == m_write;
}

uint32_t HWEventQueue::claimSlotLocked()
{
    const uint32_t slot = m_write;
    m_write = advance(m_write);
    if (m_write == m_read) {
        m_read = advance(m_read);
        ++m_dropped;
    }
    return slot;
}

bool HWEventQueue::takeSlotLocked(uint32_t& slot)
{
    if (m_read == m_write)
        return false;
    slot = m_read;
    m_read = advance(m_read);
    return true;
}

TOVEX_EVENT HWCallControlEventQueue::eventOf(const BoardRecord& record)
{
    TOVEX_EVENT event;
    event.code = record.header.code;
    if (record.dataLength > 1 && record.dataLength >= kDatumBytes)
        event.datum = static_cast<uint16_t>(record.data[0] | (record.data[1] << 8));
    return event;
}

void HWCallControlEventQueue::Add(const BoardRecord& record)
{
    SpinLockGuard lock(m_lock);
    m_entries[claimSlotLocked()] = eventOf(record);
}

bool HWCallControlEventQueue::Remove(TOVEX_EVENT& out)
{
    SpinLockGuard lock(m_lock);
    uint32_t slot = 0;
    if (!takeSlotLocked(slot))
        return false;
    out = m_entries[slot];
    return true;
}

TOVEX_TRACE_EVENT HWTraceEventQueue::traceOf(const BoardRecord& record)
{
    TOVEX_TRACE_EVENT trace;
    trace.code = record.header.code;
    const size_t kept = std::min<size_t>(record.dataLength, kTraceDataSize);
    trace.length = static_cast<uint16_t>(kept);
    std::copy_n(record.data.begin(), kept, trace.data.begin());
    return trace;
}

void HWTraceEventQueue::Add(const BoardRecord& record)
{
    SpinLockGuard lock(m_lock);
    m_entries[claimSlotLocked()] = traceOf(record);
}

bool HWTraceEventQueue::Remove(TOVEX_TRACE_EVENT& out)
{
    SpinLockGuard lock(m_lock);
    uint32_t slot = 0;
    if (!takeSlotLocked(slot))
        return false;
    out = m_entries[slot];
    return true;
}

} // namespace driver::core
