/*
 * Brings the board system up, holds its channel objects and takes both down again. The start
 * stores the channel count and DSP kind that the creation step reads, so the two run in that
 * order. Deletion closes the channels before it stops the system, then resets the state. The list
 * and the thread pointers are used without a lock, so lookups must not overlap creation or
 * deletion.
 */
#include "tsp/provider/channel/HardwareInstanceSet.h"

#include "platform/base/Error.h"
#include "platform/base/Utf.h"
#include "platform/base/Wait.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider {

namespace base = platform::base;

CHardwareInstanceSet::~CHardwareInstanceSet() { DeleteHardwareInstances(); }

uint16_t CHardwareInstanceSet::GetNumHardwareInstances()
{
    uint16_t count = 0;
    uint32_t dsp = 0;
    // After a failed start the count is 0, so a following CreateHardwareInstances makes no channel
    // objects.
    if (TSDI_StartSystem(&count, &dsp) != TSDI_SUCCESS) {
        DebugPrintTSP("TSDI_StartSystem failure");
        count = 0;
    } else {
        m_systemStarted = true;
    }
    DebugPrintTSP("CTSP::GetNumHardwareInstances: %d DSP: 0x%lx", count, dsp);
    m_channelCount = count;
    m_dspKind = dsp;
    return count;
}

uint32_t CHardwareInstanceSet::CreateHardwareInstances()
{
    DebugPrintTSP("CTSP::CreateHardwareInstances - %ld", m_channelCount);
    for (uint32_t index = 0; index < m_channelCount; ++index) {
        tsdi_channel_info_tag info{};
        if (TSDI_GetChanInfo(index, &info) != TSDI_SUCCESS) {
            DebugPrintTSP("TSDI_GetChanInfo failure");
            // A channel without a record is skipped and the later ones move up: with four channels
            // and index 1 failing, position 1 holds the object made from index 2, and the function
            // returns 3.
            continue;
        }
        auto instance = std::make_unique<CHardwareInstance>(info, m_dspKind);
        (void)instance->CreateDeviceProcess();
        DebugPrintTSP("CTSP::CreateHardwareInstances: %ld 0x%lX 0x%lX |%s| |%s| |%s|", instance->ChannelIndex(),
                      instance->ChannelID(), instance->Reserved(0), base::utf16ToUtf8(instance->SwitchName()),
                      base::utf16ToUtf8(instance->PhoneName()), base::utf16ToUtf8(instance->IntegrationName()));
        m_instances.push_back(std::move(instance));
    }
    auto kill = base::Event::create(base::ResetMode::Auto, false);
    if (!kill.ok()) {
        DebugPrintTSP("CTSP::CreateHardwareInstances CreateMutex() m_hKillGlobalThread failure: 0x%lx",
                      base::lastError());
    } else {
        m_hKillGlobalThread = *kill;
        auto ended = base::Event::create(base::ResetMode::Manual, false);
        std::shared_ptr<base::Event> killEvent = m_hKillGlobalThread;
        std::shared_ptr<base::Event> endedEvent = ended.ok() ? *ended : nullptr;
        // The lambda holds its own shared pointers to both events and does not capture the set, so
        // a thread that outlasts the wait in DeleteHardwareInstances still has valid events.
        auto thread = base::Thread::start([killEvent, endedEvent](base::Thread&) -> uint32_t {
            DebugPrintTSP("GlobalThread running");
            for (;;) {
                // A time-out only starts the next wait: the thread wakes every 600000 ms (ten
                // minutes) until the kill event ends the loop.
                const base::WaitResult result = base::waitOne(*killEvent, kGlobalThreadWaitMs);
                if (result.signalled())
                    break;
                if (!result.timedOut())
                    DebugPrintTSP("GlobalThread wait error dwResult=%d", result.code());
            }
            DebugPrintTSP("GlobalThread kill signaled");
            if (endedEvent)
                endedEvent->set();
            return 0;
        });
        if (!thread.ok() || !endedEvent) {
            DebugPrintTSP("CTSP::CreateHardwareInstances AfxBeginThread GlobalThread error (%lx)", base::lastError());
            m_hKillGlobalThread.reset();
        } else {
            m_globalThread = *thread;
            m_globalThreadEnded = endedEvent;
        }
    }
    DebugPrintTSP("CTSP::CreateHardwareInstances created %ld", static_cast<uint32_t>(m_instances.size()));
    return static_cast<uint32_t>(m_instances.size());
}

void CHardwareInstanceSet::DeleteHardwareInstances()
{
    // The started flag counts too, since a system that started but has no channel objects must
    // still be stopped. Once a deletion has run, all three conditions hold, so the destructor's
    // call does not reach TSDI_StopSystem again.
    if (m_instances.empty() && !m_globalThread && !m_systemStarted)
        return;
    while (!m_instances.empty()) {
        DebugPrintTSP("CTSP::DeleteHardwareInstances");
        // A line still open at shutdown has a thread on this object: stop it first.
        m_instances.front()->ForceClose();
        m_instances.erase(m_instances.begin());
    }
    if (m_globalThread) {
        DebugPrintTSP("CTSP::DeleteHardwareInstances SetEvent m_hKillGlobalThread");
        m_hKillGlobalThread->set();
        // Waited on an event the thread sets as it ends, so a thread that does not end in time
        // is left to end alone (nothing it uses is freed under it).
        const base::WaitResult result = base::waitOne(*m_globalThreadEnded, kGlobalThreadStopMs);
        if (!result.signalled()) {
            DebugPrintTSP("CTSP::DeleteHardwareInstances WaitForSingleObject m_GlobalThreadHandle error (%lx) (%lx)",
                          result.code(), base::lastError());
        } else {
            // The ended event is set just before the thread function returns, so this join has
            // little left to wait for.
            DebugPrintTSP("CTSP::DeleteHardwareInstances normal GlobalThread termination");
            (void)m_globalThread->join();
        }
        m_globalThread.reset();
        m_globalThreadEnded.reset();
        m_hKillGlobalThread.reset();
    }
    // By now each channel is closed and its object destroyed, so no object in the list outlives
    // the started system.
    if (TSDI_StopSystem() != TSDI_SUCCESS)
        DebugPrintTSP("TSDI_StopSystem failure");
    m_channelCount = 0;
    m_systemStarted = false;
}

// The position counts created objects, not channels. The set keeps ownership, so the pointer is
// valid only until DeleteHardwareInstances.
CHardwareInstance* CHardwareInstanceSet::At(size_t position) const
{
    return position < m_instances.size() ? m_instances[position].get() : nullptr;
}

CHardwareInstance* CHardwareInstanceSet::ForChannel(uint32_t channelIndex) const
{
    // Compares the index each object took from its channel record, so skipped channels do not
    // shift the result.
    for (auto& instance : m_instances)
        if (instance->ChannelIndex() == channelIndex)
            return instance.get();
    return nullptr;
}

} // namespace tsp::provider
