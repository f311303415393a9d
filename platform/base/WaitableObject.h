#pragma once

// Waitable objects.
//
// Every object a thread can wait on owns a file descriptor that poll() reports ready while the
// object is signalled for somebody, so events, mutexes, semaphores, timers, threads, sockets and
// pipes can all be waited on together in one poll(). The descriptor only wakes waiters; the truth
// is the object's own state under its lock, and a wait takes what woke it (tryAcquire):
//   - an auto-reset event resets, a semaphore's count drops by one, a mutex becomes owned by the
//     waiting thread; a manual-reset event, an ended thread and a ready descriptor stay signalled.
//   - a mutex is signalled for its owner as well as when free (ownership is recursive), so the
//     waits ask the object instead of trusting the descriptor alone.
// Objects are shared: the create() functions give std::shared_ptr, and a named object stays
// findable by its name while any reference to it is held (see Event.h for names).

#include <poll.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::base {

namespace detail {
struct WaitAccess;
struct NamedAccess;
} // namespace detail

enum class ObjectKind : uint8_t { Event, Mutex, Semaphore, Timer, Thread, Descriptor };

// What a wait did to an object: nothing (not signalled for the waiter), took it, or took a mutex
// whose owner had ended without releasing it.
enum class Acquired : uint8_t { No, Yes, Abandoned };

// An eventfd kept at 0 or 1: readable exactly while the owning object is signalled. Raised and
// lowered by the owner under the owner's lock.
class QLPC_EXPORT SignalFd {
public:
    SignalFd() = default;
    ~SignalFd();
    SignalFd(const SignalFd&) = delete;
    SignalFd& operator=(const SignalFd&) = delete;

    Status open();
    int fd() const { return m_fd; }
    void raise();
    void lower();
    bool raised() const { return m_raised; }

private:
    int m_fd = -1;
    bool m_raised = false;
};

class QLPC_EXPORT WaitableObject {
public:
    virtual ~WaitableObject();
    WaitableObject(const WaitableObject&) = delete;
    WaitableObject& operator=(const WaitableObject&) = delete;

    virtual ObjectKind kind() const = 0;
    virtual int pollFd() const = 0;
    virtual short pollEvents() const { return POLLIN; }

    // Takes the object for the calling thread if it is signalled for it; what a successful
    // wait does. Never blocks.
    Acquired tryAcquire();

    // Empty for an unnamed object.
    const std::string& name() const { return m_name; }

    // Never the same for two objects of a process, so a wait that keeps an object's descriptor
    // registered between waits never takes a later object with the same descriptor for it.
    uint64_t serial() const { return m_serial; }

protected:
    WaitableObject();

    // Both are called with stateLock() held by the waiting thread; `waiter` is its
    // currentThreadSerial().
    virtual bool signalledForLocked(uint64_t waiter) const = 0;
    virtual Acquired acquireLocked(uint64_t) { return Acquired::Yes; }

    std::mutex& stateLock() const { return m_lock; }

private:
    friend struct detail::WaitAccess;
    friend struct detail::NamedAccess;

    mutable std::mutex m_lock;
    std::string m_name;
    const uint64_t m_serial;
};

// A descriptor that is signalled while it is ready (a process's pidfd, a socket, a pipe end).
// Waiting never consumes anything: reading the data is the caller's business.
class QLPC_EXPORT DescriptorObject final : public WaitableObject {
public:
    enum class Ownership : uint8_t { Borrowed, Owned };

    static std::shared_ptr<DescriptorObject> wrap(int fd, short events = POLLIN,
                                                  Ownership ownership = Ownership::Borrowed);
    ~DescriptorObject() override;

    ObjectKind kind() const override { return ObjectKind::Descriptor; }
    int pollFd() const override { return m_fd; }
    short pollEvents() const override { return m_events; }

protected:
    bool signalledForLocked(uint64_t waiter) const override;

private:
    DescriptorObject(int fd, short events, Ownership ownership);

    int m_fd;
    short m_events;
    Ownership m_ownership;
};

} // namespace platform::base
