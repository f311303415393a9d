#pragma once

// The channel tests' fixture: temporary roots, the test clock, the debug-output capture with
// every trace switch on, hsk's fake with four channels on DSP kind 1, and the provider's set of
// channels built over it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "platform/debugout/CapturedOutput.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/tsp/FakeTsdi.h"
#include "tests/support/tsp/RecordingLineSide.h"
#include "tsp/provider/channel/HardwareInstanceSet.h"
#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::testing {

// Waits (real time, 5 s at most) for a condition set by the channel thread.
template<typename Predicate>
bool eventually(Predicate predicate)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void traceSwitches(uint32_t value)
{
    DebugChannels().ModifyOutput(std::vector<uint32_t>(96, value), value);
    DebugChannels().ModifyTSPOutput(value ? 1 : 0);
}

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        traceSwitches(0xFFFFFFFF);
        fake().reset(4, TSDI_DSP_CORVANE);
    }
    void TearDown() override
    {
        set.reset();
        traceSwitches(0);
    }

    static tests::support::FakeTsdi& fake() { return tests::support::FakeTsdi::instance(); }

    // The set built, channel `index` given a recording line side (saying whether it has periodic
    // work due) and opened.
    CHardwareInstance& openChannel(uint32_t index = 0, bool workDue = true)
    {
        if (!set) {
            set = std::make_unique<CHardwareInstanceSet>();
            EXPECT_EQ(set->GetNumHardwareInstances(), 4);
            EXPECT_EQ(set->CreateHardwareInstances(), 4u);
        }
        CHardwareInstance& channel = *set->ForChannel(index);
        lines.push_back(std::make_unique<tests::support::RecordingLineSide>(&channel));
        lines.back()->workDue = workDue;
        channel.SetLineSide(lines.back().get());
        EXPECT_EQ(channel.OpenDeviceInterface(), 1);
        EXPECT_TRUE(fake().waitForCalls("TSDI_BlockEvents", lines.size()));
        return channel;
    }
    tests::support::RecordingLineSide& line(size_t i = 0) { return *lines[i]; }

    bool logged(const std::string& text) const { return capture.joined().find(text) != std::string::npos; }

    tests::support::TempRoots roots;
    tests::support::TestClockScope clock;
    platform::debugout::CapturedOutput capture;
    std::vector<std::unique_ptr<tests::support::RecordingLineSide>> lines;
    std::unique_ptr<CHardwareInstanceSet> set;
};

} // namespace tsp::provider::testing
