#pragma once

// The service control manager's vocabulary, with the Win32 numbers the system's code compares:
// states, controls, access rights, start types and the status and configuration records.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Export.h"

namespace platform::service {

enum class ServiceState : uint32_t {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

inline constexpr uint32_t kFirstState = static_cast<uint32_t>(ServiceState::Stopped);
inline constexpr uint32_t kLastState = static_cast<uint32_t>(ServiceState::Paused);

// Controls a caller sends and a service's handler receives.
enum class Control : uint32_t {
    Stop = 1,
    Pause = 2,
    Continue = 3,
    Interrogate = 4,
    Shutdown = 5,
};

// The controls a service says it accepts (SERVICE_ACCEPT_*); interrogate is always accepted.
namespace accepts {
inline constexpr uint32_t Stop = 0x1;
inline constexpr uint32_t PauseContinue = 0x2;
inline constexpr uint32_t Shutdown = 0x4;
} // namespace accepts

namespace serviceType {
inline constexpr uint32_t KernelDriver = 0x1;
inline constexpr uint32_t FileSystemDriver = 0x2;
inline constexpr uint32_t OwnProcess = 0x10;
inline constexpr uint32_t ShareProcess = 0x20;
} // namespace serviceType

enum class StartType : uint32_t {
    Boot = 0,
    System = 1,
    Auto = 2,
    Demand = 3,
    Disabled = 4,
};
inline constexpr uint32_t kLastStartType = static_cast<uint32_t>(StartType::Disabled);

// Rights of a manager handle (SC_MANAGER_*).
namespace managerAccess {
inline constexpr uint32_t Connect = 0x1;
inline constexpr uint32_t CreateService = 0x2;
inline constexpr uint32_t EnumerateService = 0x4;
inline constexpr uint32_t Lock = 0x8;
inline constexpr uint32_t QueryLockStatus = 0x10;
inline constexpr uint32_t ModifyBootConfig = 0x20;
inline constexpr uint32_t All = 0xF003F;
} // namespace managerAccess

// Rights of a service handle (SERVICE_*).
namespace serviceAccess {
inline constexpr uint32_t QueryConfig = 0x1;
inline constexpr uint32_t ChangeConfig = 0x2;
inline constexpr uint32_t QueryStatus = 0x4;
inline constexpr uint32_t EnumerateDependents = 0x8;
inline constexpr uint32_t Start = 0x10;
inline constexpr uint32_t Stop = 0x20;
inline constexpr uint32_t PauseContinue = 0x40;
inline constexpr uint32_t Interrogate = 0x80;
inline constexpr uint32_t UserDefinedControl = 0x100;
inline constexpr uint32_t Delete = 0x10000;
inline constexpr uint32_t All = 0xF01FF;
// The rights that only a caller who may write the system root is given.
inline constexpr uint32_t Administrative =
    ChangeConfig | Start | Stop | PauseContinue | Interrogate | UserDefinedControl | Delete;
} // namespace serviceAccess

// Which dependents EnumDependentServices lists (SERVICE_ACTIVE / SERVICE_INACTIVE / SERVICE_STATE_ALL).
enum class StateFilter : uint32_t {
    Active = 1,
    Inactive = 2,
    All = 3,
};

// SERVICE_STATUS.
struct ServiceStatus {
    uint32_t serviceType = serviceType::OwnProcess;
    ServiceState currentState = ServiceState::Stopped;
    uint32_t controlsAccepted = 0;
    uint32_t win32ExitCode = 0;
    uint32_t serviceSpecificExitCode = 0;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;

    bool operator==(const ServiceStatus&) const = default;
};

// SERVICE_STATUS_PROCESS: the status with the id of the service's process (0 when stopped).
struct ServiceStatusProcess {
    ServiceStatus status;
    uint32_t processId = 0;
};

// What is installed under the service's registry key.
struct ServiceConfig {
    std::string name;          // as created (the key's name); compared without regard to case
    std::string displayName;   // DisplayName; the name when empty
    std::string imagePath;     // ImagePath: the program and its arguments
    bool expandImagePath = true; // REG_EXPAND_SZ (environment references expanded) or REG_SZ
    std::vector<std::string> dependencies; // DependOnService
    StartType startType = StartType::Demand;
    uint32_t type = serviceType::OwnProcess;
    // ObjectName: the account the program runs as, "user" or "user:group" (names or numbers);
    // empty: whoever starts the service. Resolved at each start (InvalidServiceAccount then for
    // an unknown user or group).
    std::string account;
    // Environment: "NAME=value" entries the program gets over the clean set its starter passes
    // (see launchDetached()), a same-named variable of the starter's replaced.
    std::vector<std::string> environment;
};

// ENUM_SERVICE_STATUS.
struct EnumServiceStatus {
    std::string name;
    std::string displayName;
    ServiceStatus status;
};

// The size a Win32 caller's buffer must have for `entries` (two text pointers and the status
// each, the texts with their zeros after them), for code that sizes a buffer and asks again.
QLPC_EXPORT uint32_t enumBufferBytes(const std::vector<EnumServiceStatus>& entries);

// "STOPPED", "START_PENDING" ... as the service command prints them; "UNKNOWN" otherwise.
QLPC_EXPORT std::string_view stateName(ServiceState state);

// The error the system gives when a service program was not started by the service control
// manager (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT); base's table has its text.
inline constexpr base::ErrorCode kFailedServiceControllerConnect = static_cast<base::ErrorCode>(1063);

} // namespace platform::service
