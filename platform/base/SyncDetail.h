#pragma once

// Internal to platform_base: what the waitable objects share between their sources.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/base/ApcQueue.h"
#include "platform/base/Clock.h"
#include "platform/base/WaitableObject.h"

namespace platform::base::detail {

inline Failure failWith(ErrorCode code)
{
    setLastError(code);
    return fail(code);
}

template<typename T>
Result<T> succeed(T value)
{
    setLastError(ErrorCode::Success);
    return value;
}

struct WaitAccess {
    static std::mutex& lock(WaitableObject& object) { return object.m_lock; }
    static bool signalledForLocked(const WaitableObject& object, uint64_t waiter)
    {
        return object.signalledForLocked(waiter);
    }
    static Acquired acquireLocked(WaitableObject& object, uint64_t waiter)
    {
        return object.acquireLocked(waiter);
    }
};

// The clock a wait runs on: the real one (never destroyed, so nothing is held and no lock is
// taken: many threads waiting at once share no cache line for it) unless another is installed,
// which `holder` then keeps alive for the wait.
Clock* waitClock(std::shared_ptr<Clock>& holder);
// The calling thread's routine queue (made on first use; it lives as long as the thread), or null.
ApcQueue* threadApcQueue();

using ObjectFactory = std::function<Result<std::shared_ptr<WaitableObject>>()>;

// The live object of that name if there is one (`existed` set), otherwise what `make` builds,
// entered under the name.
Result<std::shared_ptr<WaitableObject>> createNamed(std::string_view name, ObjectKind kind,
                                                    const ObjectFactory& make, bool& existed);
Result<std::shared_ptr<WaitableObject>> openNamed(std::string_view name, ObjectKind kind);
// Called as a named object goes: drops the entry unless the name was taken again meanwhile.
void forgetName(const std::string& name);

// create()/open() of the named kinds, setting the last error as the system does.
template<typename T, typename Make>
Result<std::shared_ptr<T>> createObject(std::string_view name, Make make)
{
    if (name.empty()) {
        auto made = make();
        if (!made)
            return failWith(made.error());
        return succeed(std::move(made).value());
    }
    bool existed = false;
    auto found = createNamed(
        name, T::kKind,
        [&]() -> Result<std::shared_ptr<WaitableObject>> {
            auto made = make();
            if (!made)
                return fail(made.error());
            return std::shared_ptr<WaitableObject>(std::move(made).value());
        },
        existed);
    if (!found)
        return failWith(found.error());
    setLastError(existed ? ErrorCode::AlreadyExists : ErrorCode::Success);
    return std::static_pointer_cast<T>(std::move(found).value());
}

template<typename T>
Result<std::shared_ptr<T>> openObject(std::string_view name)
{
    auto found = openNamed(name, T::kKind);
    if (!found)
        return failWith(found.error());
    return succeed(std::static_pointer_cast<T>(std::move(found).value()));
}

// Makes `queue` the calling thread's routine queue (a Thread's, made before it started).
void adoptApcQueue(std::shared_ptr<ApcQueue> queue);

} // namespace platform::base::detail
