#pragma once

// A mutex owned by a thread, recursively: each successful wait by the owner counts once more
// and each release() once less. Releasing from a thread that does not own it fails with
// NotOwner. The owner is the thread's serial, never reused within the process. A thread that
// ends while it owns mutexes abandons them: each becomes free, and the one wait that takes it
// next reports Abandoned (the data it guards may be half changed) instead of Signalled.

#include <memory>
#include <string_view>

#include "platform/base/WaitableObject.h"

namespace platform::base {

class QLPC_EXPORT Mutex final : public WaitableObject {
public:
    static constexpr ObjectKind kKind = ObjectKind::Mutex;

    // See Event.h for names.
    static Result<std::shared_ptr<Mutex>> create(bool initiallyOwned, std::string_view name = {});
    static Result<std::shared_ptr<Mutex>> open(std::string_view name);

    Status release();
    // The owner's currentThreadId(); 0 while free.
    uint32_t ownerThreadId() const;

    ObjectKind kind() const override { return kKind; }
    int pollFd() const override { return m_signal.fd(); }

protected:
    bool signalledForLocked(uint64_t waiter) const override;
    Acquired acquireLocked(uint64_t waiter) override;

private:
    friend struct OwnedMutexes;

    Mutex() = default;
    static Result<std::shared_ptr<Mutex>> make(bool initiallyOwned);
    void takeLocked(uint64_t waiter);
    // Called as the thread `owner` ends.
    void abandon(uint64_t owner);

    std::weak_ptr<Mutex> m_self;
    uint64_t m_owner = 0;
    uint32_t m_ownerThreadId = 0;
    uint32_t m_recursion = 0;
    bool m_abandoned = false;
    SignalFd m_signal;
};

} // namespace platform::base
