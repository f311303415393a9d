#pragma once

// What a PBX port sends toward its set on the voice path: the call-progress tones with the
// family's cadences and a far party's voice, as 8 kHz G.711 mu-law samples. Plain functions of
// a sample index, so a port only keeps the index at which its present signal began.

#include <cstdint>
#include <span>
#include <string>

namespace sim::pbx {

constexpr double kSampleRate = 8000.0;
constexpr uint8_t kMuLawSilence = 0xFF; // the code of linear 0

// Voice: the far party that answered, talking 1 s and pausing 0.6 s. Sit: the three special
// information tones (914, 1371, 1777 Hz for 274, 274, 380 ms), then reorder. Fax: the calling
// tone, 1100 Hz 0.5 s on, 3 s off. Machine: 4 s of greeting without a pause, a 1000 Hz beep of
// 0.5 s, then silence.
enum class Signal : uint8_t { Silence, DialTone, Ringback, Busy, Reorder, Voice, Sit, Fax, Machine };

// What the far party sends on request (qlpcsim far ... digits|tone): keys at 100 ms on, 100 ms
// off, or a tone of one or two frequencies on and off until the call changes.
struct FarSignal {
    std::string digits;
    double f1 = 0, f2 = 0;
    unsigned onMs = 0, offMs = 0;
};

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
// The same for a far signal; false once it has ended (digits only: a tone runs on).
bool renderFarSignal(const FarSignal& signal, uint64_t start, std::span<uint8_t> out);

} // namespace sim::pbx
