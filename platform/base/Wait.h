#pragma once

// Waits on one or several objects, with a time-out and optionally alertable.
//
// waitAny() returns the lowest index among the items signalled when it looks, and takes that one
// object only (see WaitableObject.h); waitAll() takes every object at once, or none. A plain
// descriptor (a socket, a pipe end) can be waited on beside the objects with
// WaitItem::descriptor(); it counts as signalled while ready (or hung up, or in error).
//
// Time-outs are milliseconds of the current clock, kInfinite for none; 0 only looks. A wait
// checks its objects first, then, when alertable, the calling thread's queued routines: if any
// ran it returns IoCompletion (the objects stay as they are). A non-alertable wait never runs
// them. Failures (bad handles, too many objects, a duplicate in waitAll) return Failed and set
// the calling thread's last error.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <type_traits>

#include "platform/base/WaitableObject.h"

namespace platform::base {

class Clock;

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr size_t kMaximumWaitObjects = 64;

// The system's numeric wait results.
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitAbandoned0 = 0x80;
constexpr uint32_t kWaitIoCompletion = 0xC0;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

enum class Alertable : bool { No, Yes };

class WaitItem {
public:
    WaitItem(WaitableObject& object) : m_object(&object) {}
    template<typename T, typename = std::enable_if_t<std::is_base_of_v<WaitableObject, T>>>
    WaitItem(const std::shared_ptr<T>& object) : m_object(object.get()), m_null(!object) {}

    static WaitItem descriptor(int fd, short events = POLLIN) { return WaitItem(fd, events); }

    WaitableObject* object() const { return m_object; }
    int fd() const { return m_object ? m_object->pollFd() : m_fd; }
    short events() const { return m_object ? m_object->pollEvents() : m_events; }
    bool isNull() const { return m_null; }

private:
    WaitItem(int fd, short events) : m_fd(fd), m_events(events), m_null(fd < 0) {}

    WaitableObject* m_object = nullptr;
    int m_fd = -1;
    short m_events = 0;
    bool m_null = false;
};

struct WaitResult {
    // Abandoned: the item (for waitAll, one of them) is a mutex whose owner ended while it held
    // it; the wait took it all the same, as with Signalled.
    enum class Kind : uint8_t { Signalled, Abandoned, TimedOut, IoCompletion, Failed };

    Kind kind = Kind::Failed;
    uint32_t index = 0;                    // of the signalled item
    ErrorCode error = ErrorCode::Success;  // when Failed

    bool signalled() const { return kind == Kind::Signalled; }
    bool abandoned() const { return kind == Kind::Abandoned; }
    // What the wait took: signalled or abandoned.
    bool acquired() const { return kind == Kind::Signalled || kind == Kind::Abandoned; }
    bool timedOut() const { return kind == Kind::TimedOut; }
    bool ioCompletion() const { return kind == Kind::IoCompletion; }
    bool failed() const { return kind == Kind::Failed; }

    // WAIT_OBJECT_0 + index, WAIT_TIMEOUT, WAIT_IO_COMPLETION or WAIT_FAILED.
    uint32_t code() const
    {
        switch (kind) {
        case Kind::Signalled: return kWaitObject0 + index;
        case Kind::Abandoned: return kWaitAbandoned0 + index;
        case Kind::TimedOut: return kWaitTimeout;
        case Kind::IoCompletion: return kWaitIoCompletion;
        case Kind::Failed: break;
        }
        return kWaitFailed;
    }
};

QLPC_EXPORT WaitResult waitOne(const WaitItem& item, uint32_t timeoutMs,
                               Alertable alertable = Alertable::No);
QLPC_EXPORT WaitResult waitAny(std::span<const WaitItem> items, uint32_t timeoutMs,
                               Alertable alertable = Alertable::No);
QLPC_EXPORT WaitResult waitAll(std::span<const WaitItem> items, uint32_t timeoutMs,
                               Alertable alertable = Alertable::No);

inline WaitResult waitAny(std::initializer_list<WaitItem> items, uint32_t timeoutMs,
                          Alertable alertable = Alertable::No)
{
    return waitAny(std::span<const WaitItem>(items.begin(), items.size()), timeoutMs, alertable);
}
inline WaitResult waitAll(std::initializer_list<WaitItem> items, uint32_t timeoutMs,
                          Alertable alertable = Alertable::No)
{
    return waitAll(std::span<const WaitItem>(items.begin(), items.size()), timeoutMs, alertable);
}

// Sleeps on the current clock; sleep(0) gives up the rest of the time slice.
QLPC_EXPORT void sleep(uint32_t ms);
// Sleeps until `ms` have passed or queued routines ran; true in the second case.
QLPC_EXPORT bool sleepAlertable(uint32_t ms);

} // namespace platform::base
