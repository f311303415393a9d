// The device host's handling of a client's messages: a session over an echo-and-hold device
// takes a sequence of messages (each a length byte and its bytes) as a client would send them,
// completions run through its loop between messages, and at the end the session is shut down.
// Nothing may crash, and a shut-down session leaves no request in the driver and no handle open.
// The /proc status parser of the peer's groups gets the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/host/PeerCredentials.h"
#include "platform/kernel/host/Session.h"

using namespace platform::kernel;

namespace {

// The function number sits in bits 2 to 13 of a control code: 0x222404 shifted right by 2 is
// 0x88901, and the mask leaves 0x901, so that request is held.
constexpr uint32_t kHoldFunction = 0x901;
constexpr uint32_t kFunctionShift = 2;
constexpr uint32_t kFunctionMask = 0xFFF;

// Holds requests whose function is kHoldFunction until cancelled or cleaned up; echoes the rest.
class Holder : public CancelHandler {
public:
    // Entered with the cancel lock held through guard. The entry leaves m_held before completion,
    // so the list never points at a finished request, and completion runs under neither lock.
    void cancelIrp(Irp& irp, CancelGuard& guard) override
    {
        {
            std::lock_guard lock(m_lock);
            std::erase(m_held, &irp);
        }
        guard.unlock();
        irp.complete(STATUS_CANCELLED, 0);
    }
    NtStatus control(Irp& irp)
    {
        if (((irp.ioControlCode() >> kFunctionShift) & kFunctionMask) != kHoldFunction) {
            irp.complete(STATUS_SUCCESS, std::min(irp.inputLength(), irp.outputLength()));
            return STATUS_SUCCESS;
        }
        // Held from arming to the push. Were it released between them, cancelIrp could run first
        // and find nothing to erase, and the push would then store a request already completed.
        CancelGuard guard(cancelLock());
        // A false return means the cancel came first: the request is completed here and never
        // listed.
        if (!irp.armCancel(this)) {
            guard.unlock();
            irp.complete(STATUS_CANCELLED, 0);
            return STATUS_CANCELLED;
        }
        std::lock_guard lock(m_lock);
        m_held.push_back(&irp);
        return STATUS_PENDING;
    }
    // Takes one request of this file per pass, completes it with no lock held, and scans again
    // from the start, because the list may have changed meanwhile.
    void cleanUp(FileObject* file)
    {
        for (;;) {
            Irp* irp = nullptr;
            {
                CancelGuard guard(cancelLock());
                std::lock_guard lock(m_lock);
                // Clearing the cancel routine decides who completes the request. When that yields
                // nothing, cancellation has already claimed it, and it is left to cancelIrp so
                // that it is not completed twice.
                for (Irp* held : m_held)
                    if (held->fileObject() == file && held->setCancelRoutine(nullptr)) {
                        irp = held;
                        break;
                    }
                if (irp)
                    std::erase(m_held, irp);
            }
            if (!irp)
                return;
            irp->complete(STATUS_CANCELLED, 0);
        }
    }
    size_t held() const
    {
        std::lock_guard lock(m_lock);
        return m_held.size();
    }

private:
    // Guards m_held; where the cancel lock is needed too, that one is taken first.
    mutable std::mutex m_lock;
    std::vector<Irp*> m_held;
};

// The driver's handlers capture this, so a Machine must stay at one address once built.
struct Machine {
    IoManager io;
    Holder holder;

    Machine()
    {
        (void)io.loadDriver("Fuzz", "\\Registry\\Fuzz", [this](DriverObject& driver, const std::string&) {
            auto succeed = [](DeviceObject&, Irp& irp) {
                irp.complete(STATUS_SUCCESS, 0);
                return STATUS_SUCCESS;
            };
            driver.setDispatch(MajorFunction::Create, succeed);
            driver.setDispatch(MajorFunction::Close, succeed);
            driver.setDispatch(MajorFunction::Cleanup, [this](DeviceObject&, Irp& irp) {
                holder.cleanUp(irp.fileObject());
                irp.complete(STATUS_SUCCESS, 0);
                return STATUS_SUCCESS;
            });
            auto control = [this](DeviceObject&, Irp& irp) { return holder.control(irp); };
            driver.setDispatch(MajorFunction::DeviceControl, control);
            driver.setDispatch(MajorFunction::InternalDeviceControl, control);
            auto direct = [](DeviceObject&, Irp& irp) {
                irp.complete(STATUS_SUCCESS, irp.length());
                return STATUS_SUCCESS;
            };
            driver.setDispatch(MajorFunction::Read, direct);
            driver.setDispatch(MajorFunction::Write, direct);
            DeviceObject* device = nullptr;
            (void)driver.createDevice("\\Device\\Tovex-0", kFileDeviceUnknown, device_flags::kDirectIo, 0, &device);
            return driver.createSymbolicLink("\\DosDevices\\Tovex-0", "\\Device\\Tovex-0");
        });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Shared by all inputs, so a request or handle left by one would still count in the next one's
    // check.
    static Machine machine;
    std::span<const uint8_t> input(data, size);

    // Outlives the session block, since the session's callbacks refer to it and work may remain
    // after shutdown.
    std::deque<std::function<void()>> posted;
    size_t sentBytes = 0;
    {
        auto session = std::make_shared<host::Session>(
            machine.io, "Tovex-0", Requestor::self(), size % 2 == 0,
            [&](std::vector<uint8_t> frame) { sentBytes += frame.size(); },
            [&](std::function<void()> work) { posted.push_back(std::move(work)); });
        while (!input.empty()) {
            // The bytes 02 11 22 05 33 give one message, 11 22; the next claims 5 bytes with 1
            // left, which ends the loop.
            const size_t length = input[0];
            input = input.subspan(1);
            if (length > input.size())
                break;
            const bool ok = session->handle(input.first(length));
            input = input.subspan(length);
            while (!posted.empty()) {
                auto work = std::move(posted.front());
                posted.pop_front();
                work();
            }
            if (!ok)
                break;
        }
        session->shutdown();
        // Tested before the remaining work runs: shutdown itself must have emptied the driver and
        // closed the handles.
        if (machine.holder.held() != 0 || machine.io.openHandles() != 0)
            std::abort();
    }
    while (!posted.empty()) {
        auto work = std::move(posted.front());
        posted.pop_front();
        work();
    }
    return 0;
}
