// Any bytes as a WAVE file through CWave's load: no read leaves a chunk or the bytes given, no
// division by zero, and the blocks hold no more than the data chunk read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/debugout/CapturedOutput.h"
#include "platform/wave/Riff.h"
#include "samples/brovic/wave/CWave.h"
#include "samples/brovic/wave/WaveWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static platform::debugout::CapturedOutput quiet;
    quiet.clear();
    static brovic::WaveOwner owner([](int, std::function<void()>) { return std::shared_ptr<void>(); },
                                   [](std::function<void()>) {});
    const std::vector<uint8_t> bytes(data, data + size);
    auto reader = platform::wave::RiffReader::overMemory(bytes);
    brovic::CWave wave(owner);
    wave.loadFromStream(reader);
    uint64_t held = 0;
    for (const auto& block : wave.blocks()) {
        held += block->size();
        if (block->size() > brovic::CWave::kLoadPieceBytes || block->samples() > block->size())
            __builtin_trap();
    }
    if (held > size)
        __builtin_trap();
    const uint64_t samples = wave.numSamples();
    for (uint64_t position : {uint64_t{0}, samples / 2, samples ? samples - 1 : 0, samples})
        wave.sample(position);
    return 0;
}
