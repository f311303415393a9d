#pragma once

// Events, and the names of the process's objects.
//
// Events, mutexes, semaphores and waitable timers may be given a name when created. Names live in
// one table for the process and compare exactly (case-sensitive, like the system's object names).
// Creating with a name that a live object of the same kind holds gives that object, in its
// current state and ignoring the other arguments, and sets the last error to AlreadyExists (to
// Success otherwise); a live object of another kind under that name fails with InvalidHandle.
// open() of a name that nothing holds fails with FileNotFound. The name is released with the
// object's last reference.

#include <memory>
#include <string_view>

#include "platform/base/WaitableObject.h"

namespace platform::base {

enum class ResetMode : uint8_t {
    Manual, // stays signalled until reset
    Auto,   // the one wait it satisfies resets it
};

class QLPC_EXPORT Event final : public WaitableObject {
public:
    static constexpr ObjectKind kKind = ObjectKind::Event;

    static Result<std::shared_ptr<Event>> create(ResetMode mode, bool initiallySet,
                                                 std::string_view name = {});
    static Result<std::shared_ptr<Event>> open(std::string_view name);

    void set();
    void reset();
    bool isSet() const;
    ResetMode mode() const { return m_mode; }

    ObjectKind kind() const override { return kKind; }
    int pollFd() const override { return m_signal.fd(); }

protected:
    bool signalledForLocked(uint64_t waiter) const override;
    Acquired acquireLocked(uint64_t waiter) override;

private:
    explicit Event(ResetMode mode) : m_mode(mode) {}
    static Result<std::shared_ptr<Event>> make(ResetMode mode, bool initiallySet);

    const ResetMode m_mode;
    bool m_set = false;
    SignalFd m_signal;
};

} // namespace platform::base
