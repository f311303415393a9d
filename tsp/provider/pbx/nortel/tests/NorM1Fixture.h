#pragma once

// The Meridian 1 line's tests: hsk's fake with three "NorM1" channels on the "2616" set (stations
// 4000, 4001, 4002 in the simulated PBX's numbering; the lines' own records say "100" unless a
// test stores another), a provider that builds one CNorM1 per channel, TAPI's callbacks, the test
// clock and every trace switch on. Board events are handed to the line as the channel's sync
// queue does; lamp events first store their mode in the virtual phone, as the call-control
// handler does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/debugout/CapturedOutput.h"
#include "platform/registry/Key.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/tsp/FakeTsdi.h"
#include "tests/support/tsp/TapiRecorder.h"
#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/channel/HardwareInstanceSet.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/nortel/NorM1.h"
#include "tsp/provider/pbx/nortel/NortelTables.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::nortel::testing {

constexpr DWORD kProviderID = 3;
constexpr size_t kChannels = 3;

// Button ids of the default record's keys and of the keys the tests configure.
constexpr DWORD kFB0 = kFirstFeatureRow;           // DN "100", primary
constexpr DWORD kFB1 = kFirstFeatureRow + 1;       // a second DN (board button 1)
constexpr DWORD kFB15 = kFirstFeatureRow + 15;     // Call Transfer
constexpr DWORD kFB16 = kFirstFeatureRow + 16;     // Conference (board button 15)
constexpr DWORD kFB17 = kFirstFeatureRow + 17;     // Display (board button 16)
constexpr DWORD kHoldKey = 12;
constexpr DWORD kReleaseKey = 13;
constexpr DWORD kMessageKey = 14;

// A CNorM1 whose display timer can be made to fail.
class TestNorM1 : public CNorM1 {
public:
    using CNorM1::CNorM1;
    bool failArm = false;
    bool failCancel = false;

protected:
    bool ArmDisplayTimer(platform::base::WaitableTimer& timer, DWORD& error) override
    {
        if (failArm) {
            error = 0x57;
            return false;
        }
        return CNorM1::ArmDisplayTimer(timer, error);
    }
    bool CancelDisplayTimer(platform::base::WaitableTimer& timer, DWORD& error) override
    {
        if (failCancel) {
            error = 0x6;
            return false;
        }
        return CNorM1::CancelDisplayTimer(timer, error);
    }
};

inline void traceSwitches(uint32_t value)
{
    DebugChannels().ModifyOutput(std::vector<uint32_t>(96, value), value);
    DebugChannels().ModifyTSPOutput(value ? 1 : 0);
}

class NorM1Provider : public CTSProvider {
public:
    NorM1Provider() : CTSProvider(u"Quillan 2000 TSP", TSPI_VERSION, 1, true) {}
    ~NorM1Provider() override { DeleteDevices(); }
    int InitializeDevices() override
    {
        CTSProvider::InitializeDevices();
        m_set = std::make_unique<CHardwareInstanceSet>();
        m_set->GetNumHardwareInstances();
        m_set->CreateHardwareInstances();
        for (size_t i = 0; i < m_set->size(); ++i) {
            CHardwareInstance* channel = m_set->At(i);
            auto line = std::make_unique<TestNorM1>(channel, u"Quillan 2000 (" + NarrowToWide(std::to_string(i)) + u")",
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

class NorM1Test : public ::testing::Test {
protected:
    void SetUp() override { traceSwitches(0xFFFFFFFF); }
    void TearDown() override
    {
        provider.reset();
        traceSwitches(0);
    }
    static tests::support::FakeTsdi& fake() { return tests::support::FakeTsdi::instance(); }

    // The channels on `phone`, the provider started, line 0 opened (unless `open` is false).
    void start(uint32_t dspKind = TSDI_DSP_CORVANE, std::u16string_view phone = u"2616", bool openLine = true)
    {
        fake().reset(kChannels, dspKind);
        for (uint32_t i = 0; i < kChannels; ++i) {
            tsdi_channel_info_tag record{};
            record.dwChannelIndex = i;
            record.dwChannelID = i;
            const std::u16string sw = u"Nortel Meridian 1";
            const std::u16string integration = u"NorM1";
            std::copy(sw.begin(), sw.end(), record.szSwitchName);
            std::copy(phone.begin(), phone.end(), record.szPhoneName);
            std::copy(integration.begin(), integration.end(), record.szIntegration);
            fake().setChannelRecord(i, record);
        }
        provider = std::make_unique<NorM1Provider>();
        provider->SetNumLines(kChannels);
        DWORD lines = 0, phones = 0, options = 0;
        ASSERT_EQ(provider->TSP_providerEnumDevices(kProviderID, &lines, &phones, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(provider->TSP_providerInit(TSPI_VERSION, kProviderID, 0, 0, lines, phones, tapi.completion(),
                                             &options),
                  0);
        if (openLine) {
            HDRVLINE handle = nullptr;
            ASSERT_EQ(line().TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent()), 0);
        }
    }
    // The provider started and line 0 opened without its channel: the test plays the channel
    // thread (the pump, the lamps, dial tone, dial completion).
    void startWithoutChannel()
    {
        start(TSDI_DSP_CORVANE, u"2616", false);
        HDRVLINE handle = nullptr;
        ASSERT_EQ(line().CTSPLineDevice::TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent()), 0);
        ASSERT_EQ(line().SetupConfigurableParameters(), 1);
        tapi.clear();
        fake().clearCalls();
    }

    // The default Meridian 1 record of DSP kind 1 with extra keys (board button, function,
    // number), stored for line 0.
    struct Key {
        uint32_t board;
        uint32_t function;
        const char16_t* number;
    };
    static void storeRecord(std::initializer_list<Key> keys, uint32_t ringsReported = 0)
    {
        CDevConfig config(0, 1, devconfig::kVersion1);
        ASSERT_EQ(config.UseDefault(3), 1);
        ASSERT_EQ(config.Open(), 1);
        for (const Key& k : keys)
            ASSERT_EQ(config.AddButton(k.board, k.function, k.number ? std::u16string_view(k.number) : u""), 1);
        config.SetWord(devconfig::kRingsReported, ringsReported);
        ASSERT_EQ(config.Close(1), 1);
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                                   devconfig::lineKeyPath(kProviderID, 0));
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setBinary(devconfig::kValueName, config.StoredBytes()).ok());
    }

    TestNorM1& line(size_t i = 0) const { return *static_cast<TestNorM1*>(provider->GetLineDevice(i)); }
    bool logged(const std::string& text) const { return capture.joined().find(text) != std::string::npos; }

    // A lamp event as the channel delivers it: the virtual phone takes the mode, then the line
    // hears of the raw lamp id.
    void lamp(DWORD button, DWORD mode)
    {
        TestNorM1& l = line();
        const DWORD raw = static_cast<DWORD>(l.GetButtonLampID(button, 0));
        l.GetVPhone()->SetLampMode(button, mode, 0);
        ChannelRecord record{};
        record[0] = TSDI_LAMP_RAW;
        record[1] = mode;
        record[2] = raw & 0xFF;
        record[3] = raw >> 8;
        l.OnLineEvent(record, 3);
    }
    void event(uint32_t code, std::initializer_list<uint32_t> values = {})
    {
        ChannelRecord record{};
        record[0] = code;
        size_t i = 1;
        for (uint32_t v : values)
            record[i++] = v;
        line().OnLineEvent(record, static_cast<uint32_t>(values.size()));
    }
    void tick() { event(275); }
    void hook(bool offHook)
    {
        line().GetVPhone()->SetHookSwitchMode(PHONEHOOKSWITCHDEV_SPEAKER,
                                              offHook ? PHONEHOOKSWITCHMODE_MICSPEAKER : PHONEHOOKSWITCHMODE_ONHOOK);
    }
    // The display as the set shows it (row 1 padded to 24 columns, then row 2), then the line's
    // display handling.
    void show(const std::string& row1, const std::string& row2, bool parse = true)
    {
        std::string text = row1;
        text.resize(24, ' ');
        text += row2;
        text.resize(48, ' ');
        line().GetVPhone()->SetDisplay(NarrowToWide(text));
        if (parse)
            line().OnNewDisplay();
    }
    CTSPCall* callOn(DWORD button) const { return line().FindCallByButton(static_cast<int>(button), nullptr); }
    std::vector<std::string> presses() const
    {
        std::vector<std::string> out;
        for (const auto& c : fake().calls("TSDI_PressButton")) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%X", c.args.empty() ? 0u : c.args[0]);
            out.push_back(hex);
        }
        return out;
    }

    tests::support::TempRoots roots;
    tests::support::TestClockScope clock;
    platform::debugout::CapturedOutput capture;
    tests::support::TapiRecorder tapi;
    std::unique_ptr<NorM1Provider> provider;
};

} // namespace tsp::provider::pbx::nortel::testing
