#pragma once

// The PBX's private state, shared by its source files: the legs of calls, the stations, the
// boards and the voice ports, and the lock helper. Pbx.cpp holds creation, programming, the
// time line and the control verbs; PbxCalls.cpp the calls and legs; PbxKeys.cpp the firmware's
// requests (hook, digits, keys); PbxRender.cpp what each set shows; PbxFamilies.cpp the
// reactions that belong to one family only; PbxVoice.cpp the voice path.

#include <deque>
#include <map>
#include <set>

#include "sim/pbx/DtmfReceiver.h"
#include "sim/pbx/Pbx.h"
#include "sim/phone/BoardFirmware.h"

namespace sim::pbx {

// Slot of a call moved onto the family's consultation-hold lamp.
constexpr int kConsultHeldSlot = -1;
constexpr int kNoSlot = -2;

// A state in which the set's voice path is connected to the leg (tones or the far end).
inline bool talking(LegState state)
{
    switch (state) {
    case LegState::Dialing:
    case LegState::Ringback:
    case LegState::Busy:
    case LegState::Reorder:
    case LegState::Active:
    case LegState::Conference:
        return true;
    default:
        return false;
    }
}

// --- the state ----------------------------------------------------------------------------------

struct Pbx::Leg {
    uint64_t id = 0;
    StationRef station;
    int slot = kNoSlot;     // the key that shows it
    int homeSlot = kNoSlot; // where it goes back to from consultation hold
    LegState state = LegState::Dialing;
    bool outgoing = false;
    // The far end as this station's set shows it.
    std::string number;
    std::string name;
    std::string called;
    std::string redirect;
    Redirect reason = Redirect::None;
    bool trunk = false;
    bool withheld = false;
    std::string trunkGroup;
    std::string trunkMember;
    std::string huntGroup;
    bool displayFirst = false; // its first alert shows the screen before the lamps
    std::optional<uint64_t> peer; // the other station's leg; none: a far party
    FarBehaviour far = FarBehaviour::Answer;
    std::string dialed;
    uint64_t alertOrder = 0; // when the set was alerted to it (0: not yet); the latest is shown
    uint64_t generation = 0; // a timer set for an older state of the leg does nothing
};

struct Pbx::Station {
    StationRef ref;
    StationProgram program;
    std::vector<Key> keys; // effective keys
    bool carrier = true;
    bool offHook = false;
    std::optional<uint64_t> current;
    std::optional<uint64_t> consult;
    std::optional<uint64_t> consultHeld;
    bool conference = false;
    // The conference waits on consultation hold while a party is added to it (Nortel).
    bool heldConference = false;
    // What the set shows now, as this PBX last set it.
    std::map<uint16_t, LampMode> lamps;
    std::vector<std::string> display;
    bool ringer = false;
    std::optional<phone::CallerId> callerId;
    std::map<unsigned, uint16_t> softKeys;
    std::set<uint64_t> alerted;
    bool channelInfoSent = false;
    // The Display key armed the one-shot show mode: the next appearance press shows that
    // appearance's call instead of answering it, and `showing` is that call until the set
    // does anything else.
    bool showNext = false;
    std::optional<uint64_t> showing;
    // The PBX put the set's speaker on: it talks without its handset off hook.
    bool speaker = false;
    // Where a line key only picks its appearance on hook (NEC): the set is off hook on its
    // speaker (the Speaker key's hook), and the appearance picked while it was on hook.
    bool onSpeaker = false;
    std::optional<size_t> picked;
    // The last call status sent for each outgoing call (Nortel, Mitel).
    std::map<uint64_t, LegState> reported;
};

struct Pbx::BoardState {
    std::shared_ptr<phone::PbxLink> link;
    phone::SetControl* control = nullptr;
    phone::BoardFirmware* firmware = nullptr;
    unsigned ports = 0;
    const FamilyModel* family = nullptr;
    uint16_t switchType = phone::kUnknownSwitchType;
    std::weak_ptr<board::LocalBus> timeLine;
    uint64_t epoch = 0;
};

struct Pbx::VoicePort {
    const TonePlan* plan = &northAmericanTones();
    Signal signal = Signal::Silence;
    uint64_t start = 0;
    uint64_t produced = 0;
    std::optional<StationRef> peer;
    bool peerSpoke = false; // the peer station has sent a sound since the two were joined
    std::deque<uint8_t> transmit;
    uint64_t consumed = 0;
    DtmfReceiver receiver;
    std::optional<FarSignal> farSignal; // sent in place of the signal while it runs
    uint64_t farSignalStart = 0;
    std::deque<char> heard; // the last kHeardDigits keys
};

// The firmware's link for one board (PbxKeys.cpp).
std::shared_ptr<phone::PbxLink> makeBoardLink(std::weak_ptr<Pbx> pbx, unsigned board);

template <typename Body> auto Pbx::locked(Body body)
{
    Outbox out;
    if constexpr (std::is_void_v<decltype(body(out))>) {
        {
            std::lock_guard guard(m_lock);
            body(out);
        }
        run(out);
    } else {
        std::optional<decltype(body(out))> result;
        {
            std::lock_guard guard(m_lock);
            result.emplace(body(out));
        }
        run(out);
        return std::move(*result);
    }
}

} // namespace sim::pbx
