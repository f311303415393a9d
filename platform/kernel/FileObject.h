#pragma once

// One open of a device. The handle holds one reference and every outstanding request another.
// Closing the handle sends the cleanup request (the driver cancels the file's pending work);
// the close request follows when the last reference drops, so cleanup always precedes close.

#include <sys/types.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/base/Export.h"

namespace platform::kernel {

class DeviceObject;
class Irp;

// Who opened the file: the socket server fills it from the peer's credentials; an in-process
// open gets the process's own.
struct QLPC_EXPORT Requestor {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    pid_t pid = 0;

    static Requestor self();
    bool isMemberOf(gid_t group) const;
};

class QLPC_EXPORT FileObject {
public:
    FileObject(std::shared_ptr<DeviceObject> device, Requestor requestor);
    ~FileObject();
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    DeviceObject& device() const { return *m_device; }
    const Requestor& requestor() const { return m_requestor; }

    // A driver's per-open data.
    void* context() const { return m_context; }
    void setContext(void* context) { m_context = context; }

    bool cleanedUp() const;

    // Used by the I/O manager.
    void addReference();
    // True when this dropped the last reference.
    bool releaseReference();
    void track(const std::shared_ptr<Irp>& irp);
    void untrack(const Irp* irp);
    std::vector<std::shared_ptr<Irp>> outstanding() const;
    void markCleanedUp();

private:
    std::shared_ptr<DeviceObject> m_device;
    Requestor m_requestor;
    void* m_context = nullptr;
    mutable std::mutex m_lock;
    uint32_t m_references = 0;
    bool m_cleanedUp = false;
    // In the order they were issued; found by address at completion in constant time.
    std::list<std::shared_ptr<Irp>> m_outstanding;
    std::unordered_map<const Irp*, std::list<std::shared_ptr<Irp>>::iterator> m_outstandingAt;
};

} // namespace platform::kernel
