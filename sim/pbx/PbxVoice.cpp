#include "sim/pbx/PbxState.h"

#include <algorithm>

namespace sim::pbx {

namespace {

// The set's audio kept for the station it talks to: a quarter second.
constexpr size_t kMaxTransmitBuffered = 2000;
constexpr size_t kHeardDigits = 64;
// Samples within this of zero are silence.
constexpr int16_t kSilenceLevel = 64;

} // namespace

// --- voice path ----------------------------------------------------------------------------------------

void Pbx::fillVoice(unsigned board, unsigned port, std::span<uint8_t> samples)
{
    std::lock_guard voice(m_voiceLock);
    const auto found = m_voice.find({board, port});
    if (found == m_voice.end()) {
        std::fill(samples.begin(), samples.end(), kMuLawSilence);
        return;
    }
    VoicePort& path = *found->second;
    if (path.farSignal) {
        if (renderFarSignal(*path.farSignal, path.produced - path.farSignalStart, samples)) {
            path.produced += samples.size();
            return;
        }
        path.farSignal.reset();
    }
    VoicePort* peer = nullptr;
    if (path.signal == Signal::Voice && path.peer)
        if (const auto other = m_voice.find(*path.peer); other != m_voice.end())
            peer = other->second.get();
    // Between two stations each hears what the other's set sends, once it sends a sound: until
    // then (a set whose line plays nothing sends silence) the one who answered is heard talking
    // as a far party is, so a caller's call-progress analysis hears the answer.
    bool passed = false;
    if (peer && peer->transmit.size() >= samples.size()) {
        std::copy_n(peer->transmit.begin(), samples.size(), samples.begin());
        peer->transmit.erase(peer->transmit.begin(), peer->transmit.begin() + std::ptrdiff_t(samples.size()));
        if (!path.peerSpoke)
            path.peerSpoke = std::any_of(samples.begin(), samples.end(), [](uint8_t code) {
                const int16_t linear = muLawToLinear(code);
                return linear > kSilenceLevel || linear < -kSilenceLevel;
            });
        passed = path.peerSpoke;
    }
    if (!passed)
        renderSignal(*path.plan, path.signal, path.produced - path.start, samples);
    path.produced += samples.size();
}

void Pbx::consumeVoice(unsigned board, unsigned port, std::span<const uint8_t> samples)
{
    std::string keys;
    {
        std::lock_guard voice(m_voiceLock);
        auto& path = m_voice[{board, port}];
        if (!path)
            path = std::make_unique<VoicePort>();
        path->consumed += samples.size();
        path->transmit.insert(path->transmit.end(), samples.begin(), samples.end());
        while (path->transmit.size() > kMaxTransmitBuffered)
            path->transmit.pop_front();
        path->receiver.feed(samples, [&](char key) {
            keys += key;
            path->heard.push_back(key);
            if (path->heard.size() > kHeardDigits)
                path->heard.pop_front();
        });
    }
    // Keys heard while the station dials are dialled as the set's own digits are (without
    // the firmware's dial event: the set did not send them). The voice lock is not held here:
    // the call state comes first in the PBX's lock order.
    for (char key : keys)
        if (dialingNow({board, port}))
            (void)dialed(board, port, std::string_view(&key, 1));
}

bool Pbx::dialingNow(StationRef ref)
{
    std::lock_guard guard(m_lock);
    Station* station = findLocked(ref);
    if (!station || !station->current)
        return false;
    const auto leg = m_legs.find(*station->current);
    return leg != m_legs.end() && leg->second->state == LegState::Dialing;
}

platform::base::Status Pbx::sendFarSignal(StationRef ref, FarSignal signal)
{
    {
        std::lock_guard guard(m_lock);
        Station* station = usableLocked(ref);
        if (!station || !station->current)
            return platform::base::fail(platform::base::ErrorCode::InvalidFunction);
    }
    std::lock_guard voice(m_voiceLock);
    auto& path = m_voice[ref];
    if (!path)
        path = std::make_unique<VoicePort>();
    path->farSignal = std::move(signal);
    path->farSignalStart = path->produced;
    return {};
}

std::string Pbx::heardDigits(StationRef ref, bool clear)
{
    std::lock_guard voice(m_voiceLock);
    const auto found = m_voice.find(ref);
    if (found == m_voice.end())
        return {};
    std::string digits(found->second->heard.begin(), found->second->heard.end());
    if (clear)
        found->second->heard.clear();
    return digits;
}

Pbx::VoiceCounts Pbx::voiceCounts(StationRef ref)
{
    std::lock_guard voice(m_voiceLock);
    const auto found = m_voice.find(ref);
    if (found == m_voice.end())
        return {};
    return {found->second->produced, found->second->consumed};
}

Pbx::VoiceFill Pbx::voiceFill(unsigned board)
{
    const std::weak_ptr<Pbx> self = weak_from_this();
    return [self, board](unsigned port, std::span<uint8_t> samples) {
        if (const auto pbx = self.lock())
            pbx->fillVoice(board, port, samples);
        else
            std::fill(samples.begin(), samples.end(), kMuLawSilence);
    };
}

Pbx::VoiceSink Pbx::voiceSink(unsigned board)
{
    const std::weak_ptr<Pbx> self = weak_from_this();
    return [self, board](unsigned port, std::span<const uint8_t> samples) {
        if (const auto pbx = self.lock())
            pbx->consumeVoice(board, port, samples);
    };
}

void Pbx::attachAudio(unsigned board, board::AudioClock& clock)
{
    clock.setVoicePath(voiceFill(board));
    clock.setPlaySink(voiceSink(board));
    for (unsigned channel = 0; channel < board::audio::kChannels; ++channel)
        clock.setSource(channel, {board::AudioSourceKind::VoicePath});
}

} // namespace sim::pbx
