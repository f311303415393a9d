#pragma once

// A lock that one process of a user at a time can hold: what the system's programs make of a
// named mutex they create only to see whether another copy of themselves is running.
//
// The lock is a file lock on $QLPC_RUNDIR/lock/<UID>/NAME (and on NAME in each other folder of
// the user there, see PipeName.h), in folders only that user may open, so the kernel frees it
// when the holder ends, however it ends, and no other user can take it. A second acquire, by any process including the holder, fails with
// AlreadyExists while it is held.

#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"

namespace platform::pipe {

class QLPC_EXPORT SingleInstance {
public:
    // InvalidName for a name that is not one plain file name.
    static base::Result<SingleInstance> acquire(std::string_view name);

    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&& other) noexcept;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    bool held() const { return !m_fds.empty(); }
    void release();

private:
    explicit SingleInstance(std::vector<int> fds) : m_fds(std::move(fds)) {}

    std::vector<int> m_fds;
};

} // namespace platform::pipe
