#pragma once

// A counting semaphore: signalled while its count is above zero; each wait it satisfies takes
// one. Releasing past the maximum fails with TooManyPosts and leaves the count as it was.

#include <memory>
#include <string_view>

#include "platform/base/WaitableObject.h"

namespace platform::base {

class QLPC_EXPORT Semaphore final : public WaitableObject {
public:
    static constexpr ObjectKind kKind = ObjectKind::Semaphore;

    // 0 <= initial <= maximum, maximum > 0, or InvalidParameter. See Event.h for names.
    static Result<std::shared_ptr<Semaphore>> create(int32_t initial, int32_t maximum,
                                                     std::string_view name = {});
    static Result<std::shared_ptr<Semaphore>> open(std::string_view name);

    // Adds `count` (> 0); gives the count before.
    Result<int32_t> release(int32_t count = 1);
    int32_t count() const;
    int32_t maximum() const { return m_maximum; }

    ObjectKind kind() const override { return kKind; }
    int pollFd() const override { return m_signal.fd(); }

protected:
    bool signalledForLocked(uint64_t waiter) const override;
    Acquired acquireLocked(uint64_t waiter) override;

private:
    explicit Semaphore(int32_t maximum) : m_maximum(maximum) {}
    static Result<std::shared_ptr<Semaphore>> make(int32_t initial, int32_t maximum);

    const int32_t m_maximum;
    int32_t m_count = 0;
    SignalFd m_signal;
};

} // namespace platform::base
