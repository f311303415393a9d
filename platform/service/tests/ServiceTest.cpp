// Services started, stopped, killed and queried across processes, with the test service program.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sstream>

#include "platform/base/Error.h"
#include "platform/registry/Key.h"
#include "platform/service/ServiceManager.h"
#include "platform/service/StatusFile.h"
#include "platform/service/StatusRecord.h"
#include "tests/support/Privilege.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

using platform::base::ErrorCode;
using namespace platform::service;
using tests::support::program;
using tests::support::waitUntil;

namespace {

class ServiceTest : public ::testing::Test {
protected:
    ~ServiceTest() override
    {
        // Nothing outlives the test: whatever still runs is killed.
        auto manager = ServiceManager::open();
        if (!manager)
            return;
        for (const EnumServiceStatus& entry : manager->enumServices().valueOr({})) {
            auto service = manager->openService(entry.name);
            if (!service)
                continue;
            auto status = service->queryStatusEx();
            if (status && status->processId != 0) {
                ::kill(static_cast<pid_t>(status->processId), SIGKILL);
                waitUntil([&] { return stateOf(entry.name) == ServiceState::Stopped; });
            }
        }
    }

    std::string gate(const std::string& name) const { return roots.base() + "/" + name; }
    void open(const std::string& name) const { std::ofstream(gate(name)) << "open"; }

    Service install(const std::string& name, const std::string& arguments = {},
                    const std::vector<std::string>& dependencies = {}, const std::string& account = {})
    {
        ServiceConfig config;
        config.name = name;
        config.account = account;
        config.imagePath = "\"" + program("qlpc_test_service") + "\" --journal " + journal(name) + " " + arguments;
        config.dependencies = dependencies;
        auto service = manager().createService(config);
        EXPECT_TRUE(service.ok()) << static_cast<uint32_t>(service.error());
        return std::move(service).value();
    }

    std::string journal(const std::string& name) const { return roots.base() + "/" + name + ".journal"; }
    std::string journalText(const std::string& name) const
    {
        std::ifstream file(journal(name));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    ServiceManager manager() const { return ServiceManager::open(managerAccess::All).value(); }

    ServiceState stateOf(const std::string& name) const
    {
        auto service = ServiceManager::open().value().openService(name);
        if (!service)
            return ServiceState{0};
        return service->queryStatus().valueOr(ServiceStatus{0, ServiceState{0}}).currentState;
    }

    bool reaches(const std::string& name, ServiceState state) const
    {
        return waitUntil([&] { return stateOf(name) == state; });
    }

    Service running(const std::string& name, const std::string& arguments = {})
    {
        Service service = install(name, arguments);
        EXPECT_TRUE(service.start().ok());
        EXPECT_TRUE(reaches(name, ServiceState::Running));
        return service;
    }

    tests::support::TempRoots roots;
};

TEST_F(ServiceTest, StartIsPendingUntilTheServiceReportsRunning)
{
    Service service = install("qlpcload", "--hold-start " + gate("start"));
    ASSERT_TRUE(service.start({"alpha", "beta"}).ok());
    // Start returned at once; the service holds its running report back until the gate opens.
    auto pending = service.queryStatus();
    ASSERT_TRUE(pending.ok());
    EXPECT_EQ(pending->currentState, ServiceState::StartPending);
    EXPECT_EQ(service.start().error(), ErrorCode::ServiceAlreadyRunning);
    // Not accepting stop yet, having reached the dispatcher: the control cannot be taken now.
    ASSERT_TRUE(waitUntil([&] { return journalText("qlpcload").find("main") != std::string::npos; }));
    EXPECT_EQ(service.control(Control::Stop).error(), ErrorCode::ServiceCannotAcceptCtrl);

    open("start");
    ASSERT_TRUE(reaches("qlpcload", ServiceState::Running));
    auto status = service.queryStatusEx();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->status.controlsAccepted, accepts::Stop);
    EXPECT_EQ(status->status.serviceType, serviceType::OwnProcess);
    EXPECT_NE(status->processId, 0u);
    EXPECT_EQ(journalText("qlpcload"), "main qlpcload alpha beta\n");

    auto interrogated = service.control(Control::Interrogate);
    ASSERT_TRUE(interrogated.ok()) << static_cast<uint32_t>(interrogated.error());
    EXPECT_EQ(interrogated->currentState, ServiceState::Running);
    EXPECT_EQ(journalText("qlpcload"), "main qlpcload alpha beta\ncontrol 4\n");
}

TEST_F(ServiceTest, StopIsPendingUntilTheProcessHasEnded)
{
    Service service = running("qlpcload", "--hold-stop " + gate("stop"));
    auto stopping = service.control(Control::Stop);
    ASSERT_TRUE(stopping.ok()) << static_cast<uint32_t>(stopping.error());
    EXPECT_EQ(stopping->currentState, ServiceState::StopPending);
    EXPECT_GT(stopping->waitHint, 0u);
    EXPECT_EQ(stateOf("qlpcload"), ServiceState::StopPending);
    EXPECT_EQ(service.control(Control::Stop).error(), ErrorCode::ServiceCannotAcceptCtrl);

    open("stop");
    ASSERT_TRUE(reaches("qlpcload", ServiceState::Stopped));
    auto status = service.queryStatusEx();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->status.win32ExitCode, 0u);
    EXPECT_EQ(status->processId, 0u);
    EXPECT_EQ(service.control(Control::Stop).error(), ErrorCode::ServiceNotActive);
    EXPECT_EQ(service.control(Control::Interrogate).error(), ErrorCode::ServiceNotActive);
    // Stopped for good: it starts again.
    ASSERT_TRUE(service.start().ok());
    EXPECT_TRUE(reaches("qlpcload", ServiceState::Running));
}

TEST_F(ServiceTest, StopIsRefusedWhileADependentRuns)
{
    Service driver = install("qlpc");
    Service loader = install("qlpcload", {}, {"QLPC"});
    // Starting the dependent starts what it depends on first, and waits for it.
    ASSERT_TRUE(loader.start().ok());
    EXPECT_EQ(stateOf("qlpc"), ServiceState::Running);
    ASSERT_TRUE(reaches("qlpcload", ServiceState::Running));

    auto dependents = driver.enumDependentServices(StateFilter::Active);
    ASSERT_TRUE(dependents.ok());
    ASSERT_EQ(dependents->size(), 1u);
    EXPECT_EQ((*dependents)[0].name, "qlpcload");
    EXPECT_EQ((*dependents)[0].status.currentState, ServiceState::Running);
    EXPECT_EQ(driver.control(Control::Stop).error(), ErrorCode::DependentServicesRunning);
    EXPECT_EQ(stateOf("qlpc"), ServiceState::Running);

    ASSERT_TRUE(loader.control(Control::Stop).ok());
    ASSERT_TRUE(reaches("qlpcload", ServiceState::Stopped));
    EXPECT_TRUE(driver.enumDependentServices(StateFilter::Active).value().empty());
    EXPECT_EQ(driver.enumDependentServices(StateFilter::Inactive).value().size(), 1u);
    ASSERT_TRUE(driver.control(Control::Stop).ok());
    EXPECT_TRUE(reaches("qlpc", ServiceState::Stopped));
}

TEST_F(ServiceTest, AKilledServiceReadsStopped)
{
    Service service = running("qlpcload");
    auto status = service.queryStatusEx();
    ASSERT_TRUE(status.ok());
    ASSERT_NE(status->processId, 0u);
    ASSERT_EQ(::kill(static_cast<pid_t>(status->processId), SIGKILL), 0);
    ASSERT_TRUE(reaches("qlpcload", ServiceState::Stopped));
    EXPECT_EQ(service.queryStatus().value().win32ExitCode, static_cast<uint32_t>(ErrorCode::ProcessAborted));
    EXPECT_EQ(service.control(Control::Stop).error(), ErrorCode::ServiceNotActive);
    // The record still says running; the lock went with the process, so nothing stale is left.
    ASSERT_TRUE(service.start().ok());
    EXPECT_TRUE(reaches("qlpcload", ServiceState::Running));
}

// A kill (or the system's shutdown) reaches the service as a control, so it stops the orderly
// way and reports its own end.
TEST_F(ServiceTest, ATerminationSignalStopsTheServiceTheOrderlyWay)
{
    Service service = running("qlpcload");
    auto status = service.queryStatusEx();
    ASSERT_TRUE(status.ok());
    ASSERT_NE(status->processId, 0u);
    ASSERT_EQ(::kill(static_cast<pid_t>(status->processId), SIGTERM), 0);
    ASSERT_TRUE(reaches("qlpcload", ServiceState::Stopped));
    EXPECT_EQ(service.queryStatus().value().win32ExitCode, 0u);
    EXPECT_NE(journalText("qlpcload").find("control 1\n"), std::string::npos) << journalText("qlpcload");
}

TEST_F(ServiceTest, StopBeforeTheProgramRegisteredEndsItsProcess)
{
    Service service = install("qlpcload", "--register-when " + gate("never"));
    ASSERT_TRUE(service.start().ok());
    EXPECT_EQ(stateOf("qlpcload"), ServiceState::StartPending);
    auto stopping = service.control(Control::Stop);
    ASSERT_TRUE(stopping.ok()) << static_cast<uint32_t>(stopping.error());
    EXPECT_EQ(stopping->currentState, ServiceState::StopPending);
    ASSERT_TRUE(reaches("qlpcload", ServiceState::Stopped));
    EXPECT_EQ(journalText("qlpcload"), "");
}

TEST_F(ServiceTest, ServiceThatStopsOnItsOwnReportsItsExitCode)
{
    running("qlpcload", "--exit-when " + gate("exit") + " --exit-code 7");
    open("exit");
    ASSERT_TRUE(reaches("qlpcload", ServiceState::Stopped));
    auto status = manager().openService("QLPCLOAD").value().queryStatus();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->win32ExitCode, static_cast<uint32_t>(ErrorCode::ServiceSpecificError));
    EXPECT_EQ(status->serviceSpecificExitCode, 7u);
}

TEST_F(ServiceTest, IgnoredStopLeavesTheServiceRunning)
{
    Service service = running("qlpcload", "--ignore-stop " + gate("obey"));
    auto ignored = service.control(Control::Stop);
    ASSERT_TRUE(ignored.ok());
    EXPECT_EQ(ignored->currentState, ServiceState::Running);
    EXPECT_EQ(stateOf("qlpcload"), ServiceState::Running);
    open("obey");
    ASSERT_TRUE(service.control(Control::Stop).ok());
    EXPECT_TRUE(reaches("qlpcload", ServiceState::Stopped));
}

TEST_F(ServiceTest, StartFailuresAreReported)
{
    EXPECT_EQ(manager().openService("qlpcload").error(), ErrorCode::ServiceDoesNotExist);

    ServiceConfig missing;
    missing.name = "missing";
    missing.imagePath = roots.installRoot() + "\\bin\\missing.exe -x";
    Service absent = manager().createService(missing).value();
    EXPECT_EQ(absent.start().error(), ErrorCode::FileNotFound);
    EXPECT_EQ(stateOf("missing"), ServiceState::Stopped);

    ServiceConfig disabled;
    disabled.name = "disabled";
    disabled.imagePath = program("qlpc_test_service");
    disabled.startType = StartType::Disabled;
    EXPECT_EQ(manager().createService(disabled).value().start().error(), ErrorCode::ServiceDisabled);

    Service a = install("a", {}, {"b"});
    install("b", {}, {"a"});
    EXPECT_EQ(a.start().error(), ErrorCode::CircularDependency);
    Service orphan = install("orphan", {}, {"nothing"});
    EXPECT_EQ(orphan.start().error(), ErrorCode::ServiceDependencyFail);
    EXPECT_EQ(stateOf("a"), ServiceState::Stopped);
    EXPECT_EQ(stateOf("orphan"), ServiceState::Stopped);
}

TEST_F(ServiceTest, ServiceStartedByHandIsSeenAndCannotRunTwice)
{
    tests::support::SpawnOptions options;
    options.environment = roots.environment();
    install("TestService");
    auto first = tests::support::Process::spawn(program("qlpc_test_service"),
                                                {"--exit-when", gate("exit")}, options);
    ASSERT_TRUE(reaches("testservice", ServiceState::Running));
    auto second = tests::support::run(program("qlpc_test_service"), {}, options);
    EXPECT_EQ(second.code, 3) << second.output;
    EXPECT_NE(second.output.find("1056"), std::string::npos) << second.output;
    open("exit");
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(stateOf("TestService"), ServiceState::Stopped);
}

TEST_F(ServiceTest, OnlyAnAdministratorMayStartOrStop)
{
    auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    roots.shareWith(tests::support::spareGroup());
    Service service = running("qlpcload");

    int outsider = tests::support::runAs(*nobody, {}, [] {
        if (ServiceManager::open(managerAccess::All).error() != ErrorCode::AccessDenied)
            return 1;
        auto connected = ServiceManager::open(managerAccess::Connect);
        if (!connected)
            return 2;
        if (connected->openService("qlpcload", serviceAccess::Start).error() != ErrorCode::AccessDenied)
            return 3;
        if (connected->openService("qlpcload", serviceAccess::Stop).error() != ErrorCode::AccessDenied)
            return 4;
        if (connected->openService("absent", serviceAccess::Start).error() != ErrorCode::ServiceDoesNotExist)
            return 5;
        auto reader = connected->openService("qlpcload", serviceAccess::QueryStatus);
        if (!reader || reader->queryStatus().valueOr({}).currentState != ServiceState::Running)
            return 6;
        // A handle without the right cannot be used for it either.
        if (reader->start().error() != ErrorCode::AccessDenied || reader->control(Control::Stop).error() != ErrorCode::AccessDenied)
            return 7;
        return 0;
    });
    EXPECT_EQ(outsider, 0);
    EXPECT_EQ(stateOf("qlpcload"), ServiceState::Running);
}

// Another user may read a service's status but can take no lock that counts: one holding every
// lock it can get on the record neither makes a stopped service look alive nor holds back a
// start, the service's reports or its stop.
TEST_F(ServiceTest, AnotherUsersLocksNeitherFakeNorFreezeAService)
{
    auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    roots.shareWith(tests::support::spareGroup());
    Service service = running("qlpcload");
    ASSERT_TRUE(service.control(Control::Stop).ok());
    ASSERT_TRUE(reaches("qlpcload", ServiceState::Stopped));

    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const std::string record = roots.runDir() + "/services/QLPCLOAD.status"; // names fold to upper case
    const std::string lock = roots.runDir() + "/services/locks/QLPCLOAD.lock";
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->gid) != 0 || ::setuid(nobody->uid) != 0)
            ::_exit(1);
        // Every lock this user can take: the whole record, life byte and all.
        const int fd = ::open(record.c_str(), O_RDONLY);
        struct flock all {};
        all.l_type = F_RDLCK;
        all.l_whence = SEEK_SET;
        const bool held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &all) == 0;
        const bool lockRefused = ::open(lock.c_str(), O_RDONLY) < 0;
        const char answer = held && lockRefused ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        char ignored;
        (void)!::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y') << "the other user could not hold the record or could open the lock file";

    EXPECT_EQ(stateOf("qlpcload"), ServiceState::Stopped);
    ASSERT_TRUE(service.start().ok());
    EXPECT_TRUE(reaches("qlpcload", ServiceState::Running));
    ASSERT_TRUE(service.control(Control::Stop).ok());
    EXPECT_TRUE(reaches("qlpcload", ServiceState::Stopped));

    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(holder, &status, 0);
}

// A service gets the system's settings and nothing else of its starter's environment: no loader
// variable reaches a service that may run as root.
TEST_F(ServiceTest, AServiceStartsWithACleanEnvironment)
{
    ::setenv("LD_PRELOAD", "/nonexistent/libhook.so", 1);
    ::setenv("QLPC_WAVE", "file", 1);
    Service loader = install("qlpcload", "--journal-env LD_PRELOAD");
    Service other = install("qlpcother", "--journal-env QLPC_WAVE");
    const bool started = loader.start().ok() && other.start().ok();
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("QLPC_WAVE");
    ASSERT_TRUE(started);
    ASSERT_TRUE(reaches("qlpcload", ServiceState::Running));
    ASSERT_TRUE(reaches("qlpcother", ServiceState::Running));
    EXPECT_NE(journalText("qlpcload").find("env LD_PRELOAD unset\n"), std::string::npos) << journalText("qlpcload");
    EXPECT_NE(journalText("qlpcother").find("env QLPC_WAVE=file\n"), std::string::npos) << journalText("qlpcother");
    // A known limit on descriptors: 65536 where the starter may raise the hard limit, else the
    // hard limit itself, whatever soft limit the starter had.
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const std::string known = "limit " + std::to_string(limit.rlim_max >= 65536 ? limit.rlim_max : 65536) + "\n";
    const std::string hard = "limit " + std::to_string(limit.rlim_max) + "\n";
    const std::string text = journalText("qlpcload");
    EXPECT_TRUE(text.find(known) != std::string::npos || text.find(hard) != std::string::npos) << text;
}

// The launcher gives a service a known limit on descriptors whatever soft limit its starter had,
// as a program that does not raise its own (a shell here) sees.
TEST_F(ServiceTest, AServiceGetsAKnownDescriptorLimitWhateverItsStarterHad)
{
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    constexpr rlim_t kStartersLimit = 1024;
    if (saved.rlim_max <= kStartersLimit)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    const std::string seen = roots.base() + "/limit";
    ServiceConfig config;
    config.name = "qlpcshell";
    config.imagePath = "/bin/sh -c \"ulimit -n > " + seen + ".part && mv " + seen + ".part " + seen + "\"";
    Service shell = manager().createService(config).value();
    rlimit low = saved;
    low.rlim_cur = kStartersLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    (void)shell.start(); // the shell never registers; only what it saw counts
    ::setrlimit(RLIMIT_NOFILE, &saved);
    std::string text;
    ASSERT_TRUE(waitUntil([&] {
        std::ifstream file(seen);
        std::getline(file, text);
        return !text.empty();
    }));
    // 65536 where the launcher may raise the hard limit, else the hard limit itself.
    EXPECT_TRUE(text == "65536" || text == std::to_string(saved.rlim_max)) << text;
}

// A service out of descriptors does not spin on a waiting control client it cannot accept: its
// listener pauses, so the process stays all but idle.
TEST_F(ServiceTest, AServiceOutOfDescriptorsDoesNotSpinOnAWaitingClient)
{
    Service service = running("qlpcstarve", "--starve yes");
    ASSERT_TRUE(waitUntil([&] { return journalText("qlpcstarve").find("starved\n") != std::string::npos; }));
    const auto status = service.queryStatusEx();
    ASSERT_TRUE(status.ok());
    const pid_t pid = static_cast<pid_t>(status->processId);
    std::string socketPath;
    for (const auto& entry : std::filesystem::directory_iterator(servicesFolder()))
        if (entry.is_socket())
            socketPath = entry.path();
    ASSERT_FALSE(socketPath.empty());
    const int client = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0); // queued
    const auto cpuTicks = [pid] {
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(file, line);
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int index = 3; fields >> field && index <= 15; ++index)
            if (index >= 14)
                ticks += std::stol(field); // utime, stime
        return ticks;
    };
    const long before = cpuTicks();
    const auto since = std::chrono::steady_clock::now();
    constexpr auto kWatched = std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() - since < kWatched)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A spinning listener takes the whole half second (50 ticks), or much of it on a loaded
    // machine; a paused one wakes five times.
    EXPECT_LT(cpuTicks() - before, ::sysconf(_SC_CLK_TCK) / 10);
    ::close(client);
}

// The definition's own variables reach its program over the clean set, replacing a same-named
// one of the starter's; malformed entries, and the launcher's own names, are refused at create.
TEST_F(ServiceTest, AServiceGetsTheVariablesItsDefinitionNames)
{
    ::setenv("QLPC_WAVE", "file", 1);
    ServiceConfig config;
    config.name = "qlpcenv";
    config.imagePath = "\"" + program("qlpc_test_service") + "\" --journal " + journal("qlpcenv")
                       + " --journal-env TRACE_LEVEL,QLPC_WAVE,QLPC_SYSROOT,LD_PRELOAD";
    config.environment = {"TRACE_LEVEL=3", "QLPC_WAVE=sound card"};
    auto created = manager().createService(config);
    ASSERT_TRUE(created.ok()) << static_cast<uint32_t>(created.error());
    EXPECT_EQ(created->queryConfig().value().environment, config.environment);
    ::setenv("LD_PRELOAD", "/nonexistent/libhook.so", 1);
    const bool started = created->start().ok();
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("QLPC_WAVE");
    ASSERT_TRUE(started);
    ASSERT_TRUE(reaches("qlpcenv", ServiceState::Running));
    const std::string text = journalText("qlpcenv");
    EXPECT_NE(text.find("env TRACE_LEVEL=3\nenv QLPC_WAVE=sound card\nenv QLPC_SYSROOT=" + roots.sysRoot()
                        + "\nenv LD_PRELOAD unset\n"),
              std::string::npos)
        << text;

    for (const std::vector<std::string>& environment : std::vector<std::vector<std::string>>{
             {"NOVALUE"}, {"=x"}, {"1ST=x"}, {"A B=x"}, {"A=1", "A=2"}, {"QLPC_SERVICE_STATUS_FD=3"}, {"QLPC_SERVICE_NAME=x"}}) {
        ServiceConfig bad = config;
        bad.name = "qlpcbad";
        bad.environment = environment;
        EXPECT_EQ(manager().createService(bad).error(), ErrorCode::InvalidParameter) << environment.front();
    }
}

// A writer killed inside its transaction leaves the machine's registry to be rolled back, which
// a reader who may not write cannot do: such a reader reads the writers' published copy
// meanwhile, and an administrator's service manager rolls the store back.
TEST_F(ServiceTest, AnAdministratorsManagerRecoversWhatAKilledWriterLeft)
{
    auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    roots.shareWith(tests::support::spareGroup());
    constexpr const char* kConfig = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
    {
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kConfig);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setDword("Bus Type", 2).ok());
    }
    const std::string store = platform::registry::storePath(platform::registry::Hive::LocalMachine);
    auto writer = tests::support::Process::spawn(program("registry_store_writer"), {store});
    ASSERT_TRUE(waitUntil([&] { return writer.output().find("holding") != std::string::npos || !writer.running(); }));
    ASSERT_TRUE(writer.running()) << writer.output();
    writer.kill(SIGKILL);
    writer.wait();

    tests::support::SpawnOptions asNobody;
    asNobody.uid = nobody->uid;
    asNobody.gid = nobody->gid;
    for (const auto& [name, value] : roots.environment())
        asNobody.environment[name] = value;
    auto meanwhile = tests::support::run(program("qlpcreg"), {"query", kConfig, "Bus Type"}, asNobody);
    EXPECT_EQ(meanwhile.code, 0) << meanwhile.output;
    EXPECT_EQ(meanwhile.output, "\"Bus Type\"=dword:00000002\n");

    ASSERT_TRUE(ServiceManager::open(managerAccess::All).ok());
    struct stat journal {};
    EXPECT_NE(::stat((store + "-journal").c_str(), &journal), 0) << "the store was not rolled back";
    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, kConfig);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key->readDword("Bus Type").valueOr(0), 2u);
}

// A service whose definition names an account runs as it: root's start switches the program to
// that user and group (the process then needs none of its starter's rights to report, be
// controlled and stop). An unknown account is refused at the start, and a starter other than
// root may not name anybody but itself.
TEST_F(ServiceTest, AServiceRunsAsTheAccountItsDefinitionNames)
{
    auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    const gid_t admins = tests::support::spareGroup();
    roots.shareWith(admins);
    // The journal is the account's to write, in a folder that is not.
    std::ofstream(journal("qlpcload")).flush();
    ASSERT_EQ(::chmod(journal("qlpcload").c_str(), 0666), 0);
    const std::string account = std::to_string(nobody->uid) + ":" + std::to_string(admins);
    Service service = install("qlpcload", "--journal-identity yes", {}, account);
    EXPECT_EQ(service.queryConfig().value().account, account);
    ASSERT_TRUE(service.start().ok());
    ASSERT_TRUE(reaches("qlpcload", ServiceState::Running)) << journalText("qlpcload");
    EXPECT_NE(journalText("qlpcload").find("identity " + std::to_string(nobody->uid) + " " + std::to_string(admins) + " "),
              std::string::npos)
        << journalText("qlpcload");
    auto status = service.queryStatusEx();
    ASSERT_TRUE(status.ok());
    struct stat process {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(status->processId)).c_str(), &process), 0);
    EXPECT_EQ(process.st_uid, nobody->uid);
    ASSERT_TRUE(service.control(Control::Stop).ok());
    EXPECT_TRUE(reaches("qlpcload", ServiceState::Stopped));
    EXPECT_EQ(service.queryStatus().value().win32ExitCode, 0u);

    Service unknown = install("qlpcother", {}, {}, "qlpc-no-such-user");
    EXPECT_EQ(unknown.start().error(), ErrorCode::InvalidServiceAccount);
    EXPECT_EQ(stateOf("qlpcother"), ServiceState::Stopped);
    ServiceConfig malformed;
    malformed.name = "qlpcbad";
    malformed.imagePath = program("qlpc_test_service");
    for (const char* text : {":", "a:", ":b", "a:b:c", "a b", "a/b"}) {
        malformed.account = text;
        EXPECT_EQ(manager().createService(malformed).error(), ErrorCode::InvalidServiceAccount) << text;
    }

    // An administrator who is not root starts neither as root nor as another user.
    Service asRoot = install("qlpcroot", {}, {}, "0");
    int administrator = tests::support::runAs(*nobody, {admins}, [] {
        auto manager = ServiceManager::open(managerAccess::All);
        if (!manager)
            return 1;
        auto service = manager->openService("qlpcroot", serviceAccess::All);
        if (!service)
            return 2;
        return service->start().error() == ErrorCode::AccessDenied ? 0 : 3;
    });
    EXPECT_EQ(administrator, 0);
    EXPECT_EQ(stateOf("qlpcroot"), ServiceState::Stopped);
}

// A stop before the program registered signals the process group its record names. The record
// is the service's to write: one that names a process of somebody else's (here a bystander in
// a session of its own) gets that process no signal.
TEST_F(ServiceTest, AStopSignalsNoProcessTheRecordNamesThatIsNotTheServices)
{
    Service service = install("qlpcload", "--register-when " + gate("never"));
    ASSERT_TRUE(service.start().ok());
    ASSERT_EQ(stateOf("qlpcload"), ServiceState::StartPending);

    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t bystander = ::fork();
    if (bystander == 0) {
        // A termination it is sent stays pending, where the test can see it.
        sigset_t terminate;
        sigemptyset(&terminate);
        sigaddset(&terminate, SIGTERM);
        sigprocmask(SIG_BLOCK, &terminate, nullptr);
        ::close(ready[0]);
        ::setsid();
        (void)!::write(ready[1], "y", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    const std::string path = roots.runDir() + "/services/QLPCLOAD.status"; // names fold to upper case
    auto readRecord = [&] {
        std::ifstream file(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return decodeStatusRecord(bytes);
    };
    auto writeRecord = [&](const StatusRecord& record) {
        const std::vector<uint8_t> bytes = encodeStatusRecord(record);
        const std::string fresh = path + ".forged";
        std::ofstream(fresh, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return ::rename(fresh.c_str(), path.c_str()) == 0;
    };
    auto original = readRecord();
    ASSERT_TRUE(original.ok());
    ASSERT_NE(original->processGroup, 0u);
    StatusRecord forged = *original;
    forged.processId = static_cast<uint32_t>(bystander);
    forged.processGroup = static_cast<uint32_t>(bystander);
    ASSERT_TRUE(writeRecord(forged));

    EXPECT_EQ(service.control(Control::Stop).error(), ErrorCode::ServiceCannotAcceptCtrl);
    // A signal is pending once kill() has returned: the bystander's pending set tells at once.
    auto pendingSignals = [&] {
        std::ifstream file("/proc/" + std::to_string(bystander) + "/status");
        std::string line;
        uint64_t pending = 0;
        while (std::getline(file, line))
            if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                pending |= std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
        return pending;
    };
    EXPECT_EQ(pendingSignals() & (uint64_t{1} << (SIGTERM - 1)), 0u) << "the bystander was signalled";
    int status = 0;
    ::kill(bystander, SIGKILL);
    ::waitpid(bystander, &status, 0);

    // The service's own record stops it as before.
    ASSERT_TRUE(writeRecord(*original));
    auto stopping = service.control(Control::Stop);
    ASSERT_TRUE(stopping.ok()) << static_cast<uint32_t>(stopping.error());
    EXPECT_TRUE(reaches("qlpcload", ServiceState::Stopped));
}

} // namespace
