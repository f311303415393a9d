#pragma once

// The Mitel SX line's tests: hsk's fake with three "MitelSX" channels on the "Superset 430" set, a
// provider that builds one CMitelSX per channel, TAPI's callbacks, the test clock and every trace
// switch on. Board events are handed to the line as the channel's sync queue does; lamp events
// first store their mode in the virtual phone, as the call-control handler does.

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
#include "tsp/provider/pbx/mitel/MitelSX.h"
#include "tsp/provider/pbx/mitel/MitelTables.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::mitel::testing {

constexpr DWORD kProviderID = 3;
constexpr size_t kChannels = 3;

// Button ids of the keys the tests use.
constexpr DWORD kLA0 = kFirstAppearanceRow;     // "100", primary
constexpr DWORD kLA1 = kFirstAppearanceRow + 1;
constexpr DWORD kHoldKey = 16;
constexpr DWORD kSuperkey = 15;
constexpr DWORD kMessageKey = 12;

inline void traceSwitches(uint32_t value)
{
    DebugChannels().ModifyOutput(std::vector<uint32_t>(96, value), value);
    DebugChannels().ModifyTSPOutput(value ? 1 : 0);
}

class MitelProvider : public CTSProvider {
public:
    MitelProvider() : CTSProvider(u"Quillan 2000 TSP", TSPI_VERSION, 1, true) {}
    ~MitelProvider() override { DeleteDevices(); }
    int InitializeDevices() override
    {
        CTSProvider::InitializeDevices();
        m_set = std::make_unique<CHardwareInstanceSet>();
        m_set->GetNumHardwareInstances();
        m_set->CreateHardwareInstances();
        for (size_t i = 0; i < m_set->size(); ++i) {
            CHardwareInstance* channel = m_set->At(i);
            auto line = std::make_unique<CMitelSX>(channel, u"Quillan 2000 (" + NarrowToWide(std::to_string(i)) + u")",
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

class MitelSXTest : public ::testing::Test {
protected:
    void SetUp() override { traceSwitches(0xFFFFFFFF); }
    void TearDown() override
    {
        provider.reset();
        traceSwitches(0);
    }
    static tests::support::FakeTsdi& fake() { return tests::support::FakeTsdi::instance(); }

    // The channels on `phone`, the provider started, line 0 opened (unless `open` is false).
    void start(uint32_t dspKind = TSDI_DSP_CORVANE, std::u16string_view phone = u"Superset 430", bool openLine = true)
    {
        fake().reset(kChannels, dspKind);
        for (uint32_t i = 0; i < kChannels; ++i) {
            tsdi_channel_info_tag record{};
            record.dwChannelIndex = i;
            record.dwChannelID = i;
            const std::u16string sw = u"Mitel SX-2000S";
            const std::u16string integration = u"MitelSX";
            std::copy(sw.begin(), sw.end(), record.szSwitchName);
            std::copy(phone.begin(), phone.end(), record.szPhoneName);
            std::copy(integration.begin(), integration.end(), record.szIntegration);
            fake().setChannelRecord(i, record);
        }
        provider = std::make_unique<MitelProvider>();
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
        start(TSDI_DSP_CORVANE, u"Superset 430", false);
        HDRVLINE handle = nullptr;
        ASSERT_EQ(line().CTSPLineDevice::TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent()), 0);
        ASSERT_EQ(line().SetupConfigurableParameters(), 1);
        tapi.clear();
        fake().clearCalls();
    }

    // The default Mitel record of DSP kind 1 with extra keys (board button, function,
    // number), stored for line 0.
    struct Key {
        uint32_t board;
        uint32_t function;
        const char16_t* number;
    };
    static void storeRecord(std::initializer_list<Key> keys, uint32_t ringsReported = 0)
    {
        CDevConfig config(0, 1, devconfig::kVersion1);
        ASSERT_EQ(config.UseDefault(4), 1);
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

    CMitelSX& line(size_t i = 0) const { return *static_cast<CMitelSX*>(provider->GetLineDevice(i)); }
    bool logged(const std::string& text) const { return capture.joined().find(text) != std::string::npos; }

    // A lamp event as the channel delivers it: the virtual phone takes the mode, then the line
    // hears of the raw lamp id.
    void lamp(DWORD button, DWORD mode)
    {
        CMitelSX& l = line();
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
    // The set's screen: four rows, each blank-padded to 40 columns.
    static std::string screen(const std::string& row1, const std::string& row2 = "", const std::string& row3 = "",
                              const std::string& row4 = "")
    {
        std::string text;
        for (const std::string* r : {&row1, &row2, &row3, &row4}) {
            std::string row = *r;
            row.resize(40, ' ');
            text += row;
        }
        return text;
    }
    // The screen shown on the virtual phone, then the line's display handling.
    void show(const std::string& row1, const std::string& row2 = "", const std::string& row3 = "", bool parse = true)
    {
        line().GetVPhone()->SetDisplay(NarrowToWide(screen(row1, row2, row3)));
        if (parse)
            line().OnNewDisplay();
    }
    // A soft key of `function` shown at `position` (-1: it went away), as the board reports it.
    void softkey(uint32_t function, int32_t position)
    {
        if (position < 0)
            event(TSDI_SK_DISABLE, {function});
        else
            event(TSDI_SK_ENABLE, {function, static_cast<uint32_t>(position) & 0xFF,
                                         static_cast<uint32_t>(position) >> 8});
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
    std::unique_ptr<MitelProvider> provider;
};

} // namespace tsp::provider::pbx::mitel::testing
