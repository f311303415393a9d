// The driver service end to end: `qlpc` started through the service manager in a temporary
// system root, driven by client processes over the device sockets and by the simulator-control
// socket, and stopped again; the Plug and Play program under the same service name.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "driver/include/TovexIoctl.h"
#include "platform/base/ByteWriter.h"
#include "platform/device/Overlapped.h"
#include "platform/device/SocketTransport.h"
#include "platform/eventlog/EventReader.h"
#include "platform/kernel/Status.h"
#include "sim/control/ControlClient.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/BoardBoot.h"

namespace tests::e2e {
namespace {

using namespace platform::kernel;
using namespace driver;
using platform::device::Overlapped;
using platform::service::ServiceState;
using support::Process;
using support::program;
using support::waitUntil;

constexpr uint32_t kShortMs = 200;

// Whether every thread of `process` is stopped. A stop signal reaches one thread first, which
// then stops the others: until it has run, the others still serve requests.
bool allThreadsStopped(pid_t process)
{
    const std::filesystem::path tasks = "/proc/" + std::to_string(process) + "/task";
    std::error_code error;
    size_t threads = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) S ...": the state follows the name's closing parenthesis.
        const size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T')
            return false;
        ++threads;
    }
    return !error && threads > 0;
}

std::vector<uint8_t> u32(uint32_t value)
{
    platform::base::ByteWriter out;
    out.u32(value);
    return out.take();
}

TEST(DaemonTest, TwoClientsOneWaitingForAnEventThenAStopThatCompletesEverything)
{
    DaemonHarness harness("board slot=0 serial=QL000042\n");
    ASSERT_TRUE(harness.start());
    auto images = support::BootImages::write(harness.roots().base() + "/images");
    ASSERT_TRUE(images);
    platform::device::SocketTransport transport;
    support::BoardBoot boot(transport, "\\\\.\\Tovex-0");
    ASSERT_TRUE(boot.valid());
    ASSERT_EQ(boot.boot(*images), STATUS_SUCCESS);

    Process waiter = Process::spawn(program("e2e_client"), {"wait-event", "0", "0"}, harness.clientOptions());
    ASSERT_TRUE(waitUntil([&] { return waiter.output().find("ready") != std::string::npos; }));
    auto sender = support::run(program("e2e_client"), {"send", "0", "0", "20"}, harness.clientOptions());
    EXPECT_NE(sender.output.find("sent 20"), std::string::npos) << sender.output;
    EXPECT_TRUE(waiter.running()); // still waiting: commands and their answers are not events

    ASSERT_EQ(harness.qlpcsim({"event", "0", "0", "0x21", "0500"}), 0);
    ASSERT_TRUE(waiter.wait().has_value());
    EXPECT_NE(waiter.output().find("event 0 33"), std::string::npos) << waiter.output();

    // A request still pending when the service stops is completed, not left hanging.
    Overlapped pending;
    ASSERT_TRUE(transport.ioctl(boot.handle(), IOCTL_TOVEX_GET_CMD_EVT, u32(3), TOVEX_EVENT::kSize, pending).ok());
    EXPECT_FALSE(pending.wait(kShortMs));
    ASSERT_TRUE(harness.stop());
    ASSERT_TRUE(pending.wait(kShortMs * 10));
    // The service ends its connections before its devices: the request ends as one whose device
    // went away.
    EXPECT_EQ(pending.ntStatus(), STATUS_DEVICE_DOES_NOT_EXIST);
}

TEST(DaemonTest, AKilledClientLeavesNoBusyQueueBehind)
{
    DaemonHarness harness("board slot=0\n");
    ASSERT_TRUE(harness.start());
    Process holder = Process::spawn(program("e2e_client"), {"hold", "0"}, harness.clientOptions());
    ASSERT_TRUE(waitUntil([&] { return holder.output().find("held") != std::string::npos; }));
    platform::device::SocketTransport transport;
    auto handle = transport.open("\\\\.\\Tovex-0");
    ASSERT_TRUE(handle.ok());
    {
        // While the holder lives its waiter holds the channel's one waiter slot.
        Overlapped busy;
        ASSERT_TRUE(transport.ioctl(*handle, IOCTL_TOVEX_GET_CMD_EVT, u32(1), TOVEX_EVENT::kSize, busy).ok());
        ASSERT_TRUE(busy.wait(kShortMs * 10));
        EXPECT_EQ(busy.ntStatus(), STATUS_DEVICE_BUSY);
    }
    holder.kill(SIGKILL);
    (void)holder.wait();
    // Once the service has seen the hang-up, the slot is free. A probe either finds it still held
    // (busy at once) or takes it, and then a stop of the channel's wait answers it cancelled: the
    // service's answer tells which, not a silence.
    ASSERT_TRUE(waitUntil([&] {
        Overlapped probe;
        if (!transport.ioctl(*handle, IOCTL_TOVEX_GET_CMD_EVT, u32(1), TOVEX_EVENT::kSize, probe).ok())
            return false;
        Overlapped stopWait;
        if (!transport.ioctl(*handle, IOCTL_TOVEX_STOP_EVENT, u32(1), 0, stopWait).ok() || !stopWait.wait(kShortMs * 10))
            return false;
        return probe.wait(kShortMs * 10) && probe.ntStatus() == STATUS_CANCELLED;
    }));
    Overlapped waiter;
    ASSERT_TRUE(transport.ioctl(*handle, IOCTL_TOVEX_GET_CMD_EVT, u32(1), TOVEX_EVENT::kSize, waiter).ok());
    Overlapped trace;
    ASSERT_TRUE(transport.ioctl(*handle, IOCTL_TOVEX_GET_TRACE_EVENT, {}, TOVEX_TRACE_EVENT::kSize, trace).ok());
    EXPECT_FALSE(trace.wait(kShortMs));
    Overlapped stop;
    ASSERT_TRUE(transport.ioctl(*handle, IOCTL_TOVEX_STOP_EVENT, u32(1), 0, stop).ok());
    ASSERT_TRUE(stop.wait(kShortMs * 10));
    ASSERT_TRUE(waiter.wait(kShortMs * 10));
    EXPECT_EQ(waiter.ntStatus(), STATUS_CANCELLED);
    (void)transport.close(*handle);
    EXPECT_TRUE(harness.stop());
}

TEST(DaemonTest, NoBoardPostsNoDevicesAndTheServiceReadsStopped)
{
    DaemonHarness harness("# no boards\n");
    EXPECT_FALSE(harness.start());
    const auto status = harness.status();
    EXPECT_EQ(status.currentState, ServiceState::Stopped);
    EXPECT_EQ(status.serviceSpecificExitCode, STATUS_NO_SUCH_DEVICE);
    auto reader = platform::eventlog::EventReader::open();
    ASSERT_TRUE(reader.ok());
    auto records = reader->read();
    ASSERT_TRUE(records.ok());
    bool posted = false;
    for (const auto& record : *records)
        posted = posted || (record.source == "qlpc" && record.eventId == 0xC007000A);
    EXPECT_TRUE(posted);
}

// The rendered texts of the driver service's entries with this id.
std::vector<std::string> serviceEvents(uint32_t id)
{
    std::vector<std::string> texts;
    auto reader = platform::eventlog::EventReader::open();
    if (!reader)
        return texts;
    auto records = reader->read();
    if (!records)
        return texts;
    for (const auto& record : *records)
        if (record.source == "qlpc" && record.eventId == id)
            texts.push_back(reader->render(record));
    return texts;
}

// A simulator file that does not parse stops the start with the line, the key and what was
// expected, in the event log and in the service's log; qlpcsc start says where to look.
TEST(DaemonTest, AMalformedSimulatorFileIsToldByLineAndKeyAndTheStartSaysWhereToLook)
{
    DaemonHarness harness("board slot=0\nboard slot=1 kind=kwz\n");
    const auto started = support::run(program("qlpcsc"), {"start", "qlpc"}, harness.clientOptions());
    EXPECT_EQ(started.code, 1);
    EXPECT_NE(started.output.find("the service qlpc stopped while it started"), std::string::npos) << started.output;
    EXPECT_NE(started.output.find("/services/"), std::string::npos) << started.output;
    EXPECT_NE(started.output.find("eventvwr --list"), std::string::npos) << started.output;
    EXPECT_EQ(harness.status().currentState, ServiceState::Stopped);

    const auto texts = serviceEvents(0xC0070101);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("qlpcsim.conf was not read: line 2: kind: expected kwx or kwmr"), std::string::npos)
        << texts[0];
    // The log qlpcsc named.
    const size_t named = started.output.find("See its log ");
    ASSERT_NE(named, std::string::npos);
    const size_t from = named + std::string("See its log ").size();
    std::ifstream log(started.output.substr(from, started.output.find(' ', from) - from));
    const std::string logged{std::istreambuf_iterator<char>(log), {}};
    EXPECT_NE(logged.find("line 2: kind: expected kwx or kwmr"), std::string::npos) << logged;
}

// A FIFO in place of the simulator file is refused at once: the start never hangs on it.
TEST(DaemonTest, AFifoInPlaceOfTheSimulatorFileStopsTheStart)
{
    DaemonHarness harness("");
    const std::string path = harness.roots().sysRoot() + "/qlpcsim.conf";
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(harness.start());
    EXPECT_EQ(harness.status().currentState, ServiceState::Stopped);
    const auto texts = serviceEvents(0xC0070101);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(path + " was not read: expected a regular file"), std::string::npos) << texts[0];
}

// A run that ended without stopping (killed) is told by the next start.
TEST(DaemonTest, TheStartAfterAnUncleanEndSaysSo)
{
    DaemonHarness harness("board slot=0\n");
    ASSERT_TRUE(harness.start());
    EXPECT_TRUE(harness.stop());
    ASSERT_TRUE(harness.start());
    EXPECT_TRUE(serviceEvents(0x80070102).empty()); // a clean stop is no unclean end
    const pid_t daemon = static_cast<pid_t>(harness.processId());
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGKILL), 0);
    ASSERT_TRUE(harness.waitFor(ServiceState::Stopped));
    ASSERT_TRUE(harness.start());
    const auto texts = serviceEvents(0x80070102);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("did not end cleanly when it last ran (process " + std::to_string(daemon) + ")"),
              std::string::npos)
        << texts[0];
    EXPECT_TRUE(harness.stop());
}

TEST(DaemonTest, TwoBoardsWhoseFirstFailsTheSecondBecomesUnitZero)
{
    DaemonHarness harness("board slot=0 attach=map-memory serial=11\nboard slot=1 serial=22\n");
    ASSERT_TRUE(harness.start());
    EXPECT_EQ(harness.scan(), "unit 0 serial 22\n");
    EXPECT_TRUE(harness.stop());
}

TEST(DaemonTest, PlugAndPlayReusesUnitZeroAndTheScanFindsBoth)
{
    DaemonHarness harness("board slot=0 serial=11\nboard slot=1 serial=22\n", "qlpc_wdm");
    ASSERT_TRUE(harness.start());
    EXPECT_EQ(harness.scan(), "unit 0 serial 11\nunit 1 serial 22\n");
    ASSERT_EQ(harness.qlpcsim({"remove", "0"}), 0);
    EXPECT_EQ(harness.scan(), ""); // unit 0 is gone: the scan stops at once
    ASSERT_EQ(harness.qlpcsim({"add", "slot=0", "serial=11"}), 0);
    EXPECT_EQ(harness.scan(), "unit 0 serial 11\nunit 1 serial 22\n");
    EXPECT_TRUE(harness.stop());
}

// A driver service stopped by a signal still holds its sockets: the simulator-control client
// gives up after its time-out and says so, and once the service is gone says it is not running.
TEST(DaemonTest, ClientsOfAStoppedServiceTimeOutAndSaySo)
{
    DaemonHarness harness("board slot=0 serial=QL000101\n");
    ASSERT_TRUE(harness.start());
    const auto listed = support::run(program("qlpcsim"), {"list"}, harness.clientOptions());
    EXPECT_EQ(listed.code, 0);
    EXPECT_NE(listed.output.find("slot 0 serial QL000101 kind kwx channels 16 state booted self-test passed"),
              std::string::npos)
        << listed.output;

    const pid_t daemon = static_cast<pid_t>(harness.processId());
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    ASSERT_TRUE(waitUntil([&] { return allThreadsStopped(daemon); }));
    const auto hung = support::run(program("qlpcsim"), {"--timeout", std::to_string(kShortMs), "list"},
                                   harness.clientOptions(), std::chrono::seconds(10));
    // The device side gives up after the device access's own open time-out (10 s, fixed in the
    // client process, so it is waited out here once).
    const auto shown = support::run(program("qlpcdemo"), {"show"}, harness.clientOptions(), std::chrono::seconds(30));
    ::kill(daemon, SIGCONT);
    EXPECT_EQ(shown.code, 1);
    EXPECT_NE(shown.output.find("The driver service qlpc does not answer"), std::string::npos) << shown.output;
    EXPECT_EQ(hung.code, 1);
    EXPECT_NE(hung.output.find("the driver service does not answer"), std::string::npos) << hung.output;

    EXPECT_TRUE(harness.stop());
    const auto stopped = support::run(program("qlpcsim"), {"list"}, harness.clientOptions());
    EXPECT_EQ(stopped.code, 1);
    EXPECT_NE(stopped.output.find("the driver service is not running"), std::string::npos) << stopped.output;
}

} // namespace
} // namespace tests::e2e
