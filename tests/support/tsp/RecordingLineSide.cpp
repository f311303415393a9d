/*
 * Logs channel callbacks under one mutex and signals one condition variable, so that a test thread
 * can wait for what a channel thread does. The answers come from atomics that the test may change
 * at any time; the queries answered inline in the class leave no entry in the log.
 * callControlEvent() and dspEvent() also reset the marks of the channel, when one was given. To
 * hold a channel thread, a test calls block(), causes a control event, uses waitBlocked() to see
 * the thread arrive, and then calls release().
 */
#include "tests/support/tsp/RecordingLineSide.h"

#include <chrono>

#include "tsp/tsdi/tsdi.h"

namespace tests::support {

using tsp::provider::ChannelRecord;

void RecordingLineSide::add(std::string name, const ChannelRecord& record, uint32_t count)
{
    std::lock_guard lock(m_lock);
    m_calls.push_back({std::move(name), record, count});
    // Wakes all, because waitFor() and waitBlocked() wait on the same variable with different
    // conditions.
    m_changed.notify_all();
}

void RecordingLineSide::periodicWork() { add("periodicWork"); }

bool RecordingLineSide::isOpen()
{
    add("isOpen");
    return open.load();
}

void RecordingLineSide::onLineEvent(const ChannelRecord& record, uint32_t count) { add("onLineEvent", record, count); }

void RecordingLineSide::callProgDetectEnable(uint32_t frequency, uint32_t tone)
{
    // The two masks are stored as a record of two words, so a test reads them the way it reads an
    // event.
    add("callProgDetectEnable", {frequency, tone}, 2);
}

int RecordingLineSide::callControlEvent(const ChannelRecord& record, uint32_t count)
{
    {
        // The lock ends with this block: add() takes the same mutex, which is not recursive.
        std::unique_lock lock(m_lock);
        if (m_blockNext) {
            // One block() holds one event; the next ones pass straight through.
            m_blockNext = false;
            m_blocked = true;
            m_changed.notify_all();
            // The wait gives the mutex up, so callbacks from other threads are still logged
            // meanwhile. If release() came before the event, the wait ends at once.
            m_changed.wait(lock, [&] { return m_released; });
            // Taken before this event is logged: with 3 calls here, its own entry makes 4, and
            // callsAfterRelease() gives 1.
            m_callsAtRelease = m_calls.size();
            m_afterRelease = true;
        }
    }
    add("callControlEvent", record, count);
    if (m_channel) {
        switch (record[0]) {
        case TSDI_HOOKSTATE:
        case TSDI_DIAL_COMPLETE:
        case TSDI_MWI_COMPLETE:
        case TSDI_FAILURE_EVENT:
            // The buffer is cleared before the request mark drops, so code that watches the mark
            // finds that step done.
            if (record[0] == TSDI_DIAL_COMPLETE)
                m_channel->ClearDialBuffer();
            m_channel->SetRequestInProgress(false);
            break;
        default: break;
        }
    }
    return passOn.load();
}

void RecordingLineSide::dspEvent(const ChannelRecord& record, uint32_t count)
{
    add("dspEvent", record, count);
    // Runs without the mutex, so the hook may call calls(), and before the marks are reset, so it
    // still sees them set.
    if (onDspEvent)
        onDspEvent(record);
    if (!m_channel)
        return;
    if (record[0] == TSDI_TONE_COMPLETE) {
        m_channel->SetBeepInProgress(false);
        m_channel->SetRequestInProgress(false);
    } else if (record[0] == TSDI_DTMF_DIAL_COMPLETE) {
        m_channel->SetDspDialInProgress(false);
        m_channel->ClearDialBuffer();
        m_channel->SetRequestInProgress(false);
    }
}

void RecordingLineSide::newDisplay() { add("newDisplay"); }

std::pair<uint32_t, uint32_t> RecordingLineSide::toneMonitoringMasks()
{
    add("toneMonitoringMasks");
    return {frequencyMask.load(), toneMask.load()};
}

void RecordingLineSide::cancelMonitorTone(uint32_t callId) { add("cancelMonitorTone", {callId}, 1); }
void RecordingLineSide::cancelDigitGathering(uint32_t callId) { add("cancelDigitGathering", {callId}, 1); }

bool RecordingLineSide::silenceCompleted(uint32_t callId)
{
    add("silenceCompleted", {callId}, 1);
    return silenceReported.load();
}

std::vector<LineSideCall> RecordingLineSide::calls() const
{
    std::lock_guard lock(m_lock);
    return m_calls;
}

std::vector<LineSideCall> RecordingLineSide::calls(const std::string& name) const
{
    std::lock_guard lock(m_lock);
    std::vector<LineSideCall> out;
    for (const auto& call : m_calls)
        if (call.name == name)
            out.push_back(call);
    return out;
}

bool RecordingLineSide::waitFor(const std::string& name, size_t n, uint32_t realTimeoutMs) const
{
    std::unique_lock lock(m_lock);
    // Counts the matching entries afresh at each wake, from the last clear() on; n = 0 holds at
    // once. The time-out is real time, not the test clock.
    return m_changed.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
        size_t seen = 0;
        for (const auto& call : m_calls)
            if (call.name == name)
                ++seen;
        return seen >= n;
    });
}

void RecordingLineSide::clear()
{
    std::lock_guard lock(m_lock);
    m_calls.clear();
}

void RecordingLineSide::block()
{
    std::lock_guard lock(m_lock);
    m_blockNext = true;
    // Without this reset a second block() would find the earlier release and hold nothing.
    m_released = false;
}

void RecordingLineSide::release()
{
    std::lock_guard lock(m_lock);
    m_released = true;
    m_changed.notify_all();
}

bool RecordingLineSide::waitBlocked(uint32_t realTimeoutMs) const
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] { return m_blocked; });
}

size_t RecordingLineSide::callsAfterRelease() const
{
    std::lock_guard lock(m_lock);
    return m_afterRelease ? m_calls.size() - m_callsAtRelease : 0;
}

} // namespace tests::support
