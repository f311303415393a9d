#include "samples/ondara/AudioBinding.h"

namespace ondara {

AudioCalls audioCalls(AudioXfer& transfer)
{
    AudioCalls calls;
    calls.findWaveIn = [](const std::string& name) { return AudioXfer::findWaveInDevice(name); };
    calls.outputDevices = [] { return AudioXfer::outputDeviceNames(); };
    calls.start = [&transfer](int in, int out, uint32_t count, uint32_t size) {
        return transfer.Start(in, out, count, size);
    };
    calls.stop = [&transfer] { transfer.Stop(); };
    return calls;
}

} // namespace ondara
