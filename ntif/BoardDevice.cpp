#include "ntif/BoardDevice.h"

#include <atomic>
#include <thread>

#include "platform/base/Event.h"
#include "platform/base/Format.h"
#include "platform/base/Wait.h"
#include "platform/device/Overlapped.h"

namespace ntif {

using namespace platform;

BoardDevice::BoardDevice(std::shared_ptr<device::Transport> transport, device::DeviceHandle handle, uint32_t unit)
    : m_transport(std::move(transport)), m_handle(handle), m_unit(unit)
{
}

BoardDevice::~BoardDevice()
{
    (void)m_transport->close(m_handle);
}

std::shared_ptr<BoardDevice> BoardDevice::open(const std::shared_ptr<device::Transport>& transport, uint32_t unit)
{
    auto handle = transport->open(base::formatText("\\\\.\\Tovex-%lu", unit));
    if (!handle.ok())
        return nullptr;
    // A restarted service may number the boards otherwise: the library finds a lost board
    // again by its serial number (Library::deviceOf), not the transport by the unit's name.
    (void)transport->setReopen(handle.value(), false);
    return std::make_shared<BoardDevice>(transport, handle.value(), unit);
}

RequestOutcome BoardDevice::request(uint32_t code, std::span<const uint8_t> input, uint32_t outputLength,
                                    uint32_t timeoutMs) const
{
    RequestOutcome outcome;
    // One completion event and one request record per thread, made at its first request and
    // reused: a request is waited for to its completion before the call returns, so the record
    // is free again at the next call, and no event or record is made per request.
    struct ThreadRecord {
        std::shared_ptr<base::Event> event;
        std::unique_ptr<device::Overlapped> overlapped;
        std::thread::id caller = std::this_thread::get_id();
        // A request the driver completes inside the call that issues it, on this thread, never
        // pended: with a failure, it was refused at once. One completed from elsewhere, however
        // soon, had been pending.
        std::atomic<bool> issuing{false};
        std::atomic<bool> completedInCall{false};
    };
    thread_local ThreadRecord record;
    if (!record.overlapped) {
        auto made = base::Event::create(base::ResetMode::Manual, false);
        if (!made.ok()) {
            outcome.end = RequestEnd::NoResources;
            return outcome;
        }
        record.event = made.value();
        ThreadRecord* self = &record;
        record.overlapped = std::make_unique<device::Overlapped>(record.event, [self](const device::Completion&) {
            if (self->issuing.load() && std::this_thread::get_id() == self->caller)
                self->completedInCall.store(true);
        });
    }
    const std::shared_ptr<base::Event>& event = record.event;
    device::Overlapped& overlapped = *record.overlapped;
    record.completedInCall.store(false);
    record.issuing.store(true);
    const base::Status sent = m_transport->ioctl(m_handle, code, input, outputLength, overlapped);
    record.issuing.store(false);
    if (!sent.ok()) {
        if (sent.error() == base::ErrorCode::DeviceNotConnected)
            m_lost.store(true);
        outcome.end = RequestEnd::Refused;
        return outcome;
    }
    if (record.completedInCall.load() && !kernel::ntSuccess(overlapped.ntStatus())) {
        outcome.end = RequestEnd::Refused;
        outcome.status = overlapped.ntStatus();
        return outcome;
    }

    const base::WaitResult waited = base::waitOne(event, timeoutMs);
    bool timedOut = false;
    if (!waited.signalled()) {
        (void)m_transport->cancel(overlapped);
        timedOut = true;
        outcome.waitFailed = waited.failed();
    }
    // Collected only once complete: the record and its answer stay ours until the driver is done.
    (void)overlapped.wait(base::kInfinite);
    outcome.status = overlapped.ntStatus();
    if (outcome.status == kernel::STATUS_DEVICE_DOES_NOT_EXIST)
        m_lost.store(true);
    const auto result = overlapped.result(0);
    if (result.ok()) {
        const auto answer = overlapped.output();
        outcome.output.assign(answer.begin(), answer.end());
    }
    if (timedOut) {
        outcome.end = RequestEnd::TimedOut;
        outcome.succeededLate = result.ok();
        return outcome;
    }
    outcome.end = result.ok() ? RequestEnd::Done : RequestEnd::Failed;
    return outcome;
}

} // namespace ntif
