// The channel's phone events: one blocking wait per channel in the driver's event queue of its
// port.

#include "api/Call.h"
#include "ntif/KWXNTIF.h"

namespace api {

namespace {

QL_RETURN_STATUS_T eventResult(uint32_t kwxifResult)
{
    switch (kwxifResult) {
    case KWXIF_SUCCESS:
        return QL_OK;
    case KWXIF_UNKNOWN_BOARD:
        return QL_NO_BOARD;
    case KWXIF_DATA_TOO_LONG:
        return QL_INVALID_REQUEST;
    case KWXIF_NO_RESOURCES:
        return QL_DOS_ERROR;
    case KWXIF_WAIT_CANCELLED:
        return QL_STOP;
    case KWXIF_WAIT_TIMEOUT:
        return QL_QUEUE_EMPTY;
    default:
        return QL_BD_FAIL;
    }
}

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

} // namespace

} // namespace api

using namespace api;

extern "C" {

QL_RETURN_STATUS_T ql_get_event(UINT_T channel, USHORT_T* pEventCode, USHORT_T* pEventData,
                                LONG_T timeout_milliseconds)
{
    Call call(LogLevel::Channel, channel, "ql_get_event");
    SystemTables& tables = SystemTables::instance();
    if (!SystemTables::inRange(channel))
        return call.leave(QL_BAD_CHAN);
    // A channel that is not open answers as a stopped wait: its entry line (at the channel
    // level) and no exit line, as for every 129.
    if (!tables.isOpen(channel)) {
        call.enter("%d %ld", channel, timeout_milliseconds);
        return QL_STOP;
    }
    if (!pEventCode || !pEventData) {
        call.enterNull();
        return call.leave(QL_BAD_PARM);
    }
    call.enter("%d %ld", channel, timeout_milliseconds);
    *pEventCode = 0;
    *pEventData = 0;
    if (timeout_milliseconds < 0 && timeout_milliseconds != QL_WAIT_FOREVER)
        return call.leave(QL_BAD_TIMEOUT);
    Target target;
    if (const QL_RETURN_STATUS_T mapped = tables.mapChannel(channel, target); mapped != QL_OK)
        return call.leave(mapped);

    const uint32_t timeout =
        timeout_milliseconds == QL_WAIT_FOREVER ? kWaitForever : static_cast<uint32_t>(timeout_milliseconds);
    uint32_t code = 0;
    uint32_t data = 0;
    // Counted in before the driver sees the wait: a close that ran since the check above ends it
    // here, and one that runs from now on cancels it in the driver.
    const std::optional<uint32_t> round = tables.beginWait(channel);
    if (!round)
        return QL_STOP;
    const QL_RETURN_STATUS_T result = eventResult(KWXIF_GetEvent(target.serial, target.port, &code, &data, timeout));
    tables.endWait(channel, *round);
    // Time-outs and cancelled waits are the normal end of a wait loop and leave no line.
    if (result == QL_QUEUE_EMPTY || result == QL_STOP)
        return result;
    if (result != QL_OK)
        return call.leave(result);
    *pEventCode = static_cast<USHORT_T>(code);
    *pEventData = static_cast<USHORT_T>(data);
    return call.leave(QL_OK, platform::base::formatText("ql_get_event code=%d data=%d", *pEventCode, *pEventData));
}

} // extern "C"
