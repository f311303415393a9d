#include "sim/pbx/PbxState.h"

#include <algorithm>

#include "sim/phone/PhoneCodes.h"

namespace sim::pbx {

namespace {

constexpr uint16_t kRingerOnMode = 1;
constexpr uint16_t kRolmVariant9006 = 3;
// The call-status event's datum.
constexpr uint16_t kCallStatusRingback = 1;
constexpr uint16_t kCallStatusAnswered = 2;
// Caller-id reason characters.
constexpr char kReasonNone = ' ';
constexpr char kReasonWithheld = 'D';
constexpr std::array<char, 4> kRedirectReasons = {kReasonNone, 'B', 'N', 'A'};

bool sameCallerId(const std::optional<phone::CallerId>& a, const std::optional<phone::CallerId>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    return a->calling == b->calling && a->called == b->called && a->reason == b->reason && a->external == b->external
           && a->trunkGroup == b->trunkGroup && a->trunkMember == b->trunkMember;
}

std::string trimmed(const std::string& row)
{
    const size_t end = row.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : row.substr(0, end + 1);
}

} // namespace

// --- what the set shows ------------------------------------------------------------------------------

const Pbx::Station* Pbx::stationByExtensionLocked(std::string_view extension) const
{
    if (extension.empty())
        return nullptr;
    for (const auto& [ref, station] : m_stations)
        if (station->program.extension == extension)
            return station.get();
    return nullptr;
}

std::vector<StationRef> Pbx::relatedLocked(const Station& station) const
{
    std::set<StationRef> refs;
    for (const Key& key : station.keys)
        if (const Station* owner = stationByExtensionLocked(key.owner); owner && owner != &station)
            refs.insert(owner->ref);
    for (const auto& [ref, other] : m_stations)
        if (other.get() != &station)
            for (const Key& key : other->keys)
                if (!key.owner.empty() && key.owner == station.program.extension)
                    refs.insert(ref);
    return {refs.begin(), refs.end()};
}

std::vector<const Pbx::Leg*> Pbx::mirroredLegsLocked(const Station& station, size_t slot) const
{
    std::vector<const Leg*> out;
    const Key& key = station.keys[slot];
    const auto legsOfKeys = [&](const Station& other, auto matches) {
        for (size_t j = 0; j < other.keys.size(); ++j)
            if (matches(other.keys[j]))
                for (const auto& [id, leg] : m_legs)
                    if (leg->station == other.ref && leg->slot == int(j))
                        out.push_back(leg.get());
    };
    if (key.function == KeyFunction::Bridged) {
        // The owner's appearance, and every other set that bridges it.
        if (const Station* owner = stationByExtensionLocked(key.owner); owner && owner != &station) {
            legsOfKeys(*owner, [&](const Key& k) { return k.function == KeyFunction::Appearance && k.boardId == key.boardId; });
            for (const auto& [ref, other] : m_stations)
                if (other.get() != &station && other.get() != owner)
                    legsOfKeys(*other, [&](const Key& k) {
                        return k.function == KeyFunction::Bridged && k.owner == key.owner && k.boardId == key.boardId;
                    });
        }
    } else if (key.function == KeyFunction::Appearance && !station.program.extension.empty()) {
        for (const auto& [ref, other] : m_stations)
            if (other.get() != &station)
                legsOfKeys(*other, [&](const Key& k) {
                    return k.function == KeyFunction::Bridged && k.owner == station.program.extension
                           && k.boardId == key.boardId;
                });
    }
    return out;
}

void Pbx::renderWithRelatedLocked(Station& station, Outbox& out)
{
    renderLocked(station, out);
    for (const StationRef& ref : relatedLocked(station))
        if (Station* other = findLocked(ref))
            renderLocked(*other, out);
}

void Pbx::renderLocked(Station& station, Outbox& out)
{
    const auto board = m_boards.find(station.ref.board);
    if (board == m_boards.end() || !board->second->control || station.ref.port >= board->second->ports)
        return;
    phone::SetControl* control = board->second->control;
    const unsigned port = station.ref.port;
    const FamilyModel& family = familyLocked(station);

    std::vector<const Leg*> legs;
    for (const auto& [id, leg] : m_legs)
        if (leg->station == station.ref)
            legs.push_back(leg.get());
    const Leg* current = station.current ? m_legs.at(*station.current).get() : nullptr;

    // A call that rings for the first time alerts the set (its ringing event, after the lamps).
    std::vector<const Leg*> alerts;
    for (const Leg* leg : legs)
        if (leg->state == LegState::Ringing && station.alerted.insert(leg->id).second) {
            m_legs.at(leg->id)->alertOrder = m_nextAlert++;
            alerts.push_back(leg);
        }

    // The display shows the call the set talks on; with none, the call that rang last. A call
    // the Display key asked for is shown whatever the set is on.
    const Leg* shown = current;
    if (!shown)
        for (const Leg* leg : legs)
            if (leg->state == LegState::Ringing && (!shown || leg->alertOrder > shown->alertOrder))
                shown = leg;
    if (station.showing) {
        if (const auto asked = m_legs.find(*station.showing); asked != m_legs.end())
            shown = asked->second.get();
        else
            station.showing.reset();
    }
    // A new call that rings with nothing else shown is announced on the display anew, even
    // when the text is the same.
    const bool announceAnew = !current && !station.showing && !alerts.empty();

    // Caller identification is in place before the lamp that announces the call.
    std::optional<phone::CallerId> callerId;
    if (shown && !shown->outgoing) {
        phone::CallerId id;
        id.calling = shown->withheld ? std::string() : shown->number;
        // A trunk call that carries no dialled number has a blank called number, which the host
        // reads as an outside call.
        const std::string own = shown->trunk ? std::string() : station.program.extension;
        id.called = shown->redirect.empty() ? (shown->called.empty() ? own : shown->called) : shown->redirect;
        id.reason = shown->withheld ? kReasonWithheld : kRedirectReasons[size_t(shown->reason)];
        id.external = shown->trunk;
        id.trunkGroup = shown->trunkGroup;
        id.trunkMember = shown->trunkMember;
        callerId = id;
    }
    if (!sameCallerId(callerId, station.callerId)) {
        station.callerId = callerId;
        out.push_back([control, port, callerId] { control->setCallerId(port, callerId); });
    }

    // Rolm 9751 from 9006 on has lamp modes and words of its own.
    const bool alt = board->second->switchType == kRolmVariant9006;

    // The set's voice device: a call it talks on without its handset off hook is on its
    // speaker (a key answered or seized it), and the speaker goes off with the call or the
    // handset.
    // Where a line key only picks its appearance (NEC), the speaker is the set's own hook: on from
    // the Speaker key until it goes back on hook, also with no call.
    const bool speaker = family.lineKeyPicks ? station.onSpeaker && !station.offHook
                                             : current && talking(current->state) && !station.offHook;

    // Lamps.
    std::map<uint16_t, LampMode> lamps;
    for (size_t i = 0; i < station.keys.size(); ++i) {
        const Key& key = station.keys[i];
        if (key.lamp == kNoLamp)
            continue;
        if (key.function == KeyFunction::BusyIndicator) {
            // The owner's extension is busy while it, or a set bridging it, has a call.
            const Station* owner = stationByExtensionLocked(key.owner);
            bool busy = false;
            for (const auto& [id, leg] : m_legs) {
                const Station* on = findLocked(leg->station);
                const bool bridging = on && leg->slot >= 0 && size_t(leg->slot) < on->keys.size()
                                      && on->keys[size_t(leg->slot)].function == KeyFunction::Bridged
                                      && on->keys[size_t(leg->slot)].owner == key.owner;
                busy = busy || (owner && leg->station == owner->ref) || bridging;
            }
            lamps[key.lamp] = busy ? LampMode::On : LampMode::Off;
            continue;
        }
        LampMode mode = LampMode::Off;
        bool inUse = false;
        std::vector<const Leg*> shownHere = mirroredLegsLocked(station, i);
        for (const Leg* leg : legs)
            if (leg->slot == int(i))
                shownHere.push_back(leg);
        for (const Leg* leg : shownHere) {
            if (talking(leg->state)) {
                mode = family.active;
                inUse = inUse || leg == current;
            } else if (leg->state == LegState::Ringing && mode == LampMode::Off) {
                mode = family.ringing;
            } else if (leg->state == LegState::Held && mode != family.active) {
                mode = family.held;
            } else if (leg->state == LegState::ConsultHeld && mode != family.active) {
                mode = family.consultMode.value_or(family.held);
            }
        }
        // NEC: the Speaker key's lamp is lit while the set talks on its speaker.
        if (key.function == KeyFunction::Speaker && family.speakerIsHook)
            mode = speaker ? LampMode::On : LampMode::Off;
        lamps[key.lamp] = mode;
        // A two-lamp appearance (Lucent): the in-use lamp shows the call the set is on.
        if (key.secondLamp != kNoLamp && key.secondLamp != key.lamp)
            lamps[key.secondLamp] = inUse ? family.active : LampMode::Off;
    }
    if (family.consultHeldLamp != kNoLamp) {
        bool held = false;
        for (const Leg* leg : legs)
            held = held || leg->slot == kConsultHeldSlot;
        // The call on consultation hold, or a call waiting (Rolm's Call Waiting lamp).
        // Rolm: steady while the set holds a conference.
        const LampMode idle = family.consultHoldsConference && station.conference ? LampMode::On : LampMode::Off;
        lamps[family.consultHeldLamp] = held ? (alt ? family.consultHeldModeAlt : family.consultHeldMode) : idle;
    }
    if (family.heldLamp != kNoLamp) {
        const bool held = std::any_of(legs.begin(), legs.end(), [](const Leg* leg) { return leg->state == LegState::Held; });
        if (held && lamps[family.heldLamp] == LampMode::Off)
            lamps[family.heldLamp] = family.held;
    }
    if (family.conferenceLamp != kNoLamp)
        lamps[family.conferenceLamp] = station.conference ? LampMode::On : LampMode::Off;
    if (family.messageLamp != kNoLamp)
        lamps[family.messageLamp] = station.program.messageWaiting ? LampMode::On : LampMode::Off;
    const size_t lampsAt = out.size();
    for (const auto& [id, mode] : lamps) {
        const auto known = station.lamps.find(id);
        const LampMode now = known == station.lamps.end() ? LampMode::Off : known->second;
        if (now == mode)
            continue;
        station.lamps[id] = mode;
        out.push_back([control, port, id = id, mode = mode] { control->setLamp(port, id, mode); });
    }

    // Ringer, and the ringing event of each new call.
    bool ringing = false;
    for (const Leg* leg : legs)
        ringing = ringing || leg->state == LegState::Ringing;
    for (const Leg* leg : alerts)
        if (leg->slot >= 0) {
            const uint16_t appearance = station.keys[size_t(leg->slot)].boardId;
            out.push_back([control, port, appearance] { control->ring(port, appearance); });
        }
    if (ringing != station.ringer) {
        station.ringer = ringing;
        const phone::Ringer ringer{ringing, static_cast<uint16_t>(ringing ? kRingerOnMode : 0), 0};
        out.push_back([control, port, ringer] { control->setRinger(port, ringer); });
    }

    // Display: after the lamps (before them for a call that rings with its screen first).
    const size_t displayAt = out.size();
    const bool displayFirst =
        std::any_of(alerts.begin(), alerts.end(), [](const Leg* leg) { return leg->displayFirst; });
    std::vector<std::string> rows(family.rows, std::string(family.columns, ' '));
    if (shown) {
        ScreenFields fields;
        if (shown->slot >= 0)
            fields.appearance = appearanceLetterLocked(station, size_t(shown->slot));
        fields.calling = shown->withheld ? std::string() : shown->number;
        fields.name = shown->name;
        fields.called = shown->called;
        fields.redirect = shown->redirect;
        fields.hunt = shown->huntGroup;
        fields.origin = std::string(family.originWords[shown->trunk ? 1 : 0]);
        fields.group = shown->trunkGroup;
        fields.member = shown->trunkMember;
        fields.trunk = std::string(family.defaultTrunkTag);
        for (std::string_view tag : family.trunkTags) {
            const size_t end = tag.find_last_not_of(' ');
            if (!shown->trunkGroup.empty() && tag.substr(0, end + 1) == shown->trunkGroup)
                fields.trunk = std::string(tag);
        }
        const bool altWords = alt && !family.reasonWordsAlt[size_t(Redirect::Busy)].empty();
        fields.reason = (altWords ? family.reasonWordsAlt : family.reasonWords)[size_t(shown->reason)];
        fields.dialed = shown->outgoing ? (shown->dialed.empty() ? shown->number : shown->dialed) : std::string();
        const Screen& screen = screenLocked(station, *shown);
        // An outgoing call shows its number once there is one; a feature's screen at once.
        if (&screen != &family.outgoing || !fields.dialed.empty())
            rows = renderScreen(screen, fields, family.rows, family.columns);
    }
    if (announceAnew && shown)
        station.display.clear();
    if (rows != station.display) {
        const bool blank = std::all_of(rows.begin(), rows.end(), [](const std::string& row) {
            return row.find_first_not_of(' ') == std::string::npos;
        });
        if (blank) {
            out.push_back([control, port] { control->clearDisplay(port); });
        } else {
            for (unsigned i = 0; i < rows.size(); ++i) {
                const unsigned r = family.rowsBottomUp ? unsigned(rows.size()) - 1 - i : i;
                if (r >= station.display.size() || rows[r] != station.display[r])
                    out.push_back([control, port, r, text = trimmed(rows[r])] { control->setDisplayRow(port, r, text); });
            }
        }
        station.display = rows;
    }
    if (displayFirst)
        std::rotate(out.begin() + static_cast<std::ptrdiff_t>(lampsAt), out.begin() + static_cast<std::ptrdiff_t>(displayAt),
                    out.end());

    // Soft keys (Mitel): what the set may do with the call it is on, each function on its own
    // soft key. A consultation offers Back to Held, Release once it has been dialled through
    // (not toward a busy or unobtainable number), Conference once it answers.
    if (family.softKeys) {
        std::map<unsigned, uint16_t> keys;
        if (current && talking(current->state))
            keys[softKey::kHangUp] = softKey::kHangUpPosition;
        if (station.consult) {
            keys[softKey::kBackToHeld] = softKey::kBackToHeldPosition;
            if (const auto consult = m_legs.find(*station.consult); consult != m_legs.end()) {
                const LegState state = consult->second->state;
                if (state == LegState::Ringback || state == LegState::Active)
                    keys[softKey::kRelease] = softKey::kReleasePosition;
                if (state == LegState::Active)
                    keys[softKey::kConference] = softKey::kConferencePosition;
            }
        } else if (current && (current->state == LegState::Active || current->state == LegState::Conference)) {
            keys[softKey::kTransConf] = softKey::kTransConfPosition;
        }
        for (const auto& [function, at] : station.softKeys)
            if (!keys.count(function))
                out.push_back([control, port, function = function] { control->setSoftKey(port, function, std::nullopt); });
        for (const auto& [function, at] : keys) {
            const auto known = station.softKeys.find(function);
            if (known == station.softKeys.end() || known->second != at)
                out.push_back([control, port, function = function, at = at] { control->setSoftKey(port, function, at); });
        }
        station.softKeys = keys;
    }

    // Call status (Nortel, Mitel): an outgoing call's ringback and answer.
    if (family.callStatus) {
        std::map<uint64_t, LegState> reported;
        for (const Leg* leg : legs)
            if (const auto known = station.reported.find(leg->id); known != station.reported.end())
                reported[leg->id] = known->second;
        if (current && current->outgoing
            && (current->state == LegState::Ringback || current->state == LegState::Active)
            && reported[current->id] != current->state) {
            reported[current->id] = current->state;
            const uint16_t status = current->state == LegState::Ringback ? kCallStatusRingback : kCallStatusAnswered;
            out.push_back([control, port, status] { control->callStatus(port, status); });
        }
        station.reported = std::move(reported);
    }

    if (speaker != station.speaker) {
        station.speaker = speaker;
        const phone::Voice voice{static_cast<uint16_t>((station.offHook ? phone::voiceDevice::kHandset : 0)
                                                       | (speaker ? phone::voiceDevice::kSpeaker : 0)),
                                 0};
        out.push_back([control, port, voice] { control->setVoice(port, voice); });
    }

    // The voice path toward the set.
    Signal signal = Signal::Silence;
    std::optional<StationRef> peer;
    if (current) {
        switch (current->state) {
        case LegState::Dialing:
            signal = current->dialed.empty() ? Signal::DialTone : Signal::Silence;
            break;
        case LegState::Ringback:
            signal = Signal::Ringback;
            break;
        case LegState::Busy:
            signal = Signal::Busy;
            break;
        case LegState::Reorder:
            signal = !current->peer && current->far == FarBehaviour::Sit ? Signal::Sit : Signal::Reorder;
            break;
        case LegState::Active:
        case LegState::Conference:
            signal = Signal::Voice;
            if (current->peer)
                peer = m_legs.at(*current->peer)->station;
            else if (current->far == FarBehaviour::Fax)
                signal = Signal::Fax;
            else if (current->far == FarBehaviour::Machine)
                signal = Signal::Machine;
            break;
        default:
            break;
        }
    }
    std::lock_guard voice(m_voiceLock);
    auto& path = m_voice[station.ref];
    if (!path)
        path = std::make_unique<VoicePort>();
    path->plan = tonePlanOf(m_tones, family.tones);
    if (path->peer != peer)
        path->peerSpoke = false;
    path->peer = peer;
    if (path->signal != signal) {
        path->signal = signal;
        path->start = path->produced;
        path->farSignal.reset(); // what the far party sent belonged to the call as it was
    }
}

} // namespace sim::pbx
