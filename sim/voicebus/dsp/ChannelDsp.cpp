/*
 * Turns each tick of mu-law samples heard on a channel into a list of events. hear() decodes the
 * samples once, feeds them to the DTMF detector and the spectrum, and lets silence detection, the
 * tone templates and a running analysis all work on that one spectrum. Templates are kept by id,
 * each with its own matcher and a mask of the events wanted. The other methods change what the
 * next hear() looks for.
 */
#include "sim/voicebus/dsp/ChannelDsp.h"

#include "sim/voicebus/dsp/G711.h"

namespace sim::voicebus::dsp {

void ChannelDsp::addTone(const ToneTemplate& tone)
{
    auto it = m_tones.find(tone.id);
    // Read before the erase, which would lose the mask. A new template starts with only its
    // tone-on event enabled.
    const uint32_t events = it == m_tones.end() ? kToneOnEvent : it->second.events;
    // emplace does not overwrite an existing id, so the old entry has to go first; the new matcher
    // starts without history.
    m_tones.erase(tone.id);
    m_tones.emplace(tone.id, Tone{ToneMatcher(tone), events});
}

bool ChannelDsp::enableTone(int32_t id, uint32_t events)
{
    auto it = m_tones.find(id);
    if (it == m_tones.end())
        return false;
    // A template switched off altogether (between two calls) starts again from what it hears
    // now: an episode it was still in belonged to the sound before, and would hide this one.
    const uint32_t enabled = events & (kToneOnEvent | kToneOffEvent);
    // Going from 0 to tone-on resets the matcher, while adding tone-off to an enabled tone-on
    // keeps the episode in progress.
    if (it->second.events == 0 && enabled != 0)
        it->second.matcher.reset();
    it->second.events |= enabled;
    return true;
}

bool ChannelDsp::disableTone(int32_t id, uint32_t events)
{
    auto it = m_tones.find(id);
    if (it == m_tones.end())
        return false;
    // The template stays and hear() goes on feeding its matcher, even with no event left.
    it->second.events &= ~events;
    return true;
}

std::optional<CallProgressResult> ChannelDsp::startAnalysis(const CallProgressParameters& parameters,
                                                            const CallProgressTones& tones)
{
    auto analysis = std::make_unique<CallProgress>(parameters, tones);
    // A refused mode is answered directly, not as an event, and leaves an analysis already running
    // untouched.
    if (auto result = analysis->started())
        return result;
    m_analysis = std::move(analysis);
    return std::nullopt;
}

// An analysis in progress ends without an event, and the templates are removed together with their
// masks.
void ChannelDsp::reset()
{
    m_dtmf.reset();
    m_spectrum.reset();
    m_silence.reset();
    m_tones.clear();
    m_analysis.reset();
    m_generator.stop();
}

// Within one tick, events are appended in the order digits, silence, tones by ascending id,
// analysis.
void ChannelDsp::hear(std::span<const uint8_t> samples, std::vector<DspEvent>& events)
{
    m_linear.resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        m_linear[i] = decodeMuLaw(samples[i]);
    m_dtmf.feed(m_linear, [&](char key) { events.push_back({DspEvent::Kind::Digit, key, {}}); });

    // The level is needed on every tick for silence; the flag tells whether a template or an
    // analysis will read this frame as well.
    m_spectrum.push(m_linear, !m_tones.empty() || m_analysis);
    switch (m_silence.feed(m_spectrum.levelDbm0())) {
    case SilenceDetector::Change::SilenceOn:
        events.push_back({DspEvent::Kind::SilenceOn, 0, {}});
        break;
    case SilenceDetector::Change::SilenceOff:
        events.push_back({DspEvent::Kind::SilenceOff, 0, {}});
        break;
    case SilenceDetector::Change::None:
        break;
    }
    for (auto& [id, tone] : m_tones) {
        // Fed whatever the mask says, so that the matcher keeps up with the line; the mask only
        // decides what is reported.
        const auto change = tone.matcher.feed(tone.matcher.holds(m_spectrum));
        if (change == ToneMatcher::Change::On && (tone.events & kToneOnEvent))
            events.push_back({DspEvent::Kind::ToneOn, id, {}});
        else if (change == ToneMatcher::Change::Off && (tone.events & kToneOffEvent))
            events.push_back({DspEvent::Kind::ToneOff, id, {}});
    }
    if (m_analysis) {
        if (auto result = m_analysis->feed(m_spectrum)) {
            // The result is a copy of its own and outlives the analysis. Since the analysis goes
            // first, analysing() is already false when the caller reads the event.
            m_analysis.reset();
            events.push_back({DspEvent::Kind::Analysis, result->term, *result});
        }
    }
}

} // namespace sim::voicebus::dsp
