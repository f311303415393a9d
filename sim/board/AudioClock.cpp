// The board's audio clock.
//
// Decisions the simulator takes where the board's documents leave it open:
//
// - Bytes per frame is at least the number of channels in the mask (columns never overlap);
//   samples per channel is cut to what fits in a half.
// - The record half and the play announcement of a period share the half index and go out
//   with one ring of both doorbell bits, record control record first.
// - Columns of a frame beyond the channels present are written as silence.
// - Loopback keeps at most kLoopbackPeriods of a channel's play audio; what it does not have
//   yet it records as silence.
// - A tone is generated in 16-bit linear and sent through the G.711 mu-law rule.

#include "sim/board/AudioClock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "platform/base/Clock.h"
#include "sim/board/BridgeRegisters.h"

namespace sim::board {

using platform::base::rangeFits;

namespace {

constexpr uint32_t kAudioBits = bridge::kL2pAudioPlay | bridge::kL2pAudioRecord;
constexpr uint32_t kChannelMask = (1u << audio::kChannels) - 1;
constexpr uint32_t kBadHalfIndex = 2;
constexpr unsigned kCompandShift = 2; // 16-bit to the 14-bit scale of the rule

// G.711 mu-law on the 14-bit scale.
uint8_t muLaw(int16_t sample)
{
    constexpr int kBias = 33;
    constexpr int kClip = 8158; // the top of the last interval: 8158 + 33 stays in segment 7
    constexpr int kSegmentLimit = 64;
    constexpr unsigned kSegments = 8;
    int value = sample >> kCompandShift;
    uint8_t mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    value = std::min(value, kClip) + kBias;
    unsigned segment = 0;
    while (segment < kSegments && value >= (kSegmentLimit << segment))
        ++segment;
    return static_cast<uint8_t>(((segment << 4) | ((value >> (segment + 1)) & 0x0F)) ^ mask);
}

} // namespace

void AudioClock::configure(const AudioClockConfig& config)
{
    std::lock_guard guard(m_lock);
    m_config = config;
}

AudioClockConfig AudioClock::config() const
{
    std::lock_guard guard(m_lock);
    return m_config;
}

AudioClock::Layout AudioClock::layoutLocked() const
{
    const uint32_t present = static_cast<uint32_t>(std::popcount(m_config.mask & kChannelMask));
    Layout layout;
    layout.bytesPerFrame = std::max({m_config.bytesPerFrame, present, 1u});
    const uint32_t fit = audio::kHalfSize / layout.bytesPerFrame; // 0 past 8 KB frames
    layout.samples = m_config.samplesPerChannel ? std::min(m_config.samplesPerChannel, fit) : fit;
    return layout;
}

uint32_t AudioClock::bytesPerFrame() const
{
    std::lock_guard guard(m_lock);
    return layoutLocked().bytesPerFrame;
}

uint32_t AudioClock::samplesPerChannel() const
{
    std::lock_guard guard(m_lock);
    return layoutLocked().samples;
}

int64_t AudioClock::periodNs() const
{
    std::lock_guard guard(m_lock);
    return std::max<int64_t>(layoutLocked().samples, 1) * audio::kSampleNs;
}

void AudioClock::setSource(unsigned channel, const AudioSource& source)
{
    if (channel >= audio::kChannels)
        return;
    std::lock_guard guard(m_lock);
    m_sources[channel] = source;
    m_phase[channel] = 0;
    m_loopback[channel].clear();
}

void AudioClock::setVoicePath(VoicePath path)
{
    std::lock_guard guard(m_lock);
    m_voice = std::move(path);
}

void AudioClock::setPlaySink(PlaySink sink)
{
    std::lock_guard guard(m_lock);
    m_sink = std::move(sink);
}

void AudioClock::setFaults(const AudioFaults& faults)
{
    std::lock_guard guard(m_lock);
    m_faults = faults;
}

void AudioClock::start(LocalBus& bus, uint32_t hostInterface)
{
    std::lock_guard guard(m_lock);
    ++m_epoch;
    m_bus = &bus;
    m_hostInterface = hostInterface;
    m_running = (m_config.mask & kChannelMask) != 0;
    m_half = 0;
    m_playAnnounced = false;
    for (auto& fifo : m_loopback)
        fifo.clear();
    m_phase.fill(0);
    if (m_running && m_config.selfTimed) {
        m_nextDueNs = platform::base::steadyNs();
        scheduleLocked();
    }
}

void AudioClock::stop()
{
    std::lock_guard guard(m_lock);
    ++m_epoch;
    m_running = false;
    m_playAnnounced = false;
}

bool AudioClock::running() const
{
    std::lock_guard guard(m_lock);
    return m_running;
}

AudioStats AudioClock::stats() const
{
    std::lock_guard guard(m_lock);
    return m_stats;
}

void AudioClock::scheduleLocked()
{
    // Each period is due a whole period after the last one was due, not after it ran: the
    // board's clock does not drift by the time a period takes.
    m_nextDueNs += std::max<int64_t>(layoutLocked().samples, 1) * audio::kSampleNs;
    const int64_t delay = std::max<int64_t>(m_nextDueNs - platform::base::steadyNs(), 0);
    m_bus->after(delay, [this, epoch = m_epoch] {
        {
            std::lock_guard guard(m_lock);
            if (epoch != m_epoch || !m_running)
                return;
        }
        tick();
        std::lock_guard guard(m_lock);
        if (epoch == m_epoch && m_running)
            scheduleLocked();
    });
}

void AudioClock::tick()
{
    LocalBus* bus = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (!m_running)
            return;
        bus = m_bus;
        const std::span<uint8_t> memory = bus->boardMemory();
        if (!rangeFits(m_hostInterface, audio::kPlayControl + audio::kControlSize, memory.size()))
            return;
        if (m_stats.periods && (bus->hostDoorbell() & kAudioBits))
            ++m_stats.hostLate;
        const Layout layout = layoutLocked();
        if (m_playAnnounced)
            takePlayLocked(memory);
        const uint32_t half = m_half;
        writeRecordLocked(memory, layout, half);
        writeControlLocked(memory, audio::kRecordControl, layout, half);
        writeControlLocked(memory, audio::kPlayControl, layout, half);
        m_playAnnounced = true;
        m_playHalf = half;
        m_playLayout = layout;
        m_playMask = m_config.mask & kChannelMask;
        m_half = (half + 1) % audio::kHalves;
        ++m_stats.periods;
        ++m_stats.recordHalvesWritten;
    }
    bus->ringHost(kAudioBits);
}

void AudioClock::takePlayLocked(std::span<uint8_t> memory)
{
    const uint64_t base = uint64_t{m_hostInterface} + audio::kPlayHalves + uint64_t{m_playHalf} * audio::kHalfSize;
    const Layout& taken = m_playLayout; // the layout the host was asked to fill
    m_scratch.resize(taken.samples);
    unsigned column = 0;
    for (unsigned channel = 0; channel < audio::kChannels; ++channel) {
        if (!(m_playMask & (1u << channel)))
            continue;
        for (uint32_t k = 0; k < taken.samples; ++k)
            m_scratch[k] = memory[base + column + uint64_t{k} * taken.bytesPerFrame];
        ++column;
        if (m_sink)
            m_sink(channel, m_scratch);
        if (m_sources[channel].kind == AudioSourceKind::Loopback) {
            auto& fifo = m_loopback[channel];
            fifo.insert(fifo.end(), m_scratch.begin(), m_scratch.end());
            const size_t keep = kLoopbackPeriods * size_t{taken.samples};
            if (fifo.size() > keep)
                fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(fifo.size() - keep));
        }
    }
    ++m_stats.playHalvesTaken;
}

void AudioClock::sourceLocked(unsigned channel, std::span<uint8_t> out)
{
    const AudioSource& source = m_sources[channel];
    switch (source.kind) {
    case AudioSourceKind::Silence: std::fill(out.begin(), out.end(), audio::kSilence); return;
    case AudioSourceKind::Tone: {
        const double step = 2 * std::numbers::pi * source.frequencyHz / audio::kSampleRate;
        double& phase = m_phase[channel];
        for (uint8_t& sample : out) {
            sample = muLaw(static_cast<int16_t>(std::lround(source.amplitude * std::sin(phase))));
            phase = std::fmod(phase + step, 2 * std::numbers::pi);
        }
        return;
    }
    case AudioSourceKind::Loopback: {
        auto& fifo = m_loopback[channel];
        const size_t have = std::min(fifo.size(), out.size());
        std::copy_n(fifo.begin(), have, out.begin());
        fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(have));
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(have), out.end(), audio::kSilence);
        return;
    }
    case AudioSourceKind::VoicePath:
        std::fill(out.begin(), out.end(), audio::kSilence);
        if (m_voice)
            m_voice(channel, out);
        return;
    }
}

void AudioClock::writeRecordLocked(std::span<uint8_t> memory, const Layout& layout, uint32_t half)
{
    const uint64_t base = uint64_t{m_hostInterface} + audio::kRecordHalves + uint64_t{half} * audio::kHalfSize;
    const uint64_t bytes = uint64_t{layout.bytesPerFrame} * layout.samples;
    std::fill_n(memory.begin() + static_cast<std::ptrdiff_t>(base), bytes, audio::kSilence);
    m_scratch.resize(layout.samples);
    unsigned column = 0;
    for (unsigned channel = 0; channel < audio::kChannels; ++channel) {
        if (!(m_config.mask & (1u << channel)))
            continue;
        sourceLocked(channel, m_scratch);
        for (uint32_t k = 0; k < layout.samples; ++k)
            memory[base + column + uint64_t{k} * layout.bytesPerFrame] = m_scratch[k];
        ++column;
    }
}

void AudioClock::writeControlLocked(std::span<uint8_t> memory, uint32_t offset, const Layout& layout, uint32_t half)
{
    uint32_t frame = layout.bytesPerFrame;
    uint32_t samples = layout.samples;
    const uint32_t mask = m_config.mask & kChannelMask;
    if (m_faults.oversizedControl)
        samples = audio::kHalfSize / layout.bytesPerFrame + 1;
    if (m_faults.tooManyChannels)
        frame = static_cast<uint32_t>(std::popcount(mask)) - 1; // the mask is never empty while running
    platform::base::ByteWriter out(audio::kControlSize);
    out.u32(frame).u32(samples).u32(mask).u32(m_faults.badHalfIndex ? kBadHalfIndex : half);
    std::copy(out.bytes().begin(), out.bytes().end(),
              memory.begin() + static_cast<std::ptrdiff_t>(uint64_t{m_hostInterface} + offset));
}

} // namespace sim::board
