#pragma once

// The channels of a board: 16 line channels and the board channel. Each has its command queue,
// its call-control event queue and ring; a line channel also has its play and record queues,
// the board channel the board's trace records. Initialize is called again at every boot of the board (its areas may move).

#include <atomic>
#include <cstdint>

#include "driver/core/AudioXferIRPQueue.h"
#include "driver/core/CommandIRPQueue.h"
#include "driver/core/EventIRPQueue.h"
#include "driver/core/HWEventQueue.h"

namespace driver::core {

class ChannelProto {
public:
    virtual ~ChannelProto() = default;
    virtual void Initialize(uint32_t number, uint32_t area);
    virtual CommandIRPQueue& GetCommandQ() = 0;
    virtual EventIRPQueue& GetEventQ() = 0;
    virtual HWCallControlEventQueue& GetHWEventQ() = 0;
    virtual void CleanUp(platform::kernel::FileObject* file) = 0;

    uint32_t number() const { return m_number.load(); }
    // Offset of the channel's area in board memory.
    uint32_t area() const { return m_area.load(); }

private:
    std::atomic<uint32_t> m_number{0};
    std::atomic<uint32_t> m_area{0};
};

class Channel final : public ChannelProto {
public:
    explicit Channel(BoardHost& host) : m_command(host, *this), m_event(m_ring) {}
    CommandIRPQueue& GetCommandQ() override { return m_command; }
    EventIRPQueue& GetEventQ() override { return m_event; }
    HWCallControlEventQueue& GetHWEventQ() override { return m_ring; }
    AudioXferIRPQueue& GetPlayQ() { return m_play; }
    AudioXferIRPQueue& GetRecordQ() { return m_record; }
    void CleanUp(platform::kernel::FileObject* file) override;

private:
    HWCallControlEventQueue m_ring;
    ChanCommandIRPQueue m_command;
    CallControlEventIRPQueue m_event;
    AudioXferIRPQueue m_play{AudioXferIRPQueue::Direction::Play};
    AudioXferIRPQueue m_record{AudioXferIRPQueue::Direction::Record};
};

class BoardChannel final : public ChannelProto {
public:
    explicit BoardChannel(BoardHost& host) : m_command(host, *this), m_event(m_ring), m_trace(m_traceRing) {}
    CommandIRPQueue& GetCommandQ() override { return m_command; }
    EventIRPQueue& GetEventQ() override { return m_event; }
    HWCallControlEventQueue& GetHWEventQ() override { return m_ring; }
    TraceEventIRPQueue& GetTraceEventQ() { return m_trace; }
    HWTraceEventQueue& GetHWTraceEventQ() { return m_traceRing; }
    // The trace queue is cleaned up too: a closed handle's trace waiter would otherwise hold the
    // only waiter slot and have the next trace record completed into a closed file.
    void CleanUp(platform::kernel::FileObject* file) override;

private:
    HWCallControlEventQueue m_ring;
    HWTraceEventQueue m_traceRing;
    BoardCommandIRPQueue m_command;
    CallControlEventIRPQueue m_event;
    TraceEventIRPQueue m_trace;
};

} // namespace driver::core
