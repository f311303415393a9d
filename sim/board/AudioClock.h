#pragma once

// The board's audio clock: the application firmware's exchange of line-channel audio with the
// host in double-buffered half-buffers of the host-interface area. Each period (samples per
// channel × 125 µs) the board
//   - takes the play half it announced the period before (the host has filled it since),
//   - writes the next record half and its control record (H+0xA000) and announces the play
//     half the host is to fill next (control record at H+0xA010),
//   - rings doorbell bits 6 (record half ready) and 5 (play half wanted) together.
// Halves alternate 0, 1, 0, … . The channels in the mask take the byte columns of a frame in
// channel order: sample k of the n-th present channel is at n + k × bytes per frame.
//
// The record audio of a channel comes from its source: silence, a tone, the channel's own play
// audio looped back (one period late), or a voice path the PBX model provides per port.
//
// The clock runs only while the application runs: the frame starts and stops it. Self-timed,
// it schedules each period on the board's time line; otherwise (stepped tests) the test calls
// tick() on the time line, once per period. Callbacks (voice path, play sink) are called on the
// time line with the clock's lock held: they must not call back into the clock.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "sim/board/ApplicationFrame.h"

namespace sim::board {

namespace audio {
constexpr unsigned kChannels = 16;
constexpr uint32_t kRecordHalves = 0x2000; // from the host-interface area
constexpr uint32_t kPlayHalves = 0x6000;
constexpr uint32_t kHalfSize = 0x2000;
constexpr uint32_t kHalves = 2;
constexpr uint32_t kRecordControl = 0xA000;
constexpr uint32_t kPlayControl = 0xA010;
constexpr uint32_t kControlSize = 16;
constexpr uint32_t kDefaultBytesPerFrame = 16;
constexpr int64_t kSampleNs = 125000; // 8000 samples a second
constexpr uint8_t kSilence = 0x7F;
constexpr double kSampleRate = 8000.0;
} // namespace audio

enum class AudioSourceKind : uint8_t { Silence, Tone, Loopback, VoicePath };

struct AudioSource {
    AudioSourceKind kind = AudioSourceKind::Silence;
    double frequencyHz = 1000.0; // tone
    int16_t amplitude = 8000;    // tone, 16-bit linear peak
};

struct AudioClockConfig {
    uint32_t mask = 0; // channels with audio; none: the clock stays dark
    uint32_t bytesPerFrame = audio::kDefaultBytesPerFrame;
    // 0: as many as fit in a half (8192 / bytes per frame); more than fit are cut to that.
    uint32_t samplesPerChannel = 0;
    bool selfTimed = true;
};

// Faults the clock can be made to commit, toward the host's driver, in every control record
// until cleared.
struct AudioFaults {
    bool oversizedControl = false; // control records whose frame × samples passes the 8 KB half
    bool badHalfIndex = false;     // control records with half index 2
    bool tooManyChannels = false;  // one byte per frame fewer than the channels in the mask
};

struct AudioStats {
    uint64_t periods = 0;
    uint64_t playHalvesTaken = 0;
    uint64_t recordHalvesWritten = 0;
    // Periods that began with the host still holding last period's audio doorbell bits: it had
    // not even taken the interrupt, so its half was late.
    uint64_t hostLate = 0;
};

// Record samples of `channel` from the PBX model (mu-law bytes, the span's whole length).
using VoicePath = std::function<void(unsigned channel, std::span<uint8_t> samples)>;
// The play samples the board took for `channel` (mu-law bytes).
using PlaySink = std::function<void(unsigned channel, std::span<const uint8_t> samples)>;

class AudioClock {
public:
    // What the clock can keep of a channel's play audio for loopback, in periods.
    static constexpr size_t kLoopbackPeriods = 4;

    void configure(const AudioClockConfig& config);
    AudioClockConfig config() const;
    // The layout the clock uses for the current configuration.
    uint32_t bytesPerFrame() const;
    uint32_t samplesPerChannel() const;
    int64_t periodNs() const;

    void setSource(unsigned channel, const AudioSource& source);
    void setVoicePath(VoicePath path);
    void setPlaySink(PlaySink sink);
    void setFaults(const AudioFaults& faults);

    // The frame's hooks: the application started with its host-interface area at
    // `hostInterface`, or stopped.
    void start(LocalBus& bus, uint32_t hostInterface);
    void stop();
    bool running() const;

    // One period, on the board's time line.
    void tick();

    AudioStats stats() const;

private:
    struct Layout {
        uint32_t bytesPerFrame = 0;
        uint32_t samples = 0;
    };
    Layout layoutLocked() const;
    void scheduleLocked();
    void takePlayLocked(std::span<uint8_t> memory);
    void writeRecordLocked(std::span<uint8_t> memory, const Layout& layout, uint32_t half);
    void writeControlLocked(std::span<uint8_t> memory, uint32_t offset, const Layout& layout, uint32_t half);
    void sourceLocked(unsigned channel, std::span<uint8_t> out);

    mutable std::mutex m_lock;
    AudioClockConfig m_config;
    std::array<AudioSource, audio::kChannels> m_sources{};
    std::array<double, audio::kChannels> m_phase{};
    std::array<std::deque<uint8_t>, audio::kChannels> m_loopback;
    VoicePath m_voice;
    PlaySink m_sink;
    AudioFaults m_faults;
    AudioStats m_stats;

    LocalBus* m_bus = nullptr;
    bool m_running = false;
    uint64_t m_epoch = 0;
    uint32_t m_hostInterface = 0;
    uint32_t m_half = 0;
    bool m_playAnnounced = false;
    uint32_t m_playHalf = 0;
    Layout m_playLayout;
    uint32_t m_playMask = 0;
    int64_t m_nextDueNs = 0;
    std::vector<uint8_t> m_scratch;
};

} // namespace sim::board
