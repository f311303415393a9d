#pragma once

// The samples on the voice bus: every tick (10 ms) each attached talker gives 80 mu-law samples
// for the slot it transmits on, and each attached listener hears what its slot carried in the
// tick before (what a talker sends in tick n its listeners get in tick n + 1). A slot nobody
// transmits on carries silence. Who transmits and listens where is the VoiceBus's table; this
// only moves the samples. Not locked: its owner ticks it and attaches parties under one lock.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>

#include "sim/voicebus/VoiceBus.h"

namespace sim::voicebus {

constexpr unsigned kTickSamples = 80;
constexpr int64_t kTickNs = 10'000'000;
constexpr uint8_t kSilenceSample = 0xFF;

using TickSamples = std::array<uint8_t, kTickSamples>;

class SampleFlow {
public:
    using Talk = std::function<void(std::span<uint8_t, kTickSamples>)>;
    using Hear = std::function<void(std::span<const uint8_t, kTickSamples>)>;

    explicit SampleFlow(std::shared_ptr<VoiceBus> bus) : m_bus(std::move(bus)) {}

    // A party of the bus; either function may be empty (a party that only talks or listens).
    void attach(const Endpoint& endpoint, Talk talk, Hear hear);
    void detach(const Endpoint& endpoint);

    void tick();
    uint64_t ticks() const { return m_ticks; }
    // What `slot` carried in the last tick (silence when nobody transmitted on it).
    TickSamples lastOn(uint32_t slot) const;

private:
    struct Party {
        Talk talk;
        Hear hear;
    };
    std::shared_ptr<VoiceBus> m_bus;
    std::map<Endpoint, Party> m_parties;
    std::map<uint32_t, TickSamples> m_last;
    uint64_t m_ticks = 0;
};

} // namespace sim::voicebus
