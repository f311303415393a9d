// The log's queue and the channel monitors over the scripted native API, the window's thread
// played by the test with a ManualPost.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/ui/Post.h"
#include "samples/sondrel/ChannelMonitors.h"
#include "samples/sondrel/ExerciserLog.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/fakeapi/FakeApi.h"

namespace sondrel {
namespace {

using fakeapi::Answer;
using fakeapi::Script;

// The window's side: posted work runs here, as the window's thread would run it.
struct Window {
    platform::ui::ManualPost post;
    ExerciserLog log{post.post()};

    Waiter waiter()
    {
        return [this](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done()) {
                post.run();
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "a worker did not answer";
                    return;
                }
                std::this_thread::yield();
            }
            post.run();
        };
    }
    std::vector<std::string> lines()
    {
        post.run();
        return {log.lines().begin(), log.lines().end()};
    }
};

TEST(ExerciserLogTest, LinesReachTheWindowInQueueOrderAndTheLastFiveHundredStay)
{
    Window window;
    std::vector<std::string> shown;
    window.log.bind(window.post.post(), [&](const std::vector<std::string>& lines) {
        shown.insert(shown.end(), lines.begin(), lines.end());
    });
    for (int i = 1; i <= 600; ++i)
        window.log.append("line %d of %s", i, "the test");
    // Nothing is shown until the window's thread runs what was posted.
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(window.post.pending(), 1u);
    window.post.run();
    ASSERT_EQ(shown.size(), 600u);
    ASSERT_EQ(window.log.lines().size(), 500u);
    EXPECT_EQ(window.log.lines().front(), "line 101 of the test");
    EXPECT_EQ(window.log.lines().back(), "line 600 of the test");

    // A verbatim line is never a format; a long one is kept whole.
    window.log.appendVerbatim("100% %s %d");
    window.log.append("%s", std::string(300, 'L'));
    window.post.run();
    EXPECT_EQ(window.log.lines()[498], "100% %s %d");
    EXPECT_EQ(window.log.lines()[499].size(), 300u);
    EXPECT_TRUE(window.log.text().ends_with(std::string(300, 'L') + "\r\n"));

    // Clear empties what is kept and what still waits.
    window.log.append("queued");
    window.log.clear();
    window.post.run();
    EXPECT_TRUE(window.log.empty());
    EXPECT_EQ(window.log.text(), "");
}

TEST(ExerciserLogTest, LinesFromManyThreadsArriveWholeAndEachThreadsInItsOrder)
{
    Window window;
    std::vector<std::jthread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&window, w] {
            for (int i = 0; i < 100; ++i)
                window.log.append("%d %d", w, i);
        });
    for (int i = 0; i < 50; ++i)
        window.post.run(); // deliveries while the writers still write
    writers.clear();
    const auto lines = window.lines();
    ASSERT_EQ(lines.size(), 400u);
    int next[4] = {};
    for (const auto& line : lines) {
        int w = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &w, &i), 2) << line;
        EXPECT_EQ(i, next[w]++) << line;
    }
}

TEST(ChannelMonitorsTest, StartsEveryChannelWatchesItsEventsAndStopsThemInOrder)
{
    Window window;
    Script script;
    script.push("ql_sys_reset", Answer{QL_OK, {{}, fakeapi::u32(0xFFFF0002)}}); // the low 16 bits count
    {
        ChannelMonitors monitors(window.log, window.waiter());
        monitors.start();
        EXPECT_TRUE(monitors.running());
        EXPECT_EQ(monitors.channelCount(), 2);
        EXPECT_EQ(monitors.monitoredChannels(), (std::vector<uint32_t>{1, 2}));
        script.pushEvent(2, QL_RING_DETECTED, 7);
        const auto logged = [&] {
            const auto& kept = window.log.lines();
            return std::find(kept.begin(), kept.end(), " 2 0007 QL_RING_DETECTED") != kept.end();
        };
        window.waiter()(logged);
        monitors.stop();
        EXPECT_FALSE(monitors.running());
    }
    const auto lines = window.lines();
    const std::vector<std::string> expected = {
        "ql_sys_reset", "-->QL_OK", "-->NumChannels 2",
        "ql_init_chan 1", "-->QL_OK", "Event Thread Started for channel 1",
        "ql_init_chan 2", "-->QL_OK", "Event Thread Started for channel 2",
        " 2 0007 QL_RING_DETECTED",
        "ql_close_chan 1", "-->QL_OK", "Event Thread Exiting for channel 1",
        "ql_close_chan 2", "-->QL_OK", "Event Thread Exiting for channel 2",
        "ql_sys_release", "-->QL_OK"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(script.callsOf("ql_sys_reset").at(0).text(), "ql_sys_reset(80)");
}

TEST(ChannelMonitorsTest, AFailedStartStopsWhereItFailed)
{
    {
        // No board: the mnemonic; the next press only releases the system.
        Window window;
        Script script;
        script.push("ql_sys_reset", QL_NO_BOARD);
        ChannelMonitors monitors(window.log, window.waiter());
        monitors.start();
        EXPECT_TRUE(monitors.running());
        monitors.stop();
        EXPECT_EQ(window.lines(), (std::vector<std::string>{"ql_sys_reset", "-->QL_NO_BOARD", "ql_sys_release",
                                                            "-->QL_OK"}));
        EXPECT_EQ(script.count("ql_init_chan"), 0u);
    }
    {
        // Channel 3 of 4 fails: 1 and 2 are watched, 4 is never tried.
        Window window;
        Script script;
        script.push("ql_sys_reset", Answer{QL_OK, {{}, fakeapi::u32(4)}});
        script.push("ql_init_chan", QL_OK);
        script.push("ql_init_chan", QL_OK);
        script.push("ql_init_chan", QL_BAD_CHAN);
        ChannelMonitors monitors(window.log, window.waiter());
        monitors.start();
        EXPECT_EQ(monitors.monitoredChannels(), (std::vector<uint32_t>{1, 2}));
        EXPECT_EQ(script.callsOf("ql_init_chan").at(2).text(), "ql_init_chan(3)");
        EXPECT_EQ(script.count("ql_init_chan"), 3u);
        const auto lines = window.lines();
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                  (std::vector<std::string>{"ql_init_chan 3", "-->QL_BAD_CHAN"}));
        monitors.stop();
    }
}

// A channel closed under its worker answers at once: the worker asks again after its poll
// period, ten times a second, not more.
TEST(ChannelMonitorsTest, AWorkerWhoseChannelFailsAtOnceWaitsItsPollPeriod)
{
    tests::support::TestClockScope clock;
    Window window;
    Script script;
    script.push("ql_sys_reset", Answer{QL_OK, {{}, fakeapi::u32(1)}});
    script.setDefault("ql_get_event", QL_STOP);
    ChannelMonitors monitors(window.log, window.waiter());
    monitors.start();
    ASSERT_TRUE(script.waitForCalls("ql_get_event", 1));
    for (int step = 0; step < 10; ++step) {
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advanceMs(ChannelMonitors::kPollMs);
    }
    ASSERT_TRUE(script.waitForCalls("ql_get_event", 11));
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(script.count("ql_get_event"), 11u);
    monitors.stop();
    EXPECT_EQ(window.lines().back(), "-->QL_OK");
}

} // namespace
} // namespace sondrel
