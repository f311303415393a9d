/*
 * Splits the host's command line into a loader path and the words meant for the loader, runs that
 * loader as a child process, and registers the text of the manager's failure event. What
 * parseHostOptions returns is what runLoader takes. runLoader blocks its caller until the child
 * has ended and folds the outcome into one int.
 */
#include "platform/service/loadhost/LoadHost.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/eventlog/EventSource.h"

extern char** environ;

namespace platform::service::loadhost {

namespace {

constexpr std::string_view kLoaderOption = "--loader";
// An exit status read with WEXITSTATUS lies in 0 to 255, so -1 cannot be confused with one.
constexpr int kNotRun = -1;

} // namespace

void installManagerCatalogue()
{
    (void)eventlog::installSource(
        std::string(kManagerSource),
        eventlog::MessageCatalogue::fromTable(
            {{kServiceEndedWithError, "The %1 service terminated with service-specific error %2.\r\n"}}));
}

HostOptions parseHostOptions(const std::vector<std::string>& arguments, const std::string& hostPath)
{
    HostOptions options;
    const size_t slash = hostPath.find_last_of('/');
    // "/opt/qlpc/bin/qlpcloadsvc" gives the folder "/opt/qlpc/bin"; a path without a slash gives
    // ".", the current directory.
    const std::string folder = slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash);
    options.loader = folder + "/" + std::string(kLoaderProgram);
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == kLoaderOption && i + 1 < arguments.size())
            options.loader = arguments[++i];
        else
            options.arguments.push_back(arguments[i]);
    }
    return options;
}

int runLoader(const std::string& path, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    // The pointers borrow the strings' own storage, so path and arguments must stay unchanged
    // until the spawn call returns.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return kNotRun;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR waits again; giving up
    // there would leave the child unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return kNotRun;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kNotRun;
}

} // namespace platform::service::loadhost
