#pragma once

// The board-load service `qlpcload` as the configuration manager starts, stops and queries it,
// and the check whether the kernel driver service `qlpc` is there to open boards on.

#include <cstdint>
#include <string_view>

namespace ntif {

constexpr std::string_view kLoadServiceName = "qlpcload";
constexpr std::string_view kDriverServiceName = "qlpc";
constexpr uint32_t kServicePollMs = 1000;
// A service that stays stop pending longer than this is given up on.
constexpr uint32_t kStopWaitLimitMs = 60'000;

// KWX_ codes (101 or 114).
uint32_t getServiceStatus(uint32_t* state);
uint32_t startService();
uint32_t stopService();

// Whether `qlpc` is running or start pending.
bool driverServiceAvailable();

} // namespace ntif
