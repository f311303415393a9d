#pragma once

// The simulator-control verbs of the boards' trace side, and the client's calls of them:
//
//   TraceRecord  request: u32 slot, u16 port, u16 kind, u16 n (at most 92), n bytes
//                a trace record {port, kind, bytes} from the board's firmware, as it stands
//                (no trace mask applies); administration
//   TraceMask    request: SetAddress                       answer: u32 the port's trace mask
//                the mask the host last set with the trace-mask command; inspection

#include <cstdint>
#include <span>

#include "platform/base/Result.h"
#include "sim/control/ControlClient.h"
#include "sim/control/ControlServer.h"
#include "sim/control/Machine.h"

namespace sim::control {

enum class TraceVerb : uint16_t {
    TraceRecord = kFirstExtensionVerb + 0x60,
    TraceMask = kFirstExtensionVerb + 0x61,
};

// What a trace record carries after its port and kind.
constexpr size_t kMaxWireTracePayload = 92;

void registerTraceVerbs(ControlServer& server, Machine& machine);

platform::base::Status postTraceRecord(ControlClient& client, unsigned slot, uint16_t port, uint16_t kind,
                                       std::span<const uint8_t> payload);
platform::base::Result<uint32_t> traceMask(ControlClient& client, const SetAddress& address);

} // namespace sim::control
