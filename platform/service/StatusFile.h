#pragma once

// A service's status under the run root: its record ($QLPC_RUNDIR/services/<NAME>.status) and
// its lock file ($QLPC_RUNDIR/services/locks/<NAME>.lock).
//
// Liveness is a lock, never a process id: the process that starts a service takes a write lock
// on the lock file's "life" byte through an open file description that the service's process
// inherits and keeps for as long as it lives, so the kernel drops the lock when the process
// ends, however it ends. The locks are open-file-description locks (F_OFD_*), which survive
// fork and exec with the description and can be tested without being taken, so a query never
// disturbs a start. Writers of the record take a second lock on the same file, tried for a
// bounded time only.
//
// The lock file lives in a folder only its maker and the administrators' group may open
// (02770, the group of the system root), so no other user can take, fake or hold a lock. The
// record is readable by every user and needs no lock: a writer writes a new file beside it and
// renames it over the old. A reader who cannot open the lock file (not an administrator) tells
// life from the record's process id instead.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Result.h"
#include "platform/service/StatusRecord.h"

namespace platform::service {

// $QLPC_RUNDIR/services, as the environment names it now.
QLPC_EXPORT std::string servicesFolder();
std::string statusPath(std::string_view name);
std::string lockPath(std::string_view name);
// The control socket; its name is a hash of the service's name so that it fits a socket address.
std::string controlSocketPath(std::string_view name);
std::string logPath(std::string_view name);

class StatusFile {
public:
    StatusFile() = default;
    ~StatusFile();
    StatusFile(StatusFile&& other) noexcept;
    StatusFile& operator=(StatusFile&& other) noexcept;
    StatusFile(const StatusFile&) = delete;
    StatusFile& operator=(const StatusFile&) = delete;

    // Opens the service's lock file; with `create`, makes the folders and the file when missing.
    // FileNotFound when it does not exist and `create` is false; AccessDenied for a caller who
    // may not open it.
    static base::Result<StatusFile> open(std::string_view name, bool create);
    // Takes over a lock-file descriptor inherited from the starting process.
    static StatusFile adopt(int fd, std::string_view name);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Whether a process (not this description) holds the life lock.
    base::Result<bool> heldElsewhere() const;
    // Whether the process `processId` holds the life lock of this service (through a descriptor
    // of its own: the one a start handed down, or an inherited copy). Read from /proc, so false
    // for a process the caller may not inspect.
    bool lifeHeldBy(pid_t processId) const;
    // Takes the life lock through this description; ServiceAlreadyRunning when it is held.
    base::Status takeLife() const;

    base::Result<StatusRecord> read() const { return readRecord(m_name); }
    base::Status write(const StatusRecord& record) const;
    // Reads, lets `change` edit the record and writes it back when `change` returns true, all
    // under the writers' lock.
    template<typename Change>
    base::Status update(Change&& change) const
    {
        if (base::Status locked = lockRecord(); !locked)
            return locked;
        auto record = readRecord(m_name);
        base::Status result;
        if (record && change(*record))
            result = writeUnlocked(*record);
        else if (!record)
            result = base::fail(record.error());
        unlockRecord();
        return result;
    }

    // The record as it is now; no lock needed.
    static base::Result<StatusRecord> readRecord(std::string_view name);

private:
    StatusFile(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {}
    base::Status lockRecord() const;
    void unlockRecord() const;
    base::Status writeUnlocked(const StatusRecord& record) const;

    int m_fd = -1;
    std::string m_name;
};

// What a query sees: the record (when there is one) and whether the service's process lives,
// and the status as the caller is shown it.
struct Observation {
    bool alive = false;
    bool hasRecord = false;
    StatusRecord record;
    ServiceStatusProcess shown;
};

base::Result<Observation> observe(std::string_view name, uint32_t serviceType);

} // namespace platform::service
