/*
 * Tests Haltor at three levels: the stop loop against a scripted controller, the group selection
 * and settings, and the built program against the service manager. In the scripted tests a worker
 * thread runs the stopper while the test thread advances a test clock, so long waits cost little
 * real time. The fake notes when each control arrives, and the tests compare those times and the
 * traced text with what the polling rules predict. The last test starts a service process and runs
 * Haltor as a separate program.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/registry/Key.h"
#include "platform/service/ServiceManager.h"
#include "tests/support/Process.h"
#include "tests/support/ServiceTable.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "tools/haltor/ServiceGroups.h"
#include "tools/haltor/ServiceStopper.h"

using namespace tools::haltor;
using platform::service::ServiceState;
using platform::service::ServiceStatus;

namespace {

// A service that reports `hintMs` while stopping and ends `stopAfterMs` after the stop control
// (never, when negative), on the test clock.
struct FakeServiceScript {
    uint32_t hintMs = 0;
    // With 0 the first query after the stop already reads stopped, so no poll takes place.
    int64_t stopAfterMs = 0;
};

// Stands in for the service manager. Handles write what they receive into records kept here, so
// the results outlive the handle that stop() releases. The lock covers the records and the order;
// the scripts do not change after construction.
class FakeController final : public ServiceController {
public:
    struct Record {
        bool stopSent = false;
        // Test-clock time of the stop control, the zero point for the script's stopAfterMs and for
        // the expected poll times.
        int64_t stopAtMs = 0;
        std::vector<int64_t> interrogatedAtMs;
    };

    explicit FakeController(std::map<std::string, FakeServiceScript> scripts) : m_scripts(std::move(scripts)) {}

    std::unique_ptr<ControlledService> open(std::string_view name) override
    {
        auto found = m_scripts.find(std::string(name));
        // A name without a script acts as a service that cannot be opened.
        if (found == m_scripts.end())
            return nullptr;
        return std::make_unique<Handle>(*this, found->first, found->second);
    }

    Record record(const std::string& name)
    {
        std::lock_guard guard(m_lock);
        // Returns a copy. A name that never received a control gets an empty record, with stopSent
        // false.
        return m_records[name];
    }
    std::vector<std::string> stopOrder()
    {
        std::lock_guard guard(m_lock);
        return m_order;
    }

private:
    class Handle final : public ControlledService {
    public:
        // The handle keeps a reference to the controller, which must therefore outlive it.
        Handle(FakeController& owner, std::string name, FakeServiceScript script)
            : m_owner(owner), m_name(std::move(name)), m_script(script)
        {
        }
        void sendStop() override
        {
            std::lock_guard guard(m_owner.m_lock);
            Record& record = m_owner.m_records[m_name];
            record.stopSent = true;
            record.stopAtMs = platform::base::steadyMs();
            // Names are added when the stop is sent, not when the service is opened or ends.
            m_owner.m_order.push_back(m_name);
        }
        void interrogate() override
        {
            std::lock_guard guard(m_owner.m_lock);
            m_owner.m_records[m_name].interrogatedAtMs.push_back(platform::base::steadyMs());
        }
        platform::base::Result<ServiceStatus> queryStatus() override
        {
            std::lock_guard guard(m_owner.m_lock);
            const Record& record = m_owner.m_records[m_name];
            ServiceStatus status;
            // The age is measured from stopAtMs, so sendStop must come before the first query, as
            // it does in stop(). With stopAfterMs 3000 the service is still pending at 2000 ms and
            // stopped at 3000 ms.
            const bool ended = m_script.stopAfterMs >= 0 &&
                               platform::base::steadyMs() - record.stopAtMs >= m_script.stopAfterMs;
            status.currentState = ended ? ServiceState::Stopped : ServiceState::StopPending;
            status.waitHint = ended ? 0 : m_script.hintMs;
            // This query never fails, so GaveUp in the scripted tests comes from the poll and time
            // limits alone.
            return status;
        }

    private:
        FakeController& m_owner;
        std::string m_name;
        FakeServiceScript m_script;
    };

    std::mutex m_lock;
    std::map<std::string, FakeServiceScript> m_scripts;
    std::map<std::string, Record> m_records;
    std::vector<std::string> m_order;
};

// Runs `body` on a thread of its own and moves the test clock on a second at a time while it
// waits; every poll wait is a whole number of seconds or ends within one.
void driveClock(tests::support::TestClockScope& clock, const std::function<void()>& body)
{
    // Written by the worker and read by the loop below, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        body();
        done = true;
    });
    constexpr uint32_t kRealGraceMs = 20;
    constexpr int64_t kStepMs = 1'000;
    while (!done) {
        // The clock moves only when a sleeper is reported; otherwise the loop looks at done again,
        // so it ends once the body has returned. A 5 s poll takes five steps, while the 5 ms pause
        // after a service uses up a whole one.
        if (clock->waitForSleepers(1, kRealGraceMs))
            clock->advanceMs(kStepMs);
    }
    // Joining makes what the body wrote to the caller's variables ready to read, and keeps the
    // thread from outliving the locals it refers to.
    worker.join();
}

// One row of the table: the script, and the outcome, number of polls and spacing expected from it.
// The text also supplies the test's name.
struct StopCase {
    const char* what;
    FakeServiceScript script;
    StopOutcome outcome;
    size_t polls;
    int64_t pollIntervalMs;
};

// Lets a failure show the row's description instead of its raw bytes.
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.what; }

class StopTable : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTable, PollsAsTheHintSaysAndGivesUpInTime)
{
    const StopCase& c = GetParam();
    tests::support::TestClockScope clock;
    FakeController controller({{"Svc", c.script}});
    std::string trace;
    StopOutcome outcome{};
    // The stopper runs on the worker because its sleeps block until this thread advances the
    // clock. Outcome and trace are read only after driveClock has returned.
    driveClock(clock, [&] {
        ServiceStopper stopper(controller, [&](std::string_view text) { trace += text; });
        outcome = stopper.stop("Svc");
    });
    EXPECT_EQ(outcome, c.outcome);
    const auto record = controller.record("Svc");
    EXPECT_TRUE(record.stopSent);
    // Stops the test on a wrong count, since the loop below checks times only for the polls that
    // took place.
    ASSERT_EQ(record.interrogatedAtMs.size(), c.polls);
    // Each interrogation follows a sleep, so the first falls one interval after the stop, not at
    // 0. With a 5 s hint and four polls they fall at 5000, 10000, 15000 and 20000 ms.
    for (size_t i = 0; i < record.interrogatedAtMs.size(); ++i)
        EXPECT_EQ(record.interrogatedAtMs[i] - record.stopAtMs, static_cast<int64_t>(i + 1) * c.pollIntervalMs) << i;
    const std::string ending(c.outcome == StopOutcome::Stopped ? kStoppedText : kGaveUpText);
    EXPECT_EQ(trace, std::string(kStoppingText) + "Svc" + std::string(c.polls, '.') + ending);
}

// The rows cover both ends of the clamp and both limits. A hint of 500 with an end at 3000 ms is
// polled at 1000, 2000 and 3000, the third reading stopped. Without an end it gives up after 20 s,
// well before the one-minute limit, because the count reaches twenty first.
INSTANTIATE_TEST_SUITE_P(
    Haltor, StopTable,
    ::testing::Values(
        StopCase{"stops at once", {0, 0}, StopOutcome::Stopped, 0, 0},
        StopCase{"stops after three seconds of short hints", {500, 3'000}, StopOutcome::Stopped, 3, 1'000},
        StopCase{"short hint, never stops: twenty polls a second apart", {500, -1}, StopOutcome::GaveUp, 20, 1'000},
        StopCase{"5 s hint, stops after 20 s", {5'000, 20'000}, StopOutcome::Stopped, 4, 5'000},
        // Hints within the range do not count toward the twenty polls; the overall limit ends it.
        StopCase{"5 s hint, never stops: a minute in all", {5'000, -1}, StopOutcome::GaveUp, 12, 5'000},
        // A hint over 10 s counts ten toward the twenty: given up after two polls.
        StopCase{"long hint counts as ten seconds", {30'000, -1}, StopOutcome::GaveUp, 2, 10'000}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "stops at once" becomes
        // "stops_at_once". Two descriptions must not differ in punctuation alone, or their names
        // would clash. The cast is needed because isalnum is undefined for negative char values.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(Haltor, ServicesThatCannotBeOpenedAreSkippedAndTheOthersStopInOrder)
{
    tests::support::TestClockScope clock;
    // Slow has a hint within the range and is polled at 2000 and 4000 ms, which gives the two dots
    // expected in the trace.
    FakeController controller({{"First", {0, 0}}, {"Slow", {2'000, 4'000}}, {"Last", {0, 0}}});
    std::string trace;
    driveClock(clock, [&] {
        ServiceStopper stopper(controller, [&](std::string_view text) { trace += text; });
        stopper.stopAll({"First", "Missing", "Slow", "Last"});
    });
    // Missing does not appear, because stop() returns before any control is sent.
    EXPECT_EQ(controller.stopOrder(), (std::vector<std::string>{"First", "Slow", "Last"}));
    // The missing service leaves only its opening text: stop() returns before it traces an ending,
    // so the next name follows on the same line.
    EXPECT_EQ(trace, "Stoppping Service First stopped\nStoppping Service Missing"
                     "Stoppping Service Slow.. stopped\nStoppping Service Last stopped\n");
}

// The default groups name the voice software's services as the system defines them: the main
// service heading group one and the bus start-up of group two are services of services.conf.
TEST(Haltor, TheDefaultGroupsHeadWithTheVoiceServicesOfTheServiceTable)
{
    const auto table = tests::support::serviceTable();
    const auto defined = [&](const std::string& name) {
        return std::any_of(table.begin(), table.end(), [&](const auto& row) { return row.name == name; });
    };
    const ServiceGroups groups = defaultServiceGroups();
    // front() on an empty vector is undefined, so the sizes are asserted before the names are
    // looked up.
    ASSERT_FALSE(groups[0].empty());
    EXPECT_TRUE(defined(groups[0].front())) << groups[0].front();
    ASSERT_EQ(groups[1].size(), 1u);
    EXPECT_TRUE(defined(groups[1].front())) << groups[1].front();
}

TEST(Haltor, ArgumentsSelectTheGroups)
{
    using Groups = std::vector<size_t>;
    // The results are zero-based indexes into the groups, so the argument "1" yields 0 and 2.
    EXPECT_EQ(selectGroups(""), (Groups{0, 1, 2}));
    EXPECT_EQ(selectGroups("0"), (Groups{0, 1, 2}));
    EXPECT_EQ(selectGroups("00"), (Groups{0, 1, 2}));
    EXPECT_EQ(selectGroups("1"), (Groups{0, 2}));
    EXPECT_EQ(selectGroups("2"), (Groups{1}));
    // "3" parses but matches no selection; the letters, the sign and the space fail the digit
    // check; the twenty-digit number is turned away by its length before it could overflow.
    for (const char* refused : {"3", "x", "1x", "-1", " 1", "99999999999999999999"})
        EXPECT_FALSE(selectGroups(refused).has_value()) << refused;
}

TEST(Haltor, GroupSettingsOverrideTheDefaults)
{
    tests::support::TempRoots roots;
    const ServiceGroups defaults = defaultServiceGroups();
    EXPECT_EQ(defaults[0].size(), 4u);
    EXPECT_EQ(defaults[1].size(), 1u);
    EXPECT_EQ(defaults[2].size(), 7u);
    // The settings key has not been written yet, so the defaults come back whole.
    EXPECT_EQ(readServiceGroups(), defaults);

    auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kSettingsKey);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->setMultiString("Group2", {"OtherBus", "Extra"}).ok());
    ASSERT_TRUE(key->setDword("Group3", 1).ok()); // of another type: ignored
    // Settings are read afresh on each call and judged group by group: Group1 is absent, Group2 is
    // replaced entirely rather than extended, and Group3 keeps its default.
    const ServiceGroups groups = readServiceGroups();
    EXPECT_EQ(groups[0], defaults[0]);
    EXPECT_EQ(groups[1], (ServiceGroup{"OtherBus", "Extra"}));
    EXPECT_EQ(groups[2], defaults[2]);
}

// The program against the system's service manager: a service of group two that stops at once.
TEST(Haltor, StopsARealServiceOfItsGroup)
{
    using namespace platform::service;
    tests::support::TempRoots roots;
    auto manager = ServiceManager::open(managerAccess::All);
    ASSERT_TRUE(manager.ok());
    ServiceConfig config;
    config.name = "PvxBusTest";
    // The quotes keep a path with spaces together as one program name.
    config.imagePath = "\"" + tests::support::program("qlpc_test_service") + "\"";
    auto service = manager->createService(config);
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(service->start().ok());
    // A failed query yields a default status here, so the lambda can be called repeatedly without
    // checking for an error.
    auto stateOf = [&] { return service->queryStatus().valueOr(ServiceStatus{}).currentState; };
    // Running must be reached first, or the later check that a refused argument left the service
    // running would prove nothing.
    ASSERT_TRUE(tests::support::waitUntil([&] { return stateOf() == ServiceState::Running; }));

    auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kSettingsKey);
    ASSERT_TRUE(key.ok());
    // Haltor runs as a process of its own and learns the service's name from this setting, so it
    // must be written before the "2" run.
    ASSERT_TRUE(key->setMultiString("Group2", {"PvxBusTest"}).ok());

    const auto bad = tests::support::run(tests::support::program("Haltor"), {"7"});
    // An argument that selects no group stops nothing, and says so in its exit code.
    EXPECT_EQ(bad.code, 1);
    // rfind from position 0 matches only at the start, so this is a prefix test and the rest of
    // the usage text may vary.
    EXPECT_EQ(bad.output.rfind("Incorrect Command Line Parameters\nusage: Haltor", 0), 0u) << bad.output;
    EXPECT_EQ(stateOf(), ServiceState::Running);

    const auto result = tests::support::run(tests::support::program("Haltor"), {"2"});
    // The exit code shows only that the argument was accepted, since stopAll drops the outcomes.
    // The trace and the final state show that the service really stopped.
    EXPECT_EQ(result.code, 0);
    // The service manager reads stop pending until the service's process has ended.
    EXPECT_TRUE(std::regex_match(result.output, std::regex("Stoppping Service PvxBusTest\\.* stopped\n")))
        << result.output;
    EXPECT_EQ(stateOf(), ServiceState::Stopped);
}

} // namespace
