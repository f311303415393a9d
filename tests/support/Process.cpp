#include "tests/support/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace tests::support {

std::string program(const std::string& name)
{
    const char* bin = std::getenv("QLPC_BUILD_BIN");
    return std::string(bin ? bin : ".") + "/" + name;
}

Process::~Process()
{
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        wait(std::chrono::seconds(10));
    }
    if (m_outFd >= 0)
        close(m_outFd);
}

Process::Process(Process&& other) noexcept
    : m_pid(other.m_pid), m_outFd(other.m_outFd), m_status(other.m_status), m_output(std::move(other.m_output))
{
    other.m_pid = -1;
    other.m_outFd = -1;
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        this->~Process();
        new (this) Process(std::move(other));
    }
    return *this;
}

Process Process::spawn(const std::string& path, const std::vector<std::string>& args, const SpawnOptions& options)
{
    Process process;
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (options.captureOutput && pipe2(out, O_CLOEXEC) != 0)
        return process;
    if (pipe2(in, O_CLOEXEC) != 0)
        return process;

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos && options.environment.count(entry.substr(0, eq)))
            continue;
        envStrings.push_back(entry);
    }
    for (const auto& [name, value] : options.environment)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{path};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        if (options.captureOutput) {
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
        }
        if (options.uid) {
            gid_t gid = options.gid.value_or(*options.uid);
            if (setgroups(options.groups.size(), options.groups.data()) != 0 || setgid(gid) != 0 ||
                setuid(*options.uid) != 0)
                _exit(126);
        }
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    if (options.captureOutput)
        close(out[1]);
    if (pid < 0) {
        close(in[1]);
        if (options.captureOutput)
            close(out[0]);
        return process;
    }
    if (!options.standardInput.empty()) {
        size_t done = 0;
        while (done < options.standardInput.size()) {
            ssize_t n = write(in[1], options.standardInput.data() + done, options.standardInput.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
    }
    close(in[1]);
    process.m_pid = pid;
    if (options.captureOutput) {
        process.m_outFd = out[0];
        fcntl(process.m_outFd, F_SETFL, O_NONBLOCK);
    }
    return process;
}

void Process::drain(bool block)
{
    if (m_outFd < 0)
        return;
    char buffer[4096];
    for (;;) {
        if (block) {
            pollfd p{m_outFd, POLLIN, 0};
            poll(&p, 1, 1000);
        }
        ssize_t n = read(m_outFd, buffer, sizeof buffer);
        if (n > 0) {
            m_output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {
            close(m_outFd);
            m_outFd = -1;
        }
        return;
    }
}

bool Process::running()
{
    if (m_pid <= 0 || m_status)
        return false;
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        drain(false);
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The child is gone; whatever it wrote is in the pipe unless a grandchild still holds it.
    while (m_outFd >= 0 && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(1))
        drain(true);
    return m_status;
}

void Process::kill(int signal)
{
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, signal);
}

const std::string& Process::output()
{
    drain(false);
    return m_output;
}

RunResult run(const std::string& path, const std::vector<std::string>& args, const SpawnOptions& options,
              std::chrono::milliseconds timeout)
{
    Process process = Process::spawn(path, args, options);
    RunResult result;
    if (process.pid() < 0)
        return result;
    auto code = process.wait(timeout);
    result.code = code.value_or(-1);
    result.output = process.output();
    return result;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds interval)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(interval);
    }
}

} // namespace tests::support
