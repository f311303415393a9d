#include "sim/voicebus/VoiceHost.h"

#include <algorithm>

#include "platform/voice/VoiceLibrary.h"
#include "sim/voicebus/dsp/G711.h"

namespace sim::voicebus {

using platform::voice::Answer;
using platform::voice::Event;
using platform::voice::Op;
using platform::voice::Request;

namespace {

constexpr unsigned kMinDefaultBoards = 4;
constexpr uint32_t kBusSlots = 1024;
constexpr size_t kToneValues = 10;
constexpr size_t kCallProgressTones = 5;
constexpr int32_t kMaxToneHz = 3999;
constexpr int32_t kMinToneDbm0 = -40;

// What a handle's wave-out may have queued: a second of audio.
constexpr size_t kMaxQueuedWaveSamples = 8000;

Answer failure(uint32_t error)
{
    Answer a;
    a.value = -1;
    a.error = error;
    return a;
}

Answer success(int32_t value = 0)
{
    Answer a;
    a.value = value;
    return a;
}

uint16_t wordAt(std::span<const uint8_t> block, size_t offset)
{
    return uint16_t(block[offset] | (block[offset + 1] << 8));
}

dsp::ToneTemplate templateOf(std::span<const int32_t> v)
{
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
}

std::vector<int32_t> attributesOf(const dsp::CallProgressResult* result, int32_t termMask)
{
    std::vector<int32_t> a(platform::voice::kAttributeCount, 0);
    if (result) {
        a[platform::voice::kAttrCpTerm] = result->term;
        a[platform::voice::kAttrConnType] = result->connType;
        a[platform::voice::kAttrToneId] = result->toneId;
        a[platform::voice::kAttrCpError] = result->error;
        for (size_t i = 0; i < 3; ++i) {
            a[platform::voice::kAttrFreq1 + i] = result->frequency[i];
            a[platform::voice::kAttrDur1 + i] = result->duration[i];
        }
    }
    a[platform::voice::kAttrTermMask] = termMask;
    return a;
}

} // namespace

unsigned defaultVoiceBoards(unsigned linePorts)
{
    return std::clamp((linePorts + kChannelsPerVoiceBoard - 1) / kChannelsPerVoiceBoard, kMinDefaultBoards,
                      kMaxVoiceBoards);
}

std::optional<std::string> voicePartyName(const Endpoint& endpoint)
{
    if (endpoint.device <= kVoiceDeviceBase || endpoint.device > kVoiceDeviceBase + kMaxVoiceBoards
        || endpoint.port >= kChannelsPerVoiceBoard || endpoint.bearer > kAnalogBearer)
        return std::nullopt;
    std::string name = "pvxxB" + std::to_string(endpoint.device - kVoiceDeviceBase) + "C" + std::to_string(endpoint.port + 1);
    return endpoint.bearer == kAnalogBearer ? name + " analog" : name;
}

uint32_t voiceSlotOf(unsigned boards, unsigned index)
{
    return kBusSlots - 8 * boards + index;
}

uint32_t analogSlotOf(unsigned boards, unsigned index)
{
    return kBusSlots - 4 * boards + index;
}

dsp::CallProgressParameters callProgressParametersOf(std::span<const uint8_t> block, bool enhanced)
{
    dsp::CallProgressParameters p;
    if (block.size() < platform::voice::kBlockSize)
        return p;
    p.rings = wordAt(block, offsetof(PV_CPBLOCK, rings));
    p.noRingbackUnits = wordAt(block, offsetof(PV_CPBLOCK, noringback));
    p.mode = wordAt(block, offsetof(PV_CPBLOCK, mode));
    const size_t windows[3][4] = {
        {offsetof(PV_CPBLOCK, fax1_low), offsetof(PV_CPBLOCK, fax1_high), offsetof(PV_CPBLOCK, fax1_min),
         offsetof(PV_CPBLOCK, fax1_max)},
        {offsetof(PV_CPBLOCK, fax2_low), offsetof(PV_CPBLOCK, fax2_high), offsetof(PV_CPBLOCK, fax2_min),
         offsetof(PV_CPBLOCK, fax2_max)},
        {offsetof(PV_CPBLOCK, fax3_low), offsetof(PV_CPBLOCK, fax3_high), offsetof(PV_CPBLOCK, fax3_min),
         offsetof(PV_CPBLOCK, fax3_max)},
    };
    for (size_t i = 0; i < 3; ++i)
        p.faxWindows[i] = {wordAt(block, windows[i][0]), wordAt(block, windows[i][1]), wordAt(block, windows[i][2]),
                           wordAt(block, windows[i][3])};
    p.machineMs = wordAt(block, offsetof(PV_CPBLOCK, machine_ms));
    p.enhanced = enhanced;
    if (enhanced)
        p.noAnswerUnits = wordAt(block, offsetof(PV_CPBLOCK, noanswer));
    return p;
}

VoiceHost::VoiceHost(std::shared_ptr<VoiceBus> bus, unsigned boards) : m_bus(bus), m_flow(bus)
{
    boards = std::clamp(boards, 1u, kMaxVoiceBoards);
    m_boards.resize(boards);
    for (unsigned b = 0; b < boards; ++b) {
        Board& board = m_boards[b];
        board.number = b + 1;
        board.name = "pvxxB" + std::to_string(b + 1);
        for (unsigned c = 0; c < kChannelsPerVoiceBoard; ++c) {
            auto channel = std::make_unique<Channel>();
            channel->board = b + 1;
            channel->number = c + 1;
            channel->index = b * kChannelsPerVoiceBoard + c;
            channel->name = board.name + "C" + std::to_string(c + 1);
            channel->voice = {kVoiceDeviceBase + b + 1, uint16_t(c), kVoiceBearer};
            channel->analog = {kVoiceDeviceBase + b + 1, uint16_t(c), kAnalogBearer};
            board.channels.push_back(std::move(channel));
        }
    }
    attachParties();
}

VoiceHost::~VoiceHost()
{
    std::lock_guard lock(m_lock);
    for (Board& board : m_boards)
        for (auto& channel : board.channels) {
            m_flow.detach(channel->voice);
            m_flow.detach(channel->analog);
            m_bus->clearTransmit(channel->voice);
            m_bus->clearTransmit(channel->analog);
            m_bus->unlisten(channel->voice);
            m_bus->unlisten(channel->analog);
        }
}

void VoiceHost::attachParties()
{
    for (Board& board : m_boards)
        for (auto& owned : board.channels) {
            Channel* channel = owned.get();
            m_flow.attach(
                channel->voice, [this, channel](std::span<uint8_t, kTickSamples> out) { talk(*channel, out); },
                [this, channel](std::span<const uint8_t, kTickSamples> in) { hear(*channel, in); });
            // No line is attached to the analog interface: it sends silence and what it hears
            // is only counted.
            m_flow.attach(channel->analog, {}, [channel](std::span<const uint8_t, kTickSamples>) { ++channel->analogHeard; });
        }
}

uint32_t VoiceHost::connect(Sink sink, bool mayLease)
{
    std::lock_guard lock(m_lock);
    const uint32_t id = m_nextSession++;
    m_sessions[id] = Session{std::move(sink), mayLease, false, {}};
    return id;
}

void VoiceHost::disconnect(uint32_t sessionId)
{
    std::lock_guard lock(m_lock);
    auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return;
    const bool wasOnline = onlineLocked();
    Session& session = it->second;
    while (!session.handles.empty())
        closeHandle(session, session.handles.begin()->first);
    // Answers still owed to the session go nowhere.
    for (Board& board : m_boards)
        for (auto& channel : board.channels) {
            if (channel->generationAnswer.session == sessionId)
                channel->generationAnswer = {};
            if (channel->analysisAnswer.session == sessionId)
                channel->analysisAnswer = {};
        }
    m_sessions.erase(it);
    onlineChanged(wasOnline);
}

void VoiceHost::setForcedOnline(bool online)
{
    std::lock_guard lock(m_lock);
    const bool wasOnline = onlineLocked();
    m_forcedOnline = online;
    onlineChanged(wasOnline);
}

bool VoiceHost::online() const
{
    std::lock_guard lock(m_lock);
    return onlineLocked();
}

bool VoiceHost::onlineLocked() const
{
    if (m_forcedOnline)
        return true;
    for (const auto& [id, session] : m_sessions)
        if (session.leasing)
            return true;
    return false;
}

void VoiceHost::onlineChanged(bool wasOnline)
{
    const bool now = onlineLocked();
    if (now == wasOnline)
        return;
    const unsigned boards = unsigned(m_boards.size());
    for (Board& board : m_boards)
        for (auto& owned : board.channels) {
            Channel& channel = *owned;
            if (now) {
                m_bus->setTransmit(channel.voice, voiceSlotOf(boards, channel.index));
                m_bus->setTransmit(channel.analog, analogSlotOf(boards, channel.index));
                continue;
            }
            const bool running = channel.generation != Generation::None || channel.dsp.analysing()
                                 || channel.analysisAfterDial.has_value();
            channel.generation = Generation::None;
            channel.dsp.generator().stop();
            channel.dsp.stopAnalysis();
            channel.analysisAfterDial.reset();
            answerPending(channel.generationAnswer, -1, PVERR_OFFLINE);
            answerPending(channel.analysisAnswer, -1, PVERR_OFFLINE);
            for (auto& [key, play] : channel.plays)
                answerPending(play.owed, -1, PVERR_OFFLINE);
            channel.plays.clear();
            channel.recorders.clear();
            if (running) {
                Event e;
                e.type = PVEV_ERROR;
                e.attributes = attributesOf(nullptr, PV_TM_STOPPED);
                deliver(channel, std::move(e));
            }
            m_bus->clearTransmit(channel.voice);
            m_bus->clearTransmit(channel.analog);
            m_bus->unlisten(channel.voice);
            m_bus->unlisten(channel.analog);
        }
}

void VoiceHost::withLock(const std::function<void(SampleFlow&)>& f)
{
    std::lock_guard lock(m_lock);
    f(m_flow);
}

void VoiceHost::tick()
{
    std::lock_guard lock(m_lock);
    m_flow.tick();
}

std::vector<VoiceHost::PartyInfo> VoiceHost::parties() const
{
    std::lock_guard lock(m_lock);
    std::vector<PartyInfo> out;
    for (const Board& board : m_boards)
        for (const auto& channel : board.channels) {
            out.push_back({channel->name, channel->voice, m_bus->transmitSlot(channel->voice),
                           m_bus->listeningTo(channel->voice)});
            out.push_back({channel->name + " analog", channel->analog, m_bus->transmitSlot(channel->analog),
                           m_bus->listeningTo(channel->analog)});
        }
    return out;
}

void VoiceHost::receive(uint32_t sessionId, std::span<const uint8_t> frame)
{
    std::lock_guard lock(m_lock);
    auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return;
    if (platform::voice::kindOf(frame) == platform::voice::FrameKind::Wave) {
        if (const auto wave = platform::voice::decodeWave(frame); wave && wave->id != 0)
            receiveWave(sessionId, it->second, *wave);
        return;
    }
    const auto request = platform::voice::decodeRequest(frame);
    if (!request)
        return; // a malformed frame has no id to answer
    bool deferred = false;
    const bool wasOnline = onlineLocked();
    Answer answer = handle(it->second, sessionId, *request, deferred);
    onlineChanged(wasOnline);
    if (deferred)
        return;
    answer.id = request->id;
    // The session may be gone: a lease given back cannot close it, so `it` is still valid.
    it->second.sink(platform::voice::encode(answer));
}

void VoiceHost::answerPending(Pending& pending, int32_t value, uint32_t error)
{
    if (!pending)
        return;
    auto it = m_sessions.find(pending.session);
    if (it != m_sessions.end()) {
        Answer a;
        a.id = pending.id;
        a.value = value;
        a.error = error;
        it->second.sink(platform::voice::encode(a));
    }
    pending = {};
}

void VoiceHost::receiveWave(uint32_t sessionId, Session& session, const platform::voice::WaveFrame& wave)
{
    const auto refuse = [&](uint32_t error) {
        Answer a = failure(error);
        a.id = wave.id;
        session.sink(platform::voice::encode(a));
    };
    const auto it = session.handles.find(wave.handle);
    if (it == session.handles.end() || !it->second.channel)
        return refuse(PVERR_BADDEV);
    if (!onlineLocked())
        return refuse(PVERR_OFFLINE);
    WavePlay& play = it->second.channel->plays[{sessionId, wave.handle}];
    // A process waits for each frame's answer; one that does not is held to a second of audio.
    if (play.samples.size() + wave.samples.size() > kMaxQueuedWaveSamples)
        return refuse(PVERR_BUSY);
    play.samples.insert(play.samples.end(), wave.samples.begin(), wave.samples.end());
    answerPending(play.owed, 0, 0);
    play.owed = {sessionId, wave.id};
}

void VoiceHost::endWave(Channel& channel, uint32_t session, int32_t handle, int32_t value, uint32_t error)
{
    for (auto it = channel.plays.begin(); it != channel.plays.end();) {
        if (it->first.first == session && (handle < 0 || it->first.second == handle)) {
            answerPending(it->second.owed, value, error);
            it = channel.plays.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(channel.recorders, [&](const HandleKey& key) {
        return key.first == session && (handle < 0 || key.second == handle);
    });
}

Answer VoiceHost::open(Session& session, const Request& q)
{
    if (!onlineLocked())
        return failure(PVERR_OFFLINE);
    Target target;
    for (Board& board : m_boards) {
        if (q.text == board.name) {
            target.board = &board;
            break;
        }
        for (auto& channel : board.channels)
            if (q.text == channel->name) {
                target.board = &board;
                target.channel = channel.get();
            }
        if (target.board)
            break;
    }
    if (!target.board)
        return failure(PVERR_BADDEV);
    int32_t handle = 0;
    for (const auto& [h, t] : session.handles) {
        if (h != handle)
            break;
        ++handle;
    }
    if (handle >= kMaxHandlesPerSession)
        return failure(PVERR_BUSY);
    session.handles[handle] = target;
    if (target.channel)
        ++target.channel->handles;
    Answer a = success(handle);
    a.values = {target.channel ? 1 : 0, int32_t(target.board->number),
                target.channel ? int32_t(target.channel->number) : 0};
    return a;
}

void VoiceHost::closeHandle(Session& session, int32_t handle)
{
    auto it = session.handles.find(handle);
    if (it == session.handles.end())
        return;
    Channel* channel = it->second.channel;
    session.handles.erase(it);
    if (channel)
        for (const auto& [id, owner] : m_sessions)
            if (&owner == &session)
                endWave(*channel, id, handle, 0, 0);
    if (channel && --channel->handles == 0)
        resetChannel(*channel);
}

void VoiceHost::resetChannel(Channel& channel)
{
    // The last handle closed: operations end silently; templates, their events, the mask and
    // the digit buffer are forgotten. Routes are the bus's and stay.
    answerPending(channel.generationAnswer, 0, 0);
    answerPending(channel.analysisAnswer, 0, 0);
    channel.generation = Generation::None;
    channel.analysisAfterDial.reset();
    channel.dsp.reset();
    channel.mask = 0;
    channel.digits.clear();
    channel.tones = {};
    channel.enhanced = false;
}

void VoiceHost::deliver(Channel& channel, Event event)
{
    for (auto& [id, session] : m_sessions)
        for (const auto& [handle, target] : session.handles)
            if (target.channel == &channel) {
                event.handle = handle;
                session.sink(platform::voice::encode(event));
            }
}

void VoiceHost::callStatus(Channel& channel, uint16_t kind, uint16_t value)
{
    Event e;
    e.type = PVEV_CALLSTATUS;
    e.data = {uint8_t(kind), uint8_t(kind >> 8), uint8_t(value), uint8_t(value >> 8)};
    deliver(channel, std::move(e));
}

void VoiceHost::talk(Channel& channel, std::span<uint8_t, kTickSamples> out)
{
    std::array<int32_t, kTickSamples> mix{};
    bool ended = false;
    if (channel.generation != Generation::None)
        ended = channel.dsp.generator().render(mix);
    // The wave-out audio of every handle that plays joins the generator's; a play frame is
    // answered once at most a tick of it is left, so the next one comes before the bus needs it.
    for (auto it = channel.plays.begin(); it != channel.plays.end();) {
        WavePlay& play = it->second;
        const size_t take = std::min<size_t>(play.samples.size(), kTickSamples);
        for (size_t i = 0; i < take; ++i)
            mix[i] += dsp::decodeMuLaw(play.samples[i]);
        play.samples.erase(play.samples.begin(), play.samples.begin() + std::ptrdiff_t(take));
        if (play.samples.size() <= kTickSamples)
            answerPending(play.owed, 0, 0);
        if (play.samples.empty() && !play.owed)
            it = channel.plays.erase(it);
        else
            ++it;
    }
    for (size_t i = 0; i < kTickSamples; ++i)
        out[i] = dsp::encodeMuLaw(mix[i]);
    if (ended)
        endGeneration(channel, PV_TM_FULL, false);
}

void VoiceHost::hear(Channel& channel, std::span<const uint8_t, kTickSamples> in)
{
    if (!channel.recorders.empty()) {
        platform::voice::WaveFrame wave;
        wave.samples.assign(in.begin(), in.end());
        for (const auto& [sessionId, handle] : channel.recorders)
            if (auto session = m_sessions.find(sessionId); session != m_sessions.end()) {
                wave.handle = handle;
                session->second.sink(platform::voice::encode(wave));
            }
    }
    m_events.clear();
    channel.dsp.hear(in, m_events);
    for (const dsp::DspEvent& e : m_events) {
        switch (e.kind) {
        case dsp::DspEvent::Kind::Digit:
            if (channel.digits.size() == kDigitBufferSize)
                channel.digits.pop_front();
            channel.digits.push_back(static_cast<char>(e.value));
            callStatus(channel, PV_CS_DIGIT, uint16_t(e.value));
            break;
        case dsp::DspEvent::Kind::ToneOn:
            callStatus(channel, PV_CS_TONEON, uint16_t(e.value));
            break;
        case dsp::DspEvent::Kind::ToneOff:
            callStatus(channel, PV_CS_TONEOFF, uint16_t(e.value));
            break;
        case dsp::DspEvent::Kind::SilenceOn:
            if (channel.mask & PV_EM_SILENCEON)
                callStatus(channel, PV_CS_SILENCEON, 0);
            break;
        case dsp::DspEvent::Kind::SilenceOff:
            if (channel.mask & PV_EM_SILENCEOFF)
                callStatus(channel, PV_CS_SILENCEOFF, 0);
            break;
        case dsp::DspEvent::Kind::Analysis:
            endAnalysis(channel, e.analysis, false);
            break;
        }
    }
}

void VoiceHost::endGeneration(Channel& channel, int32_t termMask, bool silently)
{
    const Generation was = channel.generation;
    channel.generation = Generation::None;
    channel.dsp.generator().stop();
    if (was == Generation::None)
        return;
    if (!silently) {
        Event e;
        e.type = was == Generation::Digits ? PVEV_DIGITS : PVEV_TONE;
        e.attributes = attributesOf(nullptr, termMask);
        deliver(channel, std::move(e));
    }
    auto analysis = std::move(channel.analysisAfterDial);
    channel.analysisAfterDial.reset();
    if (analysis && termMask == PV_TM_FULL) {
        // The dial's own answer waits for the analysis that follows it.
        channel.analysisAnswer = channel.generationAnswer;
        channel.generationAnswer = {};
        startAnalysis(channel, *analysis);
    } else {
        answerPending(channel.generationAnswer, 0, 0);
    }
}

void VoiceHost::startAnalysis(Channel& channel, const dsp::CallProgressParameters& parameters)
{
    if (auto result = channel.dsp.startAnalysis(parameters, channel.tones))
        endAnalysis(channel, *result, false);
}

void VoiceHost::endAnalysis(Channel& channel, const dsp::CallProgressResult& result, bool silently)
{
    channel.dsp.stopAnalysis();
    if (!silently) {
        Event e;
        e.type = PVEV_ANALYSIS;
        e.attributes = attributesOf(&result, result.term == dsp::cpterm::kStopped ? PV_TM_STOPPED : PV_TM_FULL);
        deliver(channel, std::move(e));
    }
    answerPending(channel.analysisAnswer, 0, 0);
}

Answer VoiceHost::handle(Session& session, uint32_t sessionId, const Request& q, bool& deferred)
{
    if (q.op == Op::Open)
        return open(session, q);
    if (q.op == Op::Channels)
        return success(int32_t(m_boards.size() * kChannelsPerVoiceBoard));
    if (q.op == Op::Lease) {
        if (!session.mayLease)
            return failure(PVERR_NOTSUPPORTED);
        session.leasing = q.a != 0;
        return success();
    }
    auto it = session.handles.find(q.handle);
    if (it == session.handles.end())
        return failure(PVERR_BADDEV);
    const Target target = it->second;
    if (q.op == Op::Close) {
        closeHandle(session, q.handle);
        return success();
    }
    if (!onlineLocked())
        return failure(PVERR_OFFLINE);

    if (q.op == Op::SetParm) {
        const uint32_t parm = static_cast<uint32_t>(q.a);
        if (!target.channel) {
            if (q.b < 0 || (parm != PVBD_MINSILENCE && parm != PVBD_MINSOUND))
                return failure(PVERR_BADPARM);
            (parm == PVBD_MINSILENCE ? target.board->minSilence : target.board->minSound) = q.b;
            for (auto& channel : target.board->channels)
                channel->dsp.setSilenceMinimums(target.board->minSilence, target.board->minSound);
            return success();
        }
        Channel& c = *target.channel;
        if (q.b < 0)
            return failure(PVERR_BADPARM);
        switch (parm) {
        case PVCH_DIGITLEN: c.digitLength = q.b; break;
        case PVCH_DIGITGAP: c.digitGap = q.b; break;
        case PVCH_MINDIGIT: c.minDigit = q.b; break;
        case PVCH_MINGAP: c.minGap = q.b; break;
        default: return failure(PVERR_BADPARM);
        }
        c.dsp.setDigitMinimums(unsigned(c.minDigit), unsigned(c.minGap));
        return success();
    }
    if (!target.channel)
        return failure(PVERR_BADDEV);
    Channel& c = *target.channel;
    switch (q.op) {
    case Op::WaveRecord: {
        const HandleKey key{sessionId, q.handle};
        std::erase(c.recorders, key);
        if (q.a)
            c.recorders.push_back(key);
        return success();
    }
    case Op::WaveReset:
        if (auto play = c.plays.find({sessionId, q.handle}); play != c.plays.end()) {
            answerPending(play->second.owed, 0, 0);
            c.plays.erase(play);
        }
        return success();
    case Op::SetEventMask:
        c.mask = static_cast<uint32_t>(q.a);
        return success();
    case Op::ClearDigits:
        c.digits.clear();
        return success();
    case Op::DeleteTones:
        c.dsp.deleteTones();
        return success();
    case Op::AddTone:
        if (q.values.size() != kToneValues)
            return failure(PVERR_BADPARM);
        c.dsp.addTone(templateOf(q.values));
        return success();
    case Op::EnableTone:
    case Op::DisableTone: {
        const bool known = q.op == Op::EnableTone ? c.dsp.enableTone(q.a, uint32_t(q.b)) : c.dsp.disableTone(q.a, uint32_t(q.b));
        return known ? success() : failure(PVERR_BADTONE);
    }
    case Op::InitCallProgress: {
        if (q.values.size() != kToneValues * kCallProgressTones)
            return failure(PVERR_BADPARM);
        const std::span<const int32_t> v(q.values);
        c.tones.ringback = templateOf(v.subspan(0, kToneValues));
        c.tones.busy = templateOf(v.subspan(10, kToneValues));
        c.tones.busyFast = templateOf(v.subspan(20, kToneValues));
        c.tones.fax1 = templateOf(v.subspan(30, kToneValues));
        c.tones.fax2 = templateOf(v.subspan(40, kToneValues));
        c.enhanced = true;
        return success();
    }
    case Op::Dial: {
        const bool analyse = (q.a & PV_ANALYSE) && !q.block.empty();
        if (!dsp::Generator::playable(q.text))
            return failure(PVERR_BADPARM);
        const bool digits = !q.text.empty();
        if ((digits && c.generation != Generation::None) || (analyse && (c.dsp.analysing() || c.analysisAfterDial)))
            return failure(PVERR_BUSY);
        const bool sync = !(q.a & PV_ASYNC);
        if (!digits) {
            if (!analyse) {
                Event e;
                e.type = PVEV_DIGITS;
                e.attributes = attributesOf(nullptr, PV_TM_FULL);
                deliver(c, std::move(e));
                return success();
            }
            if (sync) {
                c.analysisAnswer = {sessionId, q.id};
                deferred = true;
            }
            startAnalysis(c, callProgressParametersOf(q.block, c.enhanced));
            return success();
        }
        c.generation = Generation::Digits;
        c.dsp.generator().startDigits(q.text, unsigned(c.digitLength), unsigned(c.digitGap));
        if (analyse)
            c.analysisAfterDial = callProgressParametersOf(q.block, c.enhanced);
        if (sync) {
            c.generationAnswer = {sessionId, q.id};
            deferred = true;
        }
        return success();
    }
    case Op::PlayTone: {
        if (q.values.size() != 5)
            return failure(PVERR_BADPARM);
        const int32_t f1 = q.values[0], f2 = q.values[1], a1 = q.values[2], a2 = q.values[3], dur = q.values[4];
        const bool ok = f1 > 0 && f1 <= kMaxToneHz && f2 >= 0 && f2 <= kMaxToneHz && a1 >= kMinToneDbm0 && a1 <= 0
                        && (f2 == 0 || (a2 >= kMinToneDbm0 && a2 <= 0)) && (dur == dsp::kEndless || dur > 0);
        if (!ok)
            return failure(PVERR_BADPARM);
        if (c.generation != Generation::None)
            return failure(PVERR_BUSY);
        c.generation = Generation::Tone;
        c.dsp.generator().startTone({double(f1), double(f2), double(a1), double(a2), dur});
        if (!(q.a & PV_ASYNC)) {
            c.generationAnswer = {sessionId, q.id};
            deferred = true;
        }
        return success();
    }
    case Op::Stop: {
        const bool generating = c.generation != Generation::None;
        const bool analysing = c.dsp.analysing();
        c.analysisAfterDial.reset();
        if (generating)
            endGeneration(c, PV_TM_STOPPED, false);
        if (analysing) {
            dsp::CallProgressResult stopped;
            stopped.term = dsp::cpterm::kStopped;
            endAnalysis(c, stopped, false);
        }
        return success();
    }
    case Op::GetSlot: {
        const auto slot = m_bus->transmitSlot(q.a ? c.analog : c.voice);
        if (!slot)
            return failure(PVERR_OFFLINE);
        Answer a = success();
        a.values = {int32_t(*slot)};
        return a;
    }
    case Op::Listen: {
        if (q.values.size() != 1 || q.values[0] != 1 || q.b < 0)
            return failure(PVERR_BADPARM);
        if (m_bus->listen(q.a ? c.analog : c.voice, uint32_t(q.b)) != result::kOk)
            return failure(PVERR_BADPARM);
        return success();
    }
    case Op::Unlisten:
        m_bus->unlisten(q.a ? c.analog : c.voice);
        return success();
    case Op::LineState:
        return success(c.dsp.lineSilent() ? PV_LS_SILENCE : 0);
    default:
        return failure(PVERR_NOTSUPPORTED);
    }
}

} // namespace sim::voicebus
