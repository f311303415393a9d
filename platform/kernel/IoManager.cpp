/*
 * Carries requests from handles to drivers and their results back. open() resolves a name, sends
 * the create request and only then enters the file in the handle table; submit() builds a request
 * on such a file, dispatches it and cleans up in its completion callback. Requests the layer sends
 * itself go through sendSynchronous(), which blocks until the driver has answered. m_lock guards
 * the handle table and the driver list, and is released before driver code runs, since that code
 * may call back into the manager.
 */
#include "platform/kernel/IoManager.h"

#include <algorithm>
#include <condition_variable>

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Level.h"

namespace platform::kernel {

namespace {

// Waits for a request the layer sends on its own behalf (create, cleanup, close, Plug and
// Play): the driver may complete it on another thread.
struct Waiter {
    std::mutex lock;
    std::condition_variable done;
    bool completed = false;
    NtStatus status = STATUS_PENDING;

    void signal(NtStatus result)
    {
        std::lock_guard guard(lock);
        completed = true;
        status = result;
        done.notify_all();
    }
    NtStatus wait()
    {
        std::unique_lock guard(lock);
        // A request completed during its dispatch returns here, so the level check below applies
        // only to a thread that is really about to block.
        if (completed)
            return status;
        assertPassiveLevel("wait for a request");
        done.wait(guard, [this] { return completed; });
        return status;
    }
};

} // namespace

IoManager::IoManager() = default;

IoManager::~IoManager()
{
    // The handles are copied first because close() takes m_lock itself and erases from the table.
    // Closing them before the drivers go lets cleanup and close still reach the drivers.
    std::vector<Handle> handles;
    {
        std::lock_guard lock(m_lock);
        for (const auto& entry : m_handles)
            handles.push_back(entry.first);
    }
    for (Handle handle : handles)
        (void)close(handle);
    while (true) {
        DriverObject* driver = nullptr;
        {
            std::lock_guard lock(m_lock);
            if (m_drivers.empty())
                break;
            // Last loaded, first unloaded. The list is read afresh each round, as unloadDriver()
            // removes the entry itself and needs the lock.
            driver = m_drivers.back().get();
        }
        unloadDriver(driver);
    }
}

IoManager& IoManager::instance()
{
    static IoManager manager;
    return manager;
}

NtStatus IoManager::loadDriver(const std::string& name, const std::string& registryPath, const DriverEntry& entry,
                               DriverObject** driver)
{
    auto object = std::make_unique<DriverObject>(*this, name, registryPath);
    // An empty entry counts as success and gives a driver without any set-up. The object joins the
    // list only after its entry succeeded; until then the local pointer owns it, and a failure
    // destroys it on return.
    const NtStatus status = entry ? entry(*object, registryPath) : STATUS_SUCCESS;
    if (!ntSuccess(status)) {
        for (DeviceObject* device : object->devices())
            object->deleteDevice(device);
        if (driver)
            *driver = nullptr;
        return status;
    }
    // The caller gets a borrowed pointer: the manager keeps ownership, and the pointer is good
    // until unloadDriver().
    if (driver)
        *driver = object.get();
    std::lock_guard lock(m_lock);
    m_drivers.push_back(std::move(object));
    return status;
}

void IoManager::unloadDriver(DriverObject* driver)
{
    if (!driver)
        return;
    // The driver's own unload routine runs while its devices still exist; whatever devices it
    // leaves are deleted after it.
    if (driver->unload())
        driver->unload()(*driver);
    for (DeviceObject* device : driver->devices())
        driver->deleteDevice(device);
    // Declared outside the locked block, so the driver object is destroyed after m_lock is
    // released.
    std::unique_ptr<DriverObject> doomed;
    {
        std::lock_guard lock(m_lock);
        auto it = std::find_if(m_drivers.begin(), m_drivers.end(),
                               [driver](const auto& entry) { return entry.get() == driver; });
        if (it == m_drivers.end())
            return;
        doomed = std::move(*it);
        m_drivers.erase(it);
    }
}

// A request on a handle whose device was deleted (its driver unloaded, or the board removed)
// completes here: cleanup and close have nothing left to do, anything else finds no device.
// A client's request holds the device's rundown reference while the driver dispatches it, so
// the deletion waits for that dispatch to return; the layer's own requests (Plug and Play,
// power: no file) do not, as the driver may delete its device from them.
NtStatus IoManager::dispatchToDriver(DeviceObject& device, Irp& irp)
{
    // Create, cleanup and close carry a file too, so they count as client requests here and take
    // the rundown reference.
    const bool client = irp.fileObject() != nullptr;
    if (client ? !device.acquireRundown() : device.deleted()) {
        const MajorFunction major = irp.majorFunction();
        const NtStatus status = (major == MajorFunction::Cleanup || major == MajorFunction::Close)
                                    ? STATUS_SUCCESS
                                    : STATUS_DEVICE_DOES_NOT_EXIST;
        // Completing here runs the completion callback before the return, so a waiter or a
        // submitter's callback gets its answer just as it would from a driver.
        irp.complete(status, 0);
        return status;
    }
    const NtStatus status = device.driver().dispatch(irp.majorFunction())(device, irp);
    if (client)
        device.releaseRundown();
    return status;
}

NtStatus IoManager::callDriverAndWait(DeviceObject& device, const std::shared_ptr<Irp>& irp)
{
    // Shared with the completion callback, because the completing thread can still be inside
    // signal() when wait() has already returned on this one.
    auto waiter = std::make_shared<Waiter>();
    irp->setTarget(&device, irp->fileObject());
    irp->setCompletion([waiter](Irp& done) { waiter->signal(done.status()); });
    const NtStatus status = dispatchToDriver(device, *irp);
    if (status != STATUS_PENDING && !irp->completed())
        return status; // a dispatch that forgot to complete: its status is the answer
    // The answer comes from the completion, not from what the dispatch returned. This also covers
    // a request marked completed whose callback has yet to signal.
    return waiter->wait();
}

NtStatus IoManager::sendSynchronous(DeviceObject& device, FileObject* file, MajorFunction major)
{
    Irp::Parameters parameters;
    parameters.major = major;
    parameters.thread = currentThreadTag();
    auto irp = Irp::create(parameters);
    irp->setTarget(&device, file);
    return callDriverAndWait(device, irp);
}

NtStatus IoManager::open(std::string_view name, Handle& handle, const Requestor& requestor)
{
    assertPassiveLevel("open");
    // Cleared first, so every failure below leaves the caller with an invalid handle.
    handle = kInvalidHandle;
    std::shared_ptr<DeviceObject> device = m_directory.resolve(name);
    if (!device)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    auto file = std::make_shared<FileObject>(device, requestor);
    const NtStatus status = sendSynchronous(*device, file.get(), MajorFunction::Create);
    // A refused create drops the file with neither cleanup nor close sent: the driver never had it
    // open.
    if (!ntSuccess(status))
        return status;
    // This is the handle's reference, taken before the table makes the file visible to other
    // threads.
    file->addReference();
    std::lock_guard lock(m_lock);
    handle = m_nextHandle++;
    m_handles.emplace(handle, std::move(file));
    return STATUS_SUCCESS;
}

NtStatus IoManager::close(Handle handle)
{
    assertPassiveLevel("close");
    std::shared_ptr<FileObject> file;
    {
        std::lock_guard lock(m_lock);
        auto it = m_handles.find(handle);
        if (it == m_handles.end())
            return STATUS_INVALID_HANDLE;
        // Taking the entry out under the lock lets just one of two racing closes proceed; the
        // other gets STATUS_INVALID_HANDLE. New submissions on the handle fail from here on as
        // well.
        file = std::move(it->second);
        m_handles.erase(it);
    }
    // The cleanup request travels without a reference of its own: it must not hold the close.
    (void)sendSynchronous(file->device(), file.get(), MajorFunction::Cleanup);
    file->markCleanedUp();
    // With two requests pending the count goes from 3 to 2 and no close request is sent yet; the
    // completion that drops the last reference sends it.
    releaseFile(file);
    return STATUS_SUCCESS;
}

void IoManager::releaseFile(const std::shared_ptr<FileObject>& file)
{
    // Whichever thread drops the last reference sends the close request and waits for it, which
    // may be a thread completing a request. The caller's shared pointer keeps the file alive
    // meanwhile.
    if (file->releaseReference())
        (void)sendSynchronous(file->device(), file.get(), MajorFunction::Close);
}

std::shared_ptr<FileObject> IoManager::fileObject(Handle handle) const
{
    std::lock_guard lock(m_lock);
    auto it = m_handles.find(handle);
    // The shared pointer keeps the object in memory but is not counted by addReference(), so
    // holding it does not delay the close request.
    return it == m_handles.end() ? nullptr : it->second;
}

size_t IoManager::openHandles() const
{
    std::lock_guard lock(m_lock);
    return m_handles.size();
}

Submitted IoManager::submit(Handle handle, const Irp::Parameters& parameters, CompletionCallback completion)
{
    std::shared_ptr<FileObject> file = fileObject(handle);
    if (!file)
        return {STATUS_INVALID_HANDLE, nullptr};
    auto irp = Irp::create(parameters);
    irp->setTarget(&file->device(), file.get());
    // Reference and tracking come before the dispatch: the driver may complete the request inside
    // it, and the callback then undoes both.
    file->addReference();
    file->track(irp);
    const uint32_t outputLength = parameters.outputLength;
    irp->setCompletion([this, file, completion = std::move(completion), outputLength](Irp& done) {
        IoResult result;
        result.status = done.status();
        result.information = done.information();
        // Tests for an error rather than for success, so a status that is neither still delivers
        // its output.
        if (!ntError(result.status) && done.systemBuffer()) {
            // The smallest of three bounds, so a driver's byte count cannot reach past the buffer
            // or what the caller asked for: 100 reported, 64 requested and 80 in the buffer give
            // 64.
            const uint64_t bytes = std::min<uint64_t>(
                {result.information, outputLength, static_cast<uint64_t>(done.systemBufferSize())});
            // A view into the request's buffer, not a copy; a callback that keeps the bytes must
            // copy them.
            result.output = std::span<const uint8_t>(done.systemBuffer(), static_cast<size_t>(bytes));
        }
        if (completion)
            completion(result);
        // The order matters: the caller's callback has returned and the request is off the file's
        // list before the release, which may send the close request.
        file->untrack(&done);
        releaseFile(file);
    });
    DeviceObject& device = file->device();
    const NtStatus status = dispatchToDriver(device, *irp);
    // The callback may already have run by now. The status is what the dispatch returned, and the
    // request is handed out so the caller can cancel it.
    return {status, irp};
}

Submitted IoManager::ioctl(Handle handle, uint32_t code, std::span<const uint8_t> input, uint32_t outputLength,
                           CompletionCallback completion, uint64_t thread)
{
    Irp::Parameters parameters;
    parameters.major = MajorFunction::DeviceControl;
    parameters.ioControlCode = code;
    parameters.input = input;
    parameters.inputLength = static_cast<uint32_t>(input.size());
    parameters.outputLength = outputLength;
    parameters.thread = thread;
    return submit(handle, parameters, std::move(completion));
}

Submitted IoManager::internalIoctl(Handle handle, uint32_t code, std::span<const uint8_t> input,
                                   uint32_t outputLength, CompletionCallback completion, uint64_t thread)
{
    Irp::Parameters parameters;
    // The major function is the one difference from ioctl(); it selects another dispatch routine
    // of the driver.
    parameters.major = MajorFunction::InternalDeviceControl;
    parameters.ioControlCode = code;
    parameters.input = input;
    parameters.inputLength = static_cast<uint32_t>(input.size());
    parameters.outputLength = outputLength;
    parameters.thread = thread;
    return submit(handle, parameters, std::move(completion));
}

Submitted IoManager::read(Handle handle, uint32_t key, std::span<uint8_t> buffer, CompletionCallback completion,
                          uint64_t thread)
{
    Irp::Parameters parameters;
    parameters.major = MajorFunction::Read;
    // Only the address is passed on, so the caller's buffer must stay valid until the request
    // completes.
    parameters.directBuffer = buffer.data();
    parameters.length = static_cast<uint32_t>(buffer.size());
    parameters.key = key;
    parameters.thread = thread;
    return submit(handle, parameters, std::move(completion));
}

Submitted IoManager::write(Handle handle, uint32_t key, std::span<const uint8_t> buffer,
                           CompletionCallback completion, uint64_t thread)
{
    Irp::Parameters parameters;
    parameters.major = MajorFunction::Write;
    // The driver only reads a write request's buffer.
    parameters.directBuffer = const_cast<uint8_t*>(buffer.data());
    parameters.length = static_cast<uint32_t>(buffer.size());
    parameters.key = key;
    parameters.thread = thread;
    return submit(handle, parameters, std::move(completion));
}

void IoManager::cancel(const std::shared_ptr<Irp>& request)
{
    // A failed submission on an invalid handle carries a null request, which can be passed here
    // and is ignored.
    if (request)
        (void)cancelIrp(*request);
}

void IoManager::cancel(Handle handle, uint64_t thread)
{
    std::shared_ptr<FileObject> file = fileObject(handle);
    if (!file)
        return;
    // Walks a snapshot, since a cancelled request may complete at once and untrack itself from the
    // live list. Requests tagged with another thread stay pending, as do those issued after the
    // snapshot.
    for (const auto& irp : file->outstanding())
        if (irp->thread() == thread)
            (void)cancelIrp(*irp);
}

} // namespace platform::kernel
