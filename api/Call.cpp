#include "api/Call.h"

#include <algorithm>
#include <cstring>

#include "ntif/KWXNTIF.h"

namespace api {

QL_RETURN_STATUS_T commandResult(uint32_t kwxifResult)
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
    default:
        return QL_CMD_ERROR;
    }
}

QL_RETURN_STATUS_T queueResult(uint32_t kwxifResult)
{
    switch (kwxifResult) {
    case KWXIF_SUCCESS:
        return QL_OK;
    case KWXIF_UNKNOWN_BOARD:
        return QL_NO_BOARD;
    case KWXIF_NO_RESOURCES:
        return QL_DOS_ERROR;
    default:
        return QL_BD_FAIL;
    }
}

QL_RETURN_STATUS_T sendCommand(const Target& target, CommandKind kind, uint16_t code, std::span<uint8_t> data)
{
    uint32_t length = static_cast<uint32_t>(data.size());
    uint32_t status = QL_CMD_ERROR;
    uint32_t result = KWXIF_REQUEST_FAILED;
    if (kind == CommandKind::VoiceBus)
        result = KWXIF_SendCommandV(target.serial, code, data.data(), &length, kCommandTimeoutMs, &status);
    else if (target.port == kNone)
        result = KWXIF_SendCommandB(target.serial, code, data.data(), &length, kCommandTimeoutMs, &status);
    else
        result = KWXIF_SendCommandC(target.serial, target.port, code, data.data(), &length, kCommandTimeoutMs,
                                    &status);
    const QL_RETURN_STATUS_T mapped = commandResult(result);
    if (mapped != QL_OK)
        return mapped;
    return static_cast<QL_RETURN_STATUS_T>(status);
}

void Call::enterBare() { ApiLog::instance().log(m_level, 0, m_number, m_name); }

void Call::enterNull()
{
    ApiLog& log = ApiLog::instance();
    if (log.dropped(m_level, 0))
        return;
    std::string message(m_name);
    message += " NULL";
    log.log(m_level, 0, m_number, message);
}

QL_RETURN_STATUS_T Call::leave(QL_RETURN_STATUS_T result) { return leave(result, m_name); }

QL_RETURN_STATUS_T Call::leave(QL_RETURN_STATUS_T result, std::string_view message)
{
    ApiLog::instance().log(m_level, result, m_number, message);
    return result;
}

QL_RETURN_STATUS_T Call::openChannel(uint32_t channel, Target& target) const
{
    SystemTables& tables = SystemTables::instance();
    if (!SystemTables::inRange(channel))
        return QL_BAD_CHAN;
    if (!tables.isOpen(channel))
        return QL_CHAN_NOT_READY;
    return tables.mapChannel(channel, target);
}

void copyText(std::span<uint8_t> field, const char* text)
{
    std::fill(field.begin(), field.end(), 0);
    if (!text || field.empty())
        return;
    const size_t length = ::strnlen(text, field.size() - 1);
    std::memcpy(field.data(), text, length);
}

} // namespace api
