#include "ntif/BoardDevice.h"

#include <atomic>
#include <chrono>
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

namespace {

// A thread's request record and its event, made at its first request and reused: a request is
// waited for to its completion before the call returns, so the record is free again at the next
// call, and no record or event is made per request (nor more descriptors kept per thread).
//
// A request alone on its device is waited for on the record itself (it is marked waited on): over
// the driver service's socket the caller reads its answer from the connection, no other thread
// woken on the way. With others in flight on the same connection, callers reading in turn would
// hand each other's answers on, so a request of a busy device waits on the event instead, which
// the connection's reader sets: it reads every answer of the busy connection in one go.
struct ThreadRecord {
    std::unique_ptr<device::Overlapped> overlapped;
    std::shared_ptr<base::Event> event;
    std::thread::id caller = std::this_thread::get_id();
    // A request the driver completes inside the call that issues it, on this thread, never
    // pended: with a failure, it was refused at once. One completed from elsewhere, however
    // soon, had been pending. (The routine runs on the completing thread.)
    std::atomic<bool> issuing{false};
    std::atomic<bool> completedInCall{false};

    // False when the event could not be made.
    bool ready()
    {
        if (overlapped)
            return true;
        auto made = base::Event::create(base::ResetMode::Manual, false);
        if (!made.ok())
            return false;
        event = made.value();
        overlapped = std::make_unique<device::Overlapped>(event, [this](const device::Completion&) {
            if (issuing.load() && std::this_thread::get_id() == caller)
                completedInCall.store(true);
        });
        return true;
    }
};

// While other requests of the device were in flight this recently, a request goes the reader's
// way even when it finds none: the connection is busy, and callers switching between reading
// and being handed their answers cost more than either way alone.
constexpr int64_t kBusyHoldNs = 20 * 1'000'000;

int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts a request in flight on the device while it lives, and tells whether it is alone there.
class InFlight {
public:
    InFlight(std::atomic<int>& count, std::atomic<int64_t>& busyUntilNs) : m_count(count)
    {
        const int others = count.fetch_add(1);
        const int64_t now = monotonicNs();
        if (others > 0) {
            // Stored only when it moves on noticeably: every busy request need not write it.
            if (busyUntilNs.load(std::memory_order_relaxed) < now + kBusyHoldNs / 2)
                busyUntilNs.store(now + kBusyHoldNs, std::memory_order_relaxed);
            m_alone = false;
        } else {
            m_alone = now >= busyUntilNs.load(std::memory_order_relaxed);
        }
    }
    ~InFlight() { m_count.fetch_sub(1); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    bool alone() const { return m_alone; }

private:
    std::atomic<int>& m_count;
    bool m_alone = false;
};

} // namespace

RequestOutcome BoardDevice::request(uint32_t code, std::span<const uint8_t> input, uint32_t outputLength,
                                    uint32_t timeoutMs) const
{
    RequestOutcome outcome;
    thread_local ThreadRecord record;
    if (!record.ready()) {
        outcome.end = RequestEnd::NoResources;
        return outcome;
    }
    device::Overlapped& overlapped = *record.overlapped;
    const InFlight inFlight(m_inFlight, m_busyUntilNs);
    // A record without a completion event of its own (no descriptor was spare) can only be
    // looked at: it waits on its event.
    const bool alone = inFlight.alone() && overlapped.canWait();
    overlapped.setWaitedOn(alone);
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

    // The record's own wait reads the answer on this thread where the transport can; the event
    // is the reader's hand-over.
    bool timedOut = false;
    if (alone) {
        timedOut = !overlapped.wait(timeoutMs);
    } else if (const base::WaitResult waited = base::waitOne(record.event, timeoutMs); !waited.signalled()) {
        timedOut = true;
        outcome.waitFailed = waited.failed();
    }
    if (timedOut)
        (void)m_transport->cancel(overlapped);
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
