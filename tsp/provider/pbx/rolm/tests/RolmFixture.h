#pragma once

// A provider of ROLM RolmPhone 400 lines on FakeTsdi channels (integration "RLM8000", the class's
// default line record: LF9 an appearance of "100", Conference LF25, message waiting LF35, Hold,
// Connect and Transfer on the feature keys), with helpers that put lamps, hook state and screens
// on the line's virtual phone as the channel thread does.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/debugout/CapturedOutput.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/tsp/FakeTsdi.h"
#include "tests/support/tsp/TapiRecorder.h"
#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/channel/HardwareInstanceSet.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/rolm/RLM8000.h"
#include "tsp/provider/trace/Trace.h"

namespace rolmtest {

using namespace tsp::provider;
using namespace tsp::provider::pbx;
using namespace tsp::provider::pbx::rolm;

constexpr DWORD kProviderID = 3;
constexpr size_t kChannels = 1;
constexpr int kLF8 = 19;
constexpr int kLF9 = 20;
constexpr int kConferenceKey = 36;
constexpr int kMwiKey = 46;
constexpr int kHoldKey = 47;
constexpr int kConnectKey = 48;
constexpr int kTransferKey = 49;
constexpr int kCallWaiting = 52;

class RolmProvider : public CTSProvider {
public:
    RolmProvider() : CTSProvider(u"Quillan 2000 TSP", TSPI_VERSION, 1, true) {}
    ~RolmProvider() override { DeleteDevices(); }
    int InitializeDevices() override
    {
        CTSProvider::InitializeDevices();
        m_set = std::make_unique<CHardwareInstanceSet>();
        m_set->GetNumHardwareInstances();
        m_set->CreateHardwareInstances();
        for (size_t i = 0; i < m_set->size(); ++i) {
            CHardwareInstance* channel = m_set->At(i);
            auto line = CRLM8000::Create(channel, u"Quillan 2000 (" + NarrowToWide(std::to_string(i)) + u")",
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

class RolmTest : public ::testing::Test {
protected:
    void SetUp() override { traceSwitches(0xFFFFFFFF); }
    void TearDown() override
    {
        provider.reset();
        traceSwitches(0);
    }
    static void traceSwitches(uint32_t value)
    {
        DebugChannels().ModifyOutput(std::vector<uint32_t>(96, value), value);
        DebugChannels().ModifyTSPOutput(value ? 1 : 0);
    }
    static tests::support::FakeTsdi& fake() { return tests::support::FakeTsdi::instance(); }

    void start(std::u16string_view sw = u"Rolm 8000 Series", std::u16string_view phone = u"400")
    {
        fake().reset(kChannels, TSDI_DSP_CORVANE);
        for (uint32_t i = 0; i < kChannels; ++i) {
            tsdi_channel_info_tag record{};
            record.dwChannelIndex = i;
            record.dwChannelID = i;
            const std::u16string integration = u"RLM8000";
            std::copy(sw.begin(), sw.end(), record.szSwitchName);
            std::copy(phone.begin(), phone.end(), record.szPhoneName);
            std::copy(integration.begin(), integration.end(), record.szIntegration);
            fake().setChannelRecord(i, record);
        }
        provider = std::make_unique<RolmProvider>();
        provider->SetNumLines(kChannels);
        DWORD lines = 0, phones = 0, options = 0;
        ASSERT_EQ(provider->TSP_providerEnumDevices(kProviderID, &lines, &phones, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(provider->TSP_providerInit(TSPI_VERSION, kProviderID, 0, 0, lines, phones, tapi.completion(),
                                             &options),
                  0);
    }
    CRLM8000& line() const { return *static_cast<CRLM8000*>(provider->GetLineDevice(0)); }
    VPhone& phone() const { return *line().GetVPhone(); }
    bool logged(const std::string& text) const { return capture.joined().find(text) != std::string::npos; }

    // A lamp change as the channel thread delivers it: the virtual phone first, then the class.
    void lamp(int button, DWORD mode)
    {
        phone().SetLampMode(static_cast<DWORD>(button), mode, 0);
        const LONG raw = line().GetButtonLampID(static_cast<DWORD>(button), 0);
        ChannelRecord record{TSDI_LAMP_RAW, mode, static_cast<uint32_t>(raw) & 0xFF,
                             (static_cast<uint32_t>(raw) >> 8) & 0xFF};
        line().OnLineEvent(record, 3);
    }
    void offHook(bool off)
    {
        phone().SetHookSwitchMode(PHONEHOOKSWITCHDEV_SPEAKER,
                                  off ? PHONEHOOKSWITCHMODE_MICSPEAKER : PHONEHOOKSWITCHMODE_ONHOOK);
    }
    // The screen as two rows of 30 characters.
    static std::u16string screen(const char* row1, const char* row2 = "")
    {
        std::string a(row1), b(row2);
        a.resize(30, ' ');
        b.resize(30, ' ');
        return NarrowToWide(a + b);
    }
    void display(const std::u16string& text)
    {
        phone().SetDisplay(text);
        line().OnNewDisplay();
    }
    // A call on a button in a state, added to the line.
    // The call is on the station's address (0) unless the button has an address of its own.
    CCall* addCall(int button, DWORD state, DWORD mode = 0, const char16_t* caller = nullptr)
    {
        CTSPButton* key = line().GetButton(static_cast<DWORD>(button));
        const DWORD address = key && key->GetAddressID() < line().GetNumAddresses() ? key->GetAddressID() : 0;
        auto* call = new CCall(&line(), nullptr, address, button);
        line().AddCall(call);
        call->SetState(state, mode);
        if (caller)
            call->SetCallerID(caller, 0);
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
    std::vector<CTSPCall*> liveCallsOn(int button) const
    {
        std::vector<CTSPCall*> out;
        for (CTSPCall* c : callsOn(button))
            if (c->GetCallState() != LINECALLSTATE_IDLE)
                out.push_back(c);
        return out;
    }

    tests::support::TempRoots roots;
    tests::support::TestClockScope clock;
    platform::debugout::CapturedOutput capture;
    tests::support::TapiRecorder tapi;
    std::unique_ptr<RolmProvider> provider;
};

} // namespace rolmtest
