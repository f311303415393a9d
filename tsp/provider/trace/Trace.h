#pragma once

// The provider's trace lines. Every component logs through these functions; whether a line is
// written depends on the provider's switch table (CDebugChannels): while its output switch is
// off, a log call is one atomic load and nothing is formatted or allocated.
//
// Line forms on the debug-output channel (wide text):
//   general line of channel c:   "V%02dT%02d " + "Quillan 2000 TSP: ENG " + text   (c, c + first line ID)
//   general line of no channel:  "V *T * "     + "Quillan 2000 TSP: ENG " + text
//   TSPI entry line:             "V +T + qltsp32: ENG " + text
//   diagnostic trace:            "V%02dT%02d qltsp32: " + text
// Formats follow the system's formatter (platform/base/Format.h): "%ld"/"%lx" are 32 bits;
// where a line shows a handle or an address the caller passes it as a 64-bit value.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/Format.h"

namespace tsp::common {
class CDebugChannels;
}

namespace tsp::provider {

// The channel index of lines that belong to no channel (the system switch word).
inline constexpr int kNoChannel = -1;
inline constexpr size_t kTraceLineChars = 512;

// Switch bits of a channel word.
enum TraceBits : uint32_t {
    kTraceGeneral = 1,
    kTraceLamp = 2,
    kTraceDisplay = 4,
    kTraceDisplayParsed = 8,
    kTraceHookState = 16,
    kTraceKeypress = 32,
    kTraceDsp = 128,
};

// The provider's one switch table.
tsp::common::CDebugChannels& DebugChannels();

// The master switch as one atomic load.
bool TraceOutputOn();

// Whether a general line of the channel would be written (output switch and the word's bit 1).
bool TraceLineWanted(int channel);

// The first TAPI line device ID that the "T" part of a prefix adds to the channel index; 0 until
// the provider's device initialisation sets it.
void SetTraceFirstLineID(uint32_t id);
uint32_t TraceFirstLineID();

// "Quillan 2000 TSP: ENG " + the formatted text, cut to the 512-character line; none while the
// output switch is off.
std::optional<std::u16string> DebugFormatArgs(std::string_view format, std::span<const platform::base::Arg> args);
// Writes the line when the channel's (or the system word's) bit 1 is on. An empty or missing line
// writes nothing.
void DebugOutput(int channel, const std::optional<std::u16string>& line);
void DebugPrintTSPArgs(std::string_view format, std::span<const platform::base::Arg> args);
void DiagTraceArgs(int channel, std::string_view format, std::span<const platform::base::Arg> args);

// How often a line was formatted (a test's check that nothing is formatted while output is off).
uint64_t TraceFormatCount();

template<typename... Ts>
std::optional<std::u16string> DebugFormat(std::string_view format, const Ts&... args)
{
    const platform::base::Arg list[] = {platform::base::Arg(), platform::base::Arg(args)...};
    return DebugFormatArgs(format, std::span<const platform::base::Arg>(list + 1, sizeof...(Ts)));
}

// A general line of a channel (or kNoChannel): the front end of every object that logs.
template<typename... Ts>
void TraceLog(int channel, std::string_view format, const Ts&... args)
{
    // The channel's bit is looked at before anything is formatted.
    if (!TraceLineWanted(channel))
        return;
    DebugOutput(channel, DebugFormat(format, args...));
}

// A TSPI entry line: written when output is on and the system word has bit 1.
template<typename... Ts>
void DebugPrintTSP(std::string_view format, const Ts&... args)
{
    if (!TraceOutputOn())
        return;
    const platform::base::Arg list[] = {platform::base::Arg(), platform::base::Arg(args)...};
    DebugPrintTSPArgs(format, std::span<const platform::base::Arg>(list + 1, sizeof...(Ts)));
}

// A diagnostic trace line, written without looking at any switch: the caller checks its bit.
template<typename... Ts>
void DiagTrace(int channel, std::string_view format, const Ts&... args)
{
    const platform::base::Arg list[] = {platform::base::Arg(), platform::base::Arg(args)...};
    DiagTraceArgs(channel, format, std::span<const platform::base::Arg>(list + 1, sizeof...(Ts)));
}

// Whether the diagnostic trace of `bits` is on for the channel (output switch and its bit).
bool DiagTraceOn(int channel, uint32_t bits);

// The diagnostic traces of board events.
void DiagTraceHookState(int channel, uint32_t state);
void DiagTraceDisplay(int channel, std::u16string_view text);
void DiagTraceDspEvent(int channel, uint32_t event, uint32_t data);

// Name tables of the diagnostic traces.
std::string DspEventName(uint32_t event);
std::string DspDataName(uint32_t data);
// The lamp-mode word of a "LAMP %s,%x,%s" trace.
std::string LampModeName(uint32_t mode);

} // namespace tsp::provider
