#pragma once

// The wrappers of every native call the menu program makes: each reads the values its dialog
// last remembered, makes the call through the binding and writes its block to the call log.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "samples/tablon/NativeBinding.h"
#include "samples/tablon/Values.h"

namespace tablon {

// Entry types of the call log.
constexpr int16_t kChannelEntry = 0;
constexpr int16_t kBoardEntry = 1;

// The board object's WriteLog: one call per line of a block.
using LogWriter = std::function<void(int16_t entryType, int16_t channel, const std::string& text)>;

// The prefix of a log line: "---" for the board, else the channel in at least three digits.
std::string logPrefix(int16_t entryType, int16_t channel);

constexpr std::string_view kBoardSection = "APIValues\\BoardLevel\\";
constexpr std::string_view kChannelSection = "APIValues\\ChannelLevel\\";
constexpr std::string_view kCpidParmsSection = "APIValues\\Structures\\QL_CPID_PARMS";

// A channel-level value's name: the name, then the channel padded ("DialString 5").
std::string channelValueName(std::string_view name, uint32_t channel);

extern const std::array<std::string_view, 13> kBoardCalls;
extern const std::array<std::string_view, 30> kChannelCalls;

class CallWrappers {
public:
    CallWrappers(NativeBinding& binding, const RememberedValues& values, LogWriter writeLog,
                 std::function<std::optional<int>()> displayMaxColumns);

    // ql_sys_reset: the channel count it reported.
    int16_t sysReset();
    // One board-level call by its list name; false for a name that is none of them.
    bool runBoard(std::string_view api);
    // One channel-level call on a channel; false for a name that is none of them.
    bool runChannel(std::string_view api, uint32_t channel);

private:
    class Block;

    std::string boardValue(std::string_view key, const std::string& name, const std::string& fallback) const;
    std::string channelValue(std::string_view api, std::string_view name, uint32_t channel,
                             const std::string& fallback) const;
    bool board(std::string_view api);
    bool channel(std::string_view api, uint32_t channel);
    void getEvent(uint32_t channel);
    void displayRows(Block& block, const char* area, size_t rowSize, size_t rows);

    NativeBinding& m_binding;
    const RememberedValues& m_values;
    LogWriter m_writeLog;
    std::function<std::optional<int>()> m_displayMaxColumns;
};

} // namespace tablon
