// The board-load service, with the platform's test service program standing in for the loader.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>

#include "ntif/KWXNTIF.h"
#include "ntif/ServiceControl.h"
#include "platform/service/ServiceManager.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "platform/base/Clock.h"

using namespace platform::service;

namespace {

class LoadServiceTest : public ::testing::Test {
protected:
    ~LoadServiceTest() override
    {
        for (const std::string_view name : {ntif::kLoadServiceName, std::string_view(kDependentName)})
            if (auto service = manager().openService(name, serviceAccess::All); service.ok())
                if (auto status = service->queryStatusEx(); status.ok() && status->processId != 0)
                    ::kill(static_cast<pid_t>(status->processId), SIGKILL);
    }
    static constexpr const char* kDependentName = "qlpcdependent";
    static ServiceManager manager() { return ServiceManager::open(managerAccess::All).value(); }
    void install(StartType startType = StartType::Demand, const std::string& arguments = {})
    {
        ServiceConfig config;
        config.name = std::string(ntif::kLoadServiceName);
        config.imagePath = "\"" + tests::support::program("qlpc_test_service") + "\" " + arguments;
        config.startType = startType;
        ASSERT_TRUE(manager().createService(config).ok());
    }
    // A running service that depends on the board-load service (which is started first).
    void startDependent(const std::string& arguments = {})
    {
        ServiceConfig config;
        config.name = kDependentName;
        config.imagePath = "\"" + tests::support::program("qlpc_test_service") + "\" " + arguments;
        config.dependencies = {std::string(ntif::kLoadServiceName)};
        ASSERT_TRUE(manager().createService(config).ok());
        ASSERT_EQ(ntif::startService(), KWX_SUCCESS);
        ASSERT_TRUE(tests::support::waitUntil([&] { return state() == KWX_SERVICE_RUNNING; }));
        ASSERT_TRUE(manager().openService(kDependentName, serviceAccess::All)->start().ok());
        ASSERT_TRUE(tests::support::waitUntil([&] { return dependentState() == ServiceState::Running; }));
    }
    ServiceState dependentState()
    {
        auto status = manager().openService(kDependentName)->queryStatus();
        return status.ok() ? status->currentState : ServiceState::StopPending;
    }
    uint32_t state()
    {
        uint32_t value = 99;
        EXPECT_EQ(ntif::getServiceStatus(&value), KWX_SUCCESS);
        return value;
    }

    tests::support::TempRoots roots;
};

TEST_F(LoadServiceTest, ANotInstalledServiceCannotBeQueriedStartedOrStopped)
{
    uint32_t value = 99;
    EXPECT_EQ(ntif::getServiceStatus(&value), KWX_WRITE_FAILED);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(ntif::startService(), KWX_WRITE_FAILED);
    EXPECT_EQ(ntif::stopService(), KWX_WRITE_FAILED);
    EXPECT_FALSE(ntif::driverServiceAvailable());
}

TEST_F(LoadServiceTest, StartsRunsAndStops)
{
    install();
    EXPECT_EQ(state(), 0u);
    EXPECT_EQ(ntif::stopService(), KWX_SUCCESS); // already stopped
    ASSERT_EQ(ntif::startService(), KWX_SUCCESS);
    ASSERT_TRUE(tests::support::waitUntil([&] { return state() == KWX_SERVICE_RUNNING; }));
    EXPECT_EQ(ntif::startService(), KWX_SUCCESS); // running: nothing to do
    EXPECT_EQ(ntif::stopService(), KWX_SUCCESS);
    EXPECT_EQ(state(), 0u);
}

TEST_F(LoadServiceTest, ARefusedStartIsReported)
{
    install(StartType::Disabled);
    EXPECT_EQ(ntif::startService(), KWX_WRITE_FAILED);
}

TEST_F(LoadServiceTest, AServiceStuckStoppingIsGivenUpOnAfterAMinute)
{
    // The test service stays stop pending until this file exists, which it never does.
    install(StartType::Demand, "--hold-stop " + roots.base() + "/never");
    ASSERT_EQ(ntif::startService(), KWX_SUCCESS);
    ASSERT_TRUE(tests::support::waitUntil([&] { return state() == KWX_SERVICE_RUNNING; }));

    tests::support::TestClockScope clock;
    const int64_t started = platform::base::steadyMs();
    auto stopping = std::async(std::launch::async, [] { return ntif::stopService(); });
    while (stopping.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (clock->waitForSleepers(1, 50))
            clock->advanceMs(ntif::kServicePollMs);
    }
    EXPECT_EQ(stopping.get(), KWX_WRITE_FAILED);
    EXPECT_GE(platform::base::steadyMs() - started, int64_t{ntif::kStopWaitLimitMs});
    EXPECT_EQ(state(), KWX_SERVICE_STOP_PENDING);
}

// The stop takes the running dependents down first.
TEST_F(LoadServiceTest, TheStopEndsItsDependentsFirst)
{
    install();
    startDependent();
    EXPECT_EQ(ntif::stopService(), KWX_SUCCESS);
    EXPECT_EQ(dependentState(), ServiceState::Stopped);
    EXPECT_EQ(state(), 0u);
}

// A dependent that will not stop keeps the board-load service running: the stop is refused with
// 114 at once (the dependent answered its stop still running), and both go on running.
TEST_F(LoadServiceTest, ADependentThatKeepsRunningRefusesTheStop)
{
    install();
    const std::string obey = roots.base() + "/obey";
    startDependent("--ignore-stop " + obey);
    EXPECT_EQ(ntif::stopService(), KWX_WRITE_FAILED);
    EXPECT_EQ(dependentState(), ServiceState::Running);
    EXPECT_EQ(state(), KWX_SERVICE_RUNNING);

    // Once the dependent obeys, the same stop goes through.
    { std::ofstream(obey) << "obey"; }
    EXPECT_EQ(ntif::stopService(), KWX_SUCCESS);
    EXPECT_EQ(dependentState(), ServiceState::Stopped);
    EXPECT_EQ(state(), 0u);
}

} // namespace
