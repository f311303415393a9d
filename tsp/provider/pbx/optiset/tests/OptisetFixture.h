#pragma once

// The Optiset line's tests: hsk's fake with three "Optiset" channels on the "Advance Plus" set
// (or another model), a provider that builds one COptiset per channel, TAPI's callbacks, the test
// clock and every trace switch on. Most tests open line 0 without its channel and play the channel
// thread themselves: lamp events store their mode in the virtual phone first, as the call-control
// handler does, and the pump runs before the line hears of the event.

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
#include "tsp/provider/pbx/optiset/Optiset.h"
#include "tsp/provider/pbx/optiset/OptisetTables.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::optiset::testing {

constexpr DWORD kProviderID = 3;
constexpr size_t kChannels = 3;

// Line/Feature key k is button 11 + k; the default record programs LF1 "100", LF9 Hold, LF10
// Connect, LF11 Transfer, LF12 Conference.
constexpr DWORD lf(DWORD k) { return kFirstLineFeatureRow - 1 + k; }
constexpr DWORD kLF1 = lf(1);
constexpr DWORD kLF2 = lf(2);
constexpr DWORD kHoldKey = lf(9);
constexpr DWORD kConnectKey = lf(10);
constexpr DWORD kTransferKey = lf(11);
constexpr DWORD kConferenceKey = lf(12);

inline void traceSwitches(uint32_t value)
{
    DebugChannels().ModifyOutput(std::vector<uint32_t>(96, value), value);
    DebugChannels().ModifyTSPOutput(value ? 1 : 0);
}

inline HTAPICALL tapiCall(uintptr_t n) { return reinterpret_cast<HTAPICALL>(uintptr_t{0x5500} + n); }

class OptisetProvider : public CTSProvider {
public:
    OptisetProvider() : CTSProvider(u"Quillan 2000 TSP", TSPI_VERSION, 1, true) {}
    ~OptisetProvider() override { DeleteDevices(); }
    int InitializeDevices() override
    {
        CTSProvider::InitializeDevices();
        m_set = std::make_unique<CHardwareInstanceSet>();
        m_set->GetNumHardwareInstances();
        m_set->CreateHardwareInstances();
        for (size_t i = 0; i < m_set->size(); ++i) {
            CHardwareInstance* channel = m_set->At(i);
            auto line = std::make_unique<COptiset>(channel, u"Quillan 2000 (" + NarrowToWide(std::to_string(i)) + u")",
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

class OptisetTest : public ::testing::Test {
protected:
    void SetUp() override { traceSwitches(0xFFFFFFFF); }
    void TearDown() override
    {
        provider.reset();
        traceSwitches(0);
    }
    static tests::support::FakeTsdi& fake() { return tests::support::FakeTsdi::instance(); }

    void start(std::u16string_view phone = u"Advance Plus", bool openLine = true)
    {
        fake().reset(kChannels, TSDI_DSP_CORVANE);
        for (uint32_t i = 0; i < kChannels; ++i) {
            tsdi_channel_info_tag record{};
            record.dwChannelIndex = i;
            record.dwChannelID = i;
            const std::u16string sw = u"Siemems Hicom 300 E";
            const std::u16string integration = u"Optiset";
            std::copy(sw.begin(), sw.end(), record.szSwitchName);
            std::copy(phone.begin(), phone.end(), record.szPhoneName);
            std::copy(integration.begin(), integration.end(), record.szIntegration);
            fake().setChannelRecord(i, record);
        }
        provider = std::make_unique<OptisetProvider>();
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
    // Line 0 opened without its channel: the test plays the channel thread.
    void startWithoutChannel(std::u16string_view phone = u"Advance Plus")
    {
        start(phone, false);
        HDRVLINE handle = nullptr;
        ASSERT_EQ(line().CTSPLineDevice::TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent()), 0);
        ASSERT_EQ(line().SetupConfigurableParameters(), 1);
        tapi.clear();
        fake().clearCalls();
    }

    // The default Optiset record (or, `bare`, one without keys) with extra keys (board button,
    // function, number), stored for line 0; `station`: the line's own number.
    struct Key {
        uint32_t board;
        uint32_t function;
        const char16_t* number;
    };
    static void storeRecord(std::initializer_list<Key> keys, uint32_t ringsReported = 0, bool bare = false,
                            std::u16string_view station = {})
    {
        CDevConfig config(0, 1, devconfig::kVersion1);
        ASSERT_EQ(config.UseDefault(6), 1);
        ASSERT_EQ(config.Open(), 1);
        while (bare && config.ButtonElementCount())
            ASSERT_EQ(config.RemoveButton(0), 1);
        for (const Key& k : keys)
            ASSERT_EQ(config.AddButton(k.board, k.function, k.number ? std::u16string_view(k.number) : u""), 1);
        config.SetWord(devconfig::kRingsReported, ringsReported);
        if (!station.empty())
            config.SetText(devconfig::kStation, devconfig::kStationChars, devconfig::kStationWriteChars, station);
        ASSERT_EQ(config.Close(1), 1);
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                                   devconfig::lineKeyPath(kProviderID, 0));
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setBinary(devconfig::kValueName, config.StoredBytes()).ok());
    }

    COptiset& line(size_t i = 0) const { return *static_cast<COptiset*>(provider->GetLineDevice(i)); }
    bool logged(const std::string& text) const { return capture.joined().find(text) != std::string::npos; }
    size_t loggedCount(const std::string& text) const
    {
        const std::string all = capture.joined();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    void setLamp(DWORD button, DWORD mode) { line().GetVPhone()->SetLampMode(button, mode, 0); }
    // A lamp event as the channel delivers it: the virtual phone takes the mode, the pump runs,
    // then the line hears of the raw lamp id.
    void lamp(DWORD button, DWORD mode, bool runPump = true)
    {
        COptiset& l = line();
        const DWORD raw = static_cast<DWORD>(l.GetButtonLampID(button, 0));
        setLamp(button, mode);
        if (runPump)
            pump();
        ChannelRecord record{};
        record[0] = TSDI_LAMP_RAW;
        record[1] = mode;
        record[2] = raw & 0xFF;
        record[3] = raw >> 8;
        l.OnLineEvent(record, 3);
    }
    void pump(int passes = 1)
    {
        for (int i = 0; i < passes; ++i)
            line().PumpAndCollect();
    }
    void advance(int64_t ms) { clock->advanceMs(ms); }
    void dialTone() { line().SetLastDspEvent(line::kDspEventDialTone); }
    void dialDone() { line().OnDialComplete(true); }
    // The set's screen: two rows, each blank-padded to 24 columns.
    static std::string screen(const std::string& row1, const std::string& row2 = "")
    {
        std::string a = row1, b = row2;
        a.resize(24, ' ');
        b.resize(24, ' ');
        return a + b;
    }
    // The screen on the virtual phone, then the line's display handling.
    void show(const std::string& text)
    {
        line().GetVPhone()->SetDisplay(NarrowToWide(text));
        line().OnNewDisplay();
    }
    CTSPCall* callOn(DWORD button) const { return line().FindCallByButton(static_cast<int>(button), nullptr); }
    size_t callsOn(DWORD button) const
    {
        size_t n = 0;
        for (CTSPCall* c = line().FindCallByButton(static_cast<int>(button), nullptr); c;
             c = line().FindCallByButton(static_cast<int>(button), c))
            ++n;
        return n;
    }
    // A call of the line on `button` in `state`.
    CCall* addCall(DWORD button, DWORD state, DWORD mode = 0, bool select = false, DWORD origin = LINECALLORIGIN_INBOUND)
    {
        std::lock_guard lock(line().Mutex());
        const LONG address = line().GetButtonAddressID(button);
        auto* call = new CCall(&line(), tapiCall(++m_calls), address >= 0 ? static_cast<DWORD>(address) : 0,
                               static_cast<int>(button));
        line().AddCall(call);
        call->SetOrigin(origin);
        call->SetState(state, mode);
        if (select)
            line().SetSelectedCall(call);
        return call;
    }
    // An answered call on LF1: connected, selected, its lamp steady.
    CCall* connected(DWORD button = kLF1)
    {
        CCall* call = addCall(button, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, true);
        setLamp(button, PHONELAMPMODE_STEADY);
        return call;
    }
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
    std::vector<LONG> replies(DRV_REQUESTID id) const
    {
        std::vector<LONG> out;
        for (const auto& c : tapi.completions())
            if (c.id == id)
                out.push_back(c.result);
        return out;
    }

    tests::support::TempRoots roots;
    tests::support::TestClockScope clock;
    platform::debugout::CapturedOutput capture;
    tests::support::TapiRecorder tapi;
    std::unique_ptr<OptisetProvider> provider;
    uintptr_t m_calls = 0;
};

} // namespace tsp::provider::pbx::optiset::testing
