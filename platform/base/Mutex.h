#pragma once

// A mutex owned by a thread, recursively: each successful wait by the owner counts once more
// and each release() once less. Releasing from a thread that does not own it fails with
// NotOwner. A mutex whose owner ends stays owned (no abandonment is reported).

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
    // 0 while free.
    uint32_t ownerThreadId() const;

    ObjectKind kind() const override { return kKind; }
    int pollFd() const override { return m_signal.fd(); }

protected:
    bool signalledForLocked(uint32_t threadId) const override;
    void acquireLocked(uint32_t threadId) override;

private:
    Mutex() = default;
    static Result<std::shared_ptr<Mutex>> make(bool initiallyOwned);

    uint32_t m_owner = 0;
    uint32_t m_recursion = 0;
    SignalFd m_signal;
};

} // namespace platform::base
