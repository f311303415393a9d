#pragma once

// The provider's board channels: the system start that counts them, one CHardwareInstance per
// channel that hsk reports, and the provider-wide GlobalThread; the provider object owns one set
// and forwards its channel operations to it.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/Event.h"
#include "platform/base/Thread.h"
#include "tsp/provider/channel/HardwareInstance.h"

namespace tsp::provider {

class CHardwareInstanceSet {
public:
    static constexpr uint32_t kGlobalThreadStopMs = 5000;
    static constexpr uint32_t kGlobalThreadWaitMs = 600000;

    CHardwareInstanceSet() = default;
    ~CHardwareInstanceSet();
    CHardwareInstanceSet(const CHardwareInstanceSet&) = delete;
    CHardwareInstanceSet& operator=(const CHardwareInstanceSet&) = delete;

    // TSDI_StartSystem: the channel count (0 when it fails); keeps the DSP kind.
    uint16_t GetNumHardwareInstances();
    // One object per channel whose record TSDI_GetChanInfo gives, then GlobalThread.
    uint32_t CreateHardwareInstances();
    // Closes every channel still open, deletes them all, stops GlobalThread, then TSDI_StopSystem.
    void DeleteHardwareInstances();

    uint16_t ChannelCount() const { return m_channelCount; }
    uint32_t DspKind() const { return m_dspKind; }
    size_t size() const { return m_instances.size(); }
    // The instance of a channel index, or null.
    CHardwareInstance* At(size_t position) const;
    CHardwareInstance* ForChannel(uint32_t channelIndex) const;

private:
    uint16_t m_channelCount = 0;
    uint32_t m_dspKind = 0;
    bool m_systemStarted = false;
    std::vector<std::unique_ptr<CHardwareInstance>> m_instances;
    std::shared_ptr<platform::base::Event> m_hKillGlobalThread;
    std::shared_ptr<platform::base::Thread> m_globalThread;
    std::shared_ptr<platform::base::Event> m_globalThreadEnded;
};

} // namespace tsp::provider
