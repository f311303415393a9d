#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sim/board/Board.h"
#include "tests/support/Process.h"

using namespace sim::board;

// The board thread boots the board after a reset in real time and signals the interrupt from
// its own thread; only that call may service the line where it is made, not the ones made from
// host writes (the listener's own included).
TEST(SimBoardFree, ResetBootsOnTheBoardThread)
{
    BoardConfig config;
    config.mode = RunMode::FreeRunning;
    config.timing.quickBootNs = 2 * kNsPerMsec;
    auto board = Board::create(config);
    auto regs = board->map(board->resources()[0]);
    std::atomic<int> calls{0};
    std::atomic<int> hereCalls{0};
    std::atomic<uint32_t> answer{0};
    board->setInterruptListener([&] {
        ++calls;
        if (!board->mayServiceInterruptHere())
            return;
        ++hereCalls;
        // What a service routine does from here: host accesses, the last of which lowers the
        // line; that listener call is not the time line's.
        answer = regs->read32(bridge::kMailbox1);
        regs->write32(bridge::kLocalToPciDoorbell, 0xFFFFFFFFu);
    });
    EXPECT_FALSE(board->mayServiceInterruptHere());
    regs->write32(bridge::kLocalToPciDoorbell, 0xFFFFFFFFu);
    regs->write32(bridge::kInterruptControl, bridge::kPciInterruptEnable | bridge::kDoorbellInterruptEnable);

    regs->write32(bridge::kControl, bridge::kLocalBusReset);
    regs->write32(bridge::kMailbox1, 0);
    regs->write32(bridge::kMailbox0, static_cast<uint32_t>(BootCommand::QuickBoot));
    regs->write32(bridge::kControl, 0);
    // The listener hears of the level after the change is visible, from the board thread.
    ASSERT_TRUE(tests::support::waitUntil([&] { return calls.load() >= 2; }));
    EXPECT_EQ(answer.load(), init::kBootDone);
    EXPECT_EQ(board->bootState(), BootState::Ready);
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(hereCalls.load(), 1) << "the listener's own write that lowered the line is a host access";
    EXPECT_FALSE(board->interruptAsserted());
}

// A host whose interrupt service runs late (a loaded machine) still reads every init event of a
// boot, in order: the boot code does not put the next one in the mailboxes before the host
// cleared the doorbell of the last.
TEST(SimBoardFree, ASlowHostReadsEveryInitEventInOrder)
{
    BoardConfig config;
    config.mode = RunMode::FreeRunning;
    config.timing.quickBootNs = 2 * kNsPerMsec;
    config.faults.progressEvents = true; // three events: progress, port mask, result
    auto board = Board::create(config);
    auto regs = board->map(board->resources()[0]);
    regs->write32(bridge::kLocalToPciDoorbell, 0xFFFFFFFFu);
    regs->write32(bridge::kInterruptControl, bridge::kPciInterruptEnable | bridge::kDoorbellInterruptEnable);

    regs->write32(bridge::kControl, bridge::kLocalBusReset);
    regs->write32(bridge::kMailbox0, static_cast<uint32_t>(BootCommand::QuickBoot));
    regs->write32(bridge::kControl, 0);
    std::vector<InitEvent> read;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(tests::support::waitUntil(
            [&] { return (regs->read32(bridge::kLocalToPciDoorbell) & bridge::kL2pInitEvent) != 0; }));
        // The service routine is late: many event gaps pass before it looks.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        read.push_back({regs->read32(bridge::kMailbox1), regs->read32(bridge::kMailbox2), regs->read32(bridge::kMailbox3)});
        regs->write32(bridge::kLocalToPciDoorbell, bridge::kL2pInitEvent);
    }
    const std::vector<InitEvent> expected = {
        {init::kProgress, 1, 0}, {init::kPortMask, 0xFFFF, 0}, {init::kBootDone, 0, 0}};
    EXPECT_EQ(read, expected);
}
