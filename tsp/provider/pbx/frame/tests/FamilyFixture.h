#pragma once

// The fixture every PBX class's tests can build on: hsk's fake with the family's channel records,
// a provider that makes one line of the class per channel, TAPI's callbacks, temporary roots, the
// test clock and the debug-output capture with every trace switch on, and the small steps the
// tests play the channel thread with (lamp events, the pump, dial tone, displays, calls of the
// line, the keys pressed, a request's completions, the line's stored record).
//
// A family's fixture derives from FamilyTest<ItsLine>, gives its channels (switch, model,
// integration, count) to start(), and makes its line with makeLine() when the class is not built
// as Line(channel, name, phone).

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/debugout/CapturedOutput.h"
#include "platform/registry/Key.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/tsp/ChannelLinesProvider.h"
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
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx::testing {

using namespace tsp::provider;

// The channel records hsk reports for the family's channels.
struct FamilyChannels {
    std::u16string switchName;
    std::u16string phone;
    std::u16string integration;
    size_t count = 1;
    uint32_t dspKind = TSDI_DSP_CORVANE;
};

// The product's device building with the family's lines (tests/support/tsp/ChannelLinesProvider.h).
using FamilyProvider = ::tests::support::ChannelLinesProvider;

inline void traceSwitches(uint32_t value)
{
    DebugChannels().ModifyOutput(std::vector<uint32_t>(96, value), value);
    DebugChannels().ModifyTSPOutput(value ? 1 : 0);
}

// TAPI's handle of the test's n-th call.
inline HTAPICALL tapiCallHandle(uintptr_t n) { return reinterpret_cast<HTAPICALL>(uintptr_t{0x5500} + n); }

template<typename Line>
class FamilyTest : public ::testing::Test {
protected:
    static constexpr DWORD kProviderID = 3;

    void SetUp() override { traceSwitches(0xFFFFFFFF); }
    void TearDown() override
    {
        provider.reset();
        traceSwitches(0);
    }
    static tests::support::FakeTsdi& fake() { return tests::support::FakeTsdi::instance(); }

    // The class's line for a channel; the default builds Line(channel, name, a virtual phone).
    virtual std::unique_ptr<CLineDevice> makeLine(CHardwareInstance* channel, std::u16string name)
    {
        if constexpr (std::is_constructible_v<Line, CHardwareInstance*, std::u16string, std::unique_ptr<VPhone>>)
            return std::make_unique<Line>(channel, std::move(name), std::make_unique<VPhone>());
        else
            return nullptr;
    }

    // The channels reported, the provider started, line 0 opened unless `openLine` is false.
    void start(const FamilyChannels& channels, bool openLine = true)
    {
        provider.reset();
        fake().reset(static_cast<uint16_t>(channels.count), channels.dspKind);
        for (uint32_t i = 0; i < channels.count; ++i) {
            tsdi_channel_info_tag record{};
            record.dwChannelIndex = i;
            record.dwChannelID = i;
            copyName(record.szSwitchName, channels.switchName);
            copyName(record.szPhoneName, channels.phone);
            copyName(record.szIntegration, channels.integration);
            fake().setChannelRecord(i, record);
        }
        provider = std::make_unique<FamilyProvider>(
            [this](CHardwareInstance* channel, std::u16string name) { return makeLine(channel, std::move(name)); });
        provider->SetNumLines(static_cast<DWORD>(channels.count));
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
    // thread (the pump, the lamps, dial tone, dial completion). TAPI's and the fake's records
    // start empty.
    void startWithoutChannel(const FamilyChannels& channels)
    {
        start(channels, false);
        HDRVLINE handle = nullptr;
        ASSERT_EQ(line().CTSPLineDevice::TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent()), 0);
        ASSERT_EQ(line().SetupConfigurableParameters(), 1);
        tapi.clear();
        fake().clearCalls();
    }

    // A key added to the stored record: board button, function, number.
    struct RecordKey {
        uint32_t board;
        uint32_t function;
        const char16_t* number;
    };
    // The default record of `defaultKind` (CDevConfig::UseDefault's integration number; `bare`:
    // its keys removed) with `keys` added and `edit` applied, stored for line `lineIndex`.
    static void storeRecord(DWORD defaultKind, std::initializer_list<RecordKey> keys, bool bare = false,
                            const std::function<void(CDevConfig&)>& edit = {}, DWORD lineIndex = 0)
    {
        CDevConfig config(0, 1, devconfig::kVersion1);
        ASSERT_EQ(config.UseDefault(defaultKind), 1);
        ASSERT_EQ(config.Open(), 1);
        while (bare && config.ButtonElementCount())
            ASSERT_EQ(config.RemoveButton(0), 1);
        for (const RecordKey& k : keys)
            ASSERT_EQ(config.AddButton(k.board, k.function, k.number ? std::u16string_view(k.number) : u""), 1);
        if (edit)
            edit(config);
        ASSERT_EQ(config.Close(1), 1);
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine,
                                                   devconfig::lineKeyPath(kProviderID, lineIndex));
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setBinary(devconfig::kValueName, config.StoredBytes()).ok());
    }

    Line& line(size_t i = 0) const { return *static_cast<Line*>(provider->GetLineDevice(static_cast<DWORD>(i))); }

    bool logged(const std::string& text) const { return capture.joined().find(text) != std::string::npos; }
    // Whether a trace line is the text exactly (after its channel prefix), not only holds it.
    bool loggedLine(const std::string& text) const
    {
        const std::string tail = " " + text;
        for (std::string got : capture.texts()) {
            while (!got.empty() && (got.back() == '\n' || got.back() == '\r'))
                got.pop_back();
            if (got.size() >= tail.size() && got.compare(got.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        }
        return false;
    }
    size_t loggedCount(const std::string& text) const
    {
        const std::string all = capture.joined();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    // Lamp `which` of a button as the virtual phone holds it, without an event.
    void setLamp(DWORD button, DWORD mode, DWORD which = 0) { line().GetVPhone()->SetLampMode(button, mode, which); }
    // A lamp event as the channel delivers it: the virtual phone takes the mode, the pump runs
    // (unless `runPump` is false), then the line hears of the raw lamp id.
    void lamp(DWORD button, DWORD mode, bool runPump = true)
    {
        Line& l = line();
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
    // Passes of the line's request pump, as its channel thread runs them.
    void pump(int passes = 1)
    {
        for (int i = 0; i < passes; ++i)
            line().PumpAndCollect();
    }
    void advance(int64_t ms) { clock->advanceMs(ms); }
    void dialTone() { line().SetLastDspEvent(line::kDspEventDialTone); }
    void dialDone() { line().OnDialComplete(true); }
    // A screen on the virtual phone, then the line's display handling.
    void show(const std::string& text)
    {
        line().GetVPhone()->SetDisplay(NarrowToWide(text));
        line().OnNewDisplay();
    }

    CTSPCall* callOn(DWORD button) const { return line().FindCallByButton(static_cast<int>(button), nullptr); }
    size_t callsOn(DWORD button) const
    {
        size_t n = 0;
        for (CTSPCall* c = callOn(button); c; c = line().FindCallByButton(static_cast<int>(button), c))
            ++n;
        return n;
    }
    // A call of line 0 on `button` (its address the button's) in `state`, selected if asked.
    CCall* addCall(DWORD button, DWORD state, DWORD mode = 0, bool select = false,
                   DWORD origin = LINECALLORIGIN_INBOUND)
    {
        std::lock_guard lock(line().Mutex());
        const LONG address = line().GetButtonAddressID(button);
        auto* call = new CCall(&line(), tapiCallHandle(++m_calls), address >= 0 ? static_cast<DWORD>(address) : 0,
                               static_cast<int>(button));
        line().AddCall(call);
        call->SetOrigin(origin);
        call->SetState(state, mode);
        if (select)
            line().SetSelectedCall(call);
        return call;
    }
    // An answered call on `button`: connected, selected, its lamp steady.
    CCall* connected(DWORD button)
    {
        CCall* call = addCall(button, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, true);
        setLamp(button, PHONELAMPMODE_STEADY);
        return call;
    }

    // The key codes pressed (TSDI_PressButton), in order, as "0x800E".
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
    // The completions TAPI received for a request id, in order.
    std::vector<LONG> replies(DRV_REQUESTID id) const
    {
        std::vector<LONG> out;
        for (const auto& c : tapi.completions())
            if (c.id == id)
                out.push_back(c.result);
        return out;
    }

    // TAPI's handle for the test's next call (from the counter addCall takes its handles from).
    HTAPICALL nextTapiCall() { return tapiCallHandle(++m_calls); }

    tests::support::TempRoots roots;
    tests::support::TestClockScope clock;
    platform::debugout::CapturedOutput capture;
    tests::support::TapiRecorder tapi;
    std::unique_ptr<FamilyProvider> provider;

private:
    template<size_t N>
    static void copyName(char16_t (&to)[N], const std::u16string& from)
    {
        const size_t n = std::min(from.size(), N - 1);
        std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n), to);
        to[n] = 0;
    }
    uintptr_t m_calls = 0;
};

} // namespace tsp::provider::pbx::testing
