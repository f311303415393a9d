// Many clients at once on a running board: commands on every channel, event waits, cancels and
// closes racing the board's answers and events. Every request completes exactly once.

#include "driver/core/tests/DriverFixture.h"

namespace driver::tests {
namespace {

class StressTest : public DriverFixture {};

TEST_F(StressTest, CommandsEventsCancelsAndClosesRace)
{
    bootToApplication();
    constexpr int kClients = 6;
    constexpr int kRounds = 150;
    std::atomic<bool> stop{false};
    std::vector<OutcomePtr> all;
    std::mutex allLock;
    std::thread boardThread([&] {
        uint16_t code = 0;
        while (!stop) {
            board->runUntilIdle();
            // Events only into free slots: a backlog would hold the answers up behind it.
            if (frame->slotIdle(code % 16))
                frame->post(code % 16, FrameRecord{5, 0, static_cast<uint16_t>(0x400 + code), 0, 0, {1, 2}});
            if (code % 5 == 0 && frame->slotIdle(ScriptedFrame::kBoardSlot))
                frame->post(ScriptedFrame::kBoardSlot, FrameRecord{6, 0, code, 0, 0, {'x'}});
            ++code;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            const Handle mine = openAnother();
            for (int round = 0; round < kRounds; ++round) {
                const uint16_t channel = static_cast<uint16_t>((c + round) % 17);
                auto sent = submit(IOCTL_TOVEX_SEND_COMMAND, command(channel, static_cast<uint16_t>(round), {1}), 8, mine);
                auto wait = submit(IOCTL_TOVEX_GET_CMD_EVT, u32s({channel}), 8, mine);
                if (round % 3 == 0)
                    io.cancel(sent->request);
                if (round % 4 == 0)
                    io.cancel(wait->request);
                if (round % 7 == 0)
                    (void)submit(IOCTL_TOVEX_STOP_EVENT, u32s({channel}), 0, mine);
                std::lock_guard guard(allLock);
                all.push_back(sent);
                all.push_back(wait);
            }
            closeExtra(mine);
        });
    }
    for (auto& client : clients)
        client.join();
    stop = true;
    boardThread.join();
    for (const auto& outcome : all) {
        ASSERT_TRUE(settle(outcome));
        EXPECT_EQ(outcome->completions, 1);
        EXPECT_TRUE(outcome->status == STATUS_SUCCESS || outcome->status == STATUS_CANCELLED
                    || outcome->status == STATUS_DEVICE_BUSY)
            << std::hex << outcome->status;
    }
    // The channels are free afterwards.
    for (uint16_t channel = 0; channel <= 16; ++channel)
        EXPECT_EQ(call(IOCTL_TOVEX_SEND_COMMAND, command(channel, 1), 8)->status, STATUS_SUCCESS);
}

} // namespace
} // namespace driver::tests
