// The device-interface library and the board start-up tools end to end: `qlpc` started through
// the service manager, the library in client processes of its own, the loader and the bus
// start-up as an installation runs them, checked in the event log and the simulated machine.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/eventlog/EventReader.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/ServiceTable.h"
#include "tests/support/boot/KwxSystem.h"

namespace tests::e2e {
namespace {

using support::KwxSystem;
using support::Process;
using support::program;
using support::waitUntil;

constexpr auto kCancelRetry = std::chrono::milliseconds(100);
constexpr uint16_t kLoadResultEvent = 4096;
constexpr uint16_t kApplicationFailedEvent = 4113;
constexpr uint16_t kSelfTestFailedEvent = 4114;
constexpr uint16_t kLogicFailedEvent = 4117;
constexpr uint16_t kFlashFailedEvent = 4112;

const char* const kMixedBoards = "board slot=0 serial=QL000100 kind=kwx\nboard slot=1 serial=QL000200 kind=kwmr\n";
const char* const kOneBoard = "board slot=0 serial=QL000100 kind=kwx\n";

struct LoggedEvent {
    std::string source;
    uint16_t id = 0;
    std::string text;
};

std::vector<LoggedEvent> loggedEvents()
{
    std::vector<LoggedEvent> events;
    auto reader = platform::eventlog::EventReader::open();
    if (!reader)
        return events;
    auto records = reader->read();
    if (!records)
        return events;
    for (const auto& record : *records)
        events.push_back({record.source, record.displayId(), reader->render(record)});
    return events;
}

// The texts of the loader's entries with this identifier.
std::vector<std::string> loaderEvents(uint16_t id)
{
    std::vector<std::string> texts;
    for (const LoggedEvent& event : loggedEvents()) {
        if (event.source == "qlpcload" && event.id == id)
            texts.push_back(event.text);
    }
    return texts;
}

// Every entry, for a failure's message.
std::string eventLogText()
{
    std::string text;
    for (const LoggedEvent& event : loggedEvents())
        text += event.source + " " + std::to_string(event.id) + ": " + event.text + "\n";
    return text;
}

bool anyContains(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& text : texts) {
        if (text.find(part) != std::string::npos)
            return true;
    }
    return false;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string simulator(const DaemonHarness& harness, const std::vector<std::string>& arguments)
{
    return support::run(program("qlpcsim"), arguments, harness.clientOptions()).output;
}

// A started service with the images installed and the boards configured.
class ConfiguredSystem {
public:
    explicit ConfiguredSystem(const std::string& boards) : harness(boards), system(harness.roots()) {}

    ::testing::AssertionResult setUp()
    {
        if (!harness.start())
            return ::testing::AssertionFailure() << "the driver service did not start";
        if (!system.installImages())
            return ::testing::AssertionFailure() << "images not installed";
        const auto configured = system.configure();
        if (configured.code != 0)
            return ::testing::AssertionFailure() << "configure: " << configured.output;
        return ::testing::AssertionSuccess();
    }

    DaemonHarness harness;
    KwxSystem system;
};

TEST(KwxSystemTest, AWaitForAChannelEventCancelledByAnotherProcessEndsWithFive)
{
    ConfiguredSystem configured(kOneBoard);
    ASSERT_TRUE(configured.setUp());
    Process waiter = Process::spawn(program("kwx_boot_client"), {"wait-event", "0", "3", "20000"},
                                    configured.system.clientOptions());
    ASSERT_TRUE(waitUntil([&] { return waiter.output().find("ready") != std::string::npos; }));
    // The waiter says "ready" just before its request goes out: cancel until the cancel met it.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto cancelled = configured.system.client({"cancel", "0", "3"});
            EXPECT_EQ(cancelled.code, 0) << cancelled.output;
            return waiter.wait(kCancelRetry).has_value();
        },
        std::chrono::seconds(10), std::chrono::milliseconds(0)));
    EXPECT_NE(waiter.output().find("result 5 "), std::string::npos) << waiter.output();
}

TEST(KwxSystemTest, TheDownloadStepsBringMixedBoardsToRunningWithTheirPortMasks)
{
    ConfiguredSystem configured(kMixedBoards);
    ASSERT_TRUE(configured.setUp());
    const auto booted = configured.system.boot();
    ASSERT_EQ(booted.code, 0) << booted.output;
    EXPECT_NE(booted.output.find("board QL000100 reset 0 code 0x0 logic 0 ports 0xFFFF run 0 state 4"), std::string::npos)
        << booted.output;
    EXPECT_NE(booted.output.find("board QL000200 reset 0 code 0x0 logic 0 ports 0xFF run 0 state 4"), std::string::npos)
        << booted.output;
    const std::string boards = simulator(configured.harness, {"list"});
    EXPECT_EQ(occurrences(boards, "state running"), 2u) << boards;
}

TEST(KwxSystemTest, ASelfTestFailureReachesTheEventLogAs4114WithItsText)
{
    ConfiguredSystem configured("board slot=0 serial=QL000100 post=512:7\n");
    ASSERT_TRUE(configured.setUp());
    const auto reset = configured.system.client({"reset", "0"});
    EXPECT_EQ(reset.output, "reset 7 code 0x200 data 0x7\n");
    EXPECT_TRUE(anyContains(loaderEvents(kSelfTestFailedEvent),
                            "POST Failure on board #QL000100. Code 0x200 Data 0x7 General DRAM failure."));
}

TEST(KwxSystemTest, TheLoaderBringsEveryBoardToRunningAndTheBusStartUpGivesEachChannelItsSlots)
{
    ConfiguredSystem configured(kMixedBoards);
    ASSERT_TRUE(configured.setUp());
    ASSERT_TRUE(configured.system.installVoiceSoftware());
    const auto loaded = configured.system.load();
    ASSERT_EQ(loaded.code, 0) << loaded.output;
    EXPECT_NE(loaded.output.find("download completed successfully.\nNumber of channels: 24"), std::string::npos)
        << loaded.output << eventLogText();
    EXPECT_TRUE(anyContains(loaderEvents(kLoadResultEvent), "QLPCLOAD Success - Number channels: 24."));
    const std::string boards = simulator(configured.harness, {"list"});
    EXPECT_EQ(occurrences(boards, "state running"), 2u) << boards;

    // 16 KWX channels, then 8 KWMR channels of two slots each.
    const auto bus = configured.system.startBus();
    ASSERT_EQ(bus.code, 0) << bus.output;
    EXPECT_NE(bus.output.find("slots 0-31, exit 0"), std::string::npos) << bus.output;
    EXPECT_NE(simulator(configured.harness, {"bus", "0", "0"}).find("transmits 0 "), std::string::npos);
    EXPECT_NE(simulator(configured.harness, {"bus", "0", "15"}).find("transmits 15 "), std::string::npos);
    // A KWMR channel's second bearer transmits in the range after every channel's first slot.
    const std::string first = simulator(configured.harness, {"bus", "1", "0"});
    EXPECT_NE(first.find("bearer 0 transmits 16 "), std::string::npos) << first;
    EXPECT_NE(first.find("bearer 3 transmits 24 "), std::string::npos) << first;
    const std::string last = simulator(configured.harness, {"bus", "1", "7"});
    EXPECT_NE(last.find("bearer 0 transmits 23 "), std::string::npos) << last;
    EXPECT_NE(last.find("bearer 3 transmits 31 "), std::string::npos) << last;
    // The native API reads the same slots back (ql_getxmitslot, through the demo's helper).
    const auto shown = support::run(program("qlpcdemo"), {"show"}, configured.system.clientOptions());
    EXPECT_NE(shown.output.find("channel 1: board 0 (QL000100) port 0, bearer 0 slot 0\n"), std::string::npos)
        << shown.output;
    EXPECT_NE(shown.output.find("channel 24: board 1 (QL000200) port 7, bearer 0 slot 23 bearer 3 slot 31\n"),
              std::string::npos)
        << shown.output;
    // Every board's firmware lines, and the configuration block's words by name.
    EXPECT_NE(shown.output.find("board 1 SDK "), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find(", loader "), std::string::npos) << shown.output;
    EXPECT_EQ(occurrences(shown.output, "configuration block: CPLD 0x"), 2u) << shown.output;

    // Without the driver service there is nothing to show, and the helper says why.
    ASSERT_TRUE(configured.harness.stop());
    const auto stopped = support::run(program("qlpcdemo"), {"show"}, configured.system.clientOptions());
    EXPECT_EQ(stopped.code, 1);
    EXPECT_NE(stopped.output.find("The driver service qlpc is not running"), std::string::npos) << stopped.output;
}

// The board-load service defined from the services table, as `./run setup` and the demo define
// it, is the one KWX_StartService starts: it loads every board.
TEST(KwxSystemTest, TheTablesBoardLoadServiceStartsThroughTheLibraryAndLoadsTheBoards)
{
    ConfiguredSystem configured(kMixedBoards);
    ASSERT_TRUE(configured.setUp());
    ASSERT_TRUE(configured.system.installVoiceSoftware());
    const auto installed = support::installService("qlpcload");
    ASSERT_EQ(installed.code, 0) << installed.output;
    const auto started = configured.system.client({"start-service"});
    EXPECT_EQ(started.output, "result 101\n"); // KWX_SUCCESS
    auto manager = platform::service::ServiceManager::open();
    ASSERT_TRUE(manager.ok());
    auto service = manager->openService("qlpcload", platform::service::serviceAccess::All);
    ASSERT_TRUE(service.ok());
    const auto state = [&] {
        auto status = service->queryStatus();
        return status.ok() ? status->currentState : platform::service::ServiceState::Stopped;
    };
    // The service reports running once the loader has brought every board up.
    ASSERT_TRUE(waitUntil([&] { return state() == platform::service::ServiceState::Running; }, std::chrono::seconds(60)))
        << eventLogText();
    EXPECT_EQ(occurrences(simulator(configured.harness, {"list"}), "state running"), 2u);
    (void)service->control(platform::service::Control::Stop);
    EXPECT_TRUE(waitUntil([&] { return state() == platform::service::ServiceState::Stopped; }));
}

struct BrokenImage {
    const char* name;
    std::vector<std::string> qlpcimage; // FILE is replaced by the installed image's path
    bool application;                   // else the KWX logic image
    uint16_t event;
    std::vector<std::string> texts;
};

void PrintTo(const BrokenImage& broken, std::ostream* out) { *out << broken.name; }

class BrokenImageTest : public ::testing::TestWithParam<BrokenImage> {};

TEST_P(BrokenImageTest, TheLoadCompletesWithErrorsAndTheBoardsFailureIsLogged)
{
    const BrokenImage& broken = GetParam();
    ConfiguredSystem configured(kOneBoard);
    ASSERT_TRUE(configured.setUp());
    std::vector<std::string> arguments = broken.qlpcimage;
    arguments[1] = broken.application ? configured.system.applicationImage() : configured.system.logicImage();
    ASSERT_TRUE(configured.system.writeImage(arguments));

    const auto loaded = configured.system.load();
    // A partial load (AbortLoadOnError 0) completes with errors; only an abort fails the run.
    EXPECT_EQ(loaded.code, 0) << loaded.output;
    EXPECT_NE(loaded.output.find("download completed with errors"), std::string::npos) << loaded.output;
    EXPECT_TRUE(anyContains(loaderEvents(kLoadResultEvent), "QLPCLOAD Completed With Errors - Number channels: 16."));
    const auto texts = loaderEvents(broken.event);
    ASSERT_FALSE(texts.empty());
    for (const std::string& part : broken.texts)
        EXPECT_TRUE(anyContains(texts, part)) << part << " in\n" << ::testing::PrintToString(texts) << "\n" << loaded.output;
}

// A partial load (the KWX board's logic starts on all ports but 2 and 3) and then the bus
// start-up: the two channels that cannot be opened keep their slots, the first failure is
// reported, and every other channel transmits on its slot.
TEST(KwxSystemTest, AfterAPartialLoadTheBusStartUpGivesTheGoodChannelsTheirSlots)
{
    ConfiguredSystem configured(kMixedBoards);
    ASSERT_TRUE(configured.setUp());
    ASSERT_TRUE(configured.system.installVoiceSoftware());
    ASSERT_TRUE(configured.system.writeImage({"logic", configured.system.logicImage(), "--ports", "0xFFF3"}));
    const auto loaded = configured.system.load();
    ASSERT_EQ(loaded.code, 0) << loaded.output;
    ASSERT_NE(loaded.output.find("download completed with errors"), std::string::npos) << loaded.output;

    const auto bus = configured.system.startBus();
    EXPECT_NE(bus.output.find("ch #3 ql_init_chan"), std::string::npos) << bus.output;
    EXPECT_NE(simulator(configured.harness, {"bus", "0", "0"}).find("transmits 0 "), std::string::npos);
    EXPECT_NE(simulator(configured.harness, {"bus", "0", "4"}).find("transmits 4 "), std::string::npos);
    EXPECT_NE(simulator(configured.harness, {"bus", "0", "15"}).find("transmits 15 "), std::string::npos);
    const std::string kwmr = simulator(configured.harness, {"bus", "1", "0"});
    EXPECT_NE(kwmr.find("bearer 0 transmits 16 "), std::string::npos) << kwmr;
    EXPECT_NE(kwmr.find("bearer 3 transmits 24 "), std::string::npos) << kwmr;
}

// A boot image whose trailer does not hold is refused before a byte reaches the flash: the
// loader says so in the event log, never "Flash Updated", and the board still loads.
TEST(KwxSystemTest, ABrokenBootImageIsNeverFlashedAndTheBoardStillLoads)
{
    ConfiguredSystem configured(kOneBoard);
    ASSERT_TRUE(configured.setUp());
    const std::string image = configured.harness.roots().base() + "/broken-boot.bin";
    ASSERT_TRUE(configured.system.writeImage({"bootcode", image, "--break", "checksum"}));

    const auto flashed = configured.system.load({"/f", image});
    EXPECT_NE(flashed.output.find("Programming flash with boot image"), std::string::npos) << flashed.output;
    EXPECT_TRUE(anyContains(loaderEvents(kFlashFailedEvent), "Failed to download flash image to board #QL000100. Code 8."))
        << eventLogText();
    EXPECT_FALSE(anyContains(loaderEvents(kLoadResultEvent), "Flash Updated")) << eventLogText();

    const auto loaded = configured.system.load();
    ASSERT_EQ(loaded.code, 0) << loaded.output;
    EXPECT_NE(loaded.output.find("download completed successfully"), std::string::npos) << loaded.output;
    EXPECT_EQ(occurrences(simulator(configured.harness, {"list"}), "state running self-test passed"), 1u);
}

// The driver service killed under a loaded system: its next start says it ended uncleanly, and
// the board-load service, which saw it go, loads the boards again once it is back.
TEST(KwxSystemTest, AfterTheDriverServiceCameBackFromACrashTheBoardsAreLoadedAgain)
{
    ConfiguredSystem configured(kMixedBoards);
    ASSERT_TRUE(configured.setUp());
    ASSERT_TRUE(configured.system.installVoiceSoftware());
    const auto installed = support::installService("qlpcload");
    ASSERT_EQ(installed.code, 0) << installed.output;
    auto manager = platform::service::ServiceManager::open();
    ASSERT_TRUE(manager.ok());
    auto loader = manager->openService("qlpcload", platform::service::serviceAccess::All);
    ASSERT_TRUE(loader.ok());
    const auto loaderState = [&] {
        auto status = loader->queryStatus();
        return status.ok() ? status->currentState : platform::service::ServiceState::Stopped;
    };
    ASSERT_TRUE(loader->start().ok());
    ASSERT_TRUE(waitUntil([&] { return loaderState() == platform::service::ServiceState::Running; },
                          std::chrono::seconds(60)))
        << eventLogText();

    const pid_t daemon = static_cast<pid_t>(configured.harness.processId());
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGKILL), 0);
    ASSERT_TRUE(configured.harness.waitFor(platform::service::ServiceState::Stopped));
    // The board-load service no longer reads running over boards that are gone.
    EXPECT_TRUE(waitUntil([&] { return loaderState() != platform::service::ServiceState::Running; }));

    ASSERT_TRUE(configured.harness.start());
    EXPECT_TRUE(waitUntil(
        [&] { return occurrences(simulator(configured.harness, {"list"}), "state running") == 2u; },
        std::chrono::seconds(60)))
        << simulator(configured.harness, {"list"}) << eventLogText();
    EXPECT_TRUE(waitUntil([&] { return loaderState() == platform::service::ServiceState::Running; },
                          std::chrono::seconds(60)));
    EXPECT_TRUE(anyContains([] {
        std::vector<std::string> texts;
        for (const LoggedEvent& event : loggedEvents())
            if (event.source == "qlpc")
                texts.push_back(event.text);
        return texts;
    }(), "did not end cleanly")) << eventLogText();

    (void)loader->control(platform::service::Control::Stop);
    EXPECT_TRUE(waitUntil([&] { return loaderState() == platform::service::ServiceState::Stopped; }));
}

// Loaders started together on the same boards take them one at a time: each completes.
TEST(KwxSystemTest, ConcurrentLoadsOfTheSameBoardsAreSerialised)
{
    ConfiguredSystem configured(kMixedBoards);
    ASSERT_TRUE(configured.setUp());
    std::vector<Process> loaders;
    for (int i = 0; i < 4; ++i)
        loaders.push_back(Process::spawn(program("qlpcload"), {}, configured.system.clientOptions()));
    for (Process& loader : loaders) {
        EXPECT_EQ(loader.wait(std::chrono::seconds(120)), 0) << loader.output();
        EXPECT_NE(loader.output().find("download completed successfully"), std::string::npos) << loader.output();
    }
    EXPECT_EQ(occurrences(simulator(configured.harness, {"list"}), "state running"), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    KwxSystemTest, BrokenImageTest,
    ::testing::Values(
        BrokenImage{"ApplicationChecksum", {"application", "FILE", "--break", "checksum"}, true,
                    kApplicationFailedEvent, {"Failed to download program image on board #QL000100."}},
        // The library moves the short file whole; the board's logic then starts on no port.
        BrokenImage{"TruncatedLogic", {"logic", "FILE", "--break", "truncated"}, false, kLogicFailedEvent,
                    {"FPGA Port 0 Board #QL000100 failed to load.", "FPGA Port 15 Board #QL000100 failed to load."}},
        BrokenImage{"LogicFailingTwoPorts", {"logic", "FILE", "--ports", "0xFFF3"}, false, kLogicFailedEvent,
                    {"FPGA Port 2 Board #QL000100 failed to load.", "FPGA Port 3 Board #QL000100 failed to load."}}),
    [](const ::testing::TestParamInfo<BrokenImage>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tests::e2e
