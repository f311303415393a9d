#pragma once

// The frame every call of the interface shares: the entry line, the checks of the channel or
// board, one board command with its time-out, the translation of the device-interface result
// and the exit line with the 16-bit result.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "api/ApiLog.h"
#include "api/SystemTables.h"
#include "api/qlpcapi.h"

namespace api {

constexpr uint32_t kCommandTimeoutMs = 10000;

enum class CommandKind : uint32_t {
    Phone = 1,    // a channel's port, or the board channel
    VoiceBus = 2,
};

// The result of a command whose device-interface call failed: 0 becomes QL_OK, 1 QL_NO_BOARD,
// 2 QL_INVALID_REQUEST, 3 QL_DOS_ERROR, anything else QL_CMD_ERROR.
QL_RETURN_STATUS_T commandResult(uint32_t kwxifResult);
// Of the event-queue calls (cancel, empty): likewise, but anything else is QL_BD_FAIL.
QL_RETURN_STATUS_T queueResult(uint32_t kwxifResult);

// Sends one command: to the port (kind 1), to the board channel when the port is kNone, or to
// the board's voice bus (kind 2). The data comes back into the same buffer. The result is the
// mapped failure, or the board's status when the command was carried out.
QL_RETURN_STATUS_T sendCommand(const Target& target, CommandKind kind, uint16_t code, std::span<uint8_t> data);

class Call {
public:
    Call(LogLevel level, uint32_t number, std::string_view name) : m_level(level), m_number(number), m_name(name) {}

    // The entry line: the call's name, a blank and its arguments.
    template<typename... Ts>
    void enter(std::string_view argumentFormat, const Ts&... args)
    {
        ApiLog& log = ApiLog::instance();
        if (log.dropped(m_level, 0))
            return;
        std::string message(m_name);
        message += ' ';
        message += platform::base::formatText(argumentFormat, args...);
        log.log(m_level, 0, m_number, message);
    }
    // The entry line of a call without arguments, or whose required pointer is null (" NULL").
    void enterBare();
    void enterNull();

    // The exit line with the result; returns the result.
    QL_RETURN_STATUS_T leave(QL_RETURN_STATUS_T result);
    QL_RETURN_STATUS_T leave(QL_RETURN_STATUS_T result, std::string_view message);

    // The full check of a channel call: QL_BAD_CHAN out of range, QL_CHAN_NOT_READY when it is not
    // open, then QL_BAD_CHAN when it does not map to a usable port.
    QL_RETURN_STATUS_T openChannel(uint32_t channel, Target& target) const;

    std::string_view name() const { return m_name; }

private:
    LogLevel m_level;
    uint32_t m_number;
    std::string_view m_name;
};

// The channel's board, for the board commands a channel call sends (71, the voice bus).
inline Target boardOf(const Target& channel) { return Target{channel.board, channel.serial, kNone}; }

// A text copied into a zeroed field and cut to the field's size less one, so the board always
// receives a terminated text.
void copyText(std::span<uint8_t> field, const char* text);

// The argument as 16 bits, as the board's records carry it.
inline uint16_t low16(uint32_t value) { return static_cast<uint16_t>(value); }

} // namespace api
