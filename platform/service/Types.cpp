/*
 * Works out the buffer size a list of services needs in the Win32 layout and gives each service
 * state its printed name.
 */
#include "platform/service/Types.h"

namespace platform::service {

namespace {
// ENUM_SERVICE_STATUSA on a 64-bit system: two text pointers and the 28-byte SERVICE_STATUS.
constexpr uint32_t kEnumEntryFixedBytes = 2 * 8 + 7 * 4;
} // namespace

// An entry named "Spool" and shown as "Spooler" needs 44 + 6 + 8 = 58 bytes; an empty list needs
// 0. The sum is 64 bits wide and capped at UINT32_MAX rather than wrapped.
uint32_t enumBufferBytes(const std::vector<EnumServiceStatus>& entries)
{
    uint64_t total = 0;
    for (const EnumServiceStatus& entry : entries)
        total += kEnumEntryFixedBytes + entry.name.size() + 1 + entry.displayName.size() + 1;
    return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

std::string_view stateName(ServiceState state)
{
    switch (state) {
    case ServiceState::Stopped:
        return "STOPPED";
    case ServiceState::StartPending:
        return "START_PENDING";
    case ServiceState::StopPending:
        return "STOP_PENDING";
    case ServiceState::Running:
        return "RUNNING";
    case ServiceState::ContinuePending:
        return "CONTINUE_PENDING";
    case ServiceState::PausePending:
        return "PAUSE_PENDING";
    case ServiceState::Paused:
        return "PAUSED";
    }
    // Reached by a number outside 1-7 cast to ServiceState.
    return "UNKNOWN";
}

} // namespace platform::service
