#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim/board/FirmwareFrame.h"
#include "sim/board/tests/FrameHost.h"
#include "tests/support/Process.h"

using namespace sim::board;
using sim::board::testing::FrameHost;
using tests::support::waitUntil;

// The board thread runs the frame while the host drives commands on several channels and
// another thread posts events at the same time: every command is answered with its own
// sequence and every event arrives, none twice.
TEST(SimFrameFree, CommandsAndEventsFromTwoThreads)
{
    constexpr unsigned kChannels = 4;
    constexpr uint32_t kCommandsPerChannel = 25;
    constexpr uint16_t kEvents = 40;
    constexpr unsigned kEventPort = kChannels; // a channel of its own
    constexpr uint16_t kCode = 102;

    BoardConfig config;
    config.mode = RunMode::FreeRunning;
    config.timing.commandLatencyNs = 0;
    config.timing.startApplicationNs = 0;
    config.timing.initEventGapNs = 0;
    auto frame = std::make_shared<FirmwareFrame>();
    FrameHost host;
    host.attach(Board::create(config, frame));
    ASSERT_TRUE(host.startApplication());
    ASSERT_TRUE(waitUntil([&] { return frame->running(); }));
    host.eventsOn();
    ASSERT_TRUE(waitUntil([&] { return frame->eventsOn(); }));

    std::thread poster([&] {
        for (uint16_t code = 0; code < kEvents;)
            if (frame->postEvent(kEventPort, code, {}))
                ++code;
            else
                std::this_thread::yield();
    });

    uint32_t sequence[kChannels] = {};
    bool busy[kChannels] = {};
    uint16_t nextEvent = 0;
    const auto done = [&] {
        for (unsigned port = 0; port < kChannels; ++port)
            if (sequence[port] < kCommandsPerChannel || busy[port])
                return false;
        return nextEvent == kEvents;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        for (unsigned port = 0; port < kChannels; ++port)
            if (!busy[port] && sequence[port] < kCommandsPerChannel) {
                host.sendCommand(port, 1, kCode, sequence[port], {static_cast<uint8_t>(port)});
                busy[port] = true;
            }
        const uint32_t changed = host.newEvents();
        for (unsigned port = 0; port <= kEventPort; ++port) {
            if (!(changed & (1u << port)))
                continue;
            const ReadRecord got = host.posted(port);
            ASSERT_TRUE(got.ok);
            if (port == kEventPort) {
                ASSERT_EQ(got.record.code, nextEvent);
                ++nextEvent;
            } else {
                ASSERT_TRUE(busy[port]);
                ASSERT_EQ(got.record.sequence, sequence[port]);
                ASSERT_EQ(got.record.data, std::vector<uint8_t>{static_cast<uint8_t>(port)});
                busy[port] = false;
                ++sequence[port];
            }
        }
        if (changed)
            host.acknowledge(changed);
        std::this_thread::yield();
    }
    poster.join();
    EXPECT_TRUE(done());
    EXPECT_EQ(frame->stats().commandsTaken, kChannels * kCommandsPerChannel);
}
