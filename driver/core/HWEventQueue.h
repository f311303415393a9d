#pragma once

// The rings in which a channel keeps the board's events while nobody waits for them. One slot
// always stays empty, so a ring of n slots holds n - 1 events; a new event for a full ring drops
// the oldest.

#include <array>
#include <atomic>
#include <cstdint>

#include "driver/core/HostInterface.h"
#include "driver/include/TovexIoctl.h"
#include "platform/kernel/SpinLock.h"

namespace driver::core {

class HWEventQueue {
public:
    virtual ~HWEventQueue() = default;

    virtual void Add(const BoardRecord& record) = 0;
    // Empties the ring (under its lock: the event DPCs may be adding at the same time).
    void InitializeQueue();
    bool IsEmpty() const;
    uint64_t droppedCount() const { return m_dropped.load(); }

protected:
    explicit HWEventQueue(uint32_t slots) : m_slots(slots) {}

    // With the lock held: the slot to fill, dropping the oldest entry when the ring is full.
    uint32_t claimSlotLocked();
    // With the lock held: the slot to read, or false when empty (the read index then moves on).
    bool takeSlotLocked(uint32_t& slot);

    mutable platform::kernel::SpinLock m_lock;

private:
    uint32_t advance(uint32_t index) const { return index + 1 == m_slots ? 0 : index + 1; }

    const uint32_t m_slots;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
    std::atomic<uint64_t> m_dropped{0};
};

class HWCallControlEventQueue final : public HWEventQueue {
public:
    static constexpr uint32_t kSlots = 15;

    HWCallControlEventQueue() : HWEventQueue(kSlots) {}
    void Add(const BoardRecord& record) override;
    bool Remove(TOVEX_EVENT& out);

    // The event a record stands for: its code, and its first data word when it has one.
    static TOVEX_EVENT eventOf(const BoardRecord& record);

private:
    std::array<TOVEX_EVENT, kSlots> m_entries{};
};

class HWTraceEventQueue final : public HWEventQueue {
public:
    static constexpr uint32_t kSlots = 32;

    HWTraceEventQueue() : HWEventQueue(kSlots) {}
    void Add(const BoardRecord& record) override;
    bool Remove(TOVEX_TRACE_EVENT& out);

    // A trace record as the client gets it: at most 96 data bytes, and the length it carries is
    // the length kept, so a client never reads past the data field.
    static TOVEX_TRACE_EVENT traceOf(const BoardRecord& record);

private:
    std::array<TOVEX_TRACE_EVENT, kSlots> m_entries{};
};

} // namespace driver::core
