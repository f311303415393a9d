// The native API end to end: `qlpc` started through the service manager with the simulated PBX,
// the boards configured and brought to running by the device-interface library, and the API in
// a client process of its own per scenario (e2e_api_client), while the test rings the stations
// with qlpcsim and reads the simulated machine back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "platform/debugout/Channel.h"
#include "platform/debugout/DebugOutput.h"
#include "platform/debugout/Reader.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/Privilege.h"
#include "tests/support/boot/KwxSystem.h"

namespace tests::e2e {
namespace {

using support::KwxSystem;
using support::Process;
using support::program;
using support::waitUntil;

constexpr auto kClientDeadline = std::chrono::seconds(30);
// "A few" lines of the product log for an outage of the driver service.
constexpr size_t kFewLogLines = 6;
constexpr const char* kCaller = "5551234";
constexpr const char* kDigits = "4002";
constexpr const char* kShippedAccessCode = "4193520";
constexpr const char* kInstalledAccessCode = "7654321";
constexpr const char* kProtectedConfigurationKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";

// A KWX board (channels 1-16) and a KWMR board (channels 17-24).
const char* const kMixedBoards = "board slot=0 serial=QL000100 kind=kwx\nboard slot=1 serial=QL000200 kind=kwmr\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The CPU time (user and system, every thread) a process has used so far, in ms; -1 when it
// cannot be read.
int64_t cpuTimeMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program's name (field 2) is in parentheses and may hold blanks: fields count after it.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 1));
    constexpr int kUserTimeField = 14;
    std::string skipped;
    for (int field = 3; field < kUserTimeField; ++field)
        fields >> skipped;
    long long user = -1;
    long long system = -1;
    fields >> user >> system;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!fields || user < 0 || system < 0 || ticksPerSecond <= 0)
        return -1;
    return (user + system) * 1000 / ticksPerSecond;
}

class ApiE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(harness.start());
        ASSERT_TRUE(system.installImages());
        const auto configured = system.configure();
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto booted = system.boot();
        ASSERT_EQ(booted.code, 0) << booted.output;
    }

    Process client(const std::vector<std::string>& arguments)
    {
        return Process::spawn(program("e2e_api_client"), arguments, system.clientOptions());
    }

    // Runs the client until it says "ready", does `then`, and gives everything it wrote.
    std::string runThrough(const std::vector<std::string>& arguments, const std::function<void()>& then)
    {
        Process running = client(arguments);
        const bool ready = waitUntil([&] { return contains(running.output(), "ready\n") || !running.running(); },
                                     kClientDeadline);
        if (ready && contains(running.output(), "ready\n"))
            then();
        const auto code = running.wait(kClientDeadline);
        EXPECT_EQ(code, 0) << running.output();
        return running.output();
    }

    std::string simulator(const std::vector<std::string>& arguments) const
    {
        return support::run(program("qlpcsim"), arguments, harness.clientOptions()).output;
    }

    DaemonHarness harness{kMixedBoards};
    KwxSystem system{harness.roots()};
};

TEST_F(ApiE2e, AnIncomingCallIsSeenAnsweredAndDialledAndACloseEndsABlockedWait)
{
    const std::string out = runThrough({"call", "1", kDigits}, [&] {
        EXPECT_EQ(harness.qlpcsim({"ring", "0", "0", "--from", kCaller, "--name", "Outside Caller"}), 0);
    });
    // Both boards' ports are counted: 16 + 8.
    EXPECT_TRUE(contains(out, "reset 101 channels 24\n")) << out;
    EXPECT_TRUE(contains(out, "init 101\nmask 101\nready\n")) << out;
    EXPECT_TRUE(contains(out, "event 28 ")) << out;
    EXPECT_TRUE(contains(out, "event 20 ")) << out;
    EXPECT_TRUE(contains(out, "event 39 ")) << out; // the appearance flashes
    EXPECT_TRUE(contains(out, std::string("cpid 101 calling ") + kCaller + "|\n")) << out;
    const size_t display = out.find("display 101 ");
    ASSERT_NE(display, std::string::npos) << out;
    const std::string shown = out.substr(display, out.find('\n', display) - display);
    EXPECT_TRUE(contains(shown, kCaller)) << out;
    EXPECT_TRUE(contains(shown, "Outside Caller")) << out;
    EXPECT_TRUE(contains(out, "answer 101\n")) << out;
    EXPECT_TRUE(contains(out, "event 15 ")) << out;
    EXPECT_TRUE(contains(out, "dial 101\n")) << out;
    EXPECT_TRUE(contains(out, "event 29 ")) << out;
    EXPECT_TRUE(contains(out, "close 101 wait 129\n")) << out;
    EXPECT_TRUE(contains(out, "release 101\n")) << out;

    // The answer took the set off hook on the PBX's side too.
    const std::string set = simulator({"set", "0", "0"});
    EXPECT_TRUE(contains(set, "set 0 0 running off-hook carrier present ringer off")) << set;
}

// The driver service stops and starts again under a process waiting for events on all 24
// channels: the waits fail, the process does not spin while the service is gone (its CPU time
// over the outage stays under 5 % of it), and the waits work again after the restart without a
// new system start; the product log keeps the outage to a few lines.
TEST_F(ApiE2e, TheWaitsOfEveryChannelSurviveARestartOfTheDriverService)
{
    constexpr unsigned kChannels = 24;
    constexpr auto kOutage = std::chrono::milliseconds(1500);
    // While the service is gone a failed wait comes back no sooner than a reopen may be tried
    // again (every 100 ms), so the failures are bounded by the outage's length however slow the
    // machine is; a wait loop that spins fails thousands of times a second on any machine.
    constexpr int64_t kReopenIntervalMs = 100;
    // A sanitizer build makes every call several times costlier (measured under ASan: 3.7 times);
    // a loop that spins takes a whole core or more in any build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int64_t kMostCpuPercent = 25;
#else
    constexpr int64_t kMostCpuPercent = 5;
#endif
    Process running = client({"outage", std::to_string(kChannels)});
    ASSERT_TRUE(waitUntil([&] { return contains(running.output(), "ready\n") || !running.running(); },
                          kClientDeadline))
        << running.output();
    const auto outageBegan = std::chrono::steady_clock::now();
    ASSERT_TRUE(harness.stop());
    // CPU time, not the time the machine took: a loaded machine slows the outage's wall time,
    // never adds to the process's own CPU time.
    const int64_t cpuBefore = cpuTimeMs(running.pid());
    const auto serviceGone = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return contains(running.output(), "lost\n") || !running.running(); },
                          kClientDeadline))
        << running.output();
    std::this_thread::sleep_for(kOutage); // the outage itself
    const int64_t cpuAfter = cpuTimeMs(running.pid());
    const int64_t outageMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - serviceGone).count();
    ASSERT_GE(cpuBefore, 0);
    ASSERT_GE(cpuAfter, cpuBefore);
    EXPECT_LT((cpuAfter - cpuBefore) * 100, kMostCpuPercent * outageMs)
        << (cpuAfter - cpuBefore) << " ms of CPU in an outage of " << outageMs << " ms";

    ASSERT_TRUE(harness.start());
    const auto booted = system.boot();
    ASSERT_EQ(booted.code, 0) << booted.output;
    ASSERT_TRUE(waitUntil([&] { return contains(running.output(), "masked\n") || !running.running(); },
                          kClientDeadline))
        << running.output();
    ASSERT_EQ(harness.qlpcsim({"ring", "0", "0", "--from", kCaller}), 0);
    const auto code = running.wait(kClientDeadline);
    const auto failingMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                                 - outageBegan)
                               .count();
    EXPECT_EQ(code, 0) << running.output();
    EXPECT_TRUE(contains(running.output(), "recovered ")) << running.output();
    const size_t failuresAt = running.output().find("failures ");
    ASSERT_NE(failuresAt, std::string::npos) << running.output();
    const long failures = std::stol(running.output().substr(failuresAt + std::string("failures ").size()));
    EXPECT_GE(failures, static_cast<long>(kChannels)) << running.output();
    // Twice the most a paced loop can fail in that time.
    EXPECT_LE(failures, 2 * static_cast<long>(kChannels) * (failingMs / kReopenIntervalMs + 1))
        << failures << " failed waits in " << failingMs << " ms";

    // Every channel's waits failed, many times: the file holds a line and a count for each way
    // they failed (the service gone, then the boards not yet running again), not a line per
    // channel or per failure.
    std::ifstream log(harness.roots().installRoot() + "/log/qlpclog.dat");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    size_t waitLines = 0;
    for (size_t at = text.find("ql_get_event"); at != std::string::npos; at = text.find("ql_get_event", at + 1))
        ++waitLines;
    EXPECT_GE(waitLines, 1u) << text;
    EXPECT_LE(waitLines, kFewLogLines) << text;
    // The whole file, the outage's other failing calls (the detections set again) with it.
    EXPECT_LE(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), 2 * kFewLogLines) << text;
}

// A redirected trunk call rung through qlpcsim with every field it can carry reads back through
// both caller-id calls; the PBX lists it; a display row forced through qlpcsim reads back.
TEST_F(ApiE2e, ARedirectedTrunkCallReadsBackFieldByFieldAndAForcedRowShows)
{
    constexpr const char* kForced = "FORCED ROW 42";
    Process running = client({"cpid", "1", kForced});
    ASSERT_TRUE(waitUntil([&] { return contains(running.output(), "ready\n") || !running.running(); },
                          kClientDeadline));
    EXPECT_EQ(harness.qlpcsim({"ring", "0", "0", "--from", kCaller, "--name", "Outside", "--called", "8005550100",
                               "--redirect", "4567", "--reason", "noanswer", "--trunk-group", "12",
                               "--trunk-member", "3"}),
              0);
    EXPECT_TRUE(waitUntil([&] { return contains(running.output(), "identified\n") || !running.running(); },
                          kClientDeadline));
    // The PBX's view: the ringing leg on the station, its far party the caller.
    const std::string calls = simulator({"calls", "0", "0"});
    EXPECT_TRUE(contains(calls, "station 0 0 ext \"4000\" ringing appearance 0 incoming far \"5551234\" \"Outside\""))
        << calls;
    EXPECT_TRUE(contains(simulator({"calls"}), "ringing")) << simulator({"calls"});
    EXPECT_EQ(harness.qlpcsim({"display", "0", "0", "0", kForced}), 0);
    EXPECT_EQ(running.wait(kClientDeadline), 0) << running.output();
    const std::string out = running.output();

    // A redirected call's called number is the redirecting one; reason 'N' (no answer).
    EXPECT_TRUE(contains(out, "cpid 101 calling 5551234| called 4567| reason N\n")) << out;
    // The board's extended record: an outside call with its trunk group and member.
    EXPECT_TRUE(contains(out, "cpidex 101 type E ext-called 4567| ext-calling 5551234| group 12| member 3| reason N\n"))
        << out;
    // Spread from the plain record, a call whose called number is not blank reads as internal.
    EXPECT_TRUE(contains(out, "xcpid 101 type I int-called 4567| int-calling 5551234| ext-called | ext-calling | "
                              "reason N\n"))
        << out;
    EXPECT_TRUE(contains(out, std::string("display 101 ") + kForced + "|\n")) << out;
}

TEST_F(ApiE2e, EveryPortTransmitsOnItsSlotAndListensOnlyToATalker)
{
    Process running = client({"bus"});
    ASSERT_EQ(running.wait(kClientDeadline), 0) << running.output();
    const std::string out = running.output();
    EXPECT_TRUE(contains(out, "reset 101 channels 24\n")) << out;
    for (unsigned channel = 1; channel <= 16; ++channel) {
        const std::string slot = std::to_string(channel - 1);
        EXPECT_TRUE(contains(out, "channel " + std::to_string(channel) + " init 101 bearer 0 set 101 get 101 count 1 slot "
                                      + slot + "\n"))
            << channel << "\n" << out;
        EXPECT_TRUE(contains(simulator({"bus", "0", std::to_string(channel - 1)}), "bearer 0 transmits " + slot + " "));
    }
    // A KWMR port has its set side as a second bearer.
    for (unsigned channel = 17; channel <= 24; ++channel) {
        const std::string slot = std::to_string(channel - 1);
        const std::string setSide = std::to_string(channel + 7); // 24-31
        EXPECT_TRUE(contains(out, "channel " + std::to_string(channel) + " init 101 bearer 0 set 101 get 101 count 1 slot "
                                      + slot + " bearer 3 set 101 get 101 count 1 slot " + setSide + "\n"))
            << channel << "\n" << out;
        const std::string bus = simulator({"bus", "1", std::to_string(channel - 17)});
        EXPECT_TRUE(contains(bus, "bearer 0 transmits " + slot + " ")) << bus;
        EXPECT_TRUE(contains(bus, "bearer 3 transmits " + setSide + " ")) << bus;
    }

    EXPECT_TRUE(contains(out, "listen 101\nlisten-other 101\nunlisten 101\n")) << out;
    EXPECT_TRUE(contains(out, "listen-silent 316\n")) << out;
    EXPECT_TRUE(contains(out, "listen-two 310\n")) << out;
    // The unlisten undid channel 1's listen only; channel 3 still hears channel 2.
    EXPECT_TRUE(contains(simulator({"bus", "0", "0"}), "bearer 0 transmits 0 listens none"));
    const std::string talker = simulator({"bus", "0", "1"});
    EXPECT_TRUE(contains(talker, "  listener device 0 port 2 bearer 0\n")) << talker;
    EXPECT_FALSE(contains(talker, "port 0 bearer 0\n")) << talker;
    EXPECT_TRUE(contains(simulator({"bus", "0", "2"}), "listens 1\n"));
}

TEST_F(ApiE2e, RawModeOpensOnlyWithTheInstallationsAccessCodeAndThenReportsRawLampEvents)
{
    // The installation's own code: the shipped one no longer opens raw mode.
    // It is a secret: kept in the protected values, not in the world-readable HKLM.
    const auto set = support::run(program("qlpcreg"),
                                  {"--protected", "set", kProtectedConfigurationKey, "RawAccessCode", "dword", kInstalledAccessCode},
                                  system.clientOptions());
    ASSERT_EQ(set.code, 0) << set.output;
    const std::string out = runThrough({"raw", "1", kShippedAccessCode, kInstalledAccessCode}, [&] {
        EXPECT_EQ(harness.qlpcsim({"ring", "0", "0", "--from", kCaller}), 0);
    });
    EXPECT_TRUE(contains(out, "locked-key 121\nlocked-mask 121\nlocked-light 121\n")) << out;
    EXPECT_TRUE(contains(out, "locked-name 0x192 is an unexpected Quillan-PC event code\n")) << out;
    EXPECT_TRUE(contains(out, "unlock-wrong 137\nstill-locked 121\n")) << out;
    EXPECT_TRUE(contains(out, "unlock 101\nmask 101\nname OSTREL_LAMP_FLASH\n")) << out;
    // The flashing appearance's raw event, and its raw state read back (3: flash).
    EXPECT_TRUE(contains(out, "event 402 ")) << out;
    EXPECT_TRUE(contains(out, "light 101 state 3\n")) << out;
    // With only the raw mask set, no ordinary event came.
    EXPECT_FALSE(contains(out, "event 28 ")) << out;
    EXPECT_FALSE(contains(out, "event 20 ")) << out;
    // The code is never written to the product log.
    std::ifstream file(harness.roots().installRoot() + "/log/qlpclog.dat");
    const std::string log{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(contains(log, "ql_set_parm")) << log; // the refused unlock is logged, its value is not
    EXPECT_FALSE(contains(log, kInstalledAccessCode)) << log;
    EXPECT_FALSE(contains(log, kShippedAccessCode)) << log;
}

// Everything another user can open it locks (every file of the roots it may read, read locks
// and shared flocks, write locks where it may write), and holds them while root and an
// administrator (a member of the system root's group) use the system: the service command, the
// registry and its command, the event log and its viewer, the driver service and the native API
// keep working, and the driver service stops and starts again. It tries the debug-output
// channel's name and its reader's lock too: the channel's reader still opens for both.
TEST_F(ApiE2e, EveryoneElseKeepsWorkingWhileAnotherUserHoldsEveryLockItCanOpen)
{
    const auto nobody = support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    const gid_t admins = support::spareGroup();
    harness.roots().shareWith(admins);
    // What was made before the roots were shared takes the administrators' group, as a system
    // root's files inherit it.
    for (const std::string& root : {harness.roots().sysRoot(), harness.roots().runDir() + "/services"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            (void)::chown(entry.path().c_str(), static_cast<uid_t>(-1), admins);

    // The channels' folder as a first reader leaves it.
    ASSERT_TRUE(platform::debugout::Reader::open().ok());

    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const std::vector<std::string> roots{harness.roots().sysRoot(), harness.roots().runDir(),
                                         harness.roots().installRoot(), harness.roots().userRoot()};
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->gid) != 0 || ::setuid(nobody->uid) != 0)
            ::_exit(1);
        uint32_t held = 0;
        for (const std::string& root : roots) {
            std::error_code ignored;
            for (auto it = std::filesystem::recursive_directory_iterator(
                     root, std::filesystem::directory_options::skip_permission_denied, ignored);
                 it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
                if (!it->is_regular_file(ignored))
                    continue;
                const bool writable = ::access(it->path().c_str(), W_OK) == 0;
                const int fd = ::open(it->path().c_str(), (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOFOLLOW);
                if (fd < 0)
                    continue;
                struct flock all {};
                all.l_type = writable ? F_WRLCK : F_RDLCK;
                all.l_whence = SEEK_SET;
                const bool locked = ::fcntl(fd, F_OFD_SETLK, &all) == 0;
                const bool flocked = ::flock(fd, (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
                held += (locked ? 1 : 0) + (flocked ? 1 : 0); // the descriptor stays open
            }
        }
        // The debug-output channel: its socket's name, and its reader's lock.
        const auto channel = platform::debugout::channelAddress(platform::debugout::channelName());
        const int squat = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (squat >= 0 && ::bind(squat, reinterpret_cast<const sockaddr*>(&channel.address), channel.length) == 0)
            held |= 1u << 31;
        const int lock = ::open(channel.lockPath.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW, 0644);
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0)
            held |= 1u << 30;
        (void)!::write(ready[1], &held, sizeof held);
        char ignoredByte;
        (void)!::read(release[0], &ignoredByte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    uint32_t held = 0;
    ASSERT_EQ(::read(ready[0], &held, sizeof held), static_cast<ssize_t>(sizeof held));
    EXPECT_EQ(held & (1u << 31), 0u) << "the other user took the debug-output channel's name";
    EXPECT_EQ(held & (1u << 30), 0u) << "the other user took the debug-output reader's lock";
    held &= ~(3u << 30);
    EXPECT_GT(held, 4u) << "the other user held hardly anything";

    support::SpawnOptions asRoot = system.clientOptions();
    support::SpawnOptions asAdmin = asRoot;
    asAdmin.uid = nobody->uid;
    asAdmin.gid = nobody->gid;
    asAdmin.groups = {admins};
    constexpr const char* kKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Test";
    for (const auto& [who, options] : {std::pair{"root", asRoot}, std::pair{"administrator", asAdmin}}) {
        SCOPED_TRACE(who);
        const auto query = support::run(program("qlpcsc"), {"query", "qlpc"}, options);
        EXPECT_EQ(query.code, 0) << query.output;
        EXPECT_TRUE(contains(query.output, "RUNNING")) << query.output;
        const std::string value = who == std::string("root") ? "1" : "2";
        const auto set = support::run(program("qlpcreg"), {"set", kKey, "Who", "dword", value}, options);
        EXPECT_EQ(set.code, 0) << set.output;
        const auto read = support::run(program("qlpcreg"), {"query", kKey, "Who"}, options);
        EXPECT_EQ(read.output, "\"Who\"=dword:0000000" + value + "\n");
        const auto log = support::run(program("eventvwr"), {"--list", "--max", "5"}, options);
        EXPECT_EQ(log.code, 0) << log.output;
        EXPECT_FALSE(log.output.empty());
    }
    // The debug-output channel's reader, for root (here) and for an administrator (a program of
    // its own: a reader starts a thread).
    {
        auto reader = platform::debugout::Reader::open();
        ASSERT_TRUE(reader.ok()) << static_cast<unsigned>(reader.error());
        platform::debugout::write("traced while another user squats");
        platform::debugout::Message message;
        ASSERT_TRUE(reader->read(message, 5000).ok());
        EXPECT_EQ(message.text, "traced while another user squats");
    }
    {
        Process adminReader = Process::spawn(program("debugout_probe"), {"hold"}, asAdmin);
        ASSERT_TRUE(support::waitUntil([&] { return adminReader.output() == "open 0\n" || !adminReader.running(); }));
        EXPECT_EQ(adminReader.output(), "open 0\n");
        adminReader.kill(SIGKILL);
        adminReader.wait();
    }
    // The native API on every channel, through the driver service.
    Process running = client({"bus"});
    EXPECT_EQ(running.wait(kClientDeadline), 0) << running.output();
    EXPECT_TRUE(contains(running.output(), "reset 101 channels 24\n")) << running.output();
    // And the driver service stops and starts again through the service manager.
    EXPECT_EQ(support::run(program("qlpcsc"), {"stop", "qlpc"}, asRoot).code, 0);
    EXPECT_TRUE(harness.waitFor(platform::service::ServiceState::Stopped));
    EXPECT_TRUE(harness.start());
    const std::string scanned = harness.scan();
    EXPECT_TRUE(contains(scanned, "unit 0 serial ") && contains(scanned, "unit 1 serial ")) << scanned;

    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(holder, &status, 0);
}

} // namespace
} // namespace tests::e2e
