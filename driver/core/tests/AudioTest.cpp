// The audio transfer: the mu-law tables, the play and record queues behind read and write by
// key, the half-buffer DPCs against the board's audio clock, and the internal audio requests.

#include <algorithm>

#include "driver/core/AudioControl.h"
#include "driver/core/tests/AudioFixture.h"

namespace driver::tests {
namespace {

using core::mulaw::compress16;
using core::mulaw::expand16;

// G.711 mu-law from the standard's own description: on the 14-bit scale the magnitudes are cut
// into 8 segments of 16 intervals; segment s starts at the decision value kSegmentStart[s] and
// its intervals are 2^(s+1) wide (segment 0's first interval is [0, 1)); each interval is
// reconstructed at its middle. A code is the sign (1 negative), segment and interval, inverted.
constexpr int kSegmentStart[8] = {-1, 31, 95, 223, 479, 991, 2015, 4063};
constexpr int kLastDecision = 8159;

int referenceDecode(uint8_t code)
{
    const int inverted = ~code & 0xFF;
    const int segment = (inverted >> 4) & 7;
    const int interval = inverted & 15;
    const int step = 2 << segment;
    const int low = std::max(kSegmentStart[segment] + interval * step, 0);
    const int high = kSegmentStart[segment] + (interval + 1) * step;
    const int middle = segment == 0 && interval == 0 ? 0 : (low + high) / 2;
    return inverted & 0x80 ? -middle : middle;
}

uint8_t referenceEncode(int value)
{
    const bool negative = value < 0;
    const int magnitude = std::min(negative ? -value : value, kLastDecision - 1);
    for (int segment = 0; segment < 8; ++segment) {
        const int step = 2 << segment;
        for (int interval = 0; interval < 16; ++interval) {
            const int low = std::max(kSegmentStart[segment] + interval * step, 0);
            const int high = kSegmentStart[segment] + (interval + 1) * step;
            if (magnitude >= low && magnitude < high)
                return static_cast<uint8_t>(~((negative ? 0x80 : 0) | (segment << 4) | interval) & 0xFF);
        }
    }
    ADD_FAILURE() << "no interval holds " << value;
    return 0;
}

TEST(MuLaw, TablesFollowTheRule)
{
    const auto& expand = core::mulaw::expandTable();
    const auto& compress = core::mulaw::compressTable();
    for (unsigned code = 0; code < 256; ++code)
        ASSERT_EQ(static_cast<int16_t>(expand[code]), referenceDecode(static_cast<uint8_t>(code))) << code;
    for (unsigned index = 0; index < 16384; ++index) {
        const int value = index >= 8192 ? static_cast<int>(index) - 16384 : static_cast<int>(index);
        ASSERT_EQ(compress[index], referenceEncode(value)) << value;
    }
    // Published anchors: silence both ways, the two peaks, and the round trip of every code
    // but negative zero.
    EXPECT_EQ(compress16(0), 0xFF);
    EXPECT_EQ(expand16(0xFF), 0);
    EXPECT_EQ(expand16(0x7F), 0);
    EXPECT_EQ(expand16(0x80), 32124);
    EXPECT_EQ(expand16(0x00), -32124);
    EXPECT_EQ(compress16(32767), 0x80);
    EXPECT_EQ(compress16(-32768), 0x00);
    for (unsigned code = 0; code < 256; ++code) {
        if (code != 0x7F) {
            ASSERT_EQ(compress16(expand16(static_cast<uint8_t>(code))), code);
        }
    }
}

TEST(AudioControlRecord, UsableOnlyWhenTheHalfHoldsIt)
{
    using core::AudioControlRecord;
    struct Case {
        AudioControlRecord record;
        bool usable;
    };
    const Case cases[] = {
        {{16, 512, 0xFFFF, 0}, true},
        {{16, 512, 0xFFFF, 1}, true},
        {{16, 513, 0xFFFF, 0}, false},          // past the 8 KB half
        {{0x80000000, 0x80000000, 1, 0}, false}, // a product that wraps 32 bits
        {{2, 64, 0x7, 0}, false},               // three channels, two columns
        {{4, 64, 1u << 16, 0}, false},          // not a line channel
        {{16, 512, 0xFFFF, 2}, false},
        {{0, 100, 0, 0}, true},                 // nothing present
    };
    for (const Case& item : cases)
        EXPECT_EQ(item.record.usable(), item.usable)
            << item.record.bytesPerFrame << " " << item.record.samplesPerChannel << " " << item.record.mask;
    EXPECT_EQ(AudioControlRecord::decode(std::vector<uint8_t>(15)).half, AudioControlRecord::kInvalidHalf);
}

class AudioTest : public AudioFixture {};

// Every channel plays its own tone and records it back through the board's loopback at once,
// in both formats: the recorded stream holds the played one sample for sample, after the
// codec's round trip for 16-bit samples.
TEST_F(AudioTest, LoopbackOnEveryChannelInBothFormats)
{
    constexpr size_t kSamples = 300; // several requests' worth of periods, not a multiple of 64
    for (uint32_t format : {0u, 1u}) {
        std::vector<std::vector<uint8_t>> played(16), expected(16);
        std::vector<AudioRequestPtr> writes, reads;
        for (uint32_t channel = 0; channel < 16; ++channel) {
            clock().setSource(channel, {sim::board::AudioSourceKind::Loopback});
            setFormats(channel, format);
            const auto samples = tone(300.0 + 150.0 * channel, kSamples);
            if (format == 0) {
                for (int16_t sample : samples)
                    played[channel].push_back(compress16(sample));
                expected[channel] = played[channel];
            } else {
                played[channel] = linearBytes(samples);
                std::vector<int16_t> back;
                for (int16_t sample : samples)
                    back.push_back(expand16(compress16(sample)));
                expected[channel] = linearBytes(back);
            }
            // Two writes, so the second continues a half the first began.
            const size_t split = (kSamples / 3) * (format + 1);
            writes.push_back(writeAudio(channel, {played[channel].begin(), played[channel].begin() + split}));
            writes.push_back(writeAudio(channel, {played[channel].begin() + split, played[channel].end()}));
            // Reads of 100 samples: silence first (nothing played yet), then the tone.
            for (int i = 0; i < 6; ++i)
                reads.push_back(readAudio(channel, 100 * (format + 1)));
        }
        for (int i = 0; i < 12; ++i)
            period();
        for (const auto& write : writes) {
            ASSERT_TRUE(write->outcome->finished());
            EXPECT_EQ(write->outcome->status, STATUS_SUCCESS);
            EXPECT_EQ(write->outcome->information, write->buffer.size());
        }
        for (uint32_t channel = 0; channel < 16; ++channel) {
            std::vector<uint8_t> recorded;
            for (int i = 0; i < 6; ++i) {
                const auto& read = reads[channel * 6 + i];
                ASSERT_TRUE(read->outcome->finished()) << channel;
                EXPECT_EQ(read->outcome->status, STATUS_SUCCESS);
                EXPECT_EQ(read->outcome->information, read->buffer.size());
                recorded.insert(recorded.end(), read->buffer.begin(), read->buffer.end());
            }
            const auto found = std::search(recorded.begin(), recorded.end(), expected[channel].begin(),
                                           expected[channel].end());
            ASSERT_NE(found, recorded.end()) << "format " << format << " channel " << channel;
            EXPECT_EQ((found - recorded.begin()) % (format + 1), 0);
            // What comes before the tone is silence.
            const uint8_t silence = format == 0 ? core::mulaw::kSilence : 0;
            EXPECT_TRUE(std::all_of(recorded.begin(), found, [&](uint8_t b) { return b == silence; }));
            EXPECT_EQ(counter(IOCTL_TOVEX_GET_PLAY_COUNTER, channel), played[channel].size());
            EXPECT_EQ(counter(IOCTL_TOVEX_GET_RECORD_COUNTER, channel), 600u * (format + 1));
        }
    }
    EXPECT_EQ(device->audioHalvesSkipped(), 0u);
}

TEST_F(AudioTest, ShortPlayRequestsShareAHalfAndSilenceFillsTheRest)
{
    std::vector<std::vector<uint8_t>> sunk;
    clock().setPlaySink([&](unsigned channel, std::span<const uint8_t> samples) {
        if (channel == 2)
            sunk.emplace_back(samples.begin(), samples.end());
    });
    auto first = writeAudio(2, std::vector<uint8_t>(10, 0x11));
    auto second = writeAudio(2, std::vector<uint8_t>(20, 0x22));
    period(); // the host fills the play half the board asks for
    EXPECT_TRUE(first->outcome->finished());
    EXPECT_TRUE(second->outcome->finished());
    EXPECT_EQ(second->outcome->information, 20u);
    period(); // the board takes it
    ASSERT_EQ(sunk.size(), 1u);
    std::vector<uint8_t> expected(64, core::mulaw::kSilence);
    std::fill_n(expected.begin(), 10, 0x11);
    std::fill_n(expected.begin() + 10, 20, 0x22);
    EXPECT_EQ(sunk[0], expected);
}

TEST_F(AudioTest, ZeroSampleRequestsCompleteAtOnce)
{
    setFormats(1, 1);
    auto empty = readAudio(1, 0);
    auto oddByte = readAudio(1, 1); // no whole 16-bit sample
    auto noPlay = writeAudio(1, {});
    for (const auto& request : {empty, oddByte, noPlay}) {
        ASSERT_TRUE(settle(request->outcome));
        EXPECT_EQ(request->outcome->status, STATUS_SUCCESS);
        EXPECT_EQ(request->outcome->information, 0u);
    }
    auto after = readAudio(1, 8);
    period();
    ASSERT_TRUE(after->outcome->finished()) << "a later read is not held up";
    EXPECT_EQ(after->outcome->information, 8u);
}

TEST_F(AudioTest, FormatIsLatchedWhenTheRequestStarts)
{
    std::vector<uint8_t> sunk;
    clock().setPlaySink([&](unsigned channel, std::span<const uint8_t> samples) {
        if (channel == 4)
            sunk.assign(samples.begin(), samples.end());
    });
    // Three bytes in 8-bit samples, then 16-bit samples from the next request on: the first
    // request is still walked byte by byte (a 16-bit walk would read past its buffer).
    auto bytes = writeAudio(4, {0x21, 0x22, 0x23});
    ASSERT_EQ(audioControl(IOCTL_TOVEX_SET_PLAY_FORMAT, {4, 1})->status, STATUS_SUCCESS);
    auto linear = writeAudio(4, linearBytes({1000, -1000}));
    period();
    ASSERT_TRUE(bytes->outcome->finished());
    EXPECT_EQ(bytes->outcome->information, 3u);
    EXPECT_EQ(linear->outcome->information, 4u);
    // Since the format was set: three 8-bit samples of the request latched before, two 16-bit.
    EXPECT_EQ(counter(IOCTL_TOVEX_GET_PLAY_COUNTER, 4), 3u * 1 + 2u * 2) << "each sample at its own format's size";
    period();
    ASSERT_GE(sunk.size(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(sunk.begin(), sunk.begin() + 6),
              (std::vector<uint8_t>{0x21, 0x22, 0x23, compress16(1000), compress16(-1000), core::mulaw::kSilence}));
}

TEST_F(AudioTest, RecordedLinearSamplesAreExpandedAndCounted)
{
    clock().setSource(6, {sim::board::AudioSourceKind::VoicePath});
    clock().setVoicePath([](unsigned, std::span<uint8_t> out) {
        for (size_t k = 0; k < out.size(); ++k)
            out[k] = static_cast<uint8_t>(k % 2 ? 0xFF : 0x00);
    });
    setFormats(6, 1);
    auto read = readAudio(6, 8);
    period();
    ASSERT_TRUE(read->outcome->finished());
    EXPECT_EQ(read->buffer, linearBytes({expand16(0x00), expand16(0xFF), expand16(0x00), expand16(0xFF)}));
    EXPECT_EQ(counter(IOCTL_TOVEX_GET_RECORD_COUNTER, 6), 8u);
}

TEST_F(AudioTest, ControlRecordsAreCheckedBeforeUse)
{
    struct Case {
        const char* name;
        sim::board::AudioFaults faults;
        bool counted;
    };
    const Case cases[] = {
        {"past the half", {.oversizedControl = true}, true},
        {"overlapping columns", {.tooManyChannels = true}, true},
        {"half index 2", {.badHalfIndex = true}, false},
    };
    for (const Case& item : cases) {
        const uint64_t skipped = device->audioHalvesSkipped();
        clock().setFaults(item.faults);
        auto read = readAudio(0, 4);
        auto write = writeAudio(0, {1, 2, 3, 4});
        period();
        EXPECT_FALSE(read->outcome->finished()) << item.name;
        EXPECT_FALSE(write->outcome->finished()) << item.name;
        EXPECT_EQ(device->audioHalvesSkipped() - skipped, item.counted ? 2u : 0u) << item.name;
        clock().setFaults({});
        period();
        EXPECT_TRUE(read->outcome->finished()) << item.name;
        EXPECT_TRUE(write->outcome->finished()) << item.name;
    }
}

TEST_F(AudioTest, FlushCancelAndCloseEndTheRequests)
{
    // Flush: the current request and those behind it.
    std::vector<AudioRequestPtr> reads;
    for (int i = 0; i < 3; ++i)
        reads.push_back(readAudio(5, 1000));
    period(); // the first is current and partly filled
    ASSERT_EQ(audioControl(IOCTL_TOVEX_FLUSH_RECORD_QUEUE, {5})->status, STATUS_SUCCESS);
    for (const auto& read : reads) {
        ASSERT_TRUE(settle(read->outcome));
        EXPECT_EQ(read->outcome->status, STATUS_CANCELLED);
        EXPECT_EQ(read->outcome->information, 0u);
    }
    // Cancel of the current play request: the next one takes over.
    auto current = writeAudio(7, std::vector<uint8_t>(1000, 0x33));
    auto behind = writeAudio(7, std::vector<uint8_t>(8, 0x44));
    period();
    io.cancel(current->outcome->request);
    ASSERT_TRUE(settle(current->outcome));
    EXPECT_EQ(current->outcome->status, STATUS_CANCELLED);
    period();
    ASSERT_TRUE(behind->outcome->finished());
    EXPECT_EQ(behind->outcome->status, STATUS_SUCCESS);
    // Closing a handle ends its audio requests, and only its own.
    const Handle other = openAnother();
    auto theirs = readAudio(8, 1000, other);
    auto mine = readAudio(9, 1000);
    period();
    closeExtra(other);
    ASSERT_TRUE(settle(theirs->outcome));
    EXPECT_EQ(theirs->outcome->status, STATUS_CANCELLED);
    EXPECT_FALSE(mine->outcome->finished());
    EXPECT_EQ(audioControl(IOCTL_TOVEX_FLUSH_RECORD_QUEUE, {9})->status, STATUS_SUCCESS);
    ASSERT_TRUE(settle(mine->outcome));
}

TEST_F(AudioTest, WhoMayUseTheAudioRequests)
{
    // Read and write are open to any client of the device; the internal requests are for the
    // service's components and privileged peers.
    device->setPrivilegePredicate([](const Requestor&) { return false; });
    auto read = readAudio(3, 4);
    period();
    ASSERT_TRUE(read->outcome->finished());
    EXPECT_EQ(read->outcome->status, STATUS_SUCCESS);
    for (uint32_t code : {IOCTL_TOVEX_SET_PLAY_FORMAT, IOCTL_TOVEX_SET_RECORD_FORMAT, IOCTL_TOVEX_GET_PLAY_COUNTER,
                          IOCTL_TOVEX_GET_RECORD_COUNTER, IOCTL_TOVEX_FLUSH_PLAY_QUEUE, IOCTL_TOVEX_FLUSH_RECORD_QUEUE})
        EXPECT_EQ(audioControl(code, {3, 0}, 4)->status, STATUS_ACCESS_DENIED) << std::hex << code;
    device->setPrivilegePredicate({});
    EXPECT_EQ(audioControl(IOCTL_TOVEX_SET_PLAY_FORMAT, {3, 1})->status, STATUS_SUCCESS);
}

} // namespace
} // namespace driver::tests
