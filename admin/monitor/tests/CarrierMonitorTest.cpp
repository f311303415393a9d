/*
 * Checks the monitor without a window, against a fake device that records its calls and can hold
 * one in progress. The schedule tests run on a test clock: they wait until the workers sleep,
 * advance one poll interval and then count reads or collect changes. The others use real threads
 * and real time to check shutdown, a worker that fails to start, and the exchange of changes
 * between workers and repaint. Each test calls create first and shutdown before it reads final
 * results or ends.
 */
#include "admin/monitor/CarrierMonitor.h"

#include "admin/common/testing/FakeKwxDevice.h"
#include "tests/support/TestClockScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <system_error>

using namespace admin::monitor;
using admin::testing::FakeBoard;
using admin::testing::FakeKwxDevice;

namespace {

// "QL" and the number, as the boards' serial texts read.
constexpr uint32_t ql(uint32_t n) { return 0x22C00000u | n; }

// Gives each board its own channel range, taken from the low byte of the serial: 202 gives 202 %
// 100 * 16 = 32, so its ports map to channels 33 to 48. Ports past the count map to 0. Every port
// starts with status 1, in service.
FakeBoard board(uint32_t serial, uint32_t ports, bool present = true)
{
    FakeBoard b;
    b.serial = serial;
    b.ports = ports;
    b.present = present;
    for (uint32_t p = 0; p < KWX_MAX_PORTS; ++p) {
        b.map[p] = p < ports ? (serial & 0xFF) % 100 * 16 + p + 1 : 0;
        b.portStatus[p] = 1u;
    }
    return b;
}

// How often each (board, port) was asked for its status.
std::map<std::pair<uint32_t, uint32_t>, int> statusCalls(const FakeKwxDevice& fake)
{
    std::map<std::pair<uint32_t, uint32_t>, int> counts;
    for (const std::string& call : fake.calls()) {
        unsigned b = 0, p = 0;
        // Other recorded calls do not match the pattern, yield fewer than two numbers and are left
        // out.
        if (std::sscanf(call.c_str(), "KWX_ConfigGetPortStatus(%u, %u)", &b, &p) == 2)
            ++counts[{b, p}];
    }
    return counts;
}

} // namespace

TEST(CarrierMonitorTest, StateTable)
{
    // The result is judged before the status: a failed call gives NotRead even when the status
    // reads 1 or 2, and a successful one with an unlisted status such as 7 counts as no carrier.
    struct Case {
        uint32_t result, status;
        PortState state;
    } cases[] = {
        {KWX_SUCCESS, 1, PortState::InService}, {KWX_SUCCESS, 2, PortState::OffHook},
        {KWX_SUCCESS, 0, PortState::NoCarrier}, {KWX_SUCCESS, 7, PortState::NoCarrier},
        {KWX_NO_SUCH_BOARD, 1, PortState::NotRead}, {114, 2, PortState::NotRead},
    };
    for (const Case& c : cases)
        EXPECT_EQ(portStateOf(c.result, c.status), c.state) << c.result << "/" << c.status;
}

TEST(CarrierMonitorTest, PanelsWorkersAndTheSchedule)
{
    tests::support::TestClockScope clock;
    FakeKwxDevice fake;
    fake.addBoard(board(ql(101), 8));
    fake.addBoard(board(ql(202), 16));
    fake.addBoard(board(ql(303), 16, false)); // configured, not in the machine
    fake.addBoard(board(ql(404), 0));         // no ports
    FakeBoard wide = board(ql(505), 24);      // more ports than cells
    fake.addBoard(wide);
    CarrierMonitor monitor(fake);
    monitor.create();

    ASSERT_EQ(monitor.panelCount(), 5u);
    EXPECT_EQ(monitor.width(), 80 * 5 + 30);
    EXPECT_EQ(monitor.panel(0).caption, "0-QL000101");
    EXPECT_EQ(monitor.panel(2).caption, "2-QL000303");
    EXPECT_EQ(monitor.panel(1).channels[15], 202 % 100 * 16 + 16u);
    EXPECT_EQ(monitor.panel(4).ports, 16u) << "cut to the 16 cells";
    // A worker needs a board that is present and has at least one port. That leaves three of the
    // five, which is the number of sleepers awaited below.
    const bool polled[] = {true, true, false, false, true};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(monitor.panel(i).polled, polled[i]) << i;

    // Held at the gate until the window is laid out: nothing polled yet.
    ASSERT_TRUE(clock->waitForSleepers(0));
    EXPECT_TRUE(statusCalls(fake).empty());
    monitor.startPolling();
    // 1600 ms of test clock in 100 ms steps: an 8-port board's ports twice, a 16-port board's once.
    for (int step = 0; step < 16; ++step) {
        // Time moves only when all three workers are asleep. Advancing earlier could pass a worker
        // that has not begun its wait, and the counts would depend on thread timing.
        ASSERT_TRUE(clock->waitForSleepers(3)) << step;
        clock->advanceMs(kPollIntervalMs);
    }
    // Lets the reads after the last step finish before they are counted.
    ASSERT_TRUE(clock->waitForSleepers(3));
    const auto counts = statusCalls(fake);
    // Each worker reads once before its first sleep and once after each of the 16 steps, 17 reads
    // in all. Over 8 ports that is two rounds and one more read of port 0, hence 3 and 2; over 16
    // ports it is one round and port 0 again, hence 2 and 1.
    for (uint32_t p = 0; p < 8; ++p)
        EXPECT_EQ(counts.count({0, p}) ? counts.at({0, p}) : 0, p == 0 ? 3 : 2) << "board 0 port " << p;
    for (uint32_t p = 0; p < 16; ++p)
        EXPECT_EQ(counts.count({1, p}) ? counts.at({1, p}) : 0, p == 0 ? 2 : 1) << "board 1 port " << p;
    for (const auto& [key, n] : counts) {
        EXPECT_NE(key.first, 2u) << "not present: no worker";
        EXPECT_NE(key.first, 3u) << "no ports: no worker";
        // The fifth board reports 24 ports, so this also proves that the cut to 16 holds for
        // polling and not just for the panel.
        EXPECT_LT(key.second, 16u);
    }
    monitor.shutdown();
}

TEST(CarrierMonitorTest, ChangesArePaintedAndNoneIsLost)
{
    tests::support::TestClockScope clock;
    FakeKwxDevice fake;
    FakeBoard b = board(ql(101), 4);
    b.portStatus[1] = 2u;
    b.portStatus[2] = std::nullopt; // the call fails
    b.portStatus[3] = 0u;
    fake.addBoard(b);
    CarrierMonitor monitor(fake);
    monitor.create();
    // Every cell starts changed, in state 0.
    auto first = monitor.takeChanges();
    ASSERT_EQ(first.size(), 4u);
    for (const auto& c : first)
        EXPECT_EQ(c.state, PortState::NotRead);
    // Taking a change clears its flag, so a second call with no poll in between finds nothing.
    EXPECT_TRUE(monitor.takeChanges().empty());
    monitor.startPolling();
    // Four ports need four reads. The fifth, after the last step, is port 0 again with the same
    // state.
    for (int step = 0; step < 4; ++step) {
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advanceMs(kPollIntervalMs);
    }
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Keyed by port, so only ports reported as changed appear, and a port missing from the map was
    // never flagged.
    std::map<uint32_t, PortState> painted;
    for (const auto& c : monitor.takeChanges())
        painted[c.port] = c.state;
    EXPECT_EQ(painted, (std::map<uint32_t, PortState>{
                           {0, PortState::InService}, {1, PortState::OffHook}, {3, PortState::NoCarrier}}))
        << "port 2 failed and stays NotRead, unchanged";
    monitor.shutdown();
}

TEST(CarrierMonitorTest, CloseWaitsForACallInProgress)
{
    FakeKwxDevice fake;
    fake.addBoard(board(ql(101), 2));
    CarrierMonitor monitor(fake);
    monitor.create();
    fake.block("KWX_ConfigGetPortStatus");
    monitor.startPolling();
    // Makes sure the worker is inside the call. Otherwise shutdown could finish before any call
    // began and the test would prove nothing.
    ASSERT_TRUE(fake.waitBlocked("KWX_ConfigGetPortStatus", 1, std::chrono::seconds(10)));
    std::atomic<bool> closed{false};
    // Shutdown blocks, so it needs its own thread while this one stays free to release the call.
    std::thread closer([&] {
        monitor.shutdown();
        closed = true;
    });
    // Gives a shutdown that does not wait the time to return and set closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(closed) << "the window waits for the call";
    // Must come before the join: the closer ends only after the worker does, and the worker is
    // stuck until this release.
    fake.release("KWX_ConfigGetPortStatus");
    closer.join();
    EXPECT_TRUE(closed);
}

TEST(CarrierMonitorTest, AWorkerThatCannotStartLeavesItsPanelUnpolled)
{
    FakeKwxDevice fake;
    fake.addBoard(board(ql(101), 4));
    fake.addBoard(board(ql(202), 4));
    int started = 0;
    // The first start throws and later ones make real threads, so one failure is seen next to a
    // worker that runs. The exception must not leave create.
    CarrierMonitor monitor(fake, [&](std::function<void()> body) {
        if (started++ == 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    });
    monitor.create();
    EXPECT_TRUE(monitor.panel(0).threadFailed);
    EXPECT_FALSE(monitor.panel(0).polled);
    EXPECT_TRUE(monitor.panel(1).polled);
    // Polling was never started here, so shutdown also has to end a worker still held at the start
    // gate.
    monitor.shutdown();
}

// Four workers change their ports' states all the time while the window takes the changes:
// when they stop, the last state of every port has been painted.
TEST(CarrierMonitorTest, WorkersAgainstTheRepaint)
{
    FakeKwxDevice fake;
    for (uint32_t i = 0; i < 4; ++i)
        fake.addBoard(board(ql(101 + i), 16));
    CarrierMonitor monitor(fake);
    monitor.create();
    std::map<std::pair<size_t, uint32_t>, PortState> painted;
    // Keeps the latest state taken for each port, as the cells of a window would.
    auto drain = [&] {
        for (const auto& c : monitor.takeChanges())
            painted[{c.panel, c.port}] = c.state;
    };
    monitor.startPolling();
    // The fixed seed repeats the same updates on each run, though not the same thread timing. The
    // statuses 0, 1 and 2 stand for no carrier, in service and off hook.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const uint32_t b = random() % 4, p = random() % 16;
        fake.updateBoard(b, [&](FakeBoard& x) { x.portStatus[p] = static_cast<uint32_t>(random() % 3); });
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    monitor.shutdown();
    // Takes what was flagged after the last round. With the workers ended no state can move any
    // more, so a lost change shows below as a difference. A port that was never read still
    // matches, as its first change painted it NotRead.
    drain();
    for (size_t i = 0; i < 4; ++i)
        for (uint32_t p = 0; p < 16; ++p)
            EXPECT_EQ(static_cast<int>(painted[{i, p}]), monitor.panel(i).state[p].load()) << i << "." << p;
}
