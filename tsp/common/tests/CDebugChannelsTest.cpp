#include "tsp/common/CDebugChannels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using tsp::common::CDebugChannels;
using ::testing::ElementsAre;

namespace {

// An owner whose log function writes a system line only when the table wants it, as hsk and the
// provider do: it asks the same table from inside ModifyChannelOutput's hold.
struct Owner {
    std::vector<std::string> lines;
    CDebugChannels table{[this](std::string_view line) {
        if (table.wants(CDebugChannels::kSystemChannel, CDebugChannels::kGeneral))
            lines.emplace_back(line);
    }};
};

} // namespace

TEST(CDebugChannels, StartsWithEverythingOff)
{
    Owner owner;
    EXPECT_EQ(owner.table.Output(), 0u);
    for (int32_t channel : {-1, 0, 95})
        EXPECT_EQ(owner.table.OutputOnChannel(channel, 0xFFFFFFFF), 0u) << channel;
    EXPECT_FALSE(owner.table.wants(0, CDebugChannels::kGeneral));
}

TEST(CDebugChannels, ChannelIndexesOutsideTheTableAreNeverOn)
{
    Owner owner;
    struct Case {
        int32_t channel;
        uint32_t stored;
    };
    for (const Case& c : {Case{-1, 1}, Case{0, 1}, Case{95, 1}, Case{96, 0}, Case{-2, 0}, Case{1000, 0}})
        EXPECT_EQ(owner.table.ModifyChannelOutput(c.channel, 0xFF), c.stored) << c.channel;
    EXPECT_EQ(owner.table.OutputOnChannel(95, 0x12), 0x12u);
    EXPECT_EQ(owner.table.OutputOnChannel(-1, 0x101), 0x01u);
    EXPECT_EQ(owner.table.OutputOnChannel(96, 0xFF), 0u);
    EXPECT_EQ(owner.table.OutputOnChannel(-2, 0xFF), 0u);
    // A word set one at a time does not switch output on.
    EXPECT_FALSE(owner.table.wants(95, 1));
    owner.table.ModifyTSPOutput(1);
    EXPECT_TRUE(owner.table.wants(95, 1));
    EXPECT_FALSE(owner.table.wants(95, 0x100));
    EXPECT_FALSE(owner.table.wants(96, 1));
}

TEST(CDebugChannels, ModifyOutputReplacesTheWholeSetAndRecomputesTheSwitch)
{
    Owner owner;
    std::array<uint32_t, 96> words{};
    words[3] = 0x40;
    owner.table.ModifyChannelOutput(7, 0xFF);
    EXPECT_EQ(owner.table.ModifyOutput(words, 0), 0u);
    EXPECT_EQ(owner.table.Output(), 1u);
    EXPECT_EQ(owner.table.OutputOnChannel(3, 0xFF), 0x40u);
    EXPECT_EQ(owner.table.OutputOnChannel(7, 0xFF), 0u) << "the old word is replaced";

    words.fill(0);
    owner.table.ModifyOutput(words, 1);
    EXPECT_EQ(owner.table.Output(), 1u) << "the system word alone keeps output on";
    owner.table.ModifyOutput(words, 0);
    EXPECT_EQ(owner.table.Output(), 0u) << "all 97 words 0 turn output off";

    // A plain debug request: output on, then every word 0; it stays on and nothing is wanted.
    owner.table.ModifyTSPOutput(1);
    for (int32_t channel = -1; channel < 96; ++channel)
        owner.table.ModifyChannelOutput(channel, 0);
    EXPECT_EQ(owner.table.Output(), 1u);
    EXPECT_FALSE(owner.table.wants(0, 0xFFFFFFFF));
}

TEST(CDebugChannels, ModifyChannelOutputTracesItsHoldThroughTheOwnersLog)
{
    Owner owner;
    owner.table.ModifyChannelOutput(-1, 1);
    EXPECT_TRUE(owner.lines.empty()) << "output is off";

    owner.table.ModifyTSPOutput(1);
    owner.table.ModifyChannelOutput(5, 2);
    EXPECT_THAT(owner.lines,
        ElementsAre("CDebugChannels::ModifyChannelOutput before WaitForSingleObject m_MutexHandle",
            "CDebugChannels::ModifyChannelOutput after WaitForSingleObject m_MutexHandle",
            "CDebugChannels::ModifyChannelOutput before ReleaseMutex m_MutexHandle",
            "CDebugChannels::ModifyChannelOutput after ReleaseMutex m_MutexHandle"));

    // Clearing the system word: the lines after the store are no longer wanted.
    owner.lines.clear();
    owner.table.ModifyChannelOutput(-1, 0);
    EXPECT_THAT(owner.lines,
        ElementsAre("CDebugChannels::ModifyChannelOutput before WaitForSingleObject m_MutexHandle",
            "CDebugChannels::ModifyChannelOutput after WaitForSingleObject m_MutexHandle"));
}

// Readers on other threads see either the whole old set or the whole new one, word by word,
// while the output switch follows the set.
TEST(CDebugChannels, ConcurrentReplaceAndRead)
{
    CDebugChannels table;
    std::array<uint32_t, 96> a{};
    std::array<uint32_t, 96> b{};
    a.fill(0x0F);
    b.fill(0xF0);
    std::atomic<bool> stop{false};
    std::atomic<int> odd{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            while (!stop.load()) {
                const uint32_t word = table.OutputOnChannel(r * 31, 0xFF);
                if (word != 0 && word != 0x0F && word != 0xF0)
                    ++odd;
                (void)table.wants(-1, 1);
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        table.ModifyOutput(i % 2 ? a : b, 0);
        table.ModifyChannelOutput(i % 96, i % 2 ? 0x0F : 0xF0);
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(odd.load(), 0);
    EXPECT_EQ(table.Output(), 1u);
}
