/*
 * Converts single samples by arithmetic, with no tables and no shared state. Codes hold a sign
 * bit, a three-bit segment and four bits of mantissa, so the step grows with the level.
 */
#include "platform/wave/G711.h"

namespace platform::wave::g711 {

namespace {
constexpr int kMuBias = 0x84;
} // namespace

int16_t muLawToLinear(uint8_t code)
{
    code = static_cast<uint8_t>(~code);
    const int exponent = (code >> 4) & 0x07;
    const int mantissa = code & 0x0F;
    const int magnitude = ((mantissa << 3) + kMuBias) << exponent;
    return static_cast<int16_t>((code & 0x80) ? (kMuBias - magnitude) : (magnitude - kMuBias));
}

// Sample 1000 becomes 250, biased 283, which is segment 3 and mantissa 1: code 0xCE, which decodes
// to 988.
uint8_t linearToMuLaw(int16_t sample)
{
    // On 14 bits, biased, then the segment and four bits of mantissa.
    int value = sample >> 2;
    int mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    if (value > 8159)
        value = 8159;
    value += kMuBias >> 2;
    int segment = 0;
    while (segment < 8 && value > ((0x40 << segment) - 1))
        ++segment;
    // The clipped 8159 plus the bias of 33 is 8192, one past segment 7, so the loudest samples get
    // their code here.
    if (segment >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    return static_cast<uint8_t>(((segment << 4) | ((value >> (segment + 1)) & 0x0F)) ^ mask);
}

int16_t aLawToLinear(uint8_t code)
{
    code ^= 0x55;
    const int exponent = (code >> 4) & 0x07;
    const int mantissa = code & 0x0F;
    // Segment 0 has no implied leading bit; the 8 is half a step.
    int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return static_cast<int16_t>((code & 0x80) ? magnitude : -magnitude);
}

uint8_t linearToALaw(int16_t sample)
{
    // On 13 bits, then the segment and four bits of mantissa; even bits inverted.
    int value = sample >> 3;
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        // Maps -1..-4096 to 0..4095, so the lowest sample still fits segment 7.
        value = -value - 1;
    }
    int segment = 0;
    while (segment < 8 && value > ((0x20 << segment) - 1))
        ++segment;
    if (segment >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    const int mantissa = segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
    return static_cast<uint8_t>(((segment << 4) | mantissa) ^ mask);
}

} // namespace platform::wave::g711
