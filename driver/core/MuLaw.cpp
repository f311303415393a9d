#include "driver/core/MuLaw.h"

namespace driver::core::mulaw {

namespace {

// The encoding rule on the 14-bit scale: magnitudes are biased by 33 so that the eight segments
// start at powers of two; each segment has sixteen steps of 2^(segment + 1).
constexpr int kBias = 33;
constexpr int kClip = 8158; // the top of the last interval: 8158 + 33 stays in segment 7
constexpr unsigned kSegments = 8;
constexpr unsigned kMantissaBits = 4;
constexpr int kMantissaMask = 0x0F;
constexpr uint8_t kSignBit = 0x80;
constexpr int kSegmentZeroLimit = 64; // biased magnitudes below 64 are in segment 0
constexpr unsigned kSegmentShift = 4;
constexpr int kFourteenBitSign = 0x2000;
constexpr int kFourteenBitRange = 0x4000;

uint8_t encode14(int value)
{
    uint8_t mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = static_cast<uint8_t>(~kSignBit);
    }
    if (value > kClip)
        value = kClip;
    value += kBias;
    unsigned segment = 0;
    while (segment < kSegments && value >= (kSegmentZeroLimit << segment))
        ++segment;
    // value <= 8192 keeps the segment below 8.
    const int mantissa = (value >> (segment + 1)) & kMantissaMask;
    return static_cast<uint8_t>(((segment << kSegmentShift) | static_cast<unsigned>(mantissa)) ^ mask);
}

int decode14(uint8_t code)
{
    const uint8_t inverted = static_cast<uint8_t>(~code);
    const unsigned segment = (inverted >> kSegmentShift) & (kSegments - 1);
    const int mantissa = inverted & kMantissaMask;
    const int magnitude = (((mantissa << 1) + kBias) << segment) - kBias;
    return (inverted & kSignBit) ? -magnitude : magnitude;
}

struct Tables {
    ExpandTable expand{};
    CompressTable compress{};
    Tables()
    {
        for (unsigned code = 0; code < kExpandEntries; ++code)
            expand[code] = static_cast<uint16_t>(decode14(static_cast<uint8_t>(code)));
        for (int index = 0; index < static_cast<int>(kCompressEntries); ++index) {
            const int value = index >= kFourteenBitSign ? index - kFourteenBitRange : index;
            compress[static_cast<size_t>(index)] = encode14(value);
        }
    }
};

const Tables& tables()
{
    static const Tables instance;
    return instance;
}

static_assert(kMantissaBits + 3 + 1 == 8, "sign, segment and mantissa fill the byte");

} // namespace

const ExpandTable& expandTable() { return tables().expand; }
const CompressTable& compressTable() { return tables().compress; }

} // namespace driver::core::mulaw
