// The call features through the provider's entry points as tapisrv calls them, over hsk's fake
// and the generic set: lineMakeCall and lineDrop reach the line with their handles, the line's
// channel thread runs the requests, and their LINE_REPLY comes through TAPI's completion.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/debugout/CapturedOutput.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/tsp/FakeTsdi.h"
#include "tests/support/tsp/ProviderHarness.h"
#include "tests/support/tsp/TapiRecorder.h"
#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/TSP.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/TSPLineDevice.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::testing {
namespace {

using tests::support::FakeTsdi;
using tests::support::ProviderHarness;
using tests::support::tsdiPacket;

// The generic set's first call appearance: its status lamp (raw 0x800F) and the board's states.
constexpr uint8_t kCA1StatusLamp = 0x0F;
constexpr uint8_t kLampHigh = 0x80;
constexpr uint8_t kBoardLampOff = 1;
constexpr uint8_t kBoardLampSteady = 2;

bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds bound = std::chrono::milliseconds(5000))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class CallEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DebugChannels().ModifyOutput(std::vector<uint32_t>(96, 0xFFFFFFFF), 0xFFFFFFFF);
        DebugChannels().ModifyTSPOutput(1);
        fake().reset(2, TSDI_DSP_CORVANE);
        for (uint32_t i = 0; i < 2; ++i) {
            tsdi_channel_info_tag record{};
            record.dwChannelIndex = i;
            record.dwChannelID = 0x100 + i;
            const std::u16string_view sw = u"Lucent Definity G3 Series", phone = u"7434D", integration = u"Lucen74";
            std::copy(sw.begin(), sw.end(), record.szSwitchName);
            std::copy(phone.begin(), phone.end(), record.szPhoneName);
            std::copy(integration.begin(), integration.end(), record.szIntegration);
            fake().setChannelRecord(i, record);
        }
        ResetProviderForTests();
        harness = std::make_unique<ProviderHarness>(tests::support::linkedTspi(), tapi);
        ASSERT_EQ(harness->start(), 0);
        ASSERT_EQ(harness->open(0), 0);
        ASSERT_TRUE(fake().started(0));
        // The channel reports its carrier: the line is in service.
        ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_CARRIER_LINE, {1})));
        ASSERT_TRUE(eventually([&] {
            return line().GetDevStatusFlags() & LINEDEVSTATUSFLAGS_INSERVICE;
        }));
    }
    void TearDown() override
    {
        harness.reset();
        ResetProviderForTests();
        DebugChannels().ModifyOutput(std::vector<uint32_t>(96, 0), 0);
        DebugChannels().ModifyTSPOutput(0);
    }

    static FakeTsdi& fake() { return FakeTsdi::instance(); }
    const tests::support::TspiFunctions& fn() const { return harness->fn(); }
    CTSPLineDevice& line() const { return *static_cast<CTSPLineDevice*>(TheProvider().GetLineDevice(0)); }

    void lamp(uint8_t state)
    {
        ASSERT_TRUE(fake().inject(0, tsdiPacket(TSDI_CC_EVENT, TSDI_LAMP_RAW, {state, kCA1StatusLamp, kLampHigh})));
    }
    // The channel thread passes on every event and every 200 ms of the clock, a request's step a
    // pass: the clock moves on a pass at a time until `done` holds.
    bool passesUntil(const std::function<bool()>& done)
    {
        for (int pass = 0; pass < 40; ++pass) {
            if (eventually([&] { return done(); }, std::chrono::milliseconds(50)))
                return true;
            clock->advanceMs(200);
        }
        return done();
    }
    std::optional<LONG> reply(DRV_REQUESTID id) const
    {
        for (const auto& c : tapi.completions())
            if (c.id == id)
                return c.result;
        return std::nullopt;
    }

    tests::support::TempRoots roots;
    tests::support::TestClockScope clock;
    platform::debugout::CapturedOutput capture;
    tests::support::TapiRecorder tapi;
    std::unique_ptr<ProviderHarness> harness;
};

TEST_F(CallEntryTest, MakeCallAndDropThroughTheEntryPoints)
{
    HDRVCALL hdCall = nullptr;
    const HTAPICALL htCall = reinterpret_cast<HTAPICALL>(uintptr_t{0x6100});
    ASSERT_EQ(fn().TSPI_lineMakeCall(21, harness->handle(0), htCall, &hdCall, nullptr, 0, nullptr), 21);
    ASSERT_NE(hdCall, nullptr);
    // A second call while the first is selected.
    HDRVCALL second = nullptr;
    EXPECT_EQ(fn().TSPI_lineMakeCall(22, harness->handle(0), htCall, &second, nullptr, 0, nullptr), LINEERR_INUSE);

    // The channel thread presses the free appearance; the set lights it: LINE_REPLY 0.
    ASSERT_TRUE(passesUntil([&] { return fake().count("TSDI_PressButton") >= 1; }));
    EXPECT_EQ(fake().calls("TSDI_PressButton")[0].args.at(0), 0x800Eu);
    lamp(kBoardLampSteady);
    ASSERT_TRUE(passesUntil([&] { return reply(21).has_value(); }));
    EXPECT_EQ(*reply(21), 0);
    // No destination and no dial tone: the request ends when the wait runs out (3000 ms).
    clock->advanceMs(3000);
    ASSERT_TRUE(passesUntil([&] { return line().GetRequestCount() == 0; }));

    // The drop: on hook, the lamp goes out, IDLE.
    ASSERT_EQ(fn().TSPI_lineDrop(23, hdCall, nullptr, 0), 23);
    ASSERT_TRUE(passesUntil([&] { return fake().count("TSDI_SetHookState") >= 1; }));
    EXPECT_EQ(fake().calls("TSDI_SetHookState").back().args.at(0), TSDI_ONHOOK);
    lamp(kBoardLampOff);
    ASSERT_TRUE(passesUntil([&] { return reply(23).has_value(); }));
    EXPECT_EQ(*reply(23), 0);
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : tapi.events(LINE_CALLSTATE))
            if (e.htCall == htCall && e.p1 == LINECALLSTATE_IDLE)
                return true;
        return false;
    }));
    EXPECT_EQ(fn().TSPI_lineCloseCall(hdCall), 0);
}

} // namespace
} // namespace tsp::provider::testing
