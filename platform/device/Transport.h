#pragma once

// User-mode access to the board devices: the one interface the device-interface library is
// written against, with two transports behind it. The in-process transport calls the kernel
// layer's I/O manager directly (unit tests and components inside the driver service); the
// socket transport reaches the driver service of the machine through the device's socket
// under the run root. Programs use the socket transport, which defaultTransport() gives.
//
// Every request is asynchronous: a call that starts one returns at once, and the driver's
// answer arrives through the Overlapped record (its event, its routine, its result). A call
// fails by itself only for what is wrong on the caller's side (an unknown handle, a record
// already pending, a transfer over the largest a request carries) or a lost service; every
// status of the driver, a refusal at dispatch included, comes through the record, so both
// transports give the same results.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/device/Overlapped.h"

namespace platform::device {

using DeviceHandle = uint64_t;
constexpr DeviceHandle kInvalidDeviceHandle = 0;

class QLPC_EXPORT Transport {
public:
    virtual ~Transport();

    // Opens "\\.\Tovex-N". FileNotFound for a unit that does not exist, InvalidName for a
    // name not in that form, AccessDenied when the caller may not reach the device.
    virtual base::Result<DeviceHandle> open(std::string_view name) = 0;
    // Closes the handle: the driver cancels its pending requests (they complete with
    // STATUS_CANCELLED) and cleans up. Returns once that is done.
    virtual base::Status close(DeviceHandle handle) = 0;

    virtual base::Status ioctl(DeviceHandle handle, uint32_t code, std::span<const uint8_t> input,
                               uint32_t outputLength, Overlapped& overlapped) = 0;
    // Internal device control: only for components inside the driver service, and over the
    // socket for privileged peers; others see STATUS_ACCESS_DENIED.
    virtual base::Status internalIoctl(DeviceHandle handle, uint32_t code, std::span<const uint8_t> input,
                                       uint32_t outputLength, Overlapped& overlapped) = 0;
    // Read `length` bytes by key: they are the record's output.
    virtual base::Status read(DeviceHandle handle, uint32_t key, uint32_t length, Overlapped& overlapped) = 0;
    virtual base::Status write(DeviceHandle handle, uint32_t key, std::span<const uint8_t> bytes,
                               Overlapped& overlapped) = 0;

    // Cancels the record's request (a completed one is left alone).
    base::Status cancel(Overlapped& overlapped);
    // Cancels every request of the handle issued by `thread` (CancelIo of that thread).
    virtual base::Status cancelThread(DeviceHandle handle, uint64_t thread) = 0;
    base::Status cancelIo(DeviceHandle handle) { return cancelThread(handle, currentThread()); }

    // Whether a handle whose service went away is opened again, by its name, on its next
    // request once the service is back (the default where a service can go: the socket
    // transport). A caller that must know which board it reaches turns it off and opens by
    // its own rules: a restarted service may give the boards other unit numbers.
    virtual base::Status setReopen(DeviceHandle handle, bool reopen);

    // The identity requests are tagged with for cancelThread().
    static uint64_t currentThread();
};

// The process's transport: the socket transport unless one was installed.
QLPC_EXPORT std::shared_ptr<Transport> defaultTransport();
// Installs `transport` as the process's (nullptr: back to the socket transport); gives the one
// it replaces.
QLPC_EXPORT std::shared_ptr<Transport> setDefaultTransport(std::shared_ptr<Transport> transport);

// "\\.\Tovex-0" -> "Tovex-0"; InvalidName for any other form or a leaf that cannot be a socket
// name under the run root.
QLPC_EXPORT base::Result<std::string> dosDeviceLeaf(std::string_view name);
// The socket of a device under the run root: $QLPC_RUNDIR/dev/<leaf>.
QLPC_EXPORT std::string deviceSocketDirectory();
QLPC_EXPORT std::string deviceSocketPath(std::string_view leaf);

} // namespace platform::device
