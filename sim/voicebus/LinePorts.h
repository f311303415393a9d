#pragma once

// A line board's ports between the PBX, the voice bus and the board's audio clock. The bus
// pulls what the PBX sends toward each set once per tick; the audio clock's voice path reads
// it from a ring the bus fills, so a port that is routed and recorded at once still takes each
// sample from the PBX once. Toward the PBX a port sends what it hears on its slot mixed with
// the host's play audio (and, on a KWMR port, with its set's own audio), and only while one of
// them is there: otherwise the PBX renders its own far party.
//
// A tick runs in three steps on the bus's time line: pull() before the bus moves its samples,
// the bus's talk()/hear() calls, push() after. record() and play() are the audio clock's hooks
// on the board's time line. The PBX and the set are called without this object's lock held.
//
// A KWMR port's bearer 3 is its set side: it transmits the set's audio (voice-like while the
// set's voice is on, else silence), and what it hears goes to the set, which only counts it.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "sim/voicebus/SampleFlow.h"
#include "sim/voicebus/VoiceBus.h"

namespace sim::voicebus {

// A queue of samples between two time lines that hand over blocks of different sizes. The
// reader takes nothing until the queue holds `prime` samples, then whole blocks; a block the
// queue cannot fill ends with silence and primes it again. At most `capacity` samples are kept
// (the oldest go).
class SampleRing {
public:
    SampleRing(size_t prime, size_t capacity) : m_prime(prime), m_capacity(capacity) {}

    void push(std::span<const uint8_t> samples);
    // Fills `out`; false (and `out` untouched) while the ring is priming.
    bool take(std::span<uint8_t> out);
    void clear();
    void resize(size_t prime, size_t capacity);
    size_t size() const { return m_samples.size(); }
    uint64_t dropped() const { return m_dropped; }

private:
    size_t m_prime;
    size_t m_capacity;
    bool m_primed = false;
    std::deque<uint8_t> m_samples;
    uint64_t m_dropped = 0;
};

// The saturating sum of two mu-law samples.
uint8_t mixMuLaw(uint8_t a, uint8_t b);

class LinePorts {
public:
    using FromPbx = std::function<void(unsigned port, std::span<uint8_t> samples)>;
    using ToPbx = std::function<void(unsigned port, std::span<const uint8_t> samples)>;
    // The set's own audio on a KWMR port: fills `samples` and says true while its voice is on.
    using SetAudio = std::function<bool(unsigned port, std::span<uint8_t> samples)>;

    struct Hooks {
        FromPbx fromPbx;
        ToPbx toPbx;
        SetAudio setAudio; // empty: the ports have no set side
    };

    // The audio clock's blocks until it first reads (a 16-byte frame of 8 KB halves); the ring
    // follows the block the clock reads.
    static constexpr size_t kDefaultClockBlock = 512;
    static constexpr size_t kRingBlocks = 4;
    // A port the clock has not read for this many ticks is not recorded: its ring stays empty.
    static constexpr uint64_t kClockIdleTicks = 32;

    LinePorts(uint32_t device, unsigned ports, Hooks hooks);

    uint32_t device() const { return m_device; }
    unsigned ports() const { return unsigned(m_ports.size()); }
    Endpoint endpoint(unsigned port, uint16_t bearer) const { return {m_device, uint16_t(port), bearer}; }

    // The bus tick's steps.
    void pull(const VoiceBus& bus);
    void talk(unsigned port, std::span<uint8_t, kTickSamples> out);
    void hear(unsigned port, std::span<const uint8_t, kTickSamples> in);
    void talkSetSide(unsigned port, std::span<uint8_t, kTickSamples> out);
    void hearSetSide(unsigned port, std::span<const uint8_t, kTickSamples> in);
    void push();

    // The audio clock's voice path (the record samples of `port`) and play sink.
    void record(unsigned port, std::span<uint8_t> out);
    void play(unsigned port, std::span<const uint8_t> in);

    struct PortStats {
        uint64_t pulled = 0;       // samples taken from the PBX
        uint64_t sent = 0;         // samples given to the PBX
        uint64_t setHeard = 0;     // samples the set side heard (dropped)
        uint64_t recordSilent = 0; // record blocks the ring could not give
    };
    PortStats stats(unsigned port) const;

private:
    struct Port {
        TickSamples downstream{};
        bool pulled = false;
        TickSamples heard{};
        bool heardThisTick = false;
        TickSamples setAudio{};
        bool setVoice = false;
        bool setPulled = false;
        SampleRing toClock{kDefaultClockBlock + 2 * kTickSamples, kRingBlocks * kDefaultClockBlock};
        bool clockRead = false;
        uint64_t clockReadTick = 0;
        SampleRing fromHost{kDefaultClockBlock + kTickSamples, kRingBlocks * kDefaultClockBlock};
        bool hostPlayed = false;
        PortStats stats;
    };
    bool clockedLocked(const Port& port) const;

    const uint32_t m_device;
    const Hooks m_hooks;
    mutable std::mutex m_lock;
    std::vector<Port> m_ports;
    uint64_t m_ticks = 0;
};

} // namespace sim::voicebus
