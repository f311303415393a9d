#pragma once

// Stops services one at a time and waits for each to end, tracing its progress: the name, a dot
// for every poll, and whether it stopped. A service is waited for as long as its wait hint asks
// (clamped to 1-10 s a poll), but never longer than kMaxStopWaitMs in all, so one service that
// never stops cannot keep Haltor from the others.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/haltor/ServiceController.h"

namespace tools::haltor {

inline constexpr uint32_t kMinPollMs = 1'000;
inline constexpr uint32_t kMaxPollMs = 10'000;
inline constexpr uint32_t kMsPerSecond = 1'000;
// Polls whose hint was out of range count toward this limit.
inline constexpr uint32_t kMaxOutOfRangePolls = 20;
inline constexpr uint32_t kMaxStopWaitMs = 60'000;
// The pause after each service, before the next is stopped.
inline constexpr uint32_t kPauseAfterServiceMs = 5;

inline constexpr std::string_view kStoppingText = "Stoppping Service ";
inline constexpr std::string_view kPollText = ".";
inline constexpr std::string_view kStoppedText = " stopped\n";
inline constexpr std::string_view kGaveUpText = " not stopped\n";

enum class StopOutcome {
    Stopped,
    GaveUp,
    NotOpened,
};

using TraceFunction = std::function<void(std::string_view text)>;

class ServiceStopper {
public:
    ServiceStopper(ServiceController& controller, TraceFunction trace);

    StopOutcome stop(std::string_view name);
    void stopAll(const std::vector<std::string>& names);

private:
    ServiceController& m_controller;
    TraceFunction m_trace;
};

} // namespace tools::haltor
