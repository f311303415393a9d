#pragma once

// The PBX behind the boards: one station per port of every board it serves, wired to that
// port's emulated set through the board firmware's PbxLink (one link per board), and a directory
// of far parties. It places, rings, answers, holds, transfers, conferences and drops calls and
// shows them on the sets' lamps and displays as the board's family does (FamilyModel.h), and it
// sends each port's voice path (VoiceSignal.h).
//
//     auto pbx = sim::pbx::Pbx::create(programming);
//     settings.pbx = pbx->link(0);                    // board 0's firmware
//     auto board = sim::board::Board::create(config, PhoneApplication::create(settings));
//     pbx->attachTimeLine(0, board);                  // the PBX's reactions run on its time line
//
// Timing: every reaction to a set comes after the PBX's reaction delay on the board's time line
// (after the digits' time for a dial), so the firmware's completions (hook 14/15, dial 29) reach
// the host first, and a new call's lamp is set before its display. Without a time line the
// reactions run at once.
//
// Threads: any thread may call the control verbs; the firmware calls the link on the board's
// time line. One lock guards the PBX; what it does to the sets is done after the lock is
// dropped, so a set's firmware may call back at once. The voice path has a lock of its own and
// never takes the PBX's, so the audio clock may call it with its lock held.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "sim/board/ApplicationFrame.h"
#include "sim/board/AudioClock.h"
#include "sim/phone/PbxLink.h"
#include "sim/pbx/FamilyModel.h"
#include "sim/pbx/Programming.h"
#include "sim/pbx/VoiceSignal.h"

namespace sim::phone {
class BoardFirmware;
}

namespace sim::pbx {

// A call from outside (or from a far extension) to a station.
struct IncomingCall {
    std::string calling;
    std::string name;
    std::string called;      // none: the station's extension
    bool trunk = true;
    bool withheld = false;   // the number is not shown
    std::string redirect;    // the number the call was first for
    Redirect reason = Redirect::None;
    std::string trunkGroup;
    std::string trunkMember;
    std::string huntGroup;   // the hunt group the call came through; empty: none
    bool displayFirst = false; // the caller's screen reaches the set before the ringing lamp
};

enum class LegState : uint8_t { Dialing, Ringback, Busy, Reorder, Ringing, Active, Held, ConsultHeld, Conference };

struct LegView {
    uint64_t id = 0;
    uint16_t appearance = kNoBoardId; // the board id of the key it shows on
    LegState state = LegState::Dialing;
    bool outgoing = false;
    std::string farNumber;
    std::string farName;
    std::optional<StationRef> peer; // the other station, for a call between stations
};

struct StationView {
    StationRef ref;
    std::string extension;
    std::string name;
    bool attached = false; // its board's application runs
    bool carrier = true;
    bool offHook = false;
    bool messageWaiting = false;
    std::vector<LegView> legs;
    std::optional<uint64_t> current; // the call the set is talking on
    Signal signal = Signal::Silence;
    const TonePlan* tonePlan = nullptr; // the plan its tones are played in (none before the first)
    uint64_t transmitted = 0; // samples of the set's audio the PBX has taken
};

// Two far parties the PBX put through to each other: a station transferred its held call to its
// answered consultation, both toward far parties (where the family keeps such a join).
struct FarJoinView {
    uint64_t id = 0;          // the held call's leg
    std::string number;       // the held call's far party
    std::string name;
    std::string joinedNumber; // the consultation's far party
    std::string joinedName;
    bool operator==(const FarJoinView&) const = default;
};

class Pbx : public std::enable_shared_from_this<Pbx> {
public:
    using Status = platform::base::Status;
    // The audio clock's two hooks for a board (sim::board::VoicePath and PlaySink).
    using VoiceFill = std::function<void(unsigned port, std::span<uint8_t> samples)>;
    using VoiceSink = std::function<void(unsigned port, std::span<const uint8_t> samples)>;

    static std::shared_ptr<Pbx> create(Programming programming = {});
    ~Pbx();

    // The firmware's link for board `board` (one per board, made on first use).
    std::shared_ptr<phone::PbxLink> link(unsigned board);
    void attachTimeLine(unsigned board, std::weak_ptr<board::LocalBus> timeLine);

    // Station programming.
    Status load(std::string_view text, ProgrammingError* error = nullptr);
    Programming programming() const;
    Status programStation(StationRef ref, StationProgram program);
    void setFarParty(FarParty party);
    bool removeFarParty(std::string_view number);
    void setTiming(const PbxTiming& timing);
    PbxTiming timing() const;
    std::optional<StationRef> stationFor(std::string_view extension) const;

    // Control verbs.
    platform::base::Result<uint64_t> ringStation(StationRef ref, const IncomingCall& call);
    Status farAnswer(StationRef ref);
    Status farBusy(StationRef ref);
    // The far party of the station's call hangs up; with `party`, the far party of that number
    // among the station's calls (a consultation's or the held call's).
    Status farHangUp(StationRef ref, std::string_view party = {});
    // One port, or every port of the board.
    Status setCarrier(unsigned board, std::optional<unsigned> port, bool present);
    Status setMessageWaiting(StationRef ref, bool on);

    // Inspection.
    std::optional<StationView> station(StationRef ref) const;
    std::vector<StationView> stations() const; // every station, in board and port order
    // The far parties joined by a transfer, oldest first. The far parties of this PBX never clear
    // on their own, so a join stays; past kMaxFarJoins the oldest is forgotten.
    static constexpr size_t kMaxFarJoins = 16;
    std::vector<FarJoinView> farJoins() const;

    // The voice path: what the PBX sends toward the set, and the set's transmit audio.
    void fillVoice(unsigned board, unsigned port, std::span<uint8_t> samples);
    void consumeVoice(unsigned board, unsigned port, std::span<const uint8_t> samples);
    VoiceFill voiceFill(unsigned board);
    VoiceSink voiceSink(unsigned board);
    // The digits the PBX's DTMF receiver heard from the station (the last 64), and forgets them
    // when `clear`.
    std::string heardDigits(StationRef ref, bool clear);
    // The samples the station's voice path has sent toward the set and taken from it so far
    // (both 0 until the set first sends).
    struct VoiceCounts {
        uint64_t sent = 0;
        uint64_t taken = 0;
    };
    VoiceCounts voiceCounts(StationRef ref);
    // The far party of the station's call sends keys or a tone (InvalidFunction without a call).
    Status sendFarSignal(StationRef ref, FarSignal signal);
    // Hands board `board`'s audio clock this PBX's voice path on every channel.
    void attachAudio(unsigned board, board::AudioClock& clock);

private:
    friend class BoardLink;
    struct Leg;
    struct Station;
    struct BoardState;
    struct VoicePort;
    using Outbox = std::vector<std::function<void()>>;

    explicit Pbx(Programming programming);

    // The firmware's requests (BoardLink).
    void attached(unsigned board, phone::SetControl& control, unsigned ports);
    void detached(unsigned board);
    void hookChanged(unsigned board, unsigned port, bool offHook);
    // The host read a lamp of the set (Rolm: the channel information may go out).
    void lampQueried(unsigned board, unsigned port);
    bool dialed(unsigned board, unsigned port, std::string_view digits);
    void keyPressed(unsigned board, unsigned port, uint16_t button, uint16_t type);
    void softKeyPressed(unsigned board, unsigned port, uint16_t position, uint8_t function);
    void seized(unsigned board, unsigned port, uint16_t appearance);
    bool dropped(unsigned board, unsigned port, uint16_t appearance);
    bool messageWaiting(unsigned board, unsigned port, std::string_view number, bool on);
    bool transfer(unsigned board, unsigned port, uint16_t appearance, std::string_view number);
    bool completeTransfer(unsigned board, unsigned port);
    bool abortTransfer(unsigned board, unsigned port);

    template <typename Body> auto locked(Body body);
    bool dialingNow(StationRef ref);

    // All of these run with m_lock held and leave what they do to the sets in the outbox.
    Station* findLocked(StationRef ref);
    Station* usableLocked(StationRef ref); // attached and with carrier
    const FamilyModel& familyLocked(const Station& station) const;
    void ensureStationLocked(StationRef ref);
    void applyKeysLocked(Station& station);
    std::optional<size_t> slotForIdLocked(const Station& station, uint16_t boardId) const;
    std::optional<size_t> idleAppearanceLocked(const Station& station) const;
    std::vector<uint64_t> legsOnLocked(const Station& station, int slot) const;
    Leg& newLegLocked(Station& station, int slot, LegState state, bool outgoing);
    void releaseLegLocked(uint64_t id, bool propagate, Outbox& out);
    // A leg released because its far side cleared; where the family returns the held call when
    // a consultation's party clears (NEC), the station's other call of the consultation is taken
    // up: the held call reconnected, or the consultation kept as a plain call.
    void releaseByFarSideLocked(uint64_t id, bool propagate, Outbox& out);
    void releaseStationLocked(Station& station, Outbox& out);
    void holdCurrentLocked(Station& station, Outbox& out);
    void answerLocked(Station& station, Leg& leg, Outbox& out);
    void pressAppearanceLocked(Station& station, size_t slot, Outbox& out);
    void offHookLocked(Station& station, Outbox& out);
    void dropCurrentLocked(Station& station, Outbox& out);
    void startConsultLocked(Station& station, Outbox& out, std::optional<size_t> pressed = std::nullopt);
    bool answerWaitingLocked(Station& station, Outbox& out);
    void hangUpLocked(Station& station, Outbox& out);
    std::optional<int> ringSlotLocked(const Station& station) const;
    bool completeConsultLocked(Station& station, Outbox& out);
    bool joinConferenceLocked(Station& station);
    bool abortConsultLocked(Station& station, Outbox& out);
    // The conference that waited on consultation hold while a party was added (the station's
    // consultation-held call among its parties) is a conference again on its appearance.
    void resumeHeldConferenceLocked(Station& station);
    void resolveDialingLocked(Leg& leg, Outbox& out);
    void callNumberLocked(Leg& leg, const std::string& number, Outbox& out);
    void farPartyLocked(Leg& leg, const FarParty& party, Outbox& out);
    void schedule(unsigned board, int64_t delayNs, std::function<void(Outbox&)> action, Outbox& out);
    void renderLaterLocked(StationRef ref, int64_t delayNs, Outbox& out);
    void renderLocked(Station& station, Outbox& out);
    // The station, and the stations whose bridged appearances or busy indicators show it (or
    // that it shows).
    void renderWithRelatedLocked(Station& station, Outbox& out);
    std::vector<StationRef> relatedLocked(const Station& station) const;
    const Station* stationByExtensionLocked(std::string_view extension) const;
    // The other stations' legs that a key of `station` shows (a bridged appearance's owner, or
    // the stations that bridge an appearance).
    std::vector<const Leg*> mirroredLegsLocked(const Station& station, size_t slot) const;
    void pressBridgedLocked(Station& station, size_t slot, Outbox& out);
    // One family's own reactions (PbxFamilies.cpp).
    void announceChannelInfoLocked(Station& station, phone::BoardFirmware* firmware, uint32_t rawMask, Outbox& out);
    void onHookLampLocked(Station& station, phone::BoardFirmware* firmware, Outbox& out);
    const Screen& screenLocked(const Station& station, const Leg& shown) const;
    // A press of the appearance the set talks on (Rolm): that call is released. False when the
    // family does not, or the set talks on another call.
    bool pressReleasesTalkingLocked(Station& station, const std::vector<uint64_t>& legs, Outbox& out);
    // Connect with the consultation gone (Rolm): the call on consultation hold (or the conference
    // held for an add) is back on its appearance. False when there is none.
    bool retrieveConsultHeldLocked(Station& station, Outbox& out);
    // The set's call ended on `slot` (Rolm): one reaction later a call waiting on the call-waiting
    // lamp rings on that appearance.
    void ringWaitingLaterLocked(Station& station, int slot, Outbox& out);
    char appearanceLetterLocked(const Station& station, size_t slot) const;
    // A line key pressed on hook where the family only picks the appearance then (NEC); false
    // when it does not, or the set is off hook.
    bool pickAppearanceLocked(Station& station, size_t slot, Outbox& out);
    // The set goes off hook: on the picked appearance where there is one (NEC), else as
    // `offHookLocked`.
    void offHookOnPickedLocked(Station& station, Outbox& out);
    // The Speaker key where it is the hook switch (NEC).
    void speakerKeyLocked(Station& station, Outbox& out);
    void run(Outbox& out);

    PbxTiming m_timing;
    std::vector<FarParty> m_directory;
    ToneChoice m_tones = ToneChoice::Family;

    mutable std::mutex m_lock;
    std::map<unsigned, std::unique_ptr<BoardState>> m_boards;
    std::map<StationRef, std::unique_ptr<Station>> m_stations;
    std::map<uint64_t, std::unique_ptr<Leg>> m_legs;
    std::vector<FarJoinView> m_farJoins;
    uint64_t m_nextLeg = 1;
    uint64_t m_nextAlert = 1;

    mutable std::mutex m_voiceLock;
    std::map<StationRef, std::unique_ptr<VoicePort>> m_voice;
};

} // namespace sim::pbx
