#pragma once

// What a PBX port sends toward its set on the voice path: the call-progress tones with the
// family's cadences and a far party's voice, as 8 kHz G.711 mu-law samples. Plain functions of
// a sample index, so a port only keeps the index at which its present signal began.

#include <cstdint>
#include <span>

namespace sim::pbx {

constexpr double kSampleRate = 8000.0;
constexpr uint8_t kMuLawSilence = 0xFF; // the code of linear 0

enum class Signal : uint8_t { Silence, DialTone, Ringback, Busy, Reorder, Voice };

// A tone: one or two frequencies, on for `onMs` then off for `offMs` (0: steady).
struct ToneShape {
    double lowHz = 0;
    double highHz = 0;
    unsigned onMs = 0;
    unsigned offMs = 0;
};

// The tones of one country plan: North American precise tones, the Rolm switches' plan (their
// own internal dial tone), or the 425 Hz plan of the European switches.
struct TonePlan {
    ToneShape dialTone;
    ToneShape ringback;
    ToneShape busy;
    ToneShape reorder;
};

const TonePlan& northAmericanTones();
const TonePlan& rolmTones();
const TonePlan& europeanTones();

uint8_t linearToMuLaw(int16_t sample);
int16_t muLawToLinear(uint8_t code);

// Fills `out` with `signal` from its sample `start` on (the count since the signal began).
void renderSignal(const TonePlan& plan, Signal signal, uint64_t start, std::span<uint8_t> out);

} // namespace sim::pbx
