#pragma once

// The voice-bus route between two parties: a voice device or an analog device of the voice
// library, or a line channel of the native API. hsk reaches the voice library through the table it
// bound at run time and keeps the failure texts in its trace; the time-slot router links the
// library directly and discards them. Both build this one source.

#include <cstdint>
#include <functional>

#include "api/qlpcapi.h"
#include "platform/voice/VoiceLibrary.h"

namespace tsp::tsdi::route {

// Party kinds.
constexpr uint16_t VoiceDevice = 1;
constexpr uint16_t AnalogDevice = 2;
constexpr uint16_t LineChannel = 6;

// Half duplex: only the second party listens to the first.
constexpr uint16_t HalfDuplex = 1;

// The calls a route makes. Every member must be set.
struct RouteCalls {
    std::function<int(int, PV_TSINFO*)> pv_getxmitslot;
    std::function<int(int, const PV_TSINFO*)> pv_listen;
    std::function<int(int)> pv_unlisten;
    std::function<int(int, PV_TSINFO*)> ux_getxmitslot;
    std::function<int(int, const PV_TSINFO*)> ux_listen;
    std::function<int(int)> ux_unlisten;
    std::function<const char*(int)> ATKQ_NAMEP;
    // The voice library's text of the device's last error.
    std::function<const char*(int)> lastErrorText;
    std::function<uint16_t(uint32_t, QL_SC_TSINFO*, uint16_t)> ql_getxmitslot;
    std::function<uint16_t(uint32_t, QL_SC_TSINFO*, uint16_t)> ql_listen;
    std::function<uint16_t(uint32_t, uint16_t)> ql_unlisten;
    std::function<const char*(uint16_t)> ql_get_err_str;
};

// Receives each failure text (one line, ending in a newline).
using RouteSink = std::function<void(const char*)>;

// Connects device 2 to device 1's transmit slot and, unless mode is half duplex, device 1 to
// device 2's. 0, or -1 at the first failing step (nothing undone: the caller removes a half route).
int nr_korvath(const RouteCalls& calls, const RouteSink& sink, int device1, uint16_t kind1, int device2,
               uint16_t kind2, uint16_t mode);

// Device 2 stops listening, then (unless half duplex) device 1, also when the first step failed.
// 0 when every step succeeded, else -1.
int nr_scunroute(const RouteCalls& calls, const RouteSink& sink, int device1, uint16_t kind1, int device2,
                 uint16_t kind2, uint16_t mode);

} // namespace tsp::tsdi::route
