#pragma once

// The frames of a service's control socket (SOCK_SEQPACKET, one request and one reply per
// connection): the request carries the control, the reply the outcome and the status the
// service has after its handler ran.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/service/Types.h"

namespace platform::service {

inline constexpr uint32_t kControlRequestMagic = 0x43565351; // "QSVC"
inline constexpr uint32_t kControlReplyMagic = 0x52565351;   // "QSVR"
inline constexpr size_t kControlRequestBytes = 8;
inline constexpr size_t kControlReplyBytes = 8 + 7 * 4;

struct ControlReply {
    base::ErrorCode error = base::ErrorCode::Success;
    ServiceStatus status;

    bool operator==(const ControlReply&) const = default;
};

QLPC_EXPORT std::vector<uint8_t> encodeControlRequest(uint32_t control);
// InvalidData unless the frame is exactly one request.
QLPC_EXPORT base::Result<uint32_t> decodeControlRequest(std::span<const uint8_t> frame);
QLPC_EXPORT std::vector<uint8_t> encodeControlReply(const ControlReply& reply);
QLPC_EXPORT base::Result<ControlReply> decodeControlReply(std::span<const uint8_t> frame);

// Sends `control` to the running service's dispatcher and waits for its reply.
// ServiceCannotAcceptCtrl when the dispatcher is not listening (it is starting or ending),
// ServiceRequestTimeout when its handler does not return in time.
base::Result<ServiceStatus> sendControl(std::string_view name, uint32_t control);

} // namespace platform::service
