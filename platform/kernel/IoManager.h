#pragma once

// The I/O manager: loads drivers, keeps the object directory and the open files, and is the
// in-process front through which components of the daemon (and unit tests) reach a device:
// open, close, device control, internal device control, read, write, cancel by request and
// cancel by (handle, thread). Every request submitted with a completion callback gets exactly
// one call of it, on the completing thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/FileObject.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/ObjectDirectory.h"
#include "platform/kernel/Status.h"

namespace platform::kernel {

using Handle = uint64_t;
constexpr Handle kInvalidHandle = 0;

using DriverEntry = std::function<NtStatus(DriverObject& driver, const std::string& registryPath)>;

// A submitted request: the dispatch status (STATUS_PENDING while the driver keeps it) and the
// request itself, for cancel.
struct Submitted {
    NtStatus status = STATUS_INVALID_HANDLE;
    std::shared_ptr<Irp> request;
};

class QLPC_EXPORT IoManager {
public:
    IoManager();
    ~IoManager();
    IoManager(const IoManager&) = delete;
    IoManager& operator=(const IoManager&) = delete;

    // The process's I/O manager (the daemon's).
    static IoManager& instance();

    ObjectDirectory& directory() { return m_directory; }

    // Creates the driver object and calls its entry; a failing entry leaves no driver behind.
    NtStatus loadDriver(const std::string& name, const std::string& registryPath, const DriverEntry& entry,
                        DriverObject** driver = nullptr);
    // Calls the unload routine and drops the driver object.
    void unloadDriver(DriverObject* driver);

    // Opens a device by name ("\\.\Tovex-0", "\DosDevices\Tovex-0" or "\Device\Tovex-0");
    // STATUS_OBJECT_NAME_NOT_FOUND when nothing has that name. The driver's create routine
    // decides the rest.
    NtStatus open(std::string_view name, Handle& handle, const Requestor& requestor = Requestor::self());
    // Sends the cleanup request and drops the handle; the close request follows when the last
    // outstanding request of the file completes.
    NtStatus close(Handle handle);

    Submitted ioctl(Handle handle, uint32_t code, std::span<const uint8_t> input, uint32_t outputLength,
                    CompletionCallback completion, uint64_t thread = currentThreadTag());
    // Internal device control: only for components inside the daemon.
    Submitted internalIoctl(Handle handle, uint32_t code, std::span<const uint8_t> input, uint32_t outputLength,
                            CompletionCallback completion, uint64_t thread = currentThreadTag());
    // The buffer must stay valid until the completion: the driver works on it directly.
    Submitted read(Handle handle, uint32_t key, std::span<uint8_t> buffer, CompletionCallback completion,
                   uint64_t thread = currentThreadTag());
    Submitted write(Handle handle, uint32_t key, std::span<const uint8_t> buffer, CompletionCallback completion,
                    uint64_t thread = currentThreadTag());

    void cancel(const std::shared_ptr<Irp>& request);
    // Cancels every outstanding request of the handle's file issued by `thread` (CancelIo).
    void cancel(Handle handle, uint64_t thread = currentThreadTag());

    std::shared_ptr<FileObject> fileObject(Handle handle) const;
    size_t openHandles() const;

    // Sends a request the layer built (Plug and Play, power) to a device and waits for it.
    NtStatus callDriverAndWait(DeviceObject& device, const std::shared_ptr<Irp>& irp);

private:
    Submitted submit(Handle handle, const Irp::Parameters& parameters, CompletionCallback completion);
    NtStatus sendSynchronous(DeviceObject& device, FileObject* file, MajorFunction major);
    static NtStatus dispatchToDriver(DeviceObject& device, Irp& irp);
    void releaseFile(const std::shared_ptr<FileObject>& file);

    ObjectDirectory m_directory;
    mutable std::mutex m_lock;
    Handle m_nextHandle = 1;
    std::map<Handle, std::shared_ptr<FileObject>> m_handles;
    std::vector<std::unique_ptr<DriverObject>> m_drivers;
};

} // namespace platform::kernel
