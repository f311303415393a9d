/*
 * Serves the control protocol on a Unix socket. The constructor fills a table of verbs, start()
 * opens the socket and a wake descriptor and launches one thread, and that thread's poll loop
 * accepts peers, decodes their requests, passes them to handle() and sends the answers. A peer's
 * rights are settled once, when it connects, and go with each of its requests into handle(), which
 * compares them with the verb's class. Handlers run on the loop's thread, so a slow one delays
 * every other peer. stop() wakes the loop, joins it and then releases the descriptors.
 */
#include "sim/control/ControlServer.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/Administrator.h"
#include "platform/base/UnixListener.h"
#include "sim/control/PhoneVerbs.h"
#include "sim/control/TraceVerbs.h"

namespace sim::control {

using platform::base::ByteReader;
using platform::base::ByteWriter;
using platform::base::ErrorCode;
using platform::base::fail;
using platform::base::Status;

namespace {

constexpr const char* kDefaultRunDir = "/run/qlpc";
constexpr const char* kSocketName = "qlpcsim.sock";
constexpr mode_t kSocketMode = 0660;
constexpr mode_t kRunDirMode = 0755;
constexpr int kBacklog = 16;
constexpr size_t kListenIndex = 0;
constexpr size_t kWakeIndex = 1;
constexpr size_t kFirstConnection = 2;
constexpr unsigned kPortLimit = 16; // line ports 0-15 and the board channel
// Connections held at once, in all and by one user other than root and the service's own: no
// peer can take every descriptor of the service.
constexpr size_t kMaxConnections = 64;
constexpr size_t kMaxConnectionsPerUser = 8;
// Out of descriptors, the listener is left alone this long: the connection it cannot take would
// keep it ready and the loop spinning.
constexpr int kListenerPauseMs = 100;
constexpr uint16_t kBoardChannelPort = 0xFFFF;

// error() is asked for only on a failed status; success maps to the code that handle() treats as
// "send the body".
ErrorCode errorOf(const Status& status) { return status.ok() ? ErrorCode::Success : status.error(); }

} // namespace

std::string controlSocketPath()
{
    // An empty variable counts as unset. With QLPC_RUNDIR=/tmp/a the path is /tmp/a/qlpcsim.sock.
    const char* root = std::getenv("QLPC_RUNDIR");
    return std::string(root && *root ? root : kDefaultRunDir) + "/" + kSocketName;
}

// The path is fixed here, so a later change of the environment does not move the socket. The
// handlers registered below capture `this`, so they must not be used after the server is gone.
ControlServer::ControlServer(Machine& machine, ControlServerOptions options)
    : m_machine(machine), m_options(std::move(options))
{
    m_path = m_options.socketPath.empty() ? controlSocketPath() : m_options.socketPath;
    registerMachineVerbs();
    registerPhoneVerbs(*this, m_machine);
    registerTraceVerbs(*this, m_machine);
}

ControlServer::~ControlServer() { stop(); }

void ControlServer::registerVerb(uint16_t verb, VerbClass verbClass, VerbHandler handler)
{
    std::lock_guard lock(m_lock);
    // A second registration of the same verb replaces the first.
    m_verbs[verb] = RegisteredVerb{verbClass, std::move(handler)};
}

void ControlServer::registerMachineVerbs()
{
    // The class of each verb is declared here, beside its handler.
    const auto verb = [this](Verb which, VerbClass verbClass, VerbHandler handler) {
        // Writes the table without the lock, which is fine as long as this runs from the
        // constructor, before another thread can see the server.
        m_verbs[static_cast<uint16_t>(which)] = RegisteredVerb{verbClass, std::move(handler)};
    };
    const auto changed = [this] {
        if (m_options.busChanged)
            m_options.busChanged();
    };
    verb(Verb::List, VerbClass::Inspection, [this](std::span<const uint8_t> body, ByteWriter& answer) {
        if (!body.empty())
            return ErrorCode::InvalidParameter;
        answer.bytes(encodeBoardList(m_machine.boards()));
        return ErrorCode::Success;
    });
    verb(Verb::Add, VerbClass::Administration, [this, changed](std::span<const uint8_t> body, ByteWriter&) {
        ByteReader in(body);
        const uint16_t length = in.u16();
        // The length has to cover the rest of the body exactly, so neither a short text nor
        // trailing bytes get through to the parser.
        if (!in.ok() || length > kMaxSpecText || length != in.remaining())
            return ErrorCode::InvalidParameter;
        const auto bytes = in.bytes(length);
        auto spec = parseBoardSpec(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!spec)
            return spec.error();
        const Status added = m_machine.addBoard(*spec);
        // The bus callback runs only after the machine has really changed, on the thread that
        // called handle().
        if (added)
            changed();
        return errorOf(added);
    });
    verb(Verb::Remove, VerbClass::Administration, [this, changed](std::span<const uint8_t> body, ByteWriter&) {
        ByteReader in(body);
        const uint32_t slot = in.u32();
        if (!in.ok() || !in.atEnd())
            return ErrorCode::InvalidParameter;
        const Status removed = m_machine.removeBoard(slot);
        if (removed)
            changed();
        return errorOf(removed);
    });
    verb(Verb::Post, VerbClass::Administration, [this](std::span<const uint8_t> body, ByteWriter&) {
        ByteReader in(body);
        const uint32_t slot = in.u32();
        const uint32_t code = in.u32();
        const uint32_t data = in.u32();
        if (!in.ok() || !in.atEnd())
            return ErrorCode::InvalidParameter;
        return errorOf(m_machine.setPostResult(slot, code, data));
    });
    verb(Verb::Faults, VerbClass::Administration, [this](std::span<const uint8_t> body, ByteWriter&) {
        ByteReader in(body);
        const uint32_t slot = in.u32();
        board::FaultInjection faults;
        // The order matters: the slot must have been read before the fault record behind it, and
        // atEnd() means something only once both are consumed.
        if (!in.ok() || !readFaults(in, faults) || !in.atEnd())
            return ErrorCode::InvalidParameter;
        return errorOf(m_machine.setFaults(slot, faults));
    });
    verb(Verb::Event, VerbClass::Administration, [this](std::span<const uint8_t> body, ByteWriter&) {
        ByteReader in(body);
        const uint32_t slot = in.u32();
        const uint16_t port = in.u16();
        const uint16_t code = in.u16();
        const uint16_t length = in.u16();
        // Ports 0 to 15 and 0xFFFF pass; 16 is refused.
        if (!in.ok() || length > kMaxEventData || length != in.remaining()
            || (port >= kPortLimit && port != kBoardChannelPort))
            return ErrorCode::InvalidParameter;
        return errorOf(m_machine.postEvent(slot, port, code, in.bytes(length)));
    });
}

// Answers in every case, with the request's verb and id copied so that the caller can match it. An
// unknown verb is reported before rights are looked at, so a peer without administration rights
// gets InvalidFunction for it and AccessDenied for a known one it may not use.
ControlAnswer ControlServer::handle(const ControlRequest& request, VerbClass allowed)
{
    ControlAnswer answer;
    answer.verb = request.verb;
    answer.id = request.id;
    RegisteredVerb verb;
    {
        // The entry is copied out and the lock dropped before the handler runs. A long handler
        // then does not block registerVerb(), and a handler may register verbs itself without
        // deadlocking.
        std::lock_guard lock(m_lock);
        auto it = m_verbs.find(request.verb);
        if (it != m_verbs.end())
            verb = it->second;
    }
    if (!verb.handler) {
        answer.error = static_cast<uint32_t>(ErrorCode::InvalidFunction);
        return answer;
    }
    if (verb.verbClass == VerbClass::Administration && allowed != VerbClass::Administration) {
        answer.error = static_cast<uint32_t>(ErrorCode::AccessDenied);
        return answer;
    }
    const VerbHandler& handler = verb.handler;
    ByteWriter body;
    answer.error = static_cast<uint32_t>(handler(request.body, body));
    // Whatever a failing handler had already written is discarded; an error travels with an empty
    // body.
    if (answer.error == static_cast<uint32_t>(ErrorCode::Success))
        answer.body = body.take();
    return answer;
}

Status ControlServer::start()
{
    // On failure nothing has been stored and m_running is still false, so a later stop() does
    // nothing.
    auto listening = platform::base::listenUnixSeqPacket(m_path, kRunDirMode, kSocketMode, m_options.group, kBacklog);
    if (!listening.ok())
        return fail(listening.error());
    m_listen = listening.value();
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Set before the thread starts, because run() tests it first and would otherwise return at
    // once.
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return {};
}

void ControlServer::stop()
{
    // The exchange lets one caller through, so the destructor after an explicit stop() is
    // harmless. As the loop's thread is joined below, a handler or the bus callback running on
    // that thread must not call this.
    if (!m_running.exchange(false))
        return;
    const uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof(one));
    // Join before closing: the loop still polls these descriptors, and a closed number could be
    // reused for something else meanwhile.
    m_thread.join();
    close(m_wake);
    close(m_listen);
    (void)unlink(m_path.c_str());
    m_wake = m_listen = -1;
}

// Decides what a peer may do, or gives nothing when it may not connect. The tests run from the
// strongest right to the weakest, so an administrator who is also in the socket's group gets
// Administration. `uid` is written only when the peer could be identified.
std::optional<VerbClass> ControlServer::peerClass(int fd, uid_t& uid) const
{
    const auto peer = platform::base::peerIdentity(fd);
    if (!peer)
        return std::nullopt;
    uid = peer->uid;
    if (peer->uid == 0 || peer->uid == geteuid())
        return VerbClass::Administration;
    // A configured admin group replaces the platform's general administrator test; it does not add
    // to it.
    const bool administrator = m_options.adminGroup ? peer->inGroup(*m_options.adminGroup)
                                                    : platform::base::isAdministrator(*peer);
    if (administrator)
        return VerbClass::Administration;
    if (peer->inGroup(m_options.group.value_or(getegid())))
        return VerbClass::Inspection;
    return std::nullopt;
}

void ControlServer::run()
{
    // fds, classes and owners share one index and must grow and shrink together. The first two
    // slots belong to the listener and the wake descriptor, and their entries in the other two
    // vectors are mere padding.
    std::vector<pollfd> fds = {{m_listen, POLLIN, 0}, {m_wake, POLLIN, 0}};
    // Beside fds, from kFirstConnection on: what each connected peer may call, and who it is.
    std::vector<VerbClass> classes(kFirstConnection, VerbClass::Inspection);
    std::vector<uid_t> owners(kFirstConnection, 0);
    std::vector<uint8_t> buffer(kMaxControlMessage);
    bool listenerPaused = false;
    while (m_running) {
        // poll() ignores an entry with a negative descriptor, which takes the listener out without
        // shifting the indexes.
        fds[kListenIndex].fd = listenerPaused ? -1 : m_listen;
        if (poll(fds.data(), fds.size(), listenerPaused ? kListenerPauseMs : -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // One pass is the longest a pause lasts; traffic from a connected peer can end it before
        // the 100 ms are up.
        listenerPaused = false;
        // Nothing reads the eventfd, so it stays readable once written, and a stop() that comes
        // before poll() is entered is still noticed.
        if (fds[kWakeIndex].revents)
            break;
        if (fds[kListenIndex].revents & POLLIN) {
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                uid_t uid = 0;
                const auto allowed = peerClass(client, uid);
                const size_t held = fds.size() - kFirstConnection;
                const size_t heldByUser =
                    static_cast<size_t>(std::count(owners.begin() + kFirstConnection, owners.end(), uid));
                const bool exempt = uid == 0 || uid == geteuid();
                // Both counts exclude the newcomer, so a user's eighth connection is taken and the
                // ninth closed. Root and the service's own user skip the per-user limit but not
                // the total of 64.
                if (allowed && held < kMaxConnections && (exempt || heldByUser < kMaxConnectionsPerUser)) {
                    // The new entry has revents 0, so the loop below passes over it until the next
                    // poll().
                    fds.push_back({client, POLLIN, 0});
                    classes.push_back(*allowed);
                    owners.push_back(uid);
                } else {
                    close(client);
                }
            } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                listenerPaused = true;
            }
        }
        for (size_t i = kFirstConnection; i < fds.size();) {
            bool drop = (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
            if (!drop && (fds[i].revents & POLLIN)) {
                // At most one message is read per peer and pass, so a busy peer cannot starve the
                // others.
                const ssize_t got = recv(fds[i].fd, buffer.data(), buffer.size(), 0);
                if (got <= 0) {
                    // Zero is treated as the peer having closed. EAGAIN and EINTR only mean
                    // nothing was read this time, so the connection stays.
                    drop = got == 0 || (errno != EAGAIN && errno != EINTR);
                } else {
                    auto request = decodeRequest(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
                    if (!request) {
                        drop = true; // not our protocol: nothing sensible to answer
                    } else {
                        const auto message = encodeAnswer(handle(*request, classes[i]));
                        // The answer is small and the peer waits for it; a peer that does not
                        // take it loses its connection rather than holding the loop.
                        drop = send(fds[i].fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                               != static_cast<ssize_t>(message.size());
                    }
                }
            }
            if (drop) {
                close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
                classes.erase(classes.begin() + static_cast<std::ptrdiff_t>(i));
                owners.erase(owners.begin() + static_cast<std::ptrdiff_t>(i));
                // `i` stays put because the next entry has moved into its place: with 2 erased,
                // the former 3 is now 2 and still has its revents to handle.
                continue;
            }
            ++i;
        }
    }
    // Closes only the peers; the listener and the wake descriptor belong to stop(), which closes
    // them after the join.
    for (size_t i = kFirstConnection; i < fds.size(); ++i)
        close(fds[i].fd);
}

} // namespace sim::control
