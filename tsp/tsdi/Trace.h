#pragma once

// hsk's trace lines: one wide line of at most 512 characters with its newline, to the debug-
// output channel, only while the switch table's output switch is on and the addressed word has
// the line's bit. General lines (bit 1) carry "V%02dT%02d Hsk:     ENG " (channel index, line
// base + index), or "V *T * Hsk:     ENG " for the lines that name no channel (the system
// word); request lines (bit 64) are whole formats of their own. Nothing is formatted while a
// line is not wanted.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Format.h"
#include "tsp/common/CDebugChannels.h"

namespace tsp::tsdi {

class Trace {
public:
    static constexpr size_t kLineLength = 512;
    static constexpr int32_t kModule = tsp::common::CDebugChannels::kSystemChannel;

    Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    tsp::common::CDebugChannels& switches() { return m_switches; }
    void setLineBase(uint32_t base) { m_lineBase.store(base, std::memory_order_relaxed); }
    uint32_t lineBase() const { return m_lineBase.load(std::memory_order_relaxed); }

    bool wants(int32_t channel, uint32_t bits) const { return m_switches.wants(channel, bits); }

    // A general line of `channel` (kModule: a line that names no channel).
    template<typename... Ts>
    void line(int32_t channel, std::string_view format, const Ts&... args) const
    {
        if (!wants(channel, tsp::common::CDebugChannels::kGeneral))
            return;
        write(prefix(channel) + platform::base::formatText(format, args...));
    }

    // A request line: `format` starts with "V%02dT%02d Hsk:     " and takes the channel index and
    // the line id first.
    template<typename... Ts>
    void request(int32_t channel, std::string_view format, const Ts&... args) const
    {
        if (!wants(channel, tsp::common::CDebugChannels::kRequest))
            return;
        write(platform::base::formatText(format, channel, static_cast<int32_t>(lineBase()) + channel, args...));
    }

    // Writes one line as given (UTF-8), cut to 511 characters and ended by a newline; a line that
    // already ends in one keeps it. Exposed for the module's own lines of the switch table.
    static void write(std::string_view text);

private:
    std::string prefix(int32_t channel) const;

    tsp::common::CDebugChannels m_switches;
    std::atomic<uint32_t> m_lineBase{0};
};

// A caller's text bounded for a trace argument (a text longer than a line adds nothing to it).
std::string_view traceText(const char* text);

} // namespace tsp::tsdi
