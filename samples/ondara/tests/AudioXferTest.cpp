#include "samples/ondara/AudioXfer.h"

#include "platform/wave/FakeWave.h"
#include "platform/wave/G711.h"
#include "platform/wave/Wave.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

using namespace ondara;
namespace wave = platform::wave;

namespace {

// Polls a condition (the fake devices have no notification of their own) for at most 10 s.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<uint8_t> expanded(const std::vector<uint8_t>& codes)
{
    std::vector<uint8_t> out;
    for (uint8_t code : codes) {
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>(wave::g711::muLawToLinear(code) >> 2));
        out.push_back(static_cast<uint8_t>(sample & 0xFF));
        out.push_back(static_cast<uint8_t>(sample >> 8));
    }
    return out;
}

std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + 37 * i);
    return bytes;
}

// Both devices can be opened again: nothing of a transfer is left open.
void expectDevicesFree(int in, int out)
{
    std::unique_ptr<wave::WaveIn> waveIn;
    std::unique_ptr<wave::WaveOut> waveOut;
    EXPECT_EQ(wave::openIn(waveIn, in, wave::companded(wave::kFormatMuLaw), {}), wave::kNoError);
    EXPECT_EQ(wave::openOut(waveOut, out, wave::pcmFormat(8000, 16), {}), wave::kNoError);
    if (waveIn)
        waveIn->close();
    if (waveOut)
        waveOut->close();
}

class AudioXferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QLPC_WAVE", "fake", 1);
        wave::fake::configure({2, 2});
    }
    void TearDown() override
    {
        ::unsetenv("QLPC_WAVE");
        wave::rescanDevices();
    }
};

} // namespace

TEST(AudioXferExpansion, TheTableIsTheG711ExpansionShiftedByTwo)
{
    EXPECT_EQ(kMuLawPlayTable[0x00], -8031);
    EXPECT_EQ(kMuLawPlayTable[0x80], 8031);
    EXPECT_EQ(kMuLawPlayTable[0x7F], 0);
    EXPECT_EQ(kMuLawPlayTable[0xFF], 0);
    for (unsigned code = 0; code < 256; ++code)
        EXPECT_EQ(kMuLawPlayTable[code], wave::g711::muLawToLinear(static_cast<uint8_t>(code)) >> 2) << code;
}

TEST(AudioXferExpansion, ABlockNeverWritesPastItsPlayedBuffer)
{
    const std::vector<uint8_t> in = {0x00, 0x80, 0x7F, 0xFF, 0x10};
    struct Case {
        uint32_t recorded, capacity, written;
    };
    for (const Case c : {Case{5, 10, 10}, Case{5, 7, 6}, Case{5, 0, 0}, Case{0, 10, 0}, Case{3, 10, 6}}) {
        std::vector<uint8_t> out(12, 0xAA);
        EXPECT_EQ(expandBlock(in.data(), c.recorded, out.data(), c.capacity), c.written);
        for (size_t i = c.written; i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xAA) << c.recorded << "/" << c.capacity << " at " << i;
    }
    std::vector<uint8_t> out(10);
    expandBlock(in.data(), 5, out.data(), 10);
    EXPECT_EQ(out, expanded(in));
}

TEST_F(AudioXferTest, RecordedBlocksPlayExpandedInOrderUntilStop)
{
    AudioXfer xfer;
    ASSERT_EQ(xfer.Start(1, 1, 4, 64), 1);
    EXPECT_TRUE(xfer.running());
    // Six blocks through a ring of four, two at a time (a played buffer is written again only
    // once the device has given it back).
    std::vector<uint8_t> fed;
    std::vector<uint8_t> played;
    for (uint8_t round = 0; round < 3; ++round) {
        const std::vector<uint8_t> more = pattern(64 * 2, static_cast<uint8_t>(3 + round));
        fed.insert(fed.end(), more.begin(), more.end());
        wave::fake::feed(1, more);
        EXPECT_TRUE(eventually([&] {
            auto out = wave::fake::takePlayed(1);
            played.insert(played.end(), out.begin(), out.end());
            return played.size() >= 2 * fed.size();
        })) << played.size();
    }
    EXPECT_EQ(played, expanded(fed));

    xfer.Stop();
    EXPECT_FALSE(xfer.running());
    expectDevicesFree(1, 1);
    xfer.Stop(); // twice: nothing
}

TEST_F(AudioXferTest, StartWhileRunningAndStopWhileIdleChangeNothing)
{
    AudioXfer xfer;
    xfer.Stop(); // before any Start
    EXPECT_FALSE(xfer.running());
    ASSERT_EQ(xfer.Start(0, 0, 10, 1024), 1);
    EXPECT_EQ(xfer.Start(1, 1, 10, 1024), 0);
    EXPECT_TRUE(xfer.running());
    // The first transfer still flows.
    wave::fake::feed(0, pattern(1024, 9));
    EXPECT_TRUE(eventually([&] { return !wave::fake::takePlayed(0).empty(); }));
    xfer.Stop();
    expectDevicesFree(0, 0);
}

TEST_F(AudioXferTest, AStartThatFailsLeavesNothingOpen)
{
    struct Case {
        const char* what;
        int in, out;
        uint32_t count, size;
    };
    const Case cases[] = {
        {"no such wave-in", 7, 0, 10, 1024},
        {"no such wave-out", 0, 7, 10, 1024},
        {"no buffers", 0, 0, 0, 1024},
        {"buffers the recorder refuses", 0, 0, 1, (16u << 20) + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioXfer xfer;
        EXPECT_EQ(xfer.Start(c.in, c.out, c.count, c.size), 0);
        EXPECT_FALSE(xfer.running());
        expectDevicesFree(0, 0);
        // And a later Start of the same object works.
        EXPECT_EQ(xfer.Start(0, 0, 2, 16), 1);
        xfer.Stop();
    }
    // A wave-in that is taken already.
    std::unique_ptr<wave::WaveIn> taken;
    ASSERT_EQ(wave::openIn(taken, 1, wave::companded(wave::kFormatMuLaw), {}), wave::kNoError);
    AudioXfer xfer;
    EXPECT_EQ(xfer.Start(1, 1, 2, 16), 0);
    taken->close();
    taken.reset();
    expectDevicesFree(1, 1);
}

TEST_F(AudioXferTest, BlocksGivenBackByTheResetAreNeitherPlayedNorQueuedAgain)
{
    for (int round = 0; round < 20; ++round) {
        AudioXfer xfer;
        ASSERT_EQ(xfer.Start(0, 0, 3, 32), 1);
        wave::fake::feed(0, pattern(10, 1)); // a part of a block: it comes back at the reset only
        ASSERT_TRUE(eventually([] { return wave::fake::unrecorded(0) == 0; }));
        xfer.Stop();
        EXPECT_TRUE(wave::fake::takePlayed(0).empty());
        // Nothing of the ring is queued with the recorder: the next feed stays unrecorded.
        wave::fake::feed(0, pattern(32, 2));
        EXPECT_EQ(wave::fake::unrecorded(0), 32u);
        wave::fake::configure({2, 2});
    }
}

TEST_F(AudioXferTest, BlocksThatFinishTogetherBeforeThePumpRunsAreAllPlayed)
{
    AudioXfer xfer(AudioXfer::Options{false});
    ASSERT_EQ(xfer.Start(0, 1, 3, 16), 1);
    const std::vector<uint8_t> fed = pattern(48, 5);
    wave::fake::feed(0, fed);
    ASSERT_TRUE(eventually([] { return wave::fake::unrecorded(0) == 0; }));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(xfer.pumpStep(1000));
    std::vector<uint8_t> played;
    EXPECT_TRUE(eventually([&] {
        auto more = wave::fake::takePlayed(1);
        played.insert(played.end(), more.begin(), more.end());
        return played.size() >= 96;
    }));
    EXPECT_EQ(played, expanded(fed));
    // The three played blocks come back done; the pump takes them, then sees the stop.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(xfer.pumpStep(1000));
    xfer.Stop();
    expectDevicesFree(0, 1);
}

TEST_F(AudioXferTest, DeviceNamesLookupAndTheOutputList)
{
    wave::fake::configure({2, 3});
    EXPECT_EQ(AudioXfer::waveInDeviceName(2), "Fake Wave In 2");
    EXPECT_EQ(AudioXfer::waveOutDeviceName(1), "Fake Wave Out 1");
    EXPECT_EQ(AudioXfer::waveInDeviceName(3), "");
    EXPECT_EQ(AudioXfer::waveOutDeviceName(-5), "");
    EXPECT_EQ(AudioXfer::findWaveInDevice("Fake Wave In 2"), 2);
    EXPECT_EQ(AudioXfer::findWaveInDevice("fake wave in 2"), -1);
    EXPECT_EQ(AudioXfer::findWaveInDevice("Fake Wave In"), -1);
    EXPECT_EQ(AudioXfer::outputDeviceNames(), (std::vector<std::string>{"Fake Wave Out 0", "Fake Wave Out 1"}));

    wave::fake::configure({0, 0});
    EXPECT_TRUE(AudioXfer::outputDeviceNames().empty());
    EXPECT_EQ(AudioXfer::findWaveInDevice(""), -1);
}
