#pragma once

// AudioXfer plays the audio of one voice-bus channel on a wave-out device in real time.
//
// It records 8 kHz µ-law blocks from a wave-in device (a voice channel's "Corvane Wave[...]"),
// expands every byte to a 16-bit linear sample (G.711 µ-law, shifted right by 2, so -8031 ..
// +8031) and writes the block to the chosen wave-out device. Two rings of buffers, index i of
// each belonging together, are made at Start; one pump thread does all buffer handling while the
// wave system's callback thread only counts finished blocks on two semaphores.
//
// Start and Stop are called from one thread (the dialog's). Stop joins the pump before anything
// is freed, and Start undoes everything it opened when any step fails.

#include "platform/base/Event.h"
#include "platform/base/Semaphore.h"
#include "platform/wave/Wave.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ondara {

// The 256 µ-law bytes expanded to the samples played: G.711 µ-law to 16-bit linear, >> 2.
extern const std::array<int16_t, 256> kMuLawPlayTable;

// Expands min(recorded, capacity / 2) bytes of `in` into `out` (two bytes a sample, little
// endian); gives the number of bytes written to `out`, never more than `capacity`.
uint32_t expandBlock(const uint8_t* in, uint32_t recorded, uint8_t* out, uint32_t capacity);

// One buffer of a ring: a wave header over the buffer's own data block.
struct AudioXferBuffer {
    AudioXferBuffer(uint32_t size, uint32_t index);
    std::vector<uint8_t> data;
    platform::wave::WaveHeader header;
};

class AudioXfer {
public:
    struct Options {
        // False: no pump thread is started; the owner drives the pump with pumpStep() (tests).
        bool pumpThread = true;
    };

    AudioXfer();
    explicit AudioXfer(Options options);
    ~AudioXfer();
    AudioXfer(const AudioXfer&) = delete;
    AudioXfer& operator=(const AudioXfer&) = delete;

    // 1 when audio flows, else 0 (with everything opened closed again).
    int Start(int waveInDevice, int waveOutDevice, uint32_t bufferCount, uint32_t bufferSize);
    // Ends the transfer; nothing when it does not run.
    void Stop();
    bool running() const { return m_running; }

    // One pass of the pump: waits at most `timeoutMs` for the stop event or a finished block and
    // handles it. False once the stop event was seen (the pump ends).
    bool pumpStep(uint32_t timeoutMs);

    // The device's product name, empty when its capabilities cannot be read.
    static std::string waveInDeviceName(int device);
    static std::string waveOutDeviceName(int device);
    // The first wave-in device whose name equals `name` exactly; -1 when none does before the
    // first device without a name.
    static int findWaveInDevice(const std::string& name);
    // The names of wave-out devices 0 .. count-1, in order (the output list; its first entry is
    // the one selected).
    static std::vector<std::string> outputDeviceNames();

private:
    void onWaveIn(platform::wave::Message message);
    void onWaveOut(platform::wave::Message message);
    void pump();
    void releaseEverything();

    const Options m_options;
    bool m_running = false;
    std::atomic<bool> m_stopping{false};
    uint32_t m_count = 0;
    uint32_t m_size = 0;
    std::vector<std::unique_ptr<AudioXferBuffer>> m_recorded;
    std::vector<std::unique_ptr<AudioXferBuffer>> m_played;
    std::shared_ptr<platform::base::Event> m_stopEvent;
    std::shared_ptr<platform::base::Semaphore> m_recordedDone;
    std::shared_ptr<platform::base::Semaphore> m_playedDone;
    std::unique_ptr<platform::wave::WaveIn> m_in;
    std::unique_ptr<platform::wave::WaveOut> m_out;
    std::thread m_pump;
    // The pump's own state.
    uint32_t m_recordedIndex = 0;
    uint32_t m_playedIndex = 0;
    bool m_firstBlock = true;
};

} // namespace ondara
