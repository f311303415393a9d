// Any bytes as a wave's archive form: every count is checked against the bytes left, and what
// reads back whole writes back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "samples/brovic/wave/CWave.h"
#include "samples/brovic/wave/WaveWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static brovic::WaveOwner owner([](int, std::function<void()>) { return std::shared_ptr<void>(); },
                                   [](std::function<void()>) {});
    const std::vector<uint8_t> bytes(data, data + size);
    platform::base::ByteReader in(bytes);
    brovic::CWave wave(owner);
    const bool read = wave.deserialize(in);
    const uint64_t samples = wave.numSamples();
    for (uint64_t position : {uint64_t{0}, samples / 2, samples ? samples - 1 : 0})
        wave.sample(position);
    if (read) {
        platform::base::ByteWriter out;
        wave.serialize(out);
        const auto& written = out.bytes();
        if (written.size() != in.position() || !std::equal(written.begin(), written.end(), bytes.begin()))
            __builtin_trap();
    }
    return 0;
}
