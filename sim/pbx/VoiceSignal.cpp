/*
 * Synthesises what a port plays toward its set, one 8 kHz sample at a time, and encodes it as
 * G.711 mu-law. Each value is computed from its sample index alone and no state is kept between
 * calls, so a signal can be rendered in blocks of any size if `start` advances by the length of
 * each block. renderSignal picks a generator for the signal, renderFarSignal plays requested keys
 * or a tone, and both round the linear result and pass it through linearToMuLaw. The tone plans
 * supply the call-progress tones; fax, beep, information tones and keys are the same under each
 * plan.
 */
#include "sim/pbx/VoiceSignal.h"

#include <cmath>
#include <numbers>

namespace sim::pbx {

namespace {

// Two tones together peak at 12000 and the voice at 9000, so the rendered values fit int16_t and
// stay below kClip.
constexpr double kToneLevel = 6000.0; // each of the two frequencies, linear peak
constexpr double kVoiceLevel = 9000.0;
constexpr uint64_t kSamplesPerMs = 8;
// G.711 mu-law.
constexpr int kBias = 0x84;
constexpr int kClip = 32635;
constexpr int kSignBit = 0x80;
constexpr int kSegmentShift = 4;
constexpr int kMantissaMask = 0x0F;
constexpr int kSegmentMask = 0x07;
constexpr int kMantissaShift = 3;
constexpr int kSegments = 8;
// The far party: a low voice's fundamental and two formants, spoken in syllables.
constexpr double kVoicePitchHz = 140.0;
constexpr double kFormant1Hz = 700.0;
constexpr double kFormant2Hz = 1220.0;
// Only the positive half of this sine is voiced: about 167 ms of sound, then 167 ms of silence.
constexpr double kSyllableHz = 3.0;
constexpr double kPitchWobbleHz = 0.7;
constexpr double kPitchWobble = 0.08;

// Rows follow TonePlan's member order: dial tone, ringback, busy, reorder. Within a row: low Hz,
// high Hz, ms on, ms off.
const TonePlan kNorthAmerican{
    {350, 440, 0, 0},
    {440, 480, 2000, 4000},
    {480, 620, 500, 500},
    {480, 620, 250, 250},
};

// Rolm: the switch's internal dial tone is 525 + 660 Hz, steady; its other tones are the
// precise ones.
const TonePlan kRolm{
    {525, 660, 0, 0},
    {440, 480, 2000, 4000},
    {480, 620, 500, 500},
    {480, 620, 250, 250},
};

// With a high frequency of 0, toneSample plays 425 Hz alone, at half the peak of a two-tone
// signal.
const TonePlan kEuropean{
    {425, 0, 0, 0},
    {425, 0, 1000, 4000},
    {425, 0, 480, 480},
    {425, 0, 240, 240},
};

double sine(double hz, uint64_t index)
{
    return std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(index) / kSampleRate);
}

// Ringback of 2000 ms on and 4000 off has a period of 48000 samples; index 20000 is past the first
// 16000, so it is silent. The cadence applies only when both times are nonzero, which also keeps
// the modulo from dividing by zero.
double toneSample(const ToneShape& shape, uint64_t index)
{
    if (shape.onMs && shape.offMs) {
        const uint64_t period = uint64_t(shape.onMs + shape.offMs) * kSamplesPerMs;
        if (index % period >= uint64_t(shape.onMs) * kSamplesPerMs)
            return 0.0;
    }
    double value = sine(shape.lowHz, index) * kToneLevel;
    if (shape.highHz > 0)
        value += sine(shape.highHz, index) * kToneLevel;
    return value;
}

constexpr uint64_t kTalkMs = 1000, kPauseMs = 600;
constexpr unsigned kSitMs[3] = {274, 274, 380};
constexpr double kSitHz[3] = {914, 1371, 1777};
constexpr ToneShape kFaxTone{1100, 0, 500, 3000};
constexpr uint64_t kGreetingMs = 4000, kBeepMs = 500;
constexpr double kBeepHz = 1000;
constexpr unsigned kKeyOnMs = 100, kKeyOffMs = 100;
constexpr double kKeyRows[4] = {697, 770, 852, 941};
constexpr double kKeyColumns[4] = {1209, 1336, 1477, 1633};
// Row and column select from kKeyRows and kKeyColumns: '9' is at [2][2], hence 852 + 1477 Hz. The
// fifth char is the string's terminator.
constexpr char kKeypad[4][5] = {"123A", "456B", "789C", "*0#D"};

double voiceSample(uint64_t index);

// Special information tones, then reorder.
double sitSample(const TonePlan& plan, uint64_t index)
{
    // What is left of `at` after the three tones (928 ms, 7424 samples) is the position within
    // reorder, so its cadence starts with the on time. Passing `index` instead would start it in
    // an off time.
    uint64_t at = index;
    for (int i = 0; i < 3; ++i) {
        const uint64_t length = kSitMs[i] * kSamplesPerMs;
        if (at < length)
            return sine(kSitHz[i], index) * kToneLevel;
        at -= length;
    }
    return toneSample(plan.reorder, at);
}

double machineSample(uint64_t index)
{
    // Calls voiceSample directly, so the greeting lacks the 600 ms pauses that renderSignal puts
    // into Voice.
    if (index < kGreetingMs * kSamplesPerMs)
        return voiceSample(index);
    if (index < (kGreetingMs + kBeepMs) * kSamplesPerMs)
        return sine(kBeepHz, index) * kToneLevel;
    return 0.0;
}

double voiceSample(uint64_t index)
{
    const double t = static_cast<double>(index) / kSampleRate;
    // Syllables: a raised envelope that falls silent between them, as speech does.
    const double envelope = std::max(0.0, std::sin(2.0 * std::numbers::pi * kSyllableHz * t));
    const double pitch = kVoicePitchHz * (1.0 + kPitchWobble * std::sin(2.0 * std::numbers::pi * kPitchWobbleHz * t));
    const double phase = 2.0 * std::numbers::pi * pitch * t;
    // The weights add up to 1, which keeps `body` within -1 to 1 and the voice within kVoiceLevel.
    const double body = 0.5 * std::sin(phase) + 0.3 * std::sin(phase * kFormant1Hz / kVoicePitchHz)
                        + 0.2 * std::sin(phase * kFormant2Hz / kVoicePitchHz);
    return body * envelope * kVoiceLevel;
}

} // namespace

const TonePlan& northAmericanTones()
{
    return kNorthAmerican;
}

const TonePlan& rolmTones()
{
    return kRolm;
}

const TonePlan& europeanTones()
{
    return kEuropean;
}

uint8_t linearToMuLaw(int16_t sample)
{
    // Widened to int because -32768 has no positive counterpart in int16_t.
    int value = sample;
    const int sign = value < 0 ? kSignBit : 0;
    if (value < 0)
        value = -value;
    // Clipping at 32635 leaves room for the bias: 32635 + 132 = 32767, whose top bit is still
    // 0x4000, the highest one the search below tests.
    if (value > kClip)
        value = kClip;
    value += kBias;
    // The segment is the position of the leading bit, and the four bits after it are the mantissa.
    // For 1000 the biased value is 1132, its leading bit 0x400 gives segment 3, and 1132 >> 6 = 17
    // leaves mantissa 1. The bias guarantees a bit at 0x80 or above.
    int segment = kSegments - 1;
    for (int mask = 0x4000; segment > 0 && !(value & mask); mask >>= 1)
        --segment;
    const int mantissa = (value >> (segment + kMantissaShift)) & kMantissaMask;
    // The code is sent inverted: 1000 packs to 0x31 and becomes 0xCE, and linear 0 becomes 0xFF,
    // kMuLawSilence.
    return static_cast<uint8_t>(~(sign | segment << kSegmentShift | mantissa));
}

int16_t muLawToLinear(uint8_t code)
{
    const int inverted = ~code & 0xFF;
    const int segment = (inverted >> kSegmentShift) & kSegmentMask;
    const int mantissa = inverted & kMantissaMask;
    // Undoes the packing, with the low bits lost: 0xCE gives segment 3 and mantissa 1, (8 + 132)
    // << 3 = 1120, less the bias 988 for an original 1000.
    const int magnitude = ((mantissa << kMantissaShift) + kBias) << segment;
    return static_cast<int16_t>((inverted & kSignBit) ? kBias - magnitude : magnitude - kBias);
}

void renderSignal(const TonePlan& plan, Signal signal, uint64_t start, std::span<uint8_t> out)
{
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t index = start + i;
        double value = 0.0;
        switch (signal) {
        case Signal::Silence:
            break;
        case Signal::DialTone:
            value = toneSample(plan.dialTone, index);
            break;
        case Signal::Ringback:
            value = toneSample(plan.ringback, index);
            break;
        case Signal::Busy:
            value = toneSample(plan.busy, index);
            break;
        case Signal::Reorder:
            value = toneSample(plan.reorder, index);
            break;
        case Signal::Voice:
            // A person pauses for an answer.
            if (index % ((kTalkMs + kPauseMs) * kSamplesPerMs) < kTalkMs * kSamplesPerMs)
                value = voiceSample(index);
            break;
        case Signal::Sit:
            value = sitSample(plan, index);
            break;
        case Signal::Fax:
            value = toneSample(kFaxTone, index);
            break;
        case Signal::Machine:
            value = machineSample(index);
            break;
        }
        out[i] = linearToMuLaw(static_cast<int16_t>(std::lround(value)));
    }
}

// Digits take precedence over the tone. `running` turns false only when a sample past the last key
// is asked for: two keys last 3200 samples, so a block ending exactly there still returns true.
// The rest of `out` is filled with silence.
bool renderFarSignal(const FarSignal& signal, uint64_t start, std::span<uint8_t> out)
{
    const uint64_t keySamples = uint64_t(kKeyOnMs + kKeyOffMs) * kSamplesPerMs;
    bool running = true;
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t index = start + i;
        double value = 0.0;
        if (!signal.digits.empty()) {
            const uint64_t key = index / keySamples;
            if (key >= signal.digits.size()) {
                running = false;
            } else if (index % keySamples < uint64_t(kKeyOnMs) * kSamplesPerMs) {
                // A character that is not on the keypad matches nothing and stays silent for its
                // 200 ms.
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        if (kKeypad[r][c] == signal.digits[key])
                            value = (sine(kKeyRows[r], index) + sine(kKeyColumns[c], index)) * kToneLevel;
            }
        } else {
            value = toneSample({signal.f1, signal.f2, signal.onMs, signal.offMs}, index);
        }
        out[i] = linearToMuLaw(static_cast<int16_t>(std::lround(value)));
    }
    return running;
}

} // namespace sim::pbx
