// The ports' two time lines at once: the bus ticking on one thread while the audio clock
// records and plays on another, as in the driver service.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sim/voicebus/LinePorts.h"
#include "sim/voicebus/VoiceBusDevice.h"

using namespace sim::voicebus;

// Only sample totals are checked, since how the two threads interleave differs from run to run.
TEST(LinePortsFree, TheBusAndTheAudioClockUseThePortsFromTheirOwnThreads)
{
    auto bus = std::make_shared<VoiceBus>();
    SampleFlow flow{bus};
    // The hooks keep references to these counters, so they are declared before the ports and
    // outlive them.
    std::atomic<uint64_t> fromPbx{0}, toPbx{0};
    LinePorts::Hooks hooks;
    hooks.fromPbx = [&](unsigned, std::span<uint8_t> out) {
        std::fill(out.begin(), out.end(), uint8_t(0x20));
        fromPbx += out.size();
    };
    hooks.toPbx = [&](unsigned, std::span<const uint8_t> in) { toPbx += in.size(); };
    LinePorts ports(1, 4, hooks);
    for (unsigned p = 0; p < ports.ports(); ++p) {
        flow.attach(
            ports.endpoint(p, kBearerTowardPbx), [&ports, p](std::span<uint8_t, kTickSamples> out) { ports.talk(p, out); },
            [&ports, p](std::span<const uint8_t, kTickSamples> in) { ports.hear(p, in); });
        ASSERT_EQ(bus->setTransmit(ports.endpoint(p, kBearerTowardPbx), p), result::kOk);
    }
    // Each port listens to its neighbour's slot, the last to slot 0, so every port has bus audio
    // to pass to the PBX.
    for (unsigned p = 0; p < ports.ports(); ++p)
        ASSERT_EQ(bus->listen(ports.endpoint(p, kBearerTowardPbx), (p + 1) % ports.ports()), result::kOk);
    constexpr int kTicks = 2000;
    std::atomic<bool> done{false};
    // The fatal assertions stand before this point: returning with the thread unjoined would
    // terminate the program.
    std::thread clock([&] {
        std::vector<uint8_t> block(LinePorts::kDefaultClockBlock, 0x30);
        while (!done) {
            for (unsigned p = 0; p < ports.ports(); ++p) {
                // record overwrites the block, so play sends back what the port just recorded.
                ports.record(p, block);
                ports.play(p, block);
            }
            std::this_thread::yield();
        }
    });
    for (int t = 0; t < kTicks; ++t) {
        // pull fetches the samples that the tick puts on the bus; push hands on what the ports
        // heard in it.
        ports.pull(*bus);
        flow.tick();
        ports.push();
    }
    // Without this the clock loop never ends and join blocks.
    done = true;
    clock.join();
    EXPECT_EQ(fromPbx.load(), uint64_t(kTicks) * kTickSamples * ports.ports());
    EXPECT_EQ(toPbx.load(), uint64_t(kTicks) * kTickSamples * ports.ports());
}
