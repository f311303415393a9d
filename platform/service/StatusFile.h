#pragma once

// A service's status file under the run root ($QLPC_RUNDIR/services/<NAME>.status).
//
// Liveness is a lock, never a process id: the process that starts a service takes a write lock
// on the file's "life" byte through an open file description that the service's process
// inherits and keeps for as long as it lives, so the kernel drops the lock when the process
// ends, however it ends. The locks are open-file-description locks (F_OFD_*), which survive
// fork and exec with the description and can be tested without being taken, so a query never
// disturbs a start. A separate lock over the record itself keeps readers from seeing a record
// half written.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Result.h"
#include "platform/service/StatusRecord.h"

namespace platform::service {

// $QLPC_RUNDIR/services, as the environment names it now.
std::string servicesFolder();
std::string statusPath(std::string_view name);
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

    // Opens the service's file; with `create`, makes the folder and the file when missing.
    // FileNotFound when it does not exist and `create` is false.
    static base::Result<StatusFile> open(std::string_view name, bool create);
    // Takes over a descriptor inherited from the starting process.
    static StatusFile adopt(int fd);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Whether a process (not this description) holds the life lock.
    base::Result<bool> heldElsewhere() const;
    // Takes the life lock through this description; ServiceAlreadyRunning when it is held.
    base::Status takeLife() const;

    base::Result<StatusRecord> read() const;
    base::Status write(const StatusRecord& record) const;
    // Reads, lets `change` edit the record and writes it back when `change` returns true, all
    // under the record's write lock.
    template<typename Change>
    base::Status update(Change&& change) const
    {
        if (base::Status locked = lockRecord(true); !locked)
            return locked;
        auto record = readUnlocked();
        base::Status result;
        if (record && change(*record))
            result = writeUnlocked(*record);
        else if (!record)
            result = base::fail(record.error());
        unlockRecord();
        return result;
    }

private:
    explicit StatusFile(int fd) : m_fd(fd) {}
    base::Status lockRecord(bool exclusive) const;
    void unlockRecord() const;
    base::Result<StatusRecord> readUnlocked() const;
    base::Status writeUnlocked(const StatusRecord& record) const;

    int m_fd = -1;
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
