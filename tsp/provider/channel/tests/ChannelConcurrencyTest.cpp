#include <atomic>
#include <thread>

#include "tsp/provider/channel/tests/Fixture.h"

namespace tsp::provider::testing {
namespace {

using tests::support::tsdiPacket;

// Two TAPI threads generate digits and beeps and use the dial buffer while the board's
// completions arrive and the channel thread runs the queues and clears the marks.
TEST_F(ChannelTest, TwoThreadsGeneratingDigitsAndBeepsAgainstEvents)
{
    CHardwareInstance& channel = openChannel();
    fake().setAnswers(false);
    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    std::thread digits([&] {
        for (int i = 0; i < kRounds; ++i) {
            channel.SetDialBuffer(std::to_string(i));
            EXPECT_EQ(channel.SendAsyncGenerateDigits(std::to_string(i), 0, DigitTimings{10, 5}), 1);
            (void)channel.DialBuffer();
        }
    });
    std::thread beeps([&] {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(channel.SendAsyncGenerateBeep(static_cast<uint32_t>(i % 3)), 1);
            line().toneMask = static_cast<uint32_t>(i % 4);
            EXPECT_EQ(channel.SendSetToneMonitoring(), 1);
            (void)channel.IsDialComplete();
        }
    });
    std::thread events([&] {
        while (!done) {
            (void)fake().inject(0, tsdiPacket(TSDI_DSP_EVENT, TSDI_DTMF_DIAL_COMPLETE, {24}));
            (void)fake().inject(0, tsdiPacket(TSDI_DSP_EVENT, TSDI_TONE_COMPLETE));
        }
    });
    digits.join();
    beeps.join();
    // The channel thread has run the queues meanwhile.
    EXPECT_TRUE(eventually([&] { return fake().count("TSDI_DSPDial") + fake().count("TSDI_DSPGenerateBeep") > 0; }));
    done = true;
    events.join();
    channel.CloseDeviceInterface();
    EXPECT_EQ(CHardwareInstance::LiveSessions(), 0u);
}

} // namespace
} // namespace tsp::provider::testing
