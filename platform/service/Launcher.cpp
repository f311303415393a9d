#include "platform/service/Launcher.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace platform::service {

using base::ErrorCode;

namespace {

constexpr mode_t kLogMode = 0640;
constexpr int kExecFailedExit = 127;
constexpr int kSignalsToReset[] = {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2};

// What the two forked processes tell the starter through the pipe.
enum class Report : int32_t {
    ProcessId = 1,
    ExecFailed = 2,
    ForkFailed = 3,
};

struct Message {
    Report what;
    int32_t value;
};

void report(int fd, Report what, int32_t value)
{
    const Message message{what, value};
    // Nothing more can be done about a lost report: the starter then sees end of file.
    ssize_t ignored = ::write(fd, &message, sizeof message);
    (void)ignored;
}

bool startsWith(const char* entry, std::string_view prefix)
{
    return std::strncmp(entry, prefix.data(), prefix.size()) == 0;
}

// Runs in the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeService(const LaunchRequest& request, char* const* argv, char* const* envp, int nullFd,
                                int logFd, int reportFd)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : kSignalsToReset) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigaction(signal, &action, nullptr);
    }
    // A known limit on descriptors, whatever the starter's shell had: a telephony server of 100
    // channels holds some 3000 waitable objects, each a descriptor. Only root may raise the hard
    // limit; anybody else gets the hard limit it has.
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        const rlimit known{kServiceDescriptorLimit, kServiceDescriptorLimit};
        const bool raised = limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kServiceDescriptorLimit
                            && setrlimit(RLIMIT_NOFILE, &known) == 0;
        if (!raised) {
            limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kServiceDescriptorLimit : limit.rlim_max;
            (void)setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    dup2(nullFd, STDIN_FILENO);
    dup2(logFd >= 0 ? logFd : nullFd, STDOUT_FILENO);
    dup2(logFd >= 0 ? logFd : nullFd, STDERR_FILENO);
    // The service's account, the groups first while the process may still set them. A program
    // that cannot become its account never runs.
    if (request.account) {
        const Account& account = *request.account;
        if (setgroups(account.groups.size(), account.groups.data()) != 0 || setgid(account.gid) != 0
            || setuid(account.uid) != 0) {
            report(reportFd, Report::ExecFailed, errno);
            _exit(kExecFailedExit);
        }
    }
    // The one descriptor the service keeps: the status file with the life lock.
    fcntl(request.statusFd, F_SETFD, 0);
    if (chdir("/") != 0) {
        // The service then runs from the caller's folder, which is harmless.
    }
    execve(request.program.c_str(), argv, envp);
    report(reportFd, Report::ExecFailed, errno);
    _exit(kExecFailedExit);
}

} // namespace

bool passedToServices(std::string_view entry)
{
    // The system's own settings (the roots, the install root, the wave choice ...), where to find
    // programs, the locale, and the sanitizers' options of a test build; nothing else of the
    // caller's, so that no loader variable (LD_PRELOAD, LD_LIBRARY_PATH) or stray setting of
    // whoever starts a service reaches a process that may run as root.
    static constexpr std::string_view kPrefixes[] = {"QLPC", "PATH=", "HOME=", "LANG=", "LC_", "TZ=", "TMPDIR=",
                                                     "ASAN_OPTIONS=", "UBSAN_OPTIONS=", "TSAN_OPTIONS=", "LSAN_OPTIONS="};
    for (std::string_view prefix : kPrefixes)
        if (entry.substr(0, prefix.size()) == prefix)
            return true;
    return false;
}

base::Result<Launched> launchDetached(const LaunchRequest& request)
{
    if (request.argv.empty() || request.statusFd <= STDERR_FILENO)
        return base::fail(ErrorCode::InvalidParameter);

    // Everything the children use is made here: after fork only async-signal-safe calls remain.
    std::vector<char*> argv;
    for (const std::string& argument : request.argv)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const std::string nameEntry = std::string(kServiceNameVariable) + "=" + request.serviceName;
    const std::string fdEntry = std::string(kStatusFdVariable) + "=" + std::to_string(request.statusFd);
    const std::string homeEntry = request.account ? "HOME=" + request.account->home : std::string();
    std::vector<char*> envp;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (startsWith(*entry, std::string(kServiceNameVariable) + "=") || startsWith(*entry, std::string(kStatusFdVariable) + "="))
            continue;
        // A service of its own account has that account's home, not its starter's.
        if (request.account && startsWith(*entry, "HOME="))
            continue;
        if (!passedToServices(*entry))
            continue;
        const std::string_view name(*entry, std::strcspn(*entry, "="));
        const bool replaced = std::any_of(request.environment.begin(), request.environment.end(), [&](const std::string& own) {
            return own.size() > name.size() && own.compare(0, name.size(), name) == 0 && own[name.size()] == '=';
        });
        if (replaced)
            continue;
        envp.push_back(*entry);
    }
    for (const std::string& own : request.environment) {
        // The account's home and the launcher's own variables stay the launcher's.
        if (own.find('=') == std::string::npos || startsWith(own.c_str(), std::string(kServiceNameVariable) + "=")
            || startsWith(own.c_str(), std::string(kStatusFdVariable) + "=") || (request.account && startsWith(own.c_str(), "HOME=")))
            continue;
        envp.push_back(const_cast<char*>(own.c_str()));
    }
    envp.push_back(const_cast<char*>(nameEntry.c_str()));
    envp.push_back(const_cast<char*>(fdEntry.c_str()));
    if (!homeEntry.empty())
        envp.push_back(const_cast<char*>(homeEntry.c_str()));
    envp.push_back(nullptr);

    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0)
        return base::fail(base::errorFromErrno(errno));
    const int logFd = request.logPath.empty()
        ? -1
        : ::open(request.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kLogMode);
    int reportPipe[2];
    if (pipe2(reportPipe, O_CLOEXEC) != 0) {
        const ErrorCode error = base::errorFromErrno(errno);
        ::close(nullFd);
        if (logFd >= 0)
            ::close(logFd);
        return base::fail(error);
    }

    const pid_t leader = fork();
    if (leader == 0) {
        ::close(reportPipe[0]);
        setsid();
        const pid_t service = fork();
        if (service == 0)
            becomeService(request, argv.data(), envp.data(), nullFd, logFd, reportPipe[1]);
        if (service < 0)
            report(reportPipe[1], Report::ForkFailed, errno);
        else
            report(reportPipe[1], Report::ProcessId, service);
        _exit(0);
    }
    const int forkError = errno;
    ::close(reportPipe[1]);
    ::close(nullFd);
    if (logFd >= 0)
        ::close(logFd);
    if (leader < 0) {
        ::close(reportPipe[0]);
        return base::fail(base::errorFromErrno(forkError));
    }
    while (waitpid(leader, nullptr, 0) < 0 && errno == EINTR) {
    }

    Launched launched;
    launched.processGroup = leader;
    ErrorCode failure = ErrorCode::Success;
    Message message {};
    while (true) {
        ssize_t got = ::read(reportPipe[0], &message, sizeof message);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != static_cast<ssize_t>(sizeof message))
            break;
        if (message.what == Report::ProcessId)
            launched.processId = message.value;
        else
            failure = base::errorFromErrno(message.value);
    }
    ::close(reportPipe[0]);
    if (failure != ErrorCode::Success)
        return base::fail(failure);
    if (launched.processId <= 0)
        return base::fail(ErrorCode::GenFailure);
    return launched;
}

} // namespace platform::service
