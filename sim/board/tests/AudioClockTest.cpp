// The board's audio clock as the host's driver sees it through the mapped windows: the control
// records, the half-buffers, the doorbell bits, and the record sources.

#include <gtest/gtest.h>

#include <bit>

#include "platform/base/ByteReader.h"
#include "sim/board/AudioClock.h"
#include "sim/board/FirmwareFrame.h"
#include "sim/board/tests/FrameHost.h"

using namespace sim::board;
using sim::board::testing::FrameHost;

namespace {

// A normal period rings for both directions at once, so the tests compare against the pair.
constexpr uint32_t kAudioBits = bridge::kL2pAudioPlay | bridge::kL2pAudioRecord;

// Field order follows the four 32-bit values of a control record in memory, and the equality
// operator lets a test compare a whole record at once.
struct Control {
    uint32_t bytesPerFrame, samples, mask, half;
    bool operator==(const Control&) const = default;
};

class SimAudio : public ::testing::Test, public FrameHost {
protected:
    void make(AudioClockConfig config)
    {
        frameObject = std::make_shared<FirmwareFrame>();
        // With self-timing off, a period passes only when a test calls tick(), which makes the
        // period counts exact.
        config.selfTimed = false;
        frameObject->audio().configure(config);
        attach(Board::create(BoardConfig{}, frameObject));
        ASSERT_TRUE(startApplication());
        settle();
        ASSERT_TRUE(frameObject->running());
    }
    // Alternates between taking the host's doorbell and running the board until a round runs no
    // action. Taking the doorbell first in each round also clears rings raised by the round
    // before.
    void settle()
    {
        do
            takeHostDoorbell();
        while (board->runUntilIdle() != 0);
    }
    AudioClock& clock() { return frameObject->audio(); }

    Control control(uint32_t offset)
    {
        // Goes through the mapped window byte by byte, so the test sees what a host would see and
        // not the clock's internal state.
        std::vector<uint8_t> bytes(16);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = memory->read8(hostInterface + offset + i);
        platform::base::ByteReader in(bytes);
        Control c{};
        c.bytesPerFrame = in.u32();
        c.samples = in.u32();
        c.mask = in.u32();
        c.half = in.u32();
        return c;
    }
    // Column `column` of a record half as the driver reads it.
    std::vector<uint8_t> recordColumn(uint32_t half, unsigned column, const Control& c)
    {
        std::vector<uint8_t> out(c.samples);
        // Samples of the channels are interleaved: with four bytes a frame, column 2 is found at
        // bytes 2, 6, 10 and so on of the half.
        for (uint32_t k = 0; k < c.samples; ++k)
            out[k] = memory->read8(hostInterface + audio::kRecordHalves + half * audio::kHalfSize + column
                                   + k * c.bytesPerFrame);
        return out;
    }
    // The counterpart of recordColumn() for the play side. The samples vector must hold at least
    // c.samples entries.
    void writePlayColumn(uint32_t half, unsigned column, const Control& c, const std::vector<uint8_t>& samples)
    {
        for (uint32_t k = 0; k < c.samples; ++k)
            memory->write8(hostInterface + audio::kPlayHalves + half * audio::kHalfSize + column + k * c.bytesPerFrame,
                           samples[k]);
    }

    std::shared_ptr<FirmwareFrame> frameObject;
};

TEST_F(SimAudio, PeriodLayoutAndAlternatingHalves)
{
    make({.mask = 0xFFFF});
    // A half of 8192 bytes shared by 16 channels leaves 512 samples each. At 125000 ns a sample,
    // that makes a period of 64 ms.
    EXPECT_EQ(clock().samplesPerChannel(), 8192u / 16);
    EXPECT_EQ(clock().periodNs(), 512 * 125000);
    // Clears rings left from startup so that the first check in the loop sees only what tick()
    // raised.
    takeHostDoorbell();
    for (uint32_t period = 0; period < 3; ++period) {
        clock().tick();
        EXPECT_EQ(takeHostDoorbell() & kAudioBits, kAudioBits);
        const Control expected{16, 512, 0xFFFF, period % 2};
        EXPECT_EQ(control(audio::kRecordControl), expected);
        EXPECT_EQ(control(audio::kPlayControl), expected);
    }
    EXPECT_EQ(clock().stats().periods, 3u);
    // Three periods take only two play halves, because the first tick has no earlier request to
    // collect.
    EXPECT_EQ(clock().stats().playHalvesTaken, 2u);
    EXPECT_EQ(clock().stats().hostLate, 0u);
    clock().tick(); // the host did not take the last ring
    // The loop took every ring, so the fourth tick found the doorbell clear. Its own ring is still
    // pending here, which makes this fifth tick the first late one.
    clock().tick();
    EXPECT_EQ(clock().stats().hostLate, 1u);
}

TEST_F(SimAudio, SourcesFillTheirColumnsInChannelOrder)
{
    // Channels 2, 5 and 9 on four bytes a frame: columns 0, 1, 2; column 3 belongs to nobody.
    make({.mask = (1u << 2) | (1u << 5) | (1u << 9), .bytesPerFrame = 4, .samplesPerChannel = 80});
    clock().setSource(5, {AudioSourceKind::Tone, 1000.0, 8000});
    clock().setSource(9, {AudioSourceKind::VoicePath});
    // The pattern encodes channel and position: channel 9 gives 144 to 159 repeating, so sample 17
    // must be 145. A swapped column or a shifted sample would show.
    clock().setVoicePath([](unsigned channel, std::span<uint8_t> out) {
        for (size_t k = 0; k < out.size(); ++k)
            out[k] = static_cast<uint8_t>(channel * 16 + k % 16);
    });
    clock().tick();
    const Control c = control(audio::kRecordControl);
    ASSERT_EQ(c, (Control{4, 80, (1u << 2) | (1u << 5) | (1u << 9), 0}));
    // Channel 2 was given no source and column 3 has no channel, and both must hold silence rather
    // than stale bytes.
    EXPECT_EQ(recordColumn(0, 0, c), std::vector<uint8_t>(80, audio::kSilence));
    EXPECT_EQ(recordColumn(0, 3, c), std::vector<uint8_t>(80, audio::kSilence));
    const auto voice = recordColumn(0, 2, c);
    EXPECT_EQ(voice[0], 9 * 16);
    EXPECT_EQ(voice[17], 9 * 16 + 1);
    // 1 kHz at 8 kHz: a period of eight samples; sample 0 is sin(0) (mu-law 0xFF), sample 2 the
    // positive peak and sample 6 the negative one, mirrored in the sign bit.
    const auto tone = recordColumn(0, 1, c);
    EXPECT_EQ(tone[0], 0xFF);
    EXPECT_EQ(tone[2] ^ 0x80, tone[6]);
    // In mu-law, positive values have the top bit set and fall from 0xFF as they get louder, so a
    // positive peak lies below 0xFF.
    EXPECT_LT(tone[2], 0xFF);
    // The 80 samples hold ten full cycles, so each sample must equal the one eight places before
    // it.
    for (size_t k = 8; k < tone.size(); ++k)
        ASSERT_EQ(tone[k], tone[k - 8]) << k;
}

// Follows one play half through two ticks: the first asks for it, the host fills it, and the
// second collects it, passes it to the sink and copies it into the record half.
TEST_F(SimAudio, LoopbackRecordsThePlayHalfOnePeriodLate)
{
    make({.mask = (1u << 3) | (1u << 4), .bytesPerFrame = 2, .samplesPerChannel = 64});
    clock().setSource(3, {AudioSourceKind::Loopback});
    std::vector<std::pair<unsigned, std::vector<uint8_t>>> sunk;
    clock().setPlaySink([&](unsigned channel, std::span<const uint8_t> samples) {
        sunk.emplace_back(channel, std::vector<uint8_t>(samples.begin(), samples.end()));
    });
    clock().tick(); // asks for play half 0
    const Control c = control(audio::kPlayControl);
    std::vector<uint8_t> played(64);
    // A rising pattern with no repeats, from 0 to 189, reveals lost or shifted samples that a
    // constant fill would hide.
    for (size_t k = 0; k < played.size(); ++k)
        played[k] = static_cast<uint8_t>(k * 3);
    // Columns follow the order of the mask bits, so column 0 is channel 3 and column 1 is channel
    // 4.
    writePlayColumn(c.half, 0, c, played);
    writePlayColumn(c.half, 1, c, std::vector<uint8_t>(64, 0x11));
    EXPECT_EQ(recordColumn(0, 0, c), std::vector<uint8_t>(64, audio::kSilence)) << "nothing played yet";
    clock().tick(); // takes play half 0, records half 1
    EXPECT_EQ(recordColumn(1, 0, c), played);
    EXPECT_EQ(recordColumn(1, 1, c), std::vector<uint8_t>(64, audio::kSilence)) << "channel 4 records silence";
    // The sink is called once for each channel in the mask, whether or not that channel loops
    // back.
    ASSERT_EQ(sunk.size(), 2u);
    EXPECT_EQ(sunk[0], (std::pair<unsigned, std::vector<uint8_t>>{3, played}));
    EXPECT_EQ(sunk[1].first, 4u);
}

TEST_F(SimAudio, RunsOnlyWhileTheApplicationRuns)
{
    frameObject = std::make_shared<FirmwareFrame>();
    frameObject->audio().configure({.mask = 1, .selfTimed = false});
    attach(Board::create(BoardConfig{}, frameObject));
    clock().tick();
    EXPECT_EQ(clock().stats().periods, 0u) << "no application yet";
    ASSERT_TRUE(startApplication());
    settle();
    clock().tick();
    EXPECT_EQ(clock().stats().periods, 1u);
    // The reset stops the firmware, and its clock with it, on the board's time line.
    regs->write32(bridge::kControl, bridge::kLocalBusReset);
    // Writing the register only queues the reset, so one step must run before the clock can be
    // seen stopped.
    ASSERT_TRUE(board->step());
    EXPECT_FALSE(clock().running());
    clock().tick();
    EXPECT_EQ(clock().stats().periods, 1u);
}

TEST_F(SimAudio, SelfTimedPeriodsFollowTheTimeLine)
{
    frameObject = std::make_shared<FirmwareFrame>();
    // Eight samples make a period of 1 ms. Self-timing keeps its default here, and no tick() is
    // called in this test.
    frameObject->audio().configure({.mask = 1, .samplesPerChannel = 8});
    attach(Board::create(BoardConfig{}, frameObject));
    ASSERT_TRUE(startApplication());
    // Steps singly because a running clock keeps queueing its next period, so the board would not
    // go idle by itself. The bound of 200 ends the test even if no periods come.
    for (int i = 0; i < 200 && clock().stats().periods < 3; ++i) {
        takeHostDoorbell();
        board->step();
    }
    EXPECT_EQ(clock().stats().periods, 3u);
    regs->write32(bridge::kControl, bridge::kLocalBusReset);
    // Now the queue can drain: whatever was still due runs, and the period count must not move.
    board->runUntilIdle();
    EXPECT_EQ(clock().stats().periods, 3u) << "the period due after the reset is dropped";
}

TEST_F(SimAudio, InjectedControlRecordFaults)
{
    // Eight channels at eight bytes a frame leave 8192 / 8 = 1024 samples, the correct value that
    // the faults below distort.
    make({.mask = 0x00FF, .bytesPerFrame = 8});
    struct Case {
        AudioFaults faults;
        Control expected;
    };
    // Each case breaks one rule: 1025 samples of 8 bytes need 8200 bytes, more than a half holds;
    // index 2 names neither half; and 7 bytes a frame cannot carry the eight channels in the mask.
    const Case cases[] = {
        {{.oversizedControl = true}, {8, 1025, 0x00FF, 0}},
        {{.badHalfIndex = true}, {8, 1024, 0x00FF, 2}},
        {{.tooManyChannels = true}, {7, 1024, 0x00FF, 0}},
    };
    for (const Case& item : cases) {
        // Faults are set before the tick because they show in the control records which that tick
        // writes. Each case also expects the previous fault to be gone.
        clock().setFaults(item.faults);
        clock().tick();
        Control got = control(audio::kRecordControl);
        got.half = item.expected.half == 2 ? got.half : 0; // the half alternates; only index 2 matters
        EXPECT_EQ(got, item.expected);
        EXPECT_EQ(control(audio::kPlayControl).samples, item.expected.samples);
    }
}

} // namespace
