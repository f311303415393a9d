#pragma once

// The driver service's own verbs on the simulator-control socket: what the service shows of
// itself beside the simulated machine (inspection: every peer the socket lets in).

#include <cstdint>

#include "sim/control/ControlFrames.h"

namespace driver::service {

enum class ServiceVerb : uint16_t {
    // request: empty; answer: u32, the requests the device sockets' clients have outstanding
    // at the service (taken and not yet answered)
    PendingRequests = sim::control::kFirstExtensionVerb + 0x70,
};

} // namespace driver::service
