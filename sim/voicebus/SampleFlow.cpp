/*
 * Carries samples from talkers to listeners one tick late, by handing out the blocks stored in
 * m_last before collecting the new ones that replace them.
 */
#include "sim/voicebus/SampleFlow.h"

namespace sim::voicebus {

namespace {

TickSamples silence()
{
    TickSamples s;
    s.fill(kSilenceSample);
    return s;
}

} // namespace

void SampleFlow::attach(const Endpoint& endpoint, Talk talk, Hear hear)
{
    m_parties[endpoint] = Party{std::move(talk), std::move(hear)};
}

void SampleFlow::detach(const Endpoint& endpoint)
{
    m_parties.erase(endpoint);
}

TickSamples SampleFlow::lastOn(uint32_t slot) const
{
    auto it = m_last.find(slot);
    return it == m_last.end() ? silence() : it->second;
}

void SampleFlow::tick()
{
    static const TickSamples kSilence = silence();
    for (auto& [endpoint, party] : m_parties) {
        if (!party.hear)
            continue;
        const auto slot = m_bus->listeningTo(endpoint);
        if (!slot)
            continue;
        auto it = m_last.find(*slot);
        party.hear(it == m_last.end() ? std::span<const uint8_t, kTickSamples>(kSilence)
                                      : std::span<const uint8_t, kTickSamples>(it->second));
    }
    // Built afresh, so a slot whose talker has gone is missing here and reads as silence in the
    // next tick.
    std::map<uint32_t, TickSamples> next;
    for (auto& [endpoint, party] : m_parties) {
        const auto slot = m_bus->transmitSlot(endpoint);
        if (!slot)
            continue;
        TickSamples& out = next[*slot];
        // Filled first because a talk function may leave the block untouched, as LinePorts::talk()
        // does for a port that was not pulled.
        out.fill(kSilenceSample);
        if (party.talk)
            party.talk(out);
    }
    m_last = std::move(next);
    ++m_ticks;
}

} // namespace sim::voicebus
