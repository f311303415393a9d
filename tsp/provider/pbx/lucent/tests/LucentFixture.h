#pragma once

// The Lucent line device's tests: temporary roots, the test clock, the trace capture with every
// switch on, TAPI's callbacks, hsk's fake with two channels of a Lucent set, and a provider that
// makes a CATT7400 per channel as the product's does. Line 0 is opened to TAPI without starting
// its channel, so the handlers and the pump run on the test's thread alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/debugout/CapturedOutput.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/tsp/FakeTsdi.h"
#include "tests/support/tsp/TapiRecorder.h"
#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/channel/HardwareInstanceSet.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/lucent/ATT7400.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/vorka/Vorka.h"

namespace tsp::provider::pbx::lucent::testing {

constexpr DWORD kProviderID = 3;
constexpr size_t kChannels = 2;
constexpr int kCA1 = 17, kCA2 = 18, kCA3 = 19;

inline ChannelRecord rec(uint32_t code, uint32_t v1 = 0, uint32_t v2 = 0, uint32_t v3 = 0)
{
    return ChannelRecord{code, v1, v2, v3, 0, 0, 0};
}

class LucentProvider : public CTSProvider {
public:
    LucentProvider() : CTSProvider(u"Quillan 2000 TSP", TSPI_VERSION, 1, true) {}
    ~LucentProvider() override { DeleteDevices(); }
    int InitializeDevices() override
    {
        CTSProvider::InitializeDevices();
        m_set = std::make_unique<CHardwareInstanceSet>();
        m_set->GetNumHardwareInstances();
        m_set->CreateHardwareInstances();
        for (size_t i = 0; i < m_set->size(); ++i) {
            CHardwareInstance* channel = m_set->At(i);
            auto line = CATT7400::Create(channel, u"Quillan 2000 (" + NarrowToWide(std::to_string(i)) + u")",
                                         std::make_unique<VPhone>());
            line->SetPermanentLineID(channel->ChannelID() + 108622);
            auto* raw = line.get();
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

private:
    std::unique_ptr<CHardwareInstanceSet> m_set;
};

class LucentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        traceSwitches(0xFFFFFFFF);
        vorka::resetForTests();
    }
    void TearDown() override
    {
        provider.reset();
        vorka::resetForTests();
        traceSwitches(0);
    }
    static void traceSwitches(uint32_t value)
    {
        DebugChannels().ModifyOutput(std::vector<uint32_t>(96, value), value);
        DebugChannels().ModifyTSPOutput(value ? 1 : 0);
    }
    static tests::support::FakeTsdi& fake() { return tests::support::FakeTsdi::instance(); }

    // Every channel a Lucent set of `phone`; line 0 opened to TAPI without starting its channel,
    // so the handlers run on the test's thread alone.
    void start(std::u16string_view phone = u"7434D", bool open = true)
    {
        fake().reset(kChannels, TSDI_DSP_CORVANE);
        for (uint32_t i = 0; i < kChannels; ++i) {
            tsdi_channel_info_tag record{};
            record.dwChannelIndex = i;
            record.dwChannelID = i;
            const std::u16string sw = u"Lucent Definity G3 Series";
            const std::u16string integration = phone == u"8434" ? u"Lucen84" : u"Lucen74";
            std::copy(sw.begin(), sw.end(), record.szSwitchName);
            std::copy(phone.begin(), phone.end(), record.szPhoneName);
            std::copy(integration.begin(), integration.end(), record.szIntegration);
            fake().setChannelRecord(i, record);
        }
        provider = std::make_unique<LucentProvider>();
        provider->SetNumLines(kChannels);
        DWORD lines = 0, phones = 0, options = 0;
        ASSERT_EQ(provider->TSP_providerEnumDevices(kProviderID, &lines, &phones, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(provider->TSP_providerInit(TSPI_VERSION, kProviderID, 0, 0, lines, phones, tapi.completion(),
                                             &options),
                  0);
        if (open) {
            HDRVLINE handle = nullptr;
            ASSERT_EQ(line().CTSPLineDevice::TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent()), 0);
        }
    }
    CATT7400& line(size_t i = 0) const { return *static_cast<CATT7400*>(provider->GetLineDevice(i)); }
    bool logged(const std::string& text) const { return capture.joined().find(text) != std::string::npos; }

    // A lamp change as the call-control handler passes it: the virtual phone takes the mode,
    // then the class sees the raw record.
    // With m_pumpFirst the request pump runs between the two, as on the channel thread.
    void lamp(DWORD raw, DWORD mode)
    {
        const LONG answer = line().GetLampID_TSP(raw);
        ASSERT_NE(answer, -1) << std::hex << raw;
        const DWORD button = static_cast<DWORD>(answer) & ~kSecondLampBit;
        const DWORD which = (static_cast<DWORD>(answer) & kSecondLampBit) ? 1 : 0;
        line().GetVPhone()->SetLampMode(button, mode, which);
        if (m_pumpFirst)
            line().PumpAndCollect();
        line().OnLineEvent(rec(TSDI_LAMP_RAW, mode, raw & 0xFF, raw >> 8), 3);
    }
    VPhone& phone() const { return *line().GetVPhone(); }
    static HTAPICALL tapiCall(uintptr_t n) { return reinterpret_cast<HTAPICALL>(uintptr_t{0x4400} + n); }
    // Both lamps of appearance k (1-based) from their raw ids.
    static DWORD statusLamp(int button) { return 0x800D + 2 * (button - 16); }
    static DWORD inUseLamp(int button) { return 0x800C + 2 * (button - 16); }

    CCall* addCall(DWORD state, int button = kCA1, bool select = true, DWORD origin = LINECALLORIGIN_INBOUND)
    {
        auto* call = new CCall(&line(), tapiCall(++m_calls),
                               line().GetButtonAddressID(button), button);
        line().AddCall(call);
        call->SetOrigin(origin);
        call->SetState(state, 0);
        if (select)
            line().SetSelectedCall(call);
        return call;
    }
    std::vector<CTSPCall*> callsOn(int button) const
    {
        std::vector<CTSPCall*> out;
        for (CTSPCall* c = line().GetNextCall(nullptr); c; c = line().GetNextCall(c))
            if (c->GetButtonID() == button)
                out.push_back(c);
        return out;
    }

    tests::support::TempRoots roots;
    tests::support::TestClockScope clock;
    platform::debugout::CapturedOutput capture;
    tests::support::TapiRecorder tapi;
    std::unique_ptr<LucentProvider> provider;
    uintptr_t m_calls = 0;
    bool m_pumpFirst = false;
};

} // namespace tsp::provider::pbx::lucent::testing
