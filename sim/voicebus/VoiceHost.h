#pragma once

// The voice boards of the simulated machine and the host that serves them to the voice
// libraries: boards "pvxxB<b>" with four channels "pvxxB<b>C<c>" each, every channel a voice
// party and an analog-interface party on the voice bus, its signal processing on the samples it
// hears. Sessions (one per connected process; in-process for tests) send request frames and get
// answers and events through their sink. The boards are online only while a lease is held (the
// voice software's board service) or a test sets them online: offline, opens fail, running
// operations end with an error event and the parties leave the bus.
//
// One lock guards everything; sinks are called with it held, so a sink must not call back.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "platform/voice/VoiceFrames.h"
#include "sim/voicebus/SampleFlow.h"
#include "sim/voicebus/VoiceBus.h"
#include "sim/voicebus/dsp/ChannelDsp.h"

namespace sim::voicebus {

constexpr unsigned kChannelsPerVoiceBoard = 4;
constexpr unsigned kMaxVoiceBoards = 64;
constexpr uint32_t kVoiceDeviceBase = 0x10000; // bus device ids of the voice boards
constexpr uint16_t kVoiceBearer = 0;
constexpr uint16_t kAnalogBearer = 1;
constexpr size_t kDigitBufferSize = 32;
constexpr int32_t kMaxHandlesPerSession = 4096;

// The voice boards a machine gets unless its file says otherwise: one per four line ports,
// at least four.
unsigned defaultVoiceBoards(unsigned linePorts);

// The transmit slots of channel index i (0-based over all boards) with N boards: the top of the
// bus's first 1024 slots, clear of the bus start-up's ranges.
uint32_t voiceSlotOf(unsigned boards, unsigned index);
uint32_t analogSlotOf(unsigned boards, unsigned index);
// The name of a voice board's party on the bus ("pvxxB1C1", "pvxxB1C1 analog"), or nullopt
// for an endpoint of another board.
std::optional<std::string> voicePartyName(const Endpoint& endpoint);

class VoiceHost {
public:
    using Sink = std::function<void(std::vector<uint8_t>)>;

    VoiceHost(std::shared_ptr<VoiceBus> bus, unsigned boards);
    ~VoiceHost();
    VoiceHost(const VoiceHost&) = delete;
    VoiceHost& operator=(const VoiceHost&) = delete;

    unsigned boards() const { return unsigned(m_boards.size()); }

    // A session; `mayLease` when its peer may take the boards' lease.
    uint32_t connect(Sink sink, bool mayLease);
    // Closes the session's handles and gives back its lease.
    void disconnect(uint32_t session);
    void receive(uint32_t session, std::span<const uint8_t> frame);

    // Online without a lease (tests), or back to following the leases.
    void setForcedOnline(bool online);
    bool online() const;

    // One bus tick: the voice parties hear and talk.
    void tick();
    SampleFlow& flow() { return m_flow; }
    // Runs `f` under the host's lock (parties of other boards attach to the flow this way).
    void withLock(const std::function<void(SampleFlow&)>& f);

    struct PartyInfo {
        std::string name; // "pvxxB1C1" or "pvxxB1C1 analog"
        Endpoint endpoint;
        std::optional<uint32_t> transmit;
        std::optional<uint32_t> listen;
    };
    std::vector<PartyInfo> parties() const;

private:
    struct Pending {
        uint32_t session = 0;
        uint32_t id = 0;
        explicit operator bool() const { return id != 0; }
    };
    enum class Generation { None, Digits, Tone };
    using HandleKey = std::pair<uint32_t, int32_t>; // session, handle
    // A handle's wave-out audio waiting for the bus, and its play frame owed an answer.
    struct WavePlay {
        std::deque<uint8_t> samples;
        Pending owed;
    };
    struct Channel {
        unsigned board = 0, number = 0, index = 0;
        std::string name;
        Endpoint voice, analog;
        dsp::ChannelDsp dsp;
        uint32_t mask = 0;
        std::deque<char> digits;
        int32_t digitLength = 10, digitGap = 5, minDigit = 4, minGap = 4;
        Generation generation = Generation::None;
        Pending generationAnswer;
        std::optional<dsp::CallProgressParameters> analysisAfterDial;
        Pending analysisAnswer;
        dsp::CallProgressTones tones;
        bool enhanced = false;
        int handles = 0;
        uint64_t analogHeard = 0;
        std::map<HandleKey, WavePlay> plays;
        std::vector<HandleKey> recorders;
    };
    struct Board {
        unsigned number = 0;
        std::string name;
        int32_t minSilence = dsp::kDefaultMinimumSilence, minSound = dsp::kDefaultMinimumSound;
        std::vector<std::unique_ptr<Channel>> channels;
    };
    struct Target {
        Board* board = nullptr;
        Channel* channel = nullptr; // none: the board device
    };
    struct Session {
        Sink sink;
        bool mayLease = false;
        bool leasing = false;
        std::map<int32_t, Target> handles;
    };

    platform::voice::Answer handle(Session& session, uint32_t sessionId, const platform::voice::Request& q,
                                   bool& deferred);
    platform::voice::Answer open(Session& session, const platform::voice::Request& q);
    void closeHandle(Session& session, int32_t handle);
    void onlineChanged(bool wasOnline);
    void deliver(Channel& channel, platform::voice::Event event);
    void callStatus(Channel& channel, uint16_t kind, uint16_t value);
    void talk(Channel& channel, std::span<uint8_t, kTickSamples> out);
    void hear(Channel& channel, std::span<const uint8_t, kTickSamples> in);
    void endGeneration(Channel& channel, int32_t termMask, bool silently);
    void endAnalysis(Channel& channel, const dsp::CallProgressResult& result, bool silently);
    void answerPending(Pending& pending, int32_t value, uint32_t error);
    void startAnalysis(Channel& channel, const dsp::CallProgressParameters& parameters);
    void resetChannel(Channel& channel);
    void receiveWave(uint32_t sessionId, Session& session, const platform::voice::WaveFrame& wave);
    // Ends the wave audio of a handle (or, with handle -1, of every handle of the session).
    void endWave(Channel& channel, uint32_t session, int32_t handle, int32_t value, uint32_t error);
    void attachParties();
    bool onlineLocked() const;

    mutable std::mutex m_lock;
    std::shared_ptr<VoiceBus> m_bus;
    SampleFlow m_flow;
    std::vector<Board> m_boards;
    std::map<uint32_t, Session> m_sessions;
    uint32_t m_nextSession = 1;
    bool m_forcedOnline = false;
    std::vector<dsp::DspEvent> m_events; // scratch
};

// Reads the 128-byte call-progress block (16-bit fields at their byte offsets).
dsp::CallProgressParameters callProgressParametersOf(std::span<const uint8_t> block, bool enhanced);

} // namespace sim::voicebus
