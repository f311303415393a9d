#pragma once

// The lock that orders the processes changing the boards' logical ids: a move or a removal (the
// configuration manager's, board key by board key) and an enumeration's repair of ids that are
// not 0 to count - 1. It is "kwxconfig.lock" in the system root, 0660 in the system root's
// group: only those who may write the configuration can open it, so no other user can hold it.
// A thread that holds it may take it again.

#include <string>

namespace ntif {

class ConfigLock {
public:
    enum class Wait {
        No,      // only try: somebody holding it is changing the ids right now
        Bounded, // try for kWaitMs of the process's clock
    };
    static constexpr int kWaitMs = 2000;

    explicit ConfigLock(Wait wait);
    ~ConfigLock();
    ConfigLock(const ConfigLock&) = delete;
    ConfigLock& operator=(const ConfigLock&) = delete;

    bool held() const { return m_held; }
    // The lock could be opened but another process kept it. A caller who cannot open it at all
    // (not an administrator) could not write the configuration either.
    bool busy() const { return m_fd >= 0 && !m_held; }
    // The lock file of the system root in use now.
    static std::string path();

private:
    int m_fd = -1;
    bool m_held = false;
    bool m_nested = false;
};

} // namespace ntif
