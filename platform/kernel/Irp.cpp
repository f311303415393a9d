#include "platform/kernel/Irp.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/syscall.h>

namespace platform::kernel {

SpinLock& cancelLock()
{
    static SpinLock lock;
    return lock;
}

CancelHandler::~CancelHandler() = default;

std::shared_ptr<Irp> Irp::create(const Parameters& parameters)
{
    return std::shared_ptr<Irp>(new Irp(parameters));
}

Irp::Irp(const Parameters& parameters) : m_params(parameters)
{
    const bool buffered = m_params.major == MajorFunction::DeviceControl ||
                          m_params.major == MajorFunction::InternalDeviceControl;
    if (buffered) {
        const size_t size = std::max(m_params.inputLength, m_params.outputLength);
        m_systemBuffer.assign(size, 0);
        const size_t copy = std::min<size_t>(m_params.input.size(), m_params.inputLength);
        if (copy > 0)
            std::memcpy(m_systemBuffer.data(), m_params.input.data(), copy);
    }
    // The input span belongs to the caller; only the copy is kept.
    m_params.input = {};
}

Irp::~Irp() = default;

void Irp::setPower(PowerType type, DevicePowerState state)
{
    m_powerType = type;
    m_powerState = state;
}

void Irp::setTarget(DeviceObject* device, FileObject* file)
{
    m_device = device;
    m_file = file;
}

CancelHandler* Irp::setCancelRoutine(CancelHandler* routine)
{
    return m_cancelRoutine.exchange(routine, std::memory_order_acq_rel);
}

bool Irp::armCancel(CancelHandler* routine)
{
    setCancelRoutine(routine);
    if (cancelled() && setCancelRoutine(nullptr) != nullptr)
        return false;
    return true;
}

void Irp::complete(NtStatus status, uint64_t information)
{
    m_status = status;
    m_information = information;
    complete();
}

void Irp::complete()
{
    if (m_completed.exchange(true, std::memory_order_acq_rel)) {
        std::fprintf(stderr, "kernel: request completed twice\n");
        std::abort();
    }
    // A routine left set would be called by a later cancel on a request that is gone.
    m_cancelRoutine.store(nullptr, std::memory_order_release);
    // The completion may drop the last reference the I/O manager holds.
    std::shared_ptr<Irp> self = weak_from_this().lock();
    if (m_onComplete) {
        auto completion = std::move(m_onComplete);
        completion(*this);
    }
}

bool cancelIrp(Irp& irp)
{
    CancelGuard guard(cancelLock());
    if (irp.completed())
        return false;
    irp.setCancelFlagLocked();
    CancelHandler* routine = irp.setCancelRoutine(nullptr);
    if (!routine)
        return false;
    routine->cancelIrp(irp, guard);
    return true;
}

uint64_t currentThreadTag()
{
    thread_local const uint64_t tag = static_cast<uint64_t>(::syscall(SYS_gettid));
    return tag;
}

} // namespace platform::kernel
