#pragma once

// A voice channel's signal generator: DTMF digits with the channel's digit length and gap, or a
// tone of one or two frequencies at their levels, rendered into the channel's transmit mix one
// bus tick at a time.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sim::voicebus::dsp {

constexpr double kDtmfRowDbm0 = -10.0;
constexpr double kDtmfColumnDbm0 = -8.0;
constexpr unsigned kSamplesPerUnit = 80; // the voice boards' 10 ms time unit
constexpr unsigned kPauseUnits = 100;    // ',' in a dial string
constexpr int32_t kEndless = -1;

struct ToneSpec {
    double f1 = 0;      // Hz
    double f2 = 0;      // Hz; 0 a single tone
    double a1Dbm0 = 0;
    double a2Dbm0 = 0;
    int32_t units = 0;  // 10 ms units; kEndless plays until stopped
};

class Generator {
public:
    // Whether every character of `digits` can be played ('0'-'9', '*', '#', 'a'-'d' in either
    // case, ',').
    static bool playable(std::string_view digits);

    // Starts the digits (`playable` ones only), each on for `onUnits`, `gapUnits` between them.
    void startDigits(std::string_view digits, unsigned onUnits, unsigned gapUnits);
    void startTone(const ToneSpec& tone);
    void stop() { m_segments.clear(); }
    bool active() const { return !m_segments.empty(); }

    // Adds the next mix.size() samples (16-bit linear) into `mix`; true when the generation came
    // to its end within them.
    bool render(std::span<int32_t> mix);

private:
    struct Segment {
        double f1 = 0, f2 = 0, peak1 = 0, peak2 = 0;
        int64_t samples = 0; // < 0 endless
    };
    std::vector<Segment> m_segments; // in reverse order: the one playing is last
    int64_t m_index = 0;             // samples into the segment playing
};

} // namespace sim::voicebus::dsp
