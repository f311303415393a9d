#pragma once

// An I/O request packet: one request of a client to a device, from dispatch to completion.
//
// Buffered requests (device control) carry one system buffer of max(input, output) bytes: the
// input is copied in before dispatch and the driver writes its answer over it. Read and write
// carry a direct view of the client's buffer (length and key). A request is completed exactly
// once; a second completion is a driver bug and aborts.
//
// Cancel: a driver that keeps a request pending sets a cancel routine (an object implementing
// CancelHandler). cancelIrp() takes the global cancel lock, sets the cancel flag and exchanges
// the routine for null; a routine that was set is called once, with the cancel lock held. The
// routine takes its queue lock inside the cancel lock (lock order: cancel, queue, ring) and
// releases the cancel lock before it completes the request. A driver takes a request out of
// cancellation by exchanging the routine for null: when that gives back null, a cancel is
// already on its way and the routine owns the request.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/base/Export.h"
#include "platform/kernel/PciBus.h"
#include "platform/kernel/SpinLock.h"
#include "platform/kernel/Status.h"

namespace platform::kernel {

class DeviceObject;
class FileObject;
class Irp;

enum class MajorFunction : uint8_t {
    Create,
    Close,
    Cleanup,
    Read,
    Write,
    DeviceControl,
    InternalDeviceControl,
    Shutdown,
    Power,
    Pnp,
    SystemControl,
};
constexpr size_t kMajorFunctionCount = static_cast<size_t>(MajorFunction::SystemControl) + 1;

enum class PnpMinor : uint8_t { None, StartDevice, StopDevice, RemoveDevice, SurpriseRemoval, Other };
enum class PowerMinor : uint8_t { None, SetPower, QueryPower, WaitWake, Other };
enum class PowerType : uint8_t { System, Device };
enum class DevicePowerState : uint8_t { Unspecified, D0, D1, D2, D3 };

// The global cancel lock and its guard. A cancel routine receives the held guard and may
// release it early.
QLPC_EXPORT SpinLock& cancelLock();
using CancelGuard = std::unique_lock<SpinLock>;

class QLPC_EXPORT CancelHandler {
public:
    virtual ~CancelHandler();
    // Called once per cancelled request, with the cancel lock held in `cancelGuard`.
    virtual void cancelIrp(Irp& irp, CancelGuard& cancelGuard) = 0;
};

// What a client learns when its request completes. `output` is the system buffer's first
// `information` bytes (at most the output length) unless the status is an error; it is valid
// only during the callback.
struct IoResult {
    NtStatus status = STATUS_SUCCESS;
    uint64_t information = 0;
    std::span<const uint8_t> output;
};
// Runs on the completing thread (often a DPC or work item); it must not block.
using CompletionCallback = std::function<void(const IoResult&)>;

class QLPC_EXPORT Irp : public std::enable_shared_from_this<Irp> {
public:
    struct Parameters {
        MajorFunction major = MajorFunction::DeviceControl;
        uint8_t minor = 0;
        uint32_t ioControlCode = 0;
        uint32_t inputLength = 0;
        uint32_t outputLength = 0;
        std::span<const uint8_t> input;    // copied into the system buffer
        uint8_t* directBuffer = nullptr;   // read/write
        uint32_t length = 0;               // read/write
        uint32_t key = 0;                  // read/write
        uint64_t thread = 0;
    };

    static std::shared_ptr<Irp> create(const Parameters& parameters);
    ~Irp();
    Irp(const Irp&) = delete;
    Irp& operator=(const Irp&) = delete;

    MajorFunction majorFunction() const { return m_params.major; }
    uint8_t minorFunction() const { return m_params.minor; }
    PnpMinor pnpMinor() const { return static_cast<PnpMinor>(m_params.minor); }
    PowerMinor powerMinor() const { return static_cast<PowerMinor>(m_params.minor); }

    // Device control.
    uint32_t ioControlCode() const { return m_params.ioControlCode; }
    uint32_t inputLength() const { return m_params.inputLength; }
    uint32_t outputLength() const { return m_params.outputLength; }
    uint8_t* systemBuffer() { return m_systemBuffer.empty() ? nullptr : m_systemBuffer.data(); }
    size_t systemBufferSize() const { return m_systemBuffer.size(); }

    // Read and write: the client's buffer, locked for the life of the request.
    uint8_t* directBuffer() { return m_params.directBuffer; }
    uint32_t length() const { return m_params.length; }
    uint32_t key() const { return m_params.key; }

    // Plug and Play start: the translated resource list. Power: the state asked for.
    const std::vector<PciResource>& resources() const { return m_resources; }
    void setResources(std::vector<PciResource> resources) { m_resources = std::move(resources); }
    PowerType powerType() const { return m_powerType; }
    DevicePowerState devicePowerState() const { return m_powerState; }
    void setPower(PowerType type, DevicePowerState state);

    NtStatus status() const { return m_status; }
    uint64_t information() const { return m_information; }
    void setStatus(NtStatus status) { m_status = status; }
    void setInformation(uint64_t information) { m_information = information; }
    // Sets status and information, then completes.
    void complete(NtStatus status, uint64_t information);
    void complete();
    bool completed() const { return m_completed.load(std::memory_order_acquire); }

    FileObject* fileObject() const { return m_file; }
    uint64_t thread() const { return m_params.thread; }
    DeviceObject* device() const { return m_device; }

    bool cancelled() const { return m_cancel.load(std::memory_order_acquire); }
    // Atomic exchange of the cancel routine; gives back the previous one.
    CancelHandler* setCancelRoutine(CancelHandler* routine);
    // The usual pattern for a request a driver keeps: sets the routine and gives true; when the
    // request was cancelled already, takes the routine back and gives false (the caller then
    // completes it with STATUS_CANCELLED). Call with the cancel lock held.
    bool armCancel(CancelHandler* routine);

    // A driver's own link for keeping the request in its lists.
    void* driverContext() const { return m_driverContext; }
    void setDriverContext(void* context) { m_driverContext = context; }

    // Used by the I/O manager.
    void setTarget(DeviceObject* device, FileObject* file);
    void setCompletion(std::function<void(Irp&)> completion) { m_onComplete = std::move(completion); }
    void setCancelFlagLocked() { m_cancel.store(true, std::memory_order_release); }
    const Parameters& parameters() const { return m_params; }

private:
    explicit Irp(const Parameters& parameters);

    Parameters m_params;
    std::vector<uint8_t> m_systemBuffer;
    std::vector<PciResource> m_resources;
    PowerType m_powerType = PowerType::Device;
    DevicePowerState m_powerState = DevicePowerState::Unspecified;
    NtStatus m_status = STATUS_PENDING;
    uint64_t m_information = 0;
    DeviceObject* m_device = nullptr;
    FileObject* m_file = nullptr;
    void* m_driverContext = nullptr;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_completed{false};
    std::atomic<CancelHandler*> m_cancelRoutine{nullptr};
    std::function<void(Irp&)> m_onComplete;
};

// Cancels a request: sets its cancel flag and calls its cancel routine once, if one is set. A
// cancel of a completed request does nothing. Returns whether a routine was called.
QLPC_EXPORT bool cancelIrp(Irp& irp);

// The identity of the calling thread used for cancel by (file, thread).
QLPC_EXPORT uint64_t currentThreadTag();

} // namespace platform::kernel
