/*
 * Stops one service by sending the stop control, then repeating sleep, interrogate and query until
 * it reads stopped, a query fails or a limit is reached. A list is worked through in order, and
 * each outcome is dropped, so one failure does not hold up the next service.
 */
#include "tools/haltor/ServiceStopper.h"

#include <algorithm>

#include "platform/base/Clock.h"

namespace tools::haltor {

using platform::service::ServiceState;

ServiceStopper::ServiceStopper(ServiceController& controller, TraceFunction trace)
    : m_controller(controller), m_trace(std::move(trace))
{
}

StopOutcome ServiceStopper::stop(std::string_view name)
{
    m_trace(std::string(kStoppingText) + std::string(name));
    auto service = m_controller.open(name);
    if (!service)
        return StopOutcome::NotOpened;

    service->sendStop();
    auto status = service->queryStatus();
    uint32_t outOfRangePolls = 0;
    uint32_t waitedMs = 0;
    bool gaveUp = !status.ok();
    // gaveUp is tested first because a failed query leaves no status to read. A hint of 500 sleeps
    // 1000 ms and adds 1, reaching the limit of 20 after twenty polls.
    while (!gaveUp && status->currentState != ServiceState::Stopped) {
        const uint32_t hint = status->waitHint;
        // A hint outside 1-10 s counts its clamped seconds toward the limit: a short one 1, a
        // long one 10 (two such polls give up).
        if (hint < kMinPollMs)
            outOfRangePolls += kMinPollMs / kMsPerSecond;
        else if (hint > kMaxPollMs)
            outOfRangePolls += kMaxPollMs / kMsPerSecond;
        const uint32_t pollMs = std::clamp(hint, kMinPollMs, kMaxPollMs);
        platform::base::currentClock()->sleep(pollMs);
        waitedMs += pollMs;
        m_trace(kPollText);
        service->interrogate();
        status = service->queryStatus();
        // The limits apply only while the service is still not stopped, so one that ends on the
        // last allowed poll counts as Stopped.
        if (!status.ok())
            gaveUp = true;
        else if (status->currentState != ServiceState::Stopped)
            gaveUp = outOfRangePolls >= kMaxOutOfRangePolls || waitedMs >= kMaxStopWaitMs;
    }
    m_trace(gaveUp ? kGaveUpText : kStoppedText);
    service.reset();
    platform::base::currentClock()->sleep(kPauseAfterServiceMs);
    return gaveUp ? StopOutcome::GaveUp : StopOutcome::Stopped;
}

void ServiceStopper::stopAll(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        (void)stop(name);
}

} // namespace tools::haltor
