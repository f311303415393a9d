#pragma once

// A provider for tests that builds its devices as the product's provider does: the channels from
// hsk, one line per channel made by the test's `MakeLine` (a channel it answers null for gets no
// line), named "Quillan 2000 (N)", permanent id 108622 + the channel id, its switch type set and
// Init run from the channel's record. The channels stop first when the devices go: their threads
// call into the lines until then.

#include <functional>
#include <memory>
#include <string>

#include "tsp/provider/channel/HardwareInstanceSet.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/line/LineDevice.h"

namespace tests::support {

class ChannelLinesProvider : public tsp::provider::CTSProvider {
public:
    using MakeLine = std::function<std::unique_ptr<tsp::provider::CLineDevice>(tsp::provider::CHardwareInstance* channel,
                                                                              std::u16string name)>;

    explicit ChannelLinesProvider(MakeLine makeLine)
        : CTSProvider(u"Quillan 2000 TSP", TSPI_VERSION, 1, true), m_makeLine(std::move(makeLine))
    {
    }
    ~ChannelLinesProvider() override { DeleteDevices(); }

    int InitializeDevices() override
    {
        CTSProvider::InitializeDevices();
        m_set = std::make_unique<tsp::provider::CHardwareInstanceSet>();
        m_set->GetNumHardwareInstances();
        m_set->CreateHardwareInstances();
        for (size_t i = 0; i < m_set->size(); ++i) {
            tsp::provider::CHardwareInstance* channel = m_set->At(i);
            std::unique_ptr<tsp::provider::CLineDevice> line =
                m_makeLine(channel, u"Quillan 2000 (" + tsp::provider::NarrowToWide(std::to_string(i)) + u")");
            if (!line)
                continue;
            line->SetPermanentLineID(channel->ChannelID() + 108622);
            tsp::provider::CLineDevice* raw = line.get();
            AddLineDevice(std::move(line));
            raw->SetSwitchType(channel->SwitchName(), channel->PhoneName());
            raw->Init(channel->SwitchName(), channel->PhoneName());
        }
        return 1;
    }
    void DeleteDevices() override
    {
        for (size_t i = 0; m_set && i < m_set->size(); ++i)
            m_set->At(i)->ForceClose();
        CTSProvider::DeleteDevices();
        if (m_set)
            m_set->DeleteHardwareInstances();
        m_set.reset();
    }
    std::string GetAppName() const override { return "QLTSP32"; }

    tsp::provider::CHardwareInstance* channel(size_t i) const { return m_set ? m_set->At(i) : nullptr; }

private:
    MakeLine m_makeLine;
    std::unique_ptr<tsp::provider::CHardwareInstanceSet> m_set;
};

} // namespace tests::support
