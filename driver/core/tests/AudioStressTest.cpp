// Audio on every channel while clients race the DPCs: reads and writes of every size, cancels,
// flushes, format changes and closes. Every request completes exactly once, with success and
// at most its length, or cancelled with nothing.

#include "driver/core/tests/AudioFixture.h"

namespace driver::tests {
namespace {

class AudioStressTest : public AudioFixture {
protected:
    sim::board::AudioClockConfig clockConfig() override
    {
        // Half the samples of the base fixture, so a half is 512 bytes. An 8-bit transfer of 89
        // bytes then spans three periods (32 + 32 + 25), which leaves room for a cancel or close
        // in the middle.
        return {.mask = 0xFFFF, .bytesPerFrame = 16, .samplesPerChannel = 32, .selfTimed = false};
    }
};

TEST_F(AudioStressTest, TransfersRaceCancelsFlushesAndCloses)
{
    for (unsigned channel = 0; channel < 16; ++channel)
        clock().setSource(channel, {channel % 2 ? sim::board::AudioSourceKind::Loopback
                                                : sim::board::AudioSourceKind::Tone});
    constexpr int kClients = 4;
    constexpr int kRounds = 120;
    std::atomic<bool> stop{false};
    std::atomic<int> periods{0};
    // Steps the clock until every client has been joined, so requests keep moving while handles
    // are cancelled, flushed and closed.
    std::thread boardThread([&] {
        while (!stop) {
            period();
            ++periods;
        }
    });
    std::mutex allLock;
    // Holds every request to the end, since its buffer must outlive the transfer even after the
    // client has moved on.
    std::vector<AudioRequestPtr> all;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            Handle mine = openAnother();
            for (int round = 0; round < kRounds; ++round) {
                // The clients start at channels 0, 5, 10 and 15 and move on by one each round, so
                // they also follow each other over the same channels.
                const uint32_t channel = static_cast<uint32_t>((c * 5 + round) % 16);
                // Sizes run from 0 to 89: client 0 sends 0 bytes in round 0 and 1 byte in round 73
                // (2701 % 90).
                const size_t size = static_cast<size_t>((round * 37 + c * 11) % 90); // 0 and 1 among them
                auto read = readAudio(channel, size, mine);
                auto write = writeAudio(channel, std::vector<uint8_t>(size, static_cast<uint8_t>(round)), mine);
                // The request may have completed already; its completion count must stay 1 either
                // way. Round 9 cancels both the read and the write.
                if (round % 3 == 0)
                    io.cancel(read->outcome->request);
                if (round % 4 == 1)
                    io.cancel(write->outcome->request);
                if (round % 9 == 0)
                    (void)submit(IOCTL_TOVEX_FLUSH_PLAY_QUEUE, u32s({channel}), 0, mine, true);
                // Rounds 0, 11 and 22 set format 0, 1 and 0, so requests start under both sample
                // sizes and odd lengths meet 16-bit samples.
                if (round % 11 == 0)
                    (void)submit(IOCTL_TOVEX_SET_RECORD_FORMAT, u32s({channel, static_cast<uint32_t>(round % 2)}), 0,
                                 mine, true);
                // Rounds 39, 79 and 119 close the handle right after submitting on it, which
                // leaves the close to end whatever is still queued.
                if (round % 40 == 39) {
                    closeExtra(mine);
                    mine = openAnother();
                }
                {
                    std::lock_guard guard(allLock);
                    all.push_back(read);
                    all.push_back(write);
                }
                // Spread the rounds over many periods so that requests meet the DPCs half way.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            closeExtra(mine);
        });
    }
    // The board must go on stepping until the clients are done, so they are joined before the stop
    // flag is set.
    for (auto& client : clients)
        client.join();
    stop = true;
    boardThread.join();
    EXPECT_GT(periods.load(), 20);
    size_t moved = 0;
    for (const auto& request : all) {
        ASSERT_TRUE(settle(request->outcome));
        std::lock_guard guard(request->outcome->lock);
        EXPECT_EQ(request->outcome->completions, 1);
        const NtStatus status = request->outcome->status;
        ASSERT_TRUE(status == STATUS_SUCCESS || status == STATUS_CANCELLED) << std::hex << status;
        if (status == STATUS_SUCCESS) {
            EXPECT_LE(request->outcome->information, request->buffer.size());
            moved += request->outcome->information ? 1 : 0;
        }
        else
            EXPECT_EQ(request->outcome->information, 0u);
    }
    // Four clients with 120 rounds of two requests make 960, so more than 96 must have moved data.
    EXPECT_GT(moved, all.size() / 10) << "the race left too few transfers to mean anything";
}

} // namespace
} // namespace driver::tests
