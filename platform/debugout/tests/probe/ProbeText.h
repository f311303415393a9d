#pragma once

// The messages the probe writes, so that a test can tell each one whole from its number.

#include <cstddef>
#include <string>

namespace platform::debugout::probe {

constexpr size_t kProbeAlphabet = 26;

inline std::string probeText(const std::string& tag, int index, size_t size)
{
    std::string text = tag + " " + std::to_string(index) + " ";
    if (text.size() < size)
        text.append(size - text.size(), static_cast<char>('a' + index % kProbeAlphabet));
    return text;
}

} // namespace platform::debugout::probe
