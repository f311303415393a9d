#include "sim/pbx/PbxState.h"

#include <algorithm>

namespace sim::pbx {

namespace {

// A port nobody programmed gets an extension of its own: base + board x 16 + port.
constexpr unsigned kDefaultExtensionBase = 4000;

bool isPrefixOf(std::string_view prefix, std::string_view whole)
{
    return prefix.size() < whole.size() && whole.substr(0, prefix.size()) == prefix;
}

} // namespace

// --- helpers -------------------------------------------------------------------------------------

Pbx::Station* Pbx::findLocked(StationRef ref)
{
    const auto found = m_stations.find(ref);
    return found == m_stations.end() ? nullptr : found->second.get();
}

Pbx::Station* Pbx::usableLocked(StationRef ref)
{
    Station* station = findLocked(ref);
    if (!station || !station->carrier)
        return nullptr;
    const auto board = m_boards.find(ref.board);
    if (board == m_boards.end() || !board->second->control || ref.port >= board->second->ports)
        return nullptr;
    return station;
}

const FamilyModel& Pbx::familyLocked(const Station& station) const
{
    const auto board = m_boards.find(station.ref.board);
    if (board != m_boards.end() && board->second->family)
        return *board->second->family;
    return *familyModels().front();
}

void Pbx::ensureStationLocked(StationRef ref)
{
    if (m_stations.count(ref))
        return;
    std::string extension = std::to_string(kDefaultExtensionBase + ref.board * kMaxStationPorts + ref.port);
    for (const auto& [other, station] : m_stations)
        if (station->program.extension == extension)
            extension.clear();
    auto station = std::make_unique<Station>();
    station->ref = ref;
    station->program.extension = extension;
    m_stations[ref] = std::move(station);
}

void Pbx::applyKeysLocked(Station& station)
{
    const FamilyModel& family = familyLocked(station);
    station.keys = station.program.keys.empty() ? family.keys : station.program.keys;
    station.display.assign(family.rows, std::string(family.columns, ' '));
    std::lock_guard voice(m_voiceLock);
    auto& port = m_voice[station.ref];
    if (!port)
        port = std::make_unique<VoicePort>();
    port->plan = tonePlanOf(m_tones, family.tones);
}

std::optional<size_t> Pbx::slotForIdLocked(const Station& station, uint16_t boardId) const
{
    for (size_t i = 0; i < station.keys.size(); ++i)
        if (station.keys[i].function == KeyFunction::Appearance && station.keys[i].boardId == boardId)
            return i;
    return std::nullopt;
}

std::vector<uint64_t> Pbx::legsOnLocked(const Station& station, int slot) const
{
    std::vector<uint64_t> out;
    for (const auto& [id, leg] : m_legs)
        if (leg->station == station.ref && leg->slot == slot)
            out.push_back(id);
    return out;
}

std::optional<size_t> Pbx::idleAppearanceLocked(const Station& station) const
{
    for (size_t i = 0; i < station.keys.size(); ++i)
        if (station.keys[i].function == KeyFunction::Appearance && legsOnLocked(station, int(i)).empty())
            return i;
    return std::nullopt;
}

std::optional<int> Pbx::ringSlotLocked(const Station& station) const
{
    if (const std::optional<size_t> idle = idleAppearanceLocked(station))
        return int(*idle);
    // No idle appearance: where the family has call waiting, the call waits on its lamp (one at
    // a time); elsewhere the station is busy.
    if (familyLocked(station).callWaiting && legsOnLocked(station, kConsultHeldSlot).empty())
        return kConsultHeldSlot;
    return std::nullopt;
}

Pbx::Leg& Pbx::newLegLocked(Station& station, int slot, LegState state, bool outgoing)
{
    auto leg = std::make_unique<Leg>();
    leg->id = m_nextLeg++;
    leg->station = station.ref;
    leg->slot = slot;
    leg->homeSlot = slot;
    leg->state = state;
    leg->outgoing = outgoing;
    Leg& out = *leg;
    m_legs[out.id] = std::move(leg);
    return out;
}

void Pbx::releaseLegLocked(uint64_t id, bool propagate, Outbox& out)
{
    const auto found = m_legs.find(id);
    if (found == m_legs.end())
        return;
    const std::unique_ptr<Leg> leg = std::move(found->second);
    m_legs.erase(found);
    if (Station* station = findLocked(leg->station)) {
        for (std::optional<uint64_t>* mark : {&station->current, &station->consult, &station->consultHeld})
            if (*mark == id)
                mark->reset();
        if (station->conference) {
            size_t members = 0;
            for (const auto& [other, l] : m_legs)
                if (l->station == station->ref && l->state == LegState::Conference)
                    ++members;
            if (members < 2) {
                station->conference = false;
                for (auto& [other, l] : m_legs)
                    if (l->station == station->ref && l->state == LegState::Conference) {
                        l->state = LegState::Active;
                        if (!station->current && familyLocked(*station).conferenceKeepsRemaining)
                            station->current = other;
                    }
            }
        }
        station->alerted.erase(id);
        renderLaterLocked(station->ref, m_timing.reactionNs, out);
        ringWaitingLaterLocked(*station, leg->slot, out);
    }
    if (propagate && leg->peer) {
        if (const auto peer = m_legs.find(*leg->peer); peer != m_legs.end())
            peer->second->peer.reset();
        releaseByFarSideLocked(*leg->peer, false, out);
    }
}

void Pbx::releaseByFarSideLocked(uint64_t id, bool propagate, Outbox& out)
{
    const auto found = m_legs.find(id);
    if (found == m_legs.end())
        return;
    Station* station = findLocked(found->second->station);
    const bool wasConsult = station && station->consult == id;
    const bool wasHeld = station && station->consultHeld == id;
    const bool wasCurrent = station && station->current == id;
    releaseLegLocked(id, propagate, out);
    if (!station)
        return;
    // A set on its speaker (NEC) goes back on hook when the call it talked on clears and no other
    // call takes its place.
    const auto speakerOff = [&] {
        if (wasCurrent && !station->current)
            station->onSpeaker = false;
    };
    if (!familyLocked(*station).consultClearReturns) {
        speakerOff();
        return;
    }
    if (wasConsult && station->consultHeld) {
        const uint64_t heldId = *station->consultHeld;
        Leg& held = *m_legs.at(heldId);
        held.state = LegState::Active;
        held.slot = held.homeSlot;
        if (station->heldConference)
            resumeHeldConferenceLocked(*station);
        station->consultHeld.reset();
        station->current = heldId;
    } else if (wasHeld && station->consult) {
        station->current = station->consult;
        station->consult.reset();
    } else {
        speakerOff();
        return;
    }
    renderLaterLocked(station->ref, m_timing.reactionNs, out);
}

void Pbx::releaseStationLocked(Station& station, Outbox& out)
{
    std::vector<uint64_t> ids;
    for (const auto& [id, leg] : m_legs)
        if (leg->station == station.ref)
            ids.push_back(id);
    for (uint64_t id : ids)
        releaseLegLocked(id, true, out);
    station.conference = false;
    station.onSpeaker = false;
    station.picked.reset();
}

void Pbx::holdCurrentLocked(Station& station, Outbox& out)
{
    if (!station.current)
        return;
    Leg& leg = *m_legs.at(*station.current);
    if (leg.state == LegState::Active) {
        leg.state = LegState::Held;
        station.current.reset();
        return;
    }
    // A call that never got through is given up rather than held.
    if (leg.state != LegState::Conference)
        releaseLegLocked(leg.id, true, out);
    station.current.reset();
}

void Pbx::answerLocked(Station& station, Leg& leg, Outbox& out)
{
    if (station.current && *station.current != leg.id)
        holdCurrentLocked(station, out);
    // A waiting call answered with nothing else in progress comes onto an appearance.
    if (leg.slot == kConsultHeldSlot && leg.state == LegState::Ringing)
        if (const std::optional<size_t> idle = idleAppearanceLocked(station)) {
            leg.slot = int(*idle);
            leg.homeSlot = leg.slot;
        }
    leg.state = LegState::Active;
    ++leg.generation;
    station.current = leg.id;
    if (leg.peer) {
        Leg& peer = *m_legs.at(*leg.peer);
        if (peer.state == LegState::Ringback) {
            peer.state = LegState::Active;
            ++peer.generation;
        }
        renderLaterLocked(peer.station, m_timing.reactionNs, out);
    }
    renderLaterLocked(station.ref, m_timing.reactionNs, out);
}

void Pbx::pressAppearanceLocked(Station& station, size_t slot, Outbox& out)
{
    const std::vector<uint64_t> legs = legsOnLocked(station, int(slot));
    // After the Display key an appearance press only brings that appearance's call onto the
    // display: it neither answers nor seizes.
    if (station.showNext) {
        station.showNext = false;
        if (!legs.empty())
            station.showing = legs.front();
        renderLaterLocked(station.ref, m_timing.reactionNs, out);
        return;
    }
    station.showing.reset();
    for (uint64_t id : legs) {
        Leg& leg = *m_legs.at(id);
        if (leg.state == LegState::Ringing) {
            answerLocked(station, leg, out);
            return;
        }
    }
    // The appearance of the call on consultation hold: the consultation is dropped and the call
    // taken back.
    if (station.consult && station.consultHeld) {
        const Leg& held = *m_legs.at(*station.consultHeld);
        if (held.slot == int(slot) || held.homeSlot == int(slot)) {
            (void)abortConsultLocked(station, out);
            return;
        }
    }
    for (uint64_t id : legs) {
        Leg& leg = *m_legs.at(id);
        if (leg.state == LegState::Held) {
            if (station.current != id)
                holdCurrentLocked(station, out);
            leg.state = LegState::Active;
            station.current = id;
            renderLaterLocked(station.ref, m_timing.reactionNs, out);
            return;
        }
    }
    if (!legs.empty()) {
        pressReleasesTalkingLocked(station, legs, out);
        return;
    }
    holdCurrentLocked(station, out);
    station.current = newLegLocked(station, int(slot), LegState::Dialing, true).id;
    renderLaterLocked(station.ref, m_timing.reactionNs, out);
}

void Pbx::offHookLocked(Station& station, Outbox& out)
{
    if (station.current)
        return;
    for (auto& [id, leg] : m_legs)
        if (leg->station == station.ref && leg->state == LegState::Ringing) {
            answerLocked(station, *leg, out);
            return;
        }
    if (const std::optional<size_t> slot = idleAppearanceLocked(station))
        pressAppearanceLocked(station, *slot, out);
}

void Pbx::dropCurrentLocked(Station& station, Outbox& out)
{
    if (station.conference) {
        std::vector<uint64_t> members;
        for (const auto& [id, leg] : m_legs)
            if (leg->station == station.ref && leg->state == LegState::Conference)
                members.push_back(id);
        for (uint64_t id : members)
            releaseLegLocked(id, true, out);
        return;
    }
    if (station.current)
        releaseLegLocked(*station.current, true, out);
    // A conference held for an add whose party was dropped is a conference again.
    if (station.heldConference) {
        for (auto& [id, leg] : m_legs)
            if (leg->station == station.ref && leg->state == LegState::ConsultHeld) {
                leg->state = LegState::Conference;
                leg->slot = leg->homeSlot;
            }
        station.heldConference = false;
        station.conference = true;
        station.current = station.consultHeld;
        station.consultHeld.reset();
        station.consult.reset();
        return;
    }
    // A call left on consultation hold goes back to plain hold on its own appearance.
    if (station.consultHeld) {
        Leg& held = *m_legs.at(*station.consultHeld);
        held.state = LegState::Held;
        held.slot = held.homeSlot;
        station.consultHeld.reset();
        station.consult.reset();
    }
}

void Pbx::hangUpLocked(Station& station, Outbox& out)
{
    // Where hanging up with a consultation in progress transfers, the held call and the
    // consultation are joined; a consultation that got nowhere is dropped as usual.
    if (familyLocked(station).transferOnHangUp && station.consult && station.consultHeld
        && completeConsultLocked(station, out))
        return;
    dropCurrentLocked(station, out);
}

void Pbx::startConsultLocked(Station& station, Outbox& out, std::optional<size_t> pressed)
{
    if (!station.current || station.consult)
        return;
    Leg& held = *m_legs.at(*station.current);
    const FamilyModel& family = familyLocked(station);
    // A set that consults from the key it pressed (Nortel), or Lucent's Conference key on the
    // conference the set is on, adds a party to that conference: the whole conference waits on
    // consultation hold (Lucent: its appearance flutters).
    const bool lucentAdd = pressed && station.keys[*pressed].function == KeyFunction::Conference &&
                           family.conferenceOnConsultAppearance;
    const bool addToConference = (family.consultOnPressedKey || lucentAdd || family.consultAddsToConference ||
                                  family.consultParksConference || family.consultHoldsConference) &&
                                 station.conference && held.state == LegState::Conference;
    if (held.state != LegState::Active && !addToConference)
        return;
    if (addToConference) {
        for (auto& [id, leg] : m_legs)
            if (leg->station == station.ref && leg->state == LegState::Conference) {
                leg->state = LegState::ConsultHeld;
                // Rolm: the whole conference waits on the call-waiting lamp (the held call
                // itself moves below, once the consultation has its appearance).
                if (family.consultHoldsConference && family.consultHeldLamp != kNoLamp && id != held.id)
                    leg->slot = kConsultHeldSlot;
            }
        station.conference = false;
        station.heldConference = true;
    }
    held.state = LegState::ConsultHeld;
    int slot = held.slot;
    if (family.consultHeldLamp != kNoLamp) {
        held.slot = kConsultHeldSlot;
        // The whole conference waits on the consultation-hold lamp (Optiset's Connect).
        if (addToConference && family.consultParksConference)
            for (auto& [id, leg] : m_legs)
                if (leg->station == station.ref && leg->state == LegState::ConsultHeld)
                    leg->slot = kConsultHeldSlot;
    } else if (family.consultOnPressedKey && pressed) {
        slot = int(*pressed);
    } else if (family.consultOnSameAppearance) {
        // The consultation is on the held call's appearance.
    } else if (const std::optional<size_t> idle = idleAppearanceLocked(station)) {
        slot = int(*idle);
    }
    station.consultHeld = held.id;
    station.current = newLegLocked(station, slot, LegState::Dialing, true).id;
    station.consult = station.current;
    renderLaterLocked(station.ref, m_timing.reactionNs, out);
}

bool Pbx::completeConsultLocked(Station& station, Outbox& out)
{
    if (!station.consult || !station.consultHeld)
        return false;
    Leg& consult = *m_legs.at(*station.consult);
    Leg& held = *m_legs.at(*station.consultHeld);
    if (consult.state != LegState::Active && consult.state != LegState::Ringback)
        return false;
    const uint64_t heldId = held.id;
    const uint64_t consultId = consult.id;
    Leg* a = held.peer ? m_legs.at(*held.peer).get() : nullptr;
    Leg* b = consult.peer ? m_legs.at(*consult.peer).get() : nullptr;
    const auto showsStation = [&](Leg& leg, Leg& other) {
        Station& far = *findLocked(other.station);
        leg.number = far.program.extension;
        leg.name = far.program.name;
        leg.trunk = false;
        leg.redirect.clear();
        leg.reason = Redirect::None;
    };
    if (a && b) {
        a->peer = b->id;
        b->peer = a->id;
        showsStation(*a, *b);
        showsStation(*b, *a);
        if (b->state == LegState::Ringing)
            a->state = LegState::Ringback;
        renderLaterLocked(a->station, m_timing.reactionNs, out);
        renderLaterLocked(b->station, m_timing.reactionNs, out);
    } else if (a || b) {
        // A station joined to a far party: the station's leg now shows the far party.
        Leg& keep = a ? *a : *b;
        const Leg& far = a ? consult : held;
        keep.peer.reset();
        keep.number = far.number;
        keep.name = far.name;
        keep.trunk = far.trunk;
        if (keep.state != LegState::Ringing)
            keep.state = far.state == LegState::Ringback ? LegState::Ringback : LegState::Active;
        ++keep.generation;
        renderLaterLocked(keep.station, m_timing.reactionNs, out);
    } else if (familyLocked(station).keepsFarJoin && consult.state == LegState::Active && !station.heldConference) {
        // Two far parties: the PBX keeps them talking to each other. (A consultation still ringing
        // or a conference given away is not kept: both legs just go.)
        m_farJoins.push_back({heldId, held.number, held.name, consult.number, consult.name});
        if (m_farJoins.size() > kMaxFarJoins)
            m_farJoins.erase(m_farJoins.begin());
    }
    held.peer.reset();
    consult.peer.reset();
    releaseLegLocked(heldId, false, out);
    releaseLegLocked(consultId, false, out);
    return true;
}

bool Pbx::joinConferenceLocked(Station& station)
{
    if (!station.consult || !station.consultHeld)
        return false;
    Leg& consult = *m_legs.at(*station.consult);
    Leg& held = *m_legs.at(*station.consultHeld);
    if (consult.state != LegState::Active)
        return false;
    const FamilyModel& family = familyLocked(station);
    held.state = LegState::Conference;
    // Lucent: the conference is on the consultation's appearance, and the held call's own
    // appearance goes dark; a conference held for one more party moves there with all its parties.
    held.slot = family.conferenceOnConsultAppearance ? consult.slot : held.homeSlot;
    // A consultation on the key that started it (Nortel's Conference key) joins the held call on
    // its appearance, and that key goes dark; a conference held for the add takes it in.
    if (family.consultOnPressedKey) {
        consult.slot = held.slot;
        consult.homeSlot = held.slot;
        if (station.heldConference)
            for (auto& [id, leg] : m_legs)
                if (leg->station == station.ref && leg->state == LegState::ConsultHeld) {
                    leg->state = LegState::Conference;
                    leg->slot = leg->homeSlot;
                }
    } else if (family.consultHoldsConference && station.heldConference) {
        for (auto& [id, leg] : m_legs)
            if (leg->station == station.ref && leg->state == LegState::ConsultHeld) {
                leg->state = LegState::Conference;
                leg->slot = leg->homeSlot;
            }
    } else if (family.conferenceOnConsultAppearance && station.heldConference) {
        for (auto& [id, leg] : m_legs)
            if (leg->station == station.ref && leg->state == LegState::ConsultHeld) {
                leg->state = LegState::Conference;
                leg->slot = consult.slot;
            }
    } else if (station.heldConference) {
        // The conference waited on its own appearance (Mitel) or on Connect (Optiset): its parties
        // join again on their appearance.
        resumeHeldConferenceLocked(station);
    }
    station.heldConference = false;
    consult.state = LegState::Conference;
    station.conference = true;
    station.current = consult.id;
    station.consult.reset();
    station.consultHeld.reset();
    return true;
}

void Pbx::pressBridgedLocked(Station& station, size_t slot, Outbox& out)
{
    const Key& key = station.keys[slot];
    const Station* owner = stationByExtensionLocked(key.owner);
    // A call of the owner's on that appearance that nobody talks on (ringing, or held) comes
    // over to this set's bridged appearance.
    if (legsOnLocked(station, int(slot)).empty() && owner && owner != &station) {
        for (size_t i = 0; i < owner->keys.size(); ++i) {
            if (owner->keys[i].function != KeyFunction::Appearance || owner->keys[i].boardId != key.boardId)
                continue;
            for (uint64_t id : legsOnLocked(*owner, int(i))) {
                Leg& leg = *m_legs.at(id);
                if (owner->current == id || (leg.state != LegState::Ringing && leg.state != LegState::Held))
                    continue;
                Station& from = *findLocked(owner->ref);
                from.alerted.erase(id);
                leg.station = station.ref;
                leg.slot = int(slot);
                leg.homeSlot = leg.slot;
                if (leg.state == LegState::Held) {
                    holdCurrentLocked(station, out);
                    leg.state = LegState::Active;
                    station.current = id;
                } else {
                    station.alerted.insert(id); // it rang on the owner's set
                    answerLocked(station, leg, out);
                }
                renderLaterLocked(from.ref, m_timing.reactionNs, out);
                renderLaterLocked(station.ref, m_timing.reactionNs, out);
                return;
            }
        }
    }
    // Otherwise the key is this set's own appearance.
    pressAppearanceLocked(station, slot, out);
}

bool Pbx::answerWaitingLocked(Station& station, Outbox& out)
{
    // The call on the call-waiting lamp is taken on the current call's appearance, and the
    // current call waits on consultation hold in its place (Connect goes back to it).
    const std::vector<uint64_t> waiting = legsOnLocked(station, kConsultHeldSlot);
    if (waiting.empty() || station.consult || !station.current)
        return false;
    Leg& call = *m_legs.at(waiting.front());
    Leg& held = *m_legs.at(*station.current);
    if (call.state != LegState::Ringing || held.state != LegState::Active)
        return false;
    call.slot = held.slot;
    call.homeSlot = held.slot;
    held.state = LegState::ConsultHeld;
    held.slot = kConsultHeldSlot;
    station.consultHeld = held.id;
    station.current.reset();
    answerLocked(station, call, out);
    station.consult = call.id;
    return true;
}

bool Pbx::abortConsultLocked(Station& station, Outbox& out)
{
    if (!station.consult || !station.consultHeld)
        return false;
    const uint64_t heldId = *station.consultHeld;
    releaseLegLocked(*station.consult, true, out);
    if (retrieveConsultHeldLocked(station, out))
        return true;
    Leg& held = *m_legs.at(heldId);
    held.state = LegState::Active;
    held.slot = held.homeSlot;
    // A conference that waited for a party to be added is a conference again.
    if (station.heldConference)
        resumeHeldConferenceLocked(station);
    station.consultHeld.reset();
    station.current = heldId;
    renderLaterLocked(station.ref, m_timing.reactionNs, out);
    return true;
}

void Pbx::resumeHeldConferenceLocked(Station& station)
{
    for (auto& [id, leg] : m_legs)
        if (leg->station == station.ref && (leg->state == LegState::ConsultHeld || id == station.consultHeld)) {
            leg->state = LegState::Conference;
            leg->slot = leg->homeSlot;
        }
    station.heldConference = false;
    station.conference = true;
}

// --- dialling ------------------------------------------------------------------------------------

void Pbx::resolveDialingLocked(Leg& leg, Outbox& out)
{
    Station& station = *findLocked(leg.station);
    const FamilyModel& family = familyLocked(station);
    const std::string dialed = leg.dialed;
    // Message waiting by access code: the code, then the extension.
    for (const auto& [code, on] : {std::pair{family.mwiOnCode, true}, std::pair{family.mwiOffCode, false}}) {
        if (code.empty() || dialed.compare(0, code.size(), code) != 0)
            continue;
        const std::string extension = dialed.substr(code.size());
        for (auto& [ref, target] : m_stations)
            if (target->program.extension == extension && !extension.empty()) {
                target->program.messageWaiting = on;
                renderLaterLocked(ref, m_timing.reactionNs, out);
                leg.dialed.clear(); // dial tone again, for the next extension
                return;
            }
    }
    callNumberLocked(leg, dialed, out);
}

void Pbx::callNumberLocked(Leg& leg, const std::string& number, Outbox& out)
{
    Station& station = *findLocked(leg.station);
    ++leg.generation;
    leg.number = number;
    for (auto& [ref, target] : m_stations) {
        if (target->program.extension != number)
            continue;
        Station* usable = usableLocked(ref);
        const std::optional<int> slot = usable ? ringSlotLocked(*usable) : std::nullopt;
        leg.name = target->program.name;
        leg.trunk = false;
        if (ref == station.ref || !slot) {
            leg.state = LegState::Busy;
            return;
        }
        Leg& ringing = newLegLocked(*usable, *slot, LegState::Ringing, false);
        ringing.number = station.program.extension;
        ringing.name = station.program.name;
        ringing.called = number;
        ringing.peer = leg.id;
        leg.peer = ringing.id;
        leg.state = LegState::Ringback;
        renderLaterLocked(ref, m_timing.reactionNs, out);
        return;
    }
    for (const FarParty& party : m_directory)
        if (party.number == number) {
            farPartyLocked(leg, party, out);
            return;
        }
    const auto couldGrow = [&](std::string_view known) { return isPrefixOf(number, known); };
    bool prefix = false;
    for (const auto& [ref, target] : m_stations)
        prefix = prefix || couldGrow(target->program.extension);
    for (const FarParty& party : m_directory)
        prefix = prefix || couldGrow(party.number);
    const FamilyModel& family = familyLocked(station);
    prefix = prefix || couldGrow(family.mwiOnCode) || couldGrow(family.mwiOffCode);
    if (!prefix) {
        leg.state = LegState::Reorder;
        return;
    }
    // Wait for more digits; a number left incomplete gets reorder.
    const uint64_t id = leg.id;
    const uint64_t generation = leg.generation;
    schedule(leg.station.board, m_timing.interdigitNs, [this, id, generation](Outbox& later) {
        const auto found = m_legs.find(id);
        if (found == m_legs.end() || found->second->generation != generation
            || found->second->state != LegState::Dialing)
            return;
        found->second->state = LegState::Reorder;
        renderWithRelatedLocked(*findLocked(found->second->station), later);
    }, out);
}

void Pbx::farPartyLocked(Leg& leg, const FarParty& party, Outbox& out)
{
    leg.name = party.name;
    leg.trunk = party.trunk;
    leg.far = party.behaviour;
    switch (party.behaviour) {
    case FarBehaviour::Busy:
        leg.state = LegState::Busy;
        return;
    case FarBehaviour::NoAnswer:
        leg.state = LegState::Ringback;
        return;
    case FarBehaviour::Sit:
        // The number does not exist: special information tones, then reorder.
        leg.state = LegState::Reorder;
        return;
    case FarBehaviour::Answer:
    case FarBehaviour::Fax:
    case FarBehaviour::Machine:
        break;
    }
    leg.state = LegState::Ringback;
    const uint64_t id = leg.id;
    const uint64_t generation = leg.generation;
    schedule(leg.station.board, m_timing.answerNs, [this, id, generation](Outbox& later) {
        const auto found = m_legs.find(id);
        if (found == m_legs.end() || found->second->generation != generation
            || found->second->state != LegState::Ringback || found->second->peer)
            return;
        found->second->state = LegState::Active;
        renderWithRelatedLocked(*findLocked(found->second->station), later);
    }, out);
}

} // namespace sim::pbx
