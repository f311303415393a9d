#pragma once

// The DTMF keypad: four row and four column frequencies (Hz), as the telephone standard fixes
// them, and the key at each crossing.

#include <array>
#include <optional>

namespace sim::voicebus::dsp {

constexpr std::array<double, 4> kDtmfRows{697, 770, 852, 941};
constexpr std::array<double, 4> kDtmfColumns{1209, 1336, 1477, 1633};
constexpr std::array<std::array<char, 4>, 4> kDtmfKeys{{
    {'1', '2', '3', 'A'},
    {'4', '5', '6', 'B'},
    {'7', '8', '9', 'C'},
    {'*', '0', '#', 'D'},
}};

struct DtmfPair {
    double row = 0;
    double column = 0;
};

// The pair of a key ('0'-'9', '*', '#', 'A'-'D' in either case).
std::optional<DtmfPair> dtmfPairOf(char key);

} // namespace sim::voicebus::dsp
