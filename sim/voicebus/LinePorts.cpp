/*
 * Buffers and mixes audio for a board's ports, joining the bus's 80-sample ticks to audio-clock
 * blocks of other sizes. pull() fetches PBX and set samples into the port state, the bus callbacks
 * read it through talk() and fill it through hear(), and push() mixes what was heard with host and
 * set audio and sends it on. record() and play() meet the tick in two rings per port, toClock and
 * fromHost. m_lock guards the ports and the tick count, and the hooks run after it is released, so
 * they may call back in here without deadlock.
 */
#include "sim/voicebus/LinePorts.h"

#include <algorithm>

#include "sim/voicebus/VoiceBusDevice.h"
#include "sim/voicebus/dsp/G711.h"

namespace sim::voicebus {

namespace {

// The host's driver fills a play half it has no audio for with this code; both it and the
// code of linear 0 are silence.
constexpr uint8_t kHostSilence = 0x7F;

// One other code makes the whole block count as sound. An empty block counts as silent, since
// all_of is true for an empty range.
bool silent(std::span<const uint8_t> samples)
{
    return std::all_of(samples.begin(), samples.end(),
                       [](uint8_t s) { return s == kHostSilence || s == dsp::kMuLawSilence; });
}

} // namespace

// --- SampleRing -----------------------------------------------------------------------------------------

void SampleRing::push(std::span<const uint8_t> samples)
{
    // Trimmed after the insert, so the newest samples win: with 2000 held and a capacity of 2048,
    // a push of 80 makes 2080 and the 32 oldest go.
    m_samples.insert(m_samples.end(), samples.begin(), samples.end());
    if (m_samples.size() > m_capacity) {
        const size_t excess = m_samples.size() - m_capacity;
        m_samples.erase(m_samples.begin(), m_samples.begin() + std::ptrdiff_t(excess));
        m_dropped += excess;
    }
}

bool SampleRing::take(std::span<uint8_t> out)
{
    // The prime is capped at the capacity because push() trims to that size, so a larger prime
    // could not be reached.
    if (!m_primed && m_samples.size() >= std::min(m_prime, m_capacity))
        m_primed = true;
    if (!m_primed)
        return false;
    const size_t have = std::min(m_samples.size(), out.size());
    std::copy_n(m_samples.begin(), have, out.begin());
    m_samples.erase(m_samples.begin(), m_samples.begin() + std::ptrdiff_t(have));
    // With 64 samples left and 80 asked for, the last 16 are silence and the result is still true;
    // the next take() waits for the prime again. A primed ring that has just run empty gives one
    // whole block of silence this way.
    if (have < out.size()) {
        std::fill(out.begin() + std::ptrdiff_t(have), out.end(), dsp::kMuLawSilence);
        m_primed = false;
    }
    return true;
}

void SampleRing::clear()
{
    m_samples.clear();
    m_primed = false;
}

void SampleRing::resize(size_t prime, size_t capacity)
{
    // record() and play() pass their sizes on every block, so equal sizes must leave the queue
    // alone; clearing it each time would keep it from priming.
    if (prime == m_prime && capacity == m_capacity)
        return;
    m_prime = prime;
    m_capacity = capacity;
    clear();
}

uint8_t mixMuLaw(uint8_t a, uint8_t b)
{
    // Summed in 32 bits so that two loud samples, say 30000 + 30000, reach the encoder as 60000
    // and do not wrap.
    return dsp::encodeMuLaw(int32_t{dsp::decodeMuLaw(a)} + int32_t{dsp::decodeMuLaw(b)});
}

// --- LinePorts ------------------------------------------------------------------------------------------

LinePorts::LinePorts(uint32_t device, unsigned ports, Hooks hooks)
    : m_device(device), m_hooks(std::move(hooks)), m_ports(ports)
{
}

bool LinePorts::clockedLocked(const Port& port) const
{
    // A port read at tick 100 still counts as clocked at tick 132 and no longer at 133. The
    // subtraction cannot wrap, as clockReadTick is a copy of m_ticks, which only grows.
    return port.clockRead && m_ticks - port.clockReadTick <= kClockIdleTicks;
}

void LinePorts::pull(const VoiceBus& bus)
{
    // Which ports need the PBX's samples this tick: those that transmit on the bus and those
    // the audio clock records. Decided under the lock, fetched without it.
    std::vector<uint8_t> fromPbx(m_ports.size(), 0);
    {
        std::lock_guard lock(m_lock);
        ++m_ticks;
        for (size_t p = 0; p < m_ports.size(); ++p) {
            Port& port = m_ports[p];
            port.pulled = false;
            port.setPulled = false;
            if (!clockedLocked(port))
                port.toClock.clear();
            fromPbx[p] = clockedLocked(port) || bus.transmitSlot(endpoint(unsigned(p), kBearerTowardPbx)).has_value();
        }
    }
    std::vector<TickSamples> downstream(m_ports.size());
    std::vector<TickSamples> set(m_hooks.setAudio ? m_ports.size() : 0);
    std::vector<uint8_t> voice(set.size(), 0);
    for (size_t p = 0; p < m_ports.size(); ++p) {
        downstream[p].fill(dsp::kMuLawSilence);
        if (fromPbx[p] && m_hooks.fromPbx)
            m_hooks.fromPbx(unsigned(p), downstream[p]);
        if (!set.empty()) {
            set[p].fill(dsp::kMuLawSilence);
            voice[p] = m_hooks.setAudio(unsigned(p), set[p]);
            // The hook may have written samples before it returned false, so the block is made
            // silent again.
            if (!voice[p])
                set[p].fill(dsp::kMuLawSilence);
        }
    }
    std::lock_guard lock(m_lock);
    for (size_t p = 0; p < m_ports.size(); ++p) {
        Port& port = m_ports[p];
        if (fromPbx[p]) {
            port.downstream = downstream[p];
            port.pulled = true;
            port.stats.pulled += kTickSamples;
            // Asked again because record() may have run while the lock was free. A port fetched
            // just for its bus slot then starts filling its ring in this tick.
            if (clockedLocked(port))
                port.toClock.push(downstream[p]);
        }
        if (!set.empty()) {
            port.setAudio = set[p];
            port.setVoice = voice[p];
            port.setPulled = true;
        }
    }
}

void LinePorts::talk(unsigned port, std::span<uint8_t, kTickSamples> out)
{
    std::lock_guard lock(m_lock);
    // When nothing was pulled `out` stays as the caller filled it, which in SampleFlow::tick() is
    // silence. That covers a port that got its slot after pull() had decided.
    if (port < m_ports.size() && m_ports[port].pulled)
        std::copy(m_ports[port].downstream.begin(), m_ports[port].downstream.end(), out.begin());
}

void LinePorts::hear(unsigned port, std::span<const uint8_t, kTickSamples> in)
{
    std::lock_guard lock(m_lock);
    if (port >= m_ports.size())
        return;
    std::copy(in.begin(), in.end(), m_ports[port].heard.begin());
    m_ports[port].heardThisTick = true;
}

void LinePorts::talkSetSide(unsigned port, std::span<uint8_t, kTickSamples> out)
{
    std::lock_guard lock(m_lock);
    if (port < m_ports.size() && m_ports[port].setPulled)
        std::copy(m_ports[port].setAudio.begin(), m_ports[port].setAudio.end(), out.begin());
}

void LinePorts::hearSetSide(unsigned port, std::span<const uint8_t, kTickSamples>)
{
    std::lock_guard lock(m_lock);
    if (port < m_ports.size())
        m_ports[port].stats.setHeard += kTickSamples;
}

void LinePorts::push()
{
    std::vector<std::pair<unsigned, TickSamples>> upstream;
    {
        std::lock_guard lock(m_lock);
        for (size_t p = 0; p < m_ports.size(); ++p) {
            Port& port = m_ports[p];
            TickSamples played;
            // Taken on every tick, heard or not, so the ring drains at the bus's pace. `played` is
            // left unset when this is false and is read only under `playing`.
            const bool playing = port.fromHost.take(played);
            const bool setTalks = port.setPulled && port.setVoice;
            const bool heard = port.heardThisTick;
            port.heardThisTick = false;
            if (!playing && !heard && !setTalks)
                continue;
            TickSamples out;
            out.fill(dsp::kMuLawSilence);
            for (unsigned k = 0; k < kTickSamples; ++k) {
                uint8_t sample = heard ? port.heard[k] : dsp::kMuLawSilence;
                if (playing)
                    sample = mixMuLaw(sample, played[k]);
                if (setTalks)
                    sample = mixMuLaw(sample, port.setAudio[k]);
                out[k] = sample;
            }
            port.stats.sent += kTickSamples;
            upstream.emplace_back(unsigned(p), out);
        }
    }
    if (m_hooks.toPbx)
        for (const auto& [port, samples] : upstream)
            m_hooks.toPbx(port, samples);
}

void LinePorts::record(unsigned port, std::span<uint8_t> out)
{
    std::lock_guard lock(m_lock);
    if (port >= m_ports.size()) {
        std::fill(out.begin(), out.end(), dsp::kMuLawSilence);
        return;
    }
    Port& p = m_ports[port];
    // For 512-sample reads the ring primes at 672 samples, which takes 9 ticks (720), and holds up
    // to 2048. The two extra ticks absorb jitter between the time lines; a changed block size
    // empties the ring.
    p.toClock.resize(out.size() + 2 * kTickSamples, kRingBlocks * std::max(out.size(), size_t{kTickSamples}));
    p.clockRead = true;
    p.clockReadTick = m_ticks;
    // The first read finds an empty ring and returns silence, but marking the port as read above
    // is what makes pull() start filling it.
    if (!p.toClock.take(out)) {
        std::fill(out.begin(), out.end(), dsp::kMuLawSilence);
        ++p.stats.recordSilent;
    }
}

void LinePorts::play(unsigned port, std::span<const uint8_t> in)
{
    std::lock_guard lock(m_lock);
    if (port >= m_ports.size())
        return;
    Port& p = m_ports[port];
    p.fromHost.resize(in.size() + kTickSamples, kRingBlocks * std::max(in.size(), size_t{kTickSamples}));
    // The host plays while its blocks carry sound; the first silent block after sound still
    // goes, so a stream's end is heard whole.
    const bool playing = !silent(in);
    // The trailing silent block also lets a short sound start: one 512-sample block alone stays
    // under the prime of 592, and the second brings the ring to 1024. Later silent blocks are
    // skipped, so the ring runs dry and push() stops counting the host as playing.
    if (playing || p.hostPlayed)
        p.fromHost.push(in);
    p.hostPlayed = playing;
}

LinePorts::PortStats LinePorts::stats(unsigned port) const
{
    std::lock_guard lock(m_lock);
    return port < m_ports.size() ? m_ports[port].stats : PortStats{};
}

} // namespace sim::voicebus
