#pragma once

// What a voice channel's wave-out does with a program's audio: decodes it (PCM 8 or 16 bits,
// mono or stereo, µ-law, A-law), low-passes it below the telephone band's edge and resamples it to
// the voice bus's 8 kHz, as 16-bit linear samples for the channel's transmit mix.

#include "platform/base/Export.h"
#include "platform/wave/Wave.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::wave {

class QLPC_EXPORT Resampler {
public:
    // PCM 8/16-bit mono or stereo at 8000, 11025, 22050 or 44100 Hz; µ-law or A-law at 8000 Hz.
    static bool accepts(const WaveFormat& format);

    explicit Resampler(const WaveFormat& input);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Appends the 8 kHz samples `bytes` give (any split; a partial frame waits for the rest).
    void push(const uint8_t* bytes, size_t size, std::vector<int16_t>& out);

    struct Filter;   // the polyphase table from 11025 Hz (or a rate of its own) to 8 kHz
    struct Halving;  // a decimate-by-two stage: 44100 -> 22050 -> 11025 before the last step

private:
    void decode(const uint8_t* frame);
    void feed(float sample);
    void halve();

    WaveFormat m_format;
    uint32_t m_frameBytes;
    std::vector<uint8_t> m_partial;
    const Filter* m_filter = nullptr;
    std::vector<std::unique_ptr<Halving>> m_halvings;
    std::vector<float> m_stageIn, m_stageOut;
    std::vector<float> m_history;
    size_t m_pos = 0;
    uint32_t m_phase = 0;
};

// Adds `from` to `into` with saturation at the 16-bit limits.
QLPC_EXPORT void mixSaturating(int16_t* into, const int16_t* from, size_t count);

} // namespace platform::wave
