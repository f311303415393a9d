/*
 * Runs the firmware frame on a free-running board, whose own thread works alongside the test's
 * threads, and checks that commands and events pass between them intact. The host helper plays the
 * driver: it writes a record, toggles a mailbox bit and rings, then reads the posted answer and
 * acknowledges it. Both tests set the delays to 0, start the application and wait for the frame to
 * report that it runs, then switch events on and wait again before sending a command. Skipping
 * either wait would race with the board thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kernel/HostIdle.h"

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
    // The commands use ports 0 to 3, so this is port 4 and no event can be mistaken for a
    // command's answer.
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
    // True here means that the command was written, not that the application is up, hence the wait
    // that follows.
    ASSERT_TRUE(host.startApplication());
    ASSERT_TRUE(waitUntil([&] { return frame->running(); }));
    host.eventsOn();
    ASSERT_TRUE(waitUntil([&] { return frame->eventsOn(); }));

    // The code advances only when the frame accepts the event. A refused one is tried again with
    // the same code, so the host must see 0 to 39 without a gap.
    std::thread poster([&] {
        for (uint16_t code = 0; code < kEvents;)
            if (frame->postEvent(kEventPort, code, {}))
                ++code;
            else
                std::this_thread::yield();
    });

    // Holds the number of answers received on each port, which is also the next sequence to send.
    // The busy flag limits a port to one open command, as its record area is reused.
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
        // One bit per port that has changed since the last look: 0x12 means that ports 1 and 4
        // have something posted.
        const uint32_t changed = host.newEvents();
        for (unsigned port = 0; port <= kEventPort; ++port) {
            if (!(changed & (1u << port)))
                continue;
            // Read before the acknowledge below, which lets the frame reuse the area for its next
            // record.
            const ReadRecord got = host.posted(port);
            ASSERT_TRUE(got.ok);
            if (port == kEventPort) {
                // An exact match catches lost, repeated and reordered events alike.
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
    // 4 channels with 25 commands each make 100; posted events do not count as commands.
    EXPECT_EQ(frame->stats().commandsTaken, kChannels * kCommandsPerChannel);
}

namespace {

// Echoes, noting the thread the firmware ran the command on.
class ThreadNotingEcho final : public FrameHandler {
public:
    Reply onChannelCommand(unsigned, uint16_t, uint16_t, std::span<const uint8_t> data) override
    {
        note();
        return Answer{frame::kBoardSuccess, {data.begin(), data.end()}, 0};
    }
    Reply onBoardCommand(uint16_t, uint16_t, std::span<const uint8_t> data) override
    {
        note();
        return Answer{frame::kBoardSuccess, {data.begin(), data.end()}, 0};
    }
    // Empties the list as it returns it, so each round sees just the threads of its own command.
    std::vector<std::thread::id> takeThreads()
    {
        std::lock_guard guard(m_lock);
        return std::exchange(m_threads, {});
    }

private:
    void note()
    {
        std::lock_guard guard(m_lock);
        m_threads.push_back(std::this_thread::get_id());
    }
    // The firmware may append from the board thread while the test thread takes the list.
    std::mutex m_lock;
    std::vector<std::thread::id> m_threads;
};

} // namespace

// A ring made on a host thread with an idle point open is taken when that point is reached, on
// that thread: the frame's look and its answer run there before the point closes, the board
// thread not woken for it. Without a point the board thread takes it as before.
TEST(SimFrameFree, ARingUnderAHostIdlePointIsAnsweredOnTheRingingThread)
{
    constexpr uint16_t kCode = 102;
    BoardConfig config;
    config.mode = RunMode::FreeRunning;
    config.timing.commandLatencyNs = 0;
    config.timing.startApplicationNs = 0;
    config.timing.initEventGapNs = 0;
    auto handler = std::make_shared<ThreadNotingEcho>();
    auto frame = std::make_shared<FirmwareFrame>(handler);
    FrameHost host;
    host.attach(Board::create(config, frame));
    ASSERT_TRUE(host.startApplication());
    ASSERT_TRUE(waitUntil([&] { return frame->running(); }));
    host.eventsOn();
    ASSERT_TRUE(waitUntil([&] { return frame->eventsOn(); }));

    uint32_t sequence = 0;
    // The order checks the change in both directions, from the ringing thread to the board thread
    // and back.
    for (const bool idlePoint : {true, false, true}) {
        SCOPED_TRACE(idlePoint ? "with an idle point" : "without");
        uint32_t changed = 0;
        {
            // The point is optional so that one block serves both kinds of round; it closes at the
            // end of this block, before the answer is looked for.
            std::optional<platform::kernel::HostIdlePoint> point;
            if (idlePoint)
                point.emplace();
            host.sendCommand(0, 1, kCode, sequence, {7});
            if (idlePoint) {
                EXPECT_TRUE(handler->takeThreads().empty()) << "taken before the point was reached";
                // Nothing has changed yet, so this look does not swallow the answer expected
                // later.
                EXPECT_EQ(host.newEvents(), 0u);
            }
        }
        if (idlePoint) {
            changed = host.newEvents();
            EXPECT_EQ(changed, 1u) << "answered before the point closed";
            EXPECT_EQ(handler->takeThreads(), std::vector<std::thread::id>{std::this_thread::get_id()});
        } else {
            // Bits are gathered because a change is reported once; a later look would return 0 for
            // it.
            ASSERT_TRUE(waitUntil([&] { return (changed |= host.newEvents()) != 0; }));
            const auto threads = handler->takeThreads();
            ASSERT_EQ(threads.size(), 1u);
            EXPECT_NE(threads.front(), std::this_thread::get_id());
        }
        const ReadRecord got = host.posted(0);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.record.sequence, sequence);
        EXPECT_EQ(got.record.data, std::vector<uint8_t>{7});
        host.acknowledge(changed);
        // The board thread's look at the acknowledge is over before the next ring.
        ASSERT_TRUE(waitUntil([&] { return host.board->pendingDoorbell() == 0; }));
        ++sequence;
    }
    EXPECT_EQ(frame->stats().commandsTaken, 3u);
}
