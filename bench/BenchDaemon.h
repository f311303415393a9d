#pragma once

// The driver service for a benchmark: `qlpc` started by hand in temporary roots for the whole
// run, with the boards of the simulator file `boards`, each booted to its application over the
// socket transport.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "driver/include/TovexIoctl.h"
#include "platform/device/SocketTransport.h"
#include "tests/support/boot/BoardBoot.h"

namespace bench {

class BenchDaemon {
public:
    static constexpr auto kStartDeadline = std::chrono::seconds(10);

    BenchDaemon(const std::string& boards, unsigned bootedBoards)
    {
        char base[] = "/tmp/qlb.XXXXXX";
        if (!mkdtemp(base))
            return;
        m_base = base;
        for (const char* root : {"sys", "run", "user", "inst"})
            std::filesystem::create_directories(m_base + "/" + root);
        setenv("QLPC_SYSROOT", (m_base + "/sys").c_str(), 1);
        setenv("QLPC_RUNDIR", (m_base + "/run").c_str(), 1);
        setenv("QLPC_USERROOT", (m_base + "/user").c_str(), 1);
        setenv("QLPCPATH", (m_base + "/inst").c_str(), 1);
        setenv("QLPC_BUILD_BIN", QLPC_BENCH_BIN, 1);
        std::ofstream(m_base + "/sys/qlpcsim.conf") << boards;
        m_pid = fork();
        if (m_pid == 0) {
            const std::string program = std::string(QLPC_BENCH_BIN) + "/qlpc";
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
        const std::string last = m_base + "/run/dev/Tovex-" + std::to_string(bootedBoards ? bootedBoards - 1 : 0);
        struct stat info {};
        while (stat(last.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto images = tests::support::BootImages::write(m_base + "/images");
        if (!images)
            return;
        for (unsigned unit = 0; unit < bootedBoards; ++unit) {
            tests::support::BoardBoot boot(transport, "\\\\.\\Tovex-" + std::to_string(unit));
            if (!boot.valid() || boot.boot(*images) != platform::kernel::STATUS_SUCCESS)
                return;
        }
        m_ready = true;
    }
    ~BenchDaemon()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_base.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_base, error);
        }
    }
    BenchDaemon(const BenchDaemon&) = delete;
    BenchDaemon& operator=(const BenchDaemon&) = delete;

    bool ready() const { return m_ready; }
    pid_t pid() const { return m_pid; }

    // The service process's CPU time so far (user and system), in seconds; -1 when unread.
    double cpuSeconds() const
    {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            return -1;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int number = 3; number <= 15 && fields >> field; ++number) {
            if (number == 14)
                utime = std::stoull(field);
            else if (number == 15)
                stime = std::stoull(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    platform::device::SocketTransport transport;

private:
    std::string m_base;
    pid_t m_pid = -1;
    bool m_ready = false;
};

} // namespace bench
