// The board's audio control record as the audio DPCs take it: decoded, checked, and, when it
// may be acted on, its channels' columns walked through one staging half.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/core/AudioControl.h"
#include "driver/core/AudioXferIRPQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace driver::core;
    const AudioControlRecord record = AudioControlRecord::decode(std::span<const uint8_t>(data, size));
    if (!record.usable())
        return 0;
    // The staging half as the DPC has it: exactly 8 KB, so a walk past it is caught.
    std::vector<uint8_t> half(layout::kAudioHalfSize);
    static AudioXferIRPQueue play(AudioXferIRPQueue::Direction::Play);
    static AudioXferIRPQueue recordQueue(AudioXferIRPQueue::Direction::Record);
    unsigned column = 0;
    for (unsigned channel = 0; channel < driver::kLineChannelCount; ++channel) {
        if (!(record.mask & (1u << channel)))
            continue;
        play.Play(half.data() + column, record.bytesPerFrame, record.samplesPerChannel);
        recordQueue.Record(half.data() + column, record.bytesPerFrame, record.samplesPerChannel);
        ++column;
    }
    return 0;
}
