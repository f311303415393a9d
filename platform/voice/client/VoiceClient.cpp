#include "platform/voice/client/VoiceClient.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/Wait.h"
#include "platform/pipe/PipeName.h"
#include "platform/voice/VoiceLibrary.h"

namespace platform::voice {

namespace {

constexpr size_t kMaxFrame = 4096;

thread_local uint32_t t_lastError = 0;

// While callers keep calling, the reader thread stays off the socket: it comes back once no call
// was made for this long. What comes meanwhile with nobody calling waits at most about twice
// that (the bus's ticks are 10 ms apart).
constexpr auto kCallersGrace = std::chrono::milliseconds(2);

// The connection to qlpc's voice host. A caller waiting for its answer reads the socket itself,
// so the host's answer wakes the caller and no other thread (the reader thread handing each
// answer over would cost a second wake-up on the way). With nobody calling, the reader thread
// reads, so events arrive; a caller takes the socket from it by waking it out of its poll before
// the request goes, and it stays aside while calls follow each other. Whoever reads holds the
// lead; other callers wait for it to pass. Heard audio a caller reads goes to the reader thread,
// so recorders keep running there. The reader uses nothing of the object after it reported the
// end, so the last reference may go on it.
class SocketTransport final : public VoiceTransport {
public:
    explicit SocketTransport(int fd) : m_fd(fd), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~SocketTransport() override
    {
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_readerWake.notify_all();
        poke();
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_reader.joinable()) {
            if (m_reader.get_id() == std::this_thread::get_id())
                m_reader.detach();
            else
                m_reader.join();
        }
        ::close(m_fd);
        if (m_wake >= 0)
            ::close(m_wake);
    }

    void start()
    {
        m_frame = onFrame;
        m_reader = std::thread([this, closed = onClosed] {
            readerLoop();
            closed(); // last: the object may go in it
        });
    }

    bool send(std::vector<uint8_t> frame) override
    {
        for (;;) {
            const ssize_t n = ::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            return n == ssize_t(frame.size());
        }
    }

    Exchange exchange(std::vector<uint8_t> frame, const std::function<bool()>& answered) override
    {
        if (m_wake < 0)
            return send(std::move(frame)) ? Exchange::Sent : Exchange::Failed;
        std::unique_lock lock(m_lock);
        ++m_wanting;
        ++m_calls;
        if (m_readerPolling)
            poke(); // off the socket while the request travels
        lock.unlock();
        const bool sent = send(std::move(frame));
        lock.lock();
        std::vector<uint8_t> buffer;
        while (sent && !answered() && !m_closed && !m_stop) {
            if (m_leading || m_readerPolling) {
                // Another caller reads, or the reader thread has not left its poll yet.
                m_changed.wait(lock);
                continue;
            }
            m_leading = true;
            lock.unlock();
            buffer.resize(kMaxFrame);
            ssize_t n;
            do {
                n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            } while (n < 0 && errno == EINTR);
            if (n > 0)
                deliver(std::span<const uint8_t>(buffer.data(), size_t(n)), true);
            lock.lock();
            m_leading = false;
            if (n <= 0) {
                m_closed = true;
                m_readerWake.notify_all();
            }
            m_changed.notify_all();
        }
        --m_wanting;
        return sent ? Exchange::Read : Exchange::Failed;
    }

    void disconnect() override { ::shutdown(m_fd, SHUT_RDWR); }

private:
    void poke()
    {
        if (m_wake >= 0) {
            const uint64_t one = 1;
            (void)!::write(m_wake, &one, sizeof one);
        }
    }

    // A frame read: to the client, or, for heard audio a caller read, to the reader thread.
    void deliver(std::span<const uint8_t> frame, bool byCaller)
    {
        if (byCaller && kindOf(frame) == FrameKind::Wave) {
            std::lock_guard lock(m_lock);
            m_waves.emplace_back(frame.begin(), frame.end());
            m_readerWake.notify_all();
            return;
        }
        m_frame(frame);
    }

    void readerLoop()
    {
        std::vector<uint8_t> buffer(kMaxFrame);
        bool aside = false; // callers read the socket
        for (;;) {
            std::deque<std::vector<uint8_t>> waves;
            {
                std::unique_lock lock(m_lock);
                const auto wakes = [&] { return m_stop || m_closed || !m_waves.empty(); };
                // Aside until a whole grace period passed without a call and nobody reads.
                uint64_t seen = m_calls;
                while (aside && !wakes()) {
                    m_readerWake.wait_for(lock, kCallersGrace, wakes);
                    if (!wakes() && m_calls == seen && m_wanting == 0 && !m_leading)
                        aside = false;
                    seen = m_calls;
                }
                waves.swap(m_waves);
                if (m_stop || m_closed)
                    return;
                if (waves.empty())
                    m_readerPolling = true;
            }
            if (!waves.empty()) {
                for (const auto& wave : waves)
                    m_frame(wave);
                continue;
            }
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
            const int polled = ::poll(fds, 2, -1);
            if (polled > 0 && (fds[1].revents & POLLIN)) {
                uint64_t count = 0;
                (void)!::read(m_wake, &count, sizeof count);
            }
            {
                std::lock_guard lock(m_lock);
                m_readerPolling = false;
                if (m_wanting > 0 || m_leading) {
                    aside = true; // a caller reads what came
                    m_changed.notify_all();
                    continue;
                }
                m_leading = true;
            }
            bool ended = polled < 0 && errno != EINTR;
            if (polled > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0)
                    deliver(std::span<const uint8_t>(buffer.data(), size_t(n)), false);
                else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    ended = true;
            }
            {
                std::lock_guard lock(m_lock);
                m_leading = false;
                if (ended)
                    m_closed = true;
            }
            m_changed.notify_all();
        }
    }

    const int m_fd;
    const int m_wake; // wakes the reader thread out of its poll when a caller wants the socket
    std::function<void(std::span<const uint8_t>)> m_frame;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;    // for callers: the lead passed, the reader left its poll
    std::condition_variable m_readerWake; // for the reader thread: heard audio, the end
    bool m_leading = false;       // a thread is reading the socket
    bool m_readerPolling = false; // the reader thread is in (or going into) its poll
    int m_wanting = 0;            // callers waiting for their answers
    uint64_t m_calls = 0;         // calls made, for the reader thread's grace period
    bool m_closed = false;
    bool m_stop = false;
    std::deque<std::vector<uint8_t>> m_waves; // heard audio read by callers, for the reader thread
};

Answer noHost()
{
    Answer a;
    a.value = -1;
    a.error = PVERR_OFFLINE;
    return a;
}

} // namespace

VoiceTransport::~VoiceTransport() = default;

VoiceTransport::Exchange VoiceTransport::exchange(std::vector<uint8_t> frame, const std::function<bool()>&)
{
    return send(std::move(frame)) ? Exchange::Sent : Exchange::Failed;
}

void VoiceTransport::disconnect() {}

std::string voiceSocketPath()
{
    return platform::pipe::runDirectory() + "/voice.sock";
}

std::shared_ptr<VoiceTransport> connectVoiceSocket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return nullptr;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<SocketTransport>(fd);
}

const char* errorText(uint32_t error)
{
    switch (error) {
    case 0: return "no error";
    case PVERR_BADDEV: return "invalid device";
    case PVERR_BADPARM: return "invalid parameter";
    case PVERR_BUSY: return "device busy";
    case PVERR_BADTONE: return "unknown tone";
    case PVERR_TIMEOUT: return "time-out";
    case PVERR_OFFLINE: return "voice boards offline";
    case PVERR_NOTSUPPORTED: return "not supported";
    default: return "unknown error";
    }
}

VoiceClient& VoiceClient::instance()
{
    static VoiceClient* client = new VoiceClient; // lives as long as the process, for exit-time callers
    return *client;
}

void VoiceClient::installTransport(std::shared_ptr<VoiceTransport> transport)
{
    std::shared_ptr<VoiceTransport> old;
    {
        std::lock_guard lock(m_lock);
        old = std::move(m_transport);
        m_installed = transport != nullptr;
        m_handles.clear();
        m_recorders.clear();
        for (auto& [id, pending] : m_pending)
            pending->done->set();
        m_pending.clear();
        for (Waiter* w : m_waiters)
            w->wake->set();
        if (transport) {
            VoiceTransport* raw = transport.get();
            transport->onFrame = [this, raw](std::span<const uint8_t> frame) { received(raw, frame); };
            transport->onClosed = [this, raw] { lost(raw); };
        }
        m_transport = std::move(transport);
    }
    // Outside the lock: a socket's reader, or a caller reading its answer, may be delivering to us.
    if (old)
        old->disconnect();
    old.reset();
}

std::shared_ptr<VoiceTransport> VoiceClient::transportLocked()
{
    if (m_transport || m_installed)
        return m_transport;
    auto socket = connectVoiceSocket(voiceSocketPath());
    if (!socket)
        return nullptr;
    VoiceTransport* raw = socket.get();
    socket->onFrame = [this, raw](std::span<const uint8_t> frame) { received(raw, frame); };
    socket->onClosed = [this, raw] { lost(raw); };
    static_cast<SocketTransport*>(socket.get())->start();
    m_transport = socket;
    return m_transport;
}

Answer VoiceClient::call(Request request)
{
    return exchange([&](uint32_t id) {
        request.id = id;
        return encode(request);
    });
}

Answer VoiceClient::play(int32_t handle, std::span<const uint8_t> samples)
{
    WaveFrame wave;
    wave.handle = handle;
    wave.samples.assign(samples.begin(), samples.begin() + std::ptrdiff_t(std::min(samples.size(), kMaxWaveSamples)));
    return exchange([&](uint32_t id) {
        wave.id = id;
        return encode(wave);
    });
}

void VoiceClient::setRecorder(int32_t handle, Recorder recorder)
{
    std::lock_guard lock(m_lock);
    if (recorder)
        m_recorders[handle] = std::make_shared<Recorder>(std::move(recorder));
    else
        m_recorders.erase(handle);
}

Answer VoiceClient::exchange(const std::function<std::vector<uint8_t>(uint32_t id)>& make)
{
    std::shared_ptr<VoiceTransport> transport;
    auto pending = std::make_shared<Pending>();
    pending->done = base::Event::create(base::ResetMode::Manual, false).value();
    uint32_t id = 0;
    {
        std::lock_guard lock(m_lock);
        transport = transportLocked();
        if (!transport)
            return noHost();
        id = m_nextId++;
        if (m_nextId == 0)
            m_nextId = 1;
        m_pending[id] = pending;
    }
    // Read here, the answer saves the hand-over from the connection's reader thread.
    if (transport->exchange(make(id), [&] { return pending->arrived.load(std::memory_order_acquire); }) ==
        VoiceTransport::Exchange::Failed) {
        std::lock_guard lock(m_lock);
        m_pending.erase(id);
        return noHost();
    }
    // The host answers every frame it reads; a lost connection ends the wait as well.
    (void)base::waitOne(pending->done, base::kInfinite);
    std::lock_guard lock(m_lock);
    m_pending.erase(id);
    return pending->answer ? *pending->answer : noHost();
}

void VoiceClient::received(VoiceTransport* from, std::span<const uint8_t> frame)
{
    const auto kind = kindOf(frame);
    if (kind == FrameKind::Wave) {
        // Heard audio goes to its recorder without the client's lock held.
        const auto wave = decodeWave(frame);
        std::shared_ptr<Recorder> recorder;
        {
            std::lock_guard lock(m_lock);
            if (!wave || wave->id != 0 || from != m_transport.get())
                return;
            const auto it = m_recorders.find(wave->handle);
            if (it == m_recorders.end())
                return;
            recorder = it->second;
        }
        (*recorder)(wave->samples);
        return;
    }
    std::lock_guard lock(m_lock);
    if (from != m_transport.get())
        return;
    if (kind == FrameKind::Answer) {
        auto answer = decodeAnswer(frame);
        if (!answer)
            return;
        auto it = m_pending.find(answer->id);
        if (it == m_pending.end())
            return;
        it->second->answer = std::move(*answer);
        it->second->arrived.store(true, std::memory_order_release);
        it->second->done->set();
        return;
    }
    if (kind == FrameKind::Event) {
        auto event = decodeEvent(frame);
        if (!event)
            return;
        QueuedEvent q;
        q.handle = event->handle;
        q.type = event->type;
        q.data = std::move(event->data);
        for (size_t i = 0; i < q.attributes.size() && i < event->attributes.size(); ++i)
            q.attributes[i] = event->attributes[i];
        q.hasAttributes = !event->attributes.empty();
        queueLocked(std::move(q));
    }
}

void VoiceClient::lost(VoiceTransport* from)
{
    std::shared_ptr<VoiceTransport> gone;
    {
        std::lock_guard lock(m_lock);
        if (from != m_transport.get())
            return;
        gone = std::move(m_transport);
        // The host closed the session's handles with it.
        m_handles.clear();
        m_recorders.clear();
        for (auto& [id, pending] : m_pending)
            pending->done->set();
        for (Waiter* w : m_waiters)
            w->wake->set();
    }
}

void VoiceClient::opened(int32_t handle, HandleInfo info)
{
    std::lock_guard lock(m_lock);
    m_handles[handle] = Handle{std::move(info), {}, 0, {}, 0};
}

void VoiceClient::closed(int32_t handle)
{
    std::lock_guard lock(m_lock);
    m_handles.erase(handle);
    m_recorders.erase(handle);
    for (Waiter* w : m_waiters)
        w->wake->set();
}

std::optional<HandleInfo> VoiceClient::info(int32_t handle) const
{
    std::lock_guard lock(m_lock);
    auto it = m_handles.find(handle);
    if (it == m_handles.end())
        return std::nullopt;
    return it->second.info;
}

void VoiceClient::setError(int32_t handle, uint32_t error)
{
    t_lastError = error;
    std::lock_guard lock(m_lock);
    auto it = m_handles.find(handle);
    if (it != m_handles.end())
        it->second.lastError = error;
}

uint32_t VoiceClient::lastError(int32_t handle) const
{
    if (handle == -1)
        return t_lastError;
    std::lock_guard lock(m_lock);
    auto it = m_handles.find(handle);
    return it == m_handles.end() ? uint32_t(PVERR_BADDEV) : it->second.lastError;
}

void VoiceClient::queueLocked(QueuedEvent event)
{
    auto it = m_handles.find(event.handle);
    if (it == m_handles.end())
        return;
    Handle& h = it->second;
    if (h.queue.size() >= kQueuedEvents) {
        h.queue.pop_front();
        ++h.dropped;
    }
    event.sequence = ++m_sequence;
    const int32_t handle = event.handle;
    h.queue.push_back(std::move(event));
    for (Waiter* w : m_waiters)
        if (std::find(w->handles.begin(), w->handles.end(), handle) != w->handles.end())
            w->wake->set();
}

bool VoiceClient::put(int32_t handle, int32_t type, std::span<const uint8_t> data)
{
    std::lock_guard lock(m_lock);
    if (!m_handles.count(handle))
        return false;
    QueuedEvent e;
    e.handle = handle;
    e.type = type;
    e.data.assign(data.begin(), data.end());
    queueLocked(std::move(e));
    return true;
}

std::optional<QueuedEvent> VoiceClient::wait(std::span<const int32_t> handles, int32_t timeoutMs)
{
    const auto clock = base::currentClock();
    const int64_t deadline = timeoutMs < 0 ? -1 : clock->steadyMs() + timeoutMs;
    Waiter waiter{std::vector<int32_t>(handles.begin(), handles.end()),
                  base::Event::create(base::ResetMode::Auto, false).value()};
    std::unique_lock lock(m_lock);
    for (;;) {
        Handle* best = nullptr;
        for (int32_t h : handles) {
            auto it = m_handles.find(h);
            if (it == m_handles.end() || it->second.queue.empty())
                continue;
            if (!best || it->second.queue.front().sequence < best->queue.front().sequence)
                best = &it->second;
        }
        if (best) {
            QueuedEvent e = std::move(best->queue.front());
            best->queue.pop_front();
            if (e.hasAttributes)
                best->last = e.attributes;
            return e;
        }
        uint32_t remaining = base::kInfinite;
        if (deadline >= 0) {
            const int64_t left = deadline - clock->steadyMs();
            if (left <= 0)
                return std::nullopt;
            remaining = uint32_t(left);
        }
        m_waiters.push_back(&waiter);
        lock.unlock();
        (void)base::waitOne(waiter.wake, remaining);
        lock.lock();
        m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), &waiter));
    }
}

std::optional<std::array<int32_t, kAttributeCount>> VoiceClient::lastAttributes(int32_t handle) const
{
    std::lock_guard lock(m_lock);
    auto it = m_handles.find(handle);
    if (it == m_handles.end())
        return std::nullopt;
    return it->second.last;
}

uint64_t VoiceClient::dropped(int32_t handle) const
{
    std::lock_guard lock(m_lock);
    auto it = m_handles.find(handle);
    return it == m_handles.end() ? 0 : it->second.dropped;
}

} // namespace platform::voice
