#pragma once

// G.711 mu-law, the voice bus's sample code: 8 kHz, one byte a sample. The voice boards keep a
// table of their own, so the bus's samples are checked by code that shares nothing with the PBX's.

#include <cstdint>

namespace sim::voicebus::dsp {

constexpr uint8_t kMuLawSilence = 0xFF; // the code of linear 0
constexpr unsigned kSampleRate = 8000;

uint8_t encodeMuLaw(int32_t linear); // saturates outside 16 bits
int16_t decodeMuLaw(uint8_t code);

} // namespace sim::voicebus::dsp
