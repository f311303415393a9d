/*
 * Drives a live capture worker over a channel private to each test and log files in memory, and
 * checks stopping, toggling, a channel held by another reader and the timed flush. Messages go in
 * through `platform::debugout::write`; the worker hands display lines on by posting, and they
 * reach `shown` when the test thread runs the post queue in `pumpUntil`. Recorded text is looked
 * up in MemoryFiles, whose lock lets the test read while the worker writes. Because two threads
 * are involved, a test waits for a visible effect before it checks a state that depends on the
 * worker.
 */
#include "admin/trace/DebugOutputCapture.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Fakes.h"
#include "platform/debugout/Channel.h"
#include "platform/debugout/DebugOutput.h"
#include "platform/ui/Post.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"

using namespace admin::trace;
using namespace admin::trace::testing;

namespace {

// A channel of this test's own, so no other test's writers reach it, in a run root of its own
// (the channel's socket lies in the run root's folder).
class ChannelScope {
public:
    ChannelScope()
    {
        // The process id keeps test programs running side by side apart, the serial keeps scopes
        // within one process apart: process 4711 uses "qlpc.trace-test.4711.0", then
        // "qlpc.trace-test.4711.1".
        static std::atomic<int> serial{0};
        m_name = "qlpc.trace-test." + std::to_string(::getpid()) + "." + std::to_string(serial++);
        // The environment belongs to the whole process, so only one scope may live at a time: a
        // second would rename the channel for both, and the first to end would unset it for both.
        setenv(platform::debugout::kChannelVariable, m_name.c_str(), 1);
    }
    ~ChannelScope() { unsetenv(platform::debugout::kChannelVariable); }
    const std::string& name() const { return m_name; }

private:
    // Constructed before the constructor's body runs, so the run root is in place by the time the
    // channel's name is published.
    tests::support::TempRoots m_roots;
    std::string m_name;
};

// The member order matters: `capture` is declared last and so destroyed first, while the values,
// files, boxes and post queue it was given still exist. `channel` comes first, so its variable is
// set before the capture is built and unset after the capture is gone.
struct Capture {
    ChannelScope channel;
    MemoryFiles files;
    TraceValues values;
    BoxRecorder boxes;
    platform::ui::ManualPost post;
    std::vector<std::string> shown;
    std::atomic<int> cleared{0};
    std::unique_ptr<DebugOutputCapture> capture;

    Capture()
    {
        // This is a stem, not a file name: the recorder adds a number and ".txt", which makes the
        // first file "/logs/debug0.txt".
        values.setLogPath("/logs/debug");
        DebugOutputCapture::Window w;
        w.post = post.post();
        w.messages = &boxes;
        w.recordCleared = [this] { ++cleared; };
        // Looks up `capture` when called, not when built, so it must not run before the assignment
        // below. It appends to `shown` without a lock, which holds as long as it runs on the
        // thread that pumps.
        w.drainDisplay = [this] {
            for (DisplayLine& line : capture->displayQueue().take())
                shown.push_back(std::move(line.text));
        };
        capture = std::make_unique<DebugOutputCapture>(values, files, w);
    }
    // Runs what the worker posted until `done` holds (true) or five seconds passed.
    bool pumpUntil(const std::function<bool()>& done)
    {
        // Real time on purpose: the limit still works while a test clock stands still.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // `done` is asked before the first run and again after each round, so a predicate that
        // also writes a message sends one per round.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (post.run() == 0)
                std::this_thread::yield();
        }
        return true;
    }
};

} // namespace

// The writers end only when `writing` turns false, and that happens after stop() has come back, so
// stop() has to finish while messages keep arriving.
TEST(CaptureTest, AStopIsServedDuringAFlood)
{
    Capture c;
    ASSERT_TRUE(c.capture->setDisplay(true));
    ASSERT_TRUE(c.capture->setRecord(true));
    std::atomic<bool> writing{true};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; writing; ++i)
                platform::debugout::write("w" + std::to_string(w) + " " + std::to_string(i) + "\n");
        });
    // More than 2000 shown lines prove that the flood is under way before the stop is timed.
    ASSERT_TRUE(c.pumpUntil([&] { return c.shown.size() > 2000; }));
    const auto before = std::chrono::steady_clock::now();
    c.capture->stop();
    const auto took = std::chrono::steady_clock::now() - before;
    writing = false;
    for (auto& t : writers)
        t.join();
    EXPECT_FALSE(c.capture->running());
    // Not a speed check: a stop that waited for the flood to end would never come back.
    EXPECT_LT(took, std::chrono::seconds(2));
    // The worker flushed on its way out: the file ends with a whole line.
    const std::string log = c.files.contents("/logs/debug0.txt");
    // Must end the test on an empty log, since back() on an empty string is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
}

// Gaps in the numbers are accepted, since lines may be missed while the display is off; a repeated
// or an earlier number is not.
TEST(CaptureTest, DisplayToggledKeepsTheWritersOrder)
{
    Capture c;
    ASSERT_TRUE(c.capture->setDisplay(true));
    std::thread writer([] {
        for (int i = 0; i < 3000; ++i)
            platform::debugout::write(std::to_string(i));
    });
    for (int round = 0; round < 6; ++round) {
        // Even rounds switch off and odd rounds on, so six rounds give off, on, off, on, off, on
        // while the writer is running.
        c.capture->setDisplay(round % 2 == 1);
        std::this_thread::yield();
    }
    c.capture->setDisplay(true);
    writer.join();
    // Messages waiting are served before the box's change, so say "end" until it shows.
    ASSERT_TRUE(c.pumpUntil([&] {
        platform::debugout::write("end");
        return !c.shown.empty() && c.shown.back() == "end";
    }));
    // Starts below 0 so that the writer's first number passes the strict comparison.
    int last = -1;
    for (const std::string& text : c.shown) {
        if (text == "end")
            continue;
        const int n = std::stoi(text);
        EXPECT_GT(n, last);
        last = n;
    }
    c.capture->stop();
}

TEST(CaptureTest, AHeldChannelTurnsBothOffAndTheNextClickTriesAgain)
{
    Capture c;
    // Takes the channel's reading end first, so the capture's own attempt to open it fails.
    auto opened = platform::debugout::Reader::open(c.channel.name());
    ASSERT_TRUE(opened);
    // Held in an optional so that reset() below can release the channel in the middle of the test.
    std::optional<platform::debugout::Reader> holder(std::move(*opened));
    EXPECT_FALSE(c.capture->setRecord(true));
    EXPECT_FALSE(c.capture->recordFlag());
    EXPECT_FALSE(c.capture->displayFlag());
    EXPECT_FALSE(c.capture->running());
    ASSERT_EQ(c.boxes.boxes().size(), 1u);
    EXPECT_EQ(c.boxes.boxes()[0].text, kChannelBusyText);
    EXPECT_EQ(c.boxes.boxes()[0].caption, kMonitorCaption);
    EXPECT_EQ(c.boxes.boxes()[0].icon, platform::ui::Icon::Error);

    holder.reset();
    EXPECT_TRUE(c.capture->setRecord(true));
    EXPECT_TRUE(c.capture->setDisplay(true));
    // Waits for the log file to be open before writing, so that "after" can be recorded as well as
    // shown.
    ASSERT_TRUE(c.pumpUntil([&] { return !c.files.openedPaths().empty(); }));
    ASSERT_TRUE(c.pumpUntil([&] {
        platform::debugout::write("after\n");
        return !c.shown.empty();
    }));
    // Stopping flushes the buffer, so the file can be checked at once without waiting for the
    // timed write.
    c.capture->stop();
    EXPECT_NE(c.files.contents("/logs/debug0.txt").find("after\n"), std::string::npos);
}

TEST(CaptureTest, BufferedLinesAreWrittenASecondAfterTheFirstCame)
{
    // Declared before the capture, so the worker lives wholly within the test clock's scope.
    tests::support::TestClockScope clock;
    Capture c;
    ASSERT_TRUE(c.capture->setRecord(true));
    ASSERT_TRUE(c.capture->setDisplay(true));
    ASSERT_TRUE(c.pumpUntil([&] { return !c.files.openedPaths().empty(); }));
    platform::debugout::write("quiet\n");
    ASSERT_TRUE(c.pumpUntil([&] { return !c.shown.empty(); }));
    // The worker now waits out the second on the test clock; nothing is written before it passed.
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(c.files.contents("/logs/debug0.txt"), "");
    // One millisecond short of the second. "trickle" shows up as the second line, which proves the
    // worker has handled it, yet the file must still be empty.
    clock->advanceMs(999);
    platform::debugout::write("trickle\n");
    ASSERT_TRUE(c.pumpUntil([&] { return c.shown.size() == 2; }));
    EXPECT_EQ(c.files.contents("/logs/debug0.txt"), "");
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Now 1000 ms have passed since "quiet" but only 1 ms since "trickle". Both are written, so a
    // later message does not restart the wait.
    clock->advanceMs(1);
    ASSERT_TRUE(c.pumpUntil([&] { return c.files.contents("/logs/debug0.txt").find("trickle\n") != std::string::npos; }));
    EXPECT_NE(c.files.contents("/logs/debug0.txt").find("quiet\n"), std::string::npos);
    c.capture->stop();
}
