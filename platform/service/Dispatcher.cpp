// The service side: the dispatcher of a service's process, its control socket and its status
// reports.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/Administrator.h"
#include "platform/registry/Path.h"
#include "platform/service/ControlFrame.h"
#include "platform/service/Definitions.h"
#include "platform/service/Launcher.h"
#include "platform/service/ServiceSide.h"
#include "platform/service/StatusFile.h"

namespace platform::service {

using base::ErrorCode;

namespace {

constexpr const char* kDefaultSystemRoot = "/var/lib/qlpc";
constexpr int kListenBacklog = 8;
// Owner and the administrators' group (the system root's group) may send controls.
constexpr mode_t kControlSocketMode = 0660;
// A controller sends its request right after connecting; one that does not is dropped.
constexpr int kRequestTimeoutMs = 1'000;
constexpr uint64_t kTheHandle = 1;
constexpr int kDecimal = 10;
// Out of descriptors, the listener is left alone this long: a connection it cannot take would
// otherwise keep it ready and the loop spinning.
constexpr int kListenerPauseMs = 100;
// A termination signal the service cannot take as a control yet is offered again this often.
constexpr int kSignalRetryMs = 100;
constexpr size_t kListenSlot = 0;
constexpr size_t kWakeSlot = 1;
constexpr size_t kSignalSlot = 2;

// The write end of the pipe through which SIGTERM and SIGINT reach the dispatcher's loop; a
// handler may only do what is async-signal-safe, and write() is.
std::atomic<int> g_signalWriteFd{-1};

extern "C" void onTerminationSignal(int)
{
    const int saved = errno;
    const uint8_t byte = 1;
    if (const int fd = g_signalWriteFd.load(); fd >= 0)
        (void)!::write(fd, &byte, sizeof byte);
    errno = saved;
}

class Dispatcher {
public:
    static Dispatcher& instance()
    {
        static Dispatcher dispatcher;
        return dispatcher;
    }

    base::Status run(const std::vector<ServiceTableEntry>& table);
    base::Result<ServiceStatusHandle> registerHandler(std::string_view name, HandlerFunction handler);
    base::Status report(ServiceStatusHandle handle, const ServiceStatus& status);

private:
    base::Result<const ServiceTableEntry*> attach(const std::vector<ServiceTableEntry>& table);
    base::Status openControlSocket();
    bool openSignalPipe();
    void closeSignalPipe();
    // Offers the control a termination signal stands for; false while the service takes none.
    bool deliverTermination();
    void serve(int connection);
    void closeControlSocket();

    std::mutex m_lock;
    bool m_started = false;
    std::string m_name;
    StatusFile m_file;
    StatusRecord m_record;
    HandlerFunction m_handler;
    bool m_registered = false;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    int m_signalPipe[2] = {-1, -1};
    std::string m_socketPath;
};

// A descriptor the starter handed down is taken only when it is that service's lock file.
bool isStatusFileOf(int fd, const std::string& name)
{
    struct stat inherited {};
    struct stat named {};
    if (fstat(fd, &inherited) != 0 || stat(lockPath(name).c_str(), &named) != 0)
        return false;
    return inherited.st_dev == named.st_dev && inherited.st_ino == named.st_ino;
}

gid_t administratorsGroup()
{
    const char* root = std::getenv("QLPC_SYSROOT");
    struct stat info {};
    if (stat(root && *root ? root : kDefaultSystemRoot, &info) != 0)
        return static_cast<gid_t>(-1);
    return info.st_gid;
}

base::Result<const ServiceTableEntry*> Dispatcher::attach(const std::vector<ServiceTableEntry>& table)
{
    const char* name = std::getenv(kServiceNameVariable);
    const char* fdText = std::getenv(kStatusFdVariable);
    if (name && fdText) {
        char* end = nullptr;
        errno = 0;
        const long fd = std::strtol(fdText, &end, kDecimal);
        const bool number = errno == 0 && end && *end == '\0' && fd > STDERR_FILENO && fd < INT32_MAX;
        if (!number || fcntl(static_cast<int>(fd), F_GETFD) < 0 || !isStatusFileOf(static_cast<int>(fd), name))
            return base::fail(kFailedServiceControllerConnect);
        const ServiceTableEntry* entry = nullptr;
        for (const ServiceTableEntry& candidate : table) {
            if (registry::foldName(candidate.name) == registry::foldName(name))
                entry = &candidate;
        }
        // A program of one service runs it whatever name it was installed under.
        if (!entry && table.size() == 1)
            entry = &table.front();
        if (!entry)
            return base::fail(ErrorCode::ServiceDoesNotExist);
        // The life lock stays with this process; programs it starts do not carry it.
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        m_name = name;
        m_file = StatusFile::adopt(static_cast<int>(fd), name);
        unsetenv(kServiceNameVariable);
        unsetenv(kStatusFdVariable);
        auto record = m_file.read();
        if (record)
            m_record = std::move(*record);
        return entry;
    }

    // Started by hand: take the life lock as a start would.
    const ServiceTableEntry* entry = &table.front();
    if (base::Status valid = validateName(entry->name); !valid)
        return base::fail(valid.error());
    auto file = StatusFile::open(entry->name, true);
    if (!file)
        return base::fail(file.error());
    if (base::Status taken = file->takeLife(); !taken)
        return base::fail(taken.error());
    m_name = entry->name;
    m_file = std::move(*file);
    m_record = StatusRecord{};
    m_record.status.currentState = ServiceState::StartPending;
    return entry;
}

base::Status Dispatcher::openControlSocket()
{
    m_socketPath = controlSocketPath(m_name);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (m_socketPath.size() >= sizeof address.sun_path)
        return base::fail(ErrorCode::InvalidName);
    std::memcpy(address.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);
    // Whoever held this name before has ended: the life lock is ours.
    unlink(m_socketPath.c_str());
    m_listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return base::fail(base::errorFromErrno(errno));
    if (bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, kListenBacklog) != 0) {
        const ErrorCode error = base::errorFromErrno(errno);
        closeControlSocket();
        return base::fail(error);
    }
    chmod(m_socketPath.c_str(), kControlSocketMode);
    // Best effort: a service that is not root keeps its own group.
    if (chown(m_socketPath.c_str(), static_cast<uid_t>(-1), administratorsGroup()) != 0) {
    }
    return {};
}

void Dispatcher::closeControlSocket()
{
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        unlink(m_socketPath.c_str());
    }
}

base::Status Dispatcher::run(const std::vector<ServiceTableEntry>& table)
{
    if (table.empty())
        return base::fail(ErrorCode::InvalidParameter);
    const ServiceTableEntry* entry = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (m_started)
            return base::fail(ErrorCode::ServiceAlreadyRunning);
        auto attached = attach(table);
        if (!attached)
            return base::fail(attached.error());
        entry = *attached;
        if (base::Status opened = openControlSocket(); !opened)
            return opened;
        m_wakeFd = eventfd(0, EFD_CLOEXEC);
        if (m_wakeFd < 0) {
            closeControlSocket();
            return base::fail(base::errorFromErrno(errno));
        }
        m_record.writer = RecordWriter::Service;
        m_record.processId = static_cast<uint32_t>(getpid());
        m_record.processGroup = static_cast<uint32_t>(getpgrp());
        m_record.status.currentState = ServiceState::StartPending;
        m_record.status.controlsAccepted = 0;
        if (base::Status written = m_file.write(m_record); !written) {
            closeControlSocket();
            return written;
        }
        m_started = true;
    }

    std::vector<std::string> arguments{m_name};
    arguments.insert(arguments.end(), m_record.startArguments.begin(), m_record.startArguments.end());
    std::thread serviceMain([main = entry->main, arguments] {
        if (main)
            main(arguments);
    });

    // A kill or the system's shutdown ends the service the orderly way: as the Shutdown
    // control (Stop for a service that does not take Shutdown).
    const bool signals = openSignalPipe();
    pollfd watched[3] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}, {signals ? m_signalPipe[0] : -1, POLLIN, 0}};
    bool listenerPaused = false;
    bool terminationPending = false;
    while (true) {
        watched[kListenSlot].fd = listenerPaused ? -1 : m_listenFd;
        const int timeout = listenerPaused ? kListenerPauseMs : terminationPending ? kSignalRetryMs : -1;
        const int ready = poll(watched, 3, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        listenerPaused = false;
        if (watched[kWakeSlot].revents != 0)
            break;
        if (watched[kSignalSlot].revents & POLLIN) {
            uint8_t drained[16];
            while (::read(m_signalPipe[0], drained, sizeof drained) > 0) {
            }
            terminationPending = true;
        }
        if (terminationPending && deliverTermination())
            terminationPending = false;
        if (watched[kListenSlot].revents & POLLIN) {
            const int connection = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                serve(connection);
                ::close(connection);
            } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                listenerPaused = true;
            }
        }
    }
    {
        std::lock_guard guard(m_lock);
        closeControlSocket();
    }
    closeSignalPipe();
    serviceMain.join();
    return {};
}

bool Dispatcher::openSignalPipe()
{
    if (pipe2(m_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    g_signalWriteFd = m_signalPipe[1];
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return true;
}

void Dispatcher::closeSignalPipe()
{
    if (m_signalPipe[0] < 0)
        return;
    // What comes after the dispatcher (the process's own end) takes the signals as usual.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    g_signalWriteFd = -1;
    ::close(m_signalPipe[0]);
    ::close(m_signalPipe[1]);
    m_signalPipe[0] = m_signalPipe[1] = -1;
}

bool Dispatcher::deliverTermination()
{
    HandlerFunction handler;
    uint32_t accepted = 0;
    {
        std::lock_guard guard(m_lock);
        handler = m_handler;
        accepted = m_record.status.controlsAccepted;
    }
    if (!handler)
        return false;
    if (accepted & accepts::Shutdown)
        handler(static_cast<uint32_t>(Control::Shutdown));
    else if (accepted & accepts::Stop)
        handler(static_cast<uint32_t>(Control::Stop));
    else
        return false;
    return true;
}

void Dispatcher::serve(int connection)
{
    // Only an administrator (or the service's own user) controls the service, whatever the
    // socket file's group came out as.
    const auto peer = base::peerIdentity(connection);
    if (!peer || (peer->uid != ::geteuid() && !base::isAdministrator(*peer)))
        return;
    pollfd ready{connection, POLLIN, 0};
    if (poll(&ready, 1, kRequestTimeoutMs) <= 0)
        return;
    uint8_t frame[kControlRequestBytes + 1];
    const ssize_t got = recv(connection, frame, sizeof frame, 0);
    if (got <= 0)
        return;
    auto control = decodeControlRequest(std::span<const uint8_t>(frame, static_cast<size_t>(got)));
    if (!control)
        return;

    HandlerFunction handler;
    ServiceStatus now;
    {
        std::lock_guard guard(m_lock);
        handler = m_handler;
        now = m_record.status;
    }
    ControlReply reply;
    const bool pending = now.currentState == ServiceState::StartPending || now.currentState == ServiceState::StopPending;
    if (!handler) {
        reply.error = ErrorCode::ServiceCannotAcceptCtrl;
    } else if (*control == static_cast<uint32_t>(Control::Interrogate)) {
        handler(*control);
    } else if (*control == static_cast<uint32_t>(Control::Stop) && (now.controlsAccepted & accepts::Stop) == 0) {
        reply.error = pending ? ErrorCode::ServiceCannotAcceptCtrl : ErrorCode::InvalidServiceControl;
    } else if ((*control == static_cast<uint32_t>(Control::Pause) || *control == static_cast<uint32_t>(Control::Continue)) &&
               (now.controlsAccepted & accepts::PauseContinue) == 0) {
        reply.error = ErrorCode::InvalidServiceControl;
    } else {
        handler(*control);
    }
    {
        std::lock_guard guard(m_lock);
        reply.status = m_record.status;
    }
    const std::vector<uint8_t> bytes = encodeControlReply(reply);
    send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

base::Result<ServiceStatusHandle> Dispatcher::registerHandler(std::string_view name, HandlerFunction handler)
{
    std::lock_guard guard(m_lock);
    if (!m_started || registry::foldName(name) != registry::foldName(m_name))
        return base::fail(ErrorCode::ServiceDoesNotExist);
    m_handler = std::move(handler);
    m_registered = true;
    return ServiceStatusHandle{kTheHandle};
}

base::Status Dispatcher::report(ServiceStatusHandle handle, const ServiceStatus& status)
{
    std::lock_guard guard(m_lock);
    if (!m_started || !m_registered || handle.value != kTheHandle)
        return base::fail(ErrorCode::InvalidHandle);
    const uint32_t state = static_cast<uint32_t>(status.currentState);
    if (state < kFirstState || state > kLastState)
        return base::fail(ErrorCode::InvalidData);
    m_record.status = status;
    if (base::Status written = m_file.write(m_record); !written)
        return written;
    if (status.currentState == ServiceState::Stopped && m_wakeFd >= 0) {
        const uint64_t one = 1;
        ssize_t ignored = ::write(m_wakeFd, &one, sizeof one);
        (void)ignored;
    }
    return {};
}

} // namespace

base::Status startServiceCtrlDispatcher(const std::vector<ServiceTableEntry>& table)
{
    return Dispatcher::instance().run(table);
}

base::Result<ServiceStatusHandle> registerServiceCtrlHandler(std::string_view name, HandlerFunction handler)
{
    return Dispatcher::instance().registerHandler(name, std::move(handler));
}

base::Status setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status)
{
    return Dispatcher::instance().report(handle, status);
}

} // namespace platform::service
