#pragma once

// The provider's unit-test fixture: temporary roots (the registry), the test clock, the
// debug-output capture, TAPI's callbacks and a framework provider of three lines and one phone,
// initialised with provider ID 3, line base 0 and phone base 0, its line 0 opened.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/debugout/CapturedOutput.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/tsp/FrameworkProvider.h"
#include "tests/support/tsp/TapiRecorder.h"
#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::testing {

// Every switch word and the output switch back to 0 (the provider's table lives for the process).
inline void resetTraceSwitches()
{
    const std::vector<uint32_t> zero(96, 0);
    DebugChannels().ModifyOutput(zero, 0);
    DebugChannels().ModifyTSPOutput(0);
    SetTraceFirstLineID(0);
}

class ProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetTraceSwitches();
        provider = std::make_unique<tests::support::FrameworkProvider>(3, 1);
        ASSERT_EQ(provider->init(tapi), 0);
        HDRVLINE handle = nullptr;
        ASSERT_EQ(line().TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent()), 0);
        ASSERT_EQ(handle, reinterpret_cast<HDRVLINE>(&line()));
    }
    void TearDown() override
    {
        provider.reset();
        resetTraceSwitches();
    }

    tests::support::FrameworkLine& line(size_t index = 0) { return provider->line(index); }

    // A call on line 0 in the list, on address 0 (when it exists), with a TAPI handle.
    CTSPCall* newCall(DWORD address = 0, HTAPICALL htCall = reinterpret_cast<HTAPICALL>(uintptr_t{0x4400}))
    {
        auto* call = new CTSPCall(&line(), htCall, address, -1);
        line().AddCall(call);
        return call;
    }

    tests::support::TempRoots roots;
    tests::support::TestClockScope clock;
    platform::debugout::CapturedOutput capture;
    tests::support::TapiRecorder tapi;
    std::unique_ptr<tests::support::FrameworkProvider> provider;
};

} // namespace tsp::provider::testing
