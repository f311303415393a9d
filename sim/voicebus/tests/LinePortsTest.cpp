// A line board's ports between the PBX, the bus and the audio clock: one pull from the PBX per
// tick whoever reads it, the clock's record continuing the bus's stream, and the PBX hearing the
// bus and the host's play audio mixed, only while either is there.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "sim/voicebus/LinePorts.h"
#include "sim/voicebus/VoiceBusDevice.h"
#include "sim/voicebus/dsp/G711.h"

using namespace sim::voicebus;

namespace {

constexpr uint32_t kDevice = 3;
constexpr size_t kBlock = LinePorts::kDefaultClockBlock;
constexpr uint8_t kHostSilence = 0x7F;

// A PBX whose samples toward each set count up (mod 251, never a silence code), and which
// keeps what it is sent.
struct CountingPbx {
    std::map<unsigned, uint64_t> next;
    std::map<unsigned, std::vector<uint8_t>> heard;
    std::map<unsigned, bool> voice;

    static uint8_t sampleAt(uint64_t k) { return uint8_t(k % 251); }

    LinePorts::Hooks hooks(bool setSide = false)
    {
        LinePorts::Hooks h;
        h.fromPbx = [this](unsigned port, std::span<uint8_t> out) {
            for (uint8_t& s : out)
                s = sampleAt(next[port]++);
        };
        h.toPbx = [this](unsigned port, std::span<const uint8_t> in) {
            heard[port].insert(heard[port].end(), in.begin(), in.end());
        };
        if (setSide)
            h.setAudio = [this](unsigned port, std::span<uint8_t> out) {
                std::fill(out.begin(), out.end(), dsp::encodeMuLaw(2000));
                return voice[port];
            };
        return h;
    }
};

// One bus tick as the machine runs it, the bus being `flow`.
void tick(LinePorts& ports, VoiceBus& bus, SampleFlow& flow)
{
    ports.pull(bus);
    flow.tick();
    ports.push();
}

void attach(LinePorts& ports, SampleFlow& flow)
{
    for (unsigned p = 0; p < ports.ports(); ++p) {
        flow.attach(
            ports.endpoint(p, kBearerTowardPbx),
            [&ports, p](std::span<uint8_t, kTickSamples> out) { ports.talk(p, out); },
            [&ports, p](std::span<const uint8_t, kTickSamples> in) { ports.hear(p, in); });
        flow.attach(
            ports.endpoint(p, kBearerTowardSet),
            [&ports, p](std::span<uint8_t, kTickSamples> out) { ports.talkSetSide(p, out); },
            [&ports, p](std::span<const uint8_t, kTickSamples> in) { ports.hearSetSide(p, in); });
    }
}

class LinePortsTest : public ::testing::Test {
protected:
    std::shared_ptr<VoiceBus> bus = std::make_shared<VoiceBus>();
    SampleFlow flow{bus};
    CountingPbx pbx;
};

} // namespace

TEST_F(LinePortsTest, ARoutedAndRecordedPortTakesEachSampleFromThePbxOnceAndTheClockContinuesTheStream)
{
    LinePorts ports(kDevice, 2, pbx.hooks());
    attach(ports, flow);
    ASSERT_EQ(bus->setTransmit(ports.endpoint(0, kBearerTowardPbx), 10), result::kOk);
    // A listener of the slot, so what the bus carried can be compared.
    std::vector<uint8_t> onSlot;
    const Endpoint listener{99, 0, 0};
    flow.attach(listener, {}, [&](std::span<const uint8_t, kTickSamples> in) { onSlot.insert(onSlot.end(), in.begin(), in.end()); });
    ASSERT_EQ(bus->listen(listener, 10), result::kOk);

    // Two seconds: a tick every 10 ms, a 512-sample record block every 64 ms.
    std::vector<uint8_t> recorded;
    int64_t nextRead = 0;
    const int ticks = 200;
    for (int t = 0; t < ticks; ++t) {
        tick(ports, *bus, flow);
        while (nextRead <= t * 10'000) {
            std::vector<uint8_t> block(kBlock);
            ports.record(0, block);
            recorded.insert(recorded.end(), block.begin(), block.end());
            nextRead += 64'000;
        }
    }
    // One pull a tick, whoever reads.
    EXPECT_EQ(pbx.next[0], uint64_t(ticks) * kTickSamples);
    EXPECT_EQ(ports.stats(0).pulled, uint64_t(ticks) * kTickSamples);
    // The bus carried the PBX's stream from its first sample, one tick late.
    ASSERT_EQ(onSlot.size(), size_t(ticks) * kTickSamples);
    for (size_t k = 0; k + kTickSamples < onSlot.size(); ++k)
        ASSERT_EQ(onSlot[k + kTickSamples], CountingPbx::sampleAt(k)) << k;
    // The clock recorded silence while its ring primed, then one unbroken run of that stream.
    size_t first = 0;
    while (first < recorded.size() && recorded[first] == dsp::kMuLawSilence)
        ++first;
    ASSERT_LT(first, recorded.size());
    EXPECT_LE(first, 3 * kBlock);
    const uint8_t start = recorded[first];
    uint64_t k = 0;
    while (CountingPbx::sampleAt(k) != start)
        ++k;
    for (size_t i = first; i < recorded.size(); ++i, ++k)
        ASSERT_EQ(recorded[i], CountingPbx::sampleAt(k)) << i;
    EXPECT_EQ(ports.stats(0).recordSilent, first / kBlock);

    // A port neither routed nor recorded takes nothing from the PBX and gives it nothing.
    EXPECT_EQ(pbx.next.count(1), 0u);
    EXPECT_EQ(pbx.heard.count(1), 0u);
}

TEST_F(LinePortsTest, ThePbxHearsTheSlotAndTheHostsPlayAudioMixedAndNothingWithoutEither)
{
    LinePorts ports(kDevice, 3, pbx.hooks());
    attach(ports, flow);
    // A talker of steady linear 1000 on slot 20; port 0 listens to it, port 1 does not.
    const Endpoint talker{99, 0, 0};
    const uint8_t thousand = dsp::encodeMuLaw(1000);
    flow.attach(talker, [&](std::span<uint8_t, kTickSamples> out) { std::fill(out.begin(), out.end(), thousand); }, {});
    ASSERT_EQ(bus->setTransmit(talker, 20), result::kOk);
    ASSERT_EQ(bus->listen(ports.endpoint(0, kBearerTowardPbx), 20), result::kOk);

    // The host plays linear 32000 to ports 0 and 1 for two blocks, then silence; port 2 gets
    // only the driver's silence.
    const std::vector<uint8_t> loud(kBlock, dsp::encodeMuLaw(32000));
    const std::vector<uint8_t> quiet(kBlock, kHostSilence);
    int64_t nextPlay = 0;
    int blocks = 0;
    for (int t = 0; t < 100; ++t) {
        while (nextPlay <= t * 10'000) {
            const auto& block = blocks < 2 ? loud : quiet;
            ports.play(0, block);
            ports.play(1, block);
            ports.play(2, quiet);
            ++blocks;
            nextPlay += 64'000;
        }
        tick(ports, *bus, flow);
    }
    // Port 0: the talker throughout, and the played blocks summed onto it, saturating.
    const std::vector<uint8_t>& zero = pbx.heard[0];
    ASSERT_EQ(zero.size(), size_t(100) * kTickSamples);
    const auto clipped = dsp::encodeMuLaw(32767);
    size_t loudSamples = 0;
    for (uint8_t s : std::span(zero).subspan(kTickSamples)) { // the first tick heard the slot before it carried anything
        ASSERT_TRUE(s == thousand || s == clipped) << int(s);
        loudSamples += s == clipped;
    }
    EXPECT_EQ(loudSamples, 2 * kBlock);
    // Port 1: only while the host played (its two blocks and the silent one after), in order.
    const std::vector<uint8_t>& one = pbx.heard[1];
    ASSERT_GE(one.size(), 2 * kBlock);
    EXPECT_LE(one.size(), 3 * kBlock + kTickSamples);
    EXPECT_TRUE(std::all_of(one.begin(), one.begin() + 2 * kBlock, [&](uint8_t s) { return s == loud[0]; }));
    EXPECT_EQ(pbx.heard.count(2), 0u);
}

TEST_F(LinePortsTest, AKwmrSetSideTransmitsTheSetsVoiceToTheBusAndThePbxAndCountsWhatItHears)
{
    LinePorts ports(kDevice, 2, pbx.hooks(true));
    attach(ports, flow);
    ASSERT_EQ(bus->setTransmit(ports.endpoint(0, kBearerTowardSet), 30), result::kOk);
    ASSERT_EQ(bus->setTransmit(ports.endpoint(1, kBearerTowardPbx), 31), result::kOk);
    std::vector<uint8_t> onSlot;
    const Endpoint listener{99, 0, 0};
    flow.attach(listener, {}, [&](std::span<const uint8_t, kTickSamples> in) { onSlot.insert(onSlot.end(), in.begin(), in.end()); });
    ASSERT_EQ(bus->listen(listener, 30), result::kOk);
    ASSERT_EQ(bus->listen(ports.endpoint(0, kBearerTowardSet), 31), result::kOk);

    for (int t = 0; t < 5; ++t)
        tick(ports, *bus, flow);
    // Voice off: the set side carries silence and the PBX gets nothing from the set.
    EXPECT_TRUE(std::all_of(onSlot.begin(), onSlot.end(), [](uint8_t s) { return s == dsp::kMuLawSilence; }));
    EXPECT_EQ(pbx.heard.count(0), 0u);
    pbx.voice[0] = true;
    onSlot.clear();
    for (int t = 0; t < 5; ++t)
        tick(ports, *bus, flow);
    const uint8_t voice = dsp::encodeMuLaw(2000);
    ASSERT_EQ(onSlot.size(), 5 * kTickSamples);
    EXPECT_TRUE(std::all_of(onSlot.begin() + kTickSamples, onSlot.end(), [&](uint8_t s) { return s == voice; }));
    EXPECT_EQ(pbx.heard[0].size(), 5 * kTickSamples);
    EXPECT_TRUE(std::all_of(pbx.heard[0].begin(), pbx.heard[0].end(), [&](uint8_t s) { return s == voice; }));
    // What the set side hears is only counted.
    EXPECT_EQ(ports.stats(0).setHeard, 10 * kTickSamples);
}

TEST(SampleRing, PrimesBeforeItGivesWholeBlocksAndPrimesAgainWhenItRunsDry)
{
    SampleRing ring(6, 8);
    std::vector<uint8_t> out(4, 0);
    const std::vector<uint8_t> three{1, 2, 3};
    ring.push(three);
    EXPECT_FALSE(ring.take(out));
    ring.push(three);
    ASSERT_TRUE(ring.take(out));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 1}));
    ASSERT_TRUE(ring.take(out)); // two left: the rest is silence, and the ring primes again
    EXPECT_EQ(out, (std::vector<uint8_t>{2, 3, 0xFF, 0xFF}));
    EXPECT_FALSE(ring.take(out));
    for (int i = 0; i < 4; ++i)
        ring.push(three);
    EXPECT_EQ(ring.size(), 8u);
    EXPECT_EQ(ring.dropped(), 4u);
    EXPECT_EQ(mixMuLaw(dsp::encodeMuLaw(30000), dsp::encodeMuLaw(30000)), dsp::encodeMuLaw(32767));
    EXPECT_EQ(mixMuLaw(dsp::encodeMuLaw(-1000), 0x7F), dsp::encodeMuLaw(-1000));
}
