#pragma once

// The in-memory wave devices (QLPC_WAVE=fake), controlled by tests: what each out device played,
// holding an out device so buffers stay queued, and feeding an in device what it records. Each
// fake device can be open once at a time (a second open gives kAllocated). Fake devices take
// PCM (8 or 16 bits), µ-law and A-law, mono or stereo, at 8000, 11025, 22050 or 44100 Hz.

#include "platform/base/Export.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::wave::fake {

struct Config {
    unsigned outs = 1;
    unsigned ins = 1;
};

// Sets the fake devices up anew (all empty, none held) and rescans the device list.
QLPC_EXPORT void configure(const Config& config);
// Takes what out device `device` has played since the last call.
QLPC_EXPORT std::vector<uint8_t> takePlayed(unsigned device);
// While held, out device `device` plays nothing: its buffers stay queued.
QLPC_EXPORT void hold(unsigned device, bool held);
// Bytes in device `device` records next.
QLPC_EXPORT void feed(unsigned device, std::span<const uint8_t> bytes);
// Bytes fed to in device `device` that it has not recorded yet.
QLPC_EXPORT size_t unrecorded(unsigned device);

} // namespace platform::wave::fake
