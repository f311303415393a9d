#include "sim/pbx/PbxState.h"

#include "sim/phone/PhoneCodes.h"
#include "sim/phone/SetFamily.h"

// The reactions of the PBX that belong to one family only; what every family does alike is in
// PbxCalls.cpp, and what differs only in data is the family's row (FamilyModel.cpp).

namespace sim::pbx {

namespace {

// Channel information (Rolm): set type low byte, switch type bits 8-11, integration 12-15.
constexpr unsigned kInfoSwitchShift = 8;
constexpr unsigned kInfoIntegrationShift = 12;
constexpr uint16_t kNibble = 0xF;
constexpr uint16_t kLowByte = 0xFF;
constexpr uint16_t kRolmIntegration = 2;
constexpr uint16_t kRolmVariant9006 = 3;
constexpr uint16_t kNecPbxType = static_cast<uint16_t>(phone::PbxType::Nec);
// Lucent call appearance k has the key code 0x800C + 2k; the display names CA 1 to 10 by the
// letters 'a' to 'j' and the others by none.
constexpr uint16_t kLucentAppearanceBase = 0x800C;
constexpr uint16_t kLucentAppearanceStride = 2;
constexpr uint16_t kLucentLetteredAppearances = 10;
constexpr uint16_t kLucentIntegration = 1;
constexpr uint16_t kLucent8400Integration = 5;
constexpr char kNoLetter = ' ';

} // namespace

void Pbx::announceChannelInfoLocked(Station& station, phone::BoardFirmware* firmware, uint32_t rawMask, Outbox& out)
{
    const FamilyModel& family = familyLocked(station);
    const unsigned board = station.ref.board;
    const unsigned port = station.ref.port;
    const auto& state = *m_boards.at(board);
    // Rolm: the channel information goes out after the first hook change or lamp query that
    // follows the channel's start, the host's detection having been armed by then (the start's own
    // hook changes come before it is, so they re-arm the announcement instead).
    if (firmware && family.integration == kRolmIntegration) {
        if (!(rawMask & phone::rawDetect::kChannelInfo)) {
            station.channelInfoSent = false;
        } else if (!station.channelInfoSent) {
            station.channelInfoSent = true;
            const uint16_t datum = static_cast<uint16_t>((phone::familyFor(family.pbxType).phoneSetCode & kLowByte)
                                                         | (state.switchType & kNibble) << kInfoSwitchShift
                                                         | (family.integration & kNibble) << kInfoIntegrationShift);
            schedule(board, m_timing.reactionNs, [firmware, port, datum](Outbox& later) {
                later.push_back([firmware, port, datum] {
                    if (firmware->set(port).rawPasses(phone::rawDetect::kChannelInfo))
                        firmware->injectEvent(port, phone::evt::kRawChannelInfo, datum);
                });
            }, out);
        }
    }
}

void Pbx::lampQueried(unsigned board, unsigned port)
{
    phone::BoardFirmware* firmware = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (const auto found = m_boards.find(board); found != m_boards.end())
            firmware = found->second->firmware;
    }
    if (!firmware)
        return;
    const uint32_t rawMask = firmware->set(port).rawMask();
    locked([&](Outbox& out) {
        if (Station* station = findLocked({board, port}))
            announceChannelInfoLocked(*station, firmware, rawMask, out);
    });
}

void Pbx::onHookLampLocked(Station& station, phone::BoardFirmware* firmware, Outbox& out)
{
    const FamilyModel& family = familyLocked(station);
    const unsigned board = station.ref.board;
    const unsigned port = station.ref.port;
    // NEC: back on hook the set re-reports its first line key's lamp as it really is. When the
    // hang-up itself puts that lamp out, the lamp change is the report, and it comes once.
    const std::optional<size_t> first = [&]() -> std::optional<size_t> {
        for (size_t i = 0; i < station.keys.size(); ++i)
            if (station.keys[i].function == KeyFunction::Appearance)
                return i;
        return std::nullopt;
    }();
    if (firmware && family.pbxType == kNecPbxType && first && legsOnLocked(station, int(*first)).empty()) {
        const uint16_t lamp = station.keys[*first].lamp;
        const auto shown = station.lamps.find(lamp);
        if (shown != station.lamps.end() && shown->second != LampMode::Off)
            return;
        schedule(board, m_timing.reactionNs, [firmware, port, lamp](Outbox& later) {
            later.push_back([firmware, port, lamp] {
                if (firmware->set(port).rawPasses(phone::rawDetect::kLamps))
                    firmware->injectEvent(port, static_cast<uint16_t>(phone::evt::kRawLampBase + uint8_t(LampMode::Off)), lamp);
            });
        }, out);
    }
}

bool Pbx::pickAppearanceLocked(Station& station, size_t slot, Outbox& out)
{
    if (!familyLocked(station).lineKeyPicks || station.offHook || station.onSpeaker || station.current
        || station.showNext)
        return false;
    station.picked = slot;
    renderLaterLocked(station.ref, m_timing.reactionNs, out);
    return true;
}

void Pbx::offHookOnPickedLocked(Station& station, Outbox& out)
{
    const std::optional<size_t> picked = station.picked;
    station.picked.reset();
    if (picked && !station.current)
        pressAppearanceLocked(station, *picked, out);
    else
        offHookLocked(station, out);
}

void Pbx::speakerKeyLocked(Station& station, Outbox& out)
{
    const FamilyModel& family = familyLocked(station);
    if (!family.speakerIsHook)
        return;
    if (!family.lineKeyPicks) {
        if (station.speaker)
            hangUpLocked(station, out);
        else
            offHookLocked(station, out);
        return;
    }
    // The set's own hook: off hook on the speaker (on the appearance a line key picked), and back.
    if (station.onSpeaker) {
        station.onSpeaker = false;
        station.picked.reset();
        hangUpLocked(station, out);
    } else {
        station.onSpeaker = true;
        offHookOnPickedLocked(station, out);
    }
}

char Pbx::appearanceLetterLocked(const Station& station, size_t slot) const
{
    const FamilyModel& family = familyLocked(station);
    const Key& key = station.keys[slot];
    if (family.integration == kLucentIntegration || family.integration == kLucent8400Integration) {
        if (key.code <= kLucentAppearanceBase || (key.code - kLucentAppearanceBase) % kLucentAppearanceStride != 0)
            return kNoLetter;
        const unsigned k = (key.code - kLucentAppearanceBase) / kLucentAppearanceStride;
        return k <= kLucentLetteredAppearances ? static_cast<char>('a' + (k - 1)) : kNoLetter;
    }
    // Elsewhere the appearances are lettered in the order of the set's keys.
    size_t ordinal = 0;
    for (size_t i = 0; i < slot; ++i)
        ordinal += station.keys[i].function == KeyFunction::Appearance ? 1 : 0;
    return static_cast<char>('a' + ordinal);
}

namespace {

bool given(const Screen& screen)
{
    return !screen.rows[0].empty();
}

} // namespace

const Screen& Pbx::screenLocked(const Station& station, const Leg& shown) const
{
    const FamilyModel& family = familyLocked(station);
    const auto board = m_boards.find(station.ref.board);
    const bool alt = board != m_boards.end() && board->second->switchType == kRolmVariant9006;
    // A feature's screen first, where the family has one.
    if (station.conference && shown.state == LegState::Conference && given(family.conference))
        return family.conference;
    if (station.consult == shown.id) {
        const bool failed = shown.state == LegState::Busy || shown.state == LegState::Reorder;
        if (failed && given(family.consultationFailed))
            return family.consultationFailed;
        if (given(family.consultation))
            return family.consultation;
    }
    if (shown.outgoing) {
        if (shown.state == LegState::Reorder && given(family.reorder))
            return family.reorder;
        if (shown.state == LegState::Active && given(family.outgoingAnswered))
            return family.outgoingAnswered;
        return family.outgoing;
    }
    if (shown.state == LegState::Active && alt && given(family.connectedAlt))
        return family.connectedAlt;
    if (!shown.huntGroup.empty() && given(family.incomingHunt))
        return family.incomingHunt;
    if (shown.redirect.empty()) {
        // Rolm: a trunk's name without its number shows as "*NAME"; a trunk call that carries
        // the number it dialled shows it alone on row 2 (DNIS).
        if (shown.trunk && (shown.number.empty() || shown.withheld) && !shown.name.empty()
            && given(family.incomingTrunkNamed))
            return family.incomingTrunkNamed;
        if (shown.trunk && !shown.called.empty() && given(family.incomingTrunkDnis))
            return family.incomingTrunkDnis;
        if (shown.trunk && (shown.number.empty() || shown.withheld) && !shown.trunkMember.empty()
            && given(family.incomingTrunkMember))
            return family.incomingTrunkMember;
        if (!shown.trunk && !shown.name.empty() && given(family.incomingNamed))
            return family.incomingNamed;
        return shown.trunk ? family.incomingTrunk : family.incoming;
    }
    if (shown.trunk && given(family.incomingTrunkRedirected))
        return family.incomingTrunkRedirected;
    // Rolm 9751 from 9006 on words a redirected call its own way.
    return alt && given(family.incomingRedirectedAlt) ? family.incomingRedirectedAlt : family.incomingRedirected;
}

bool Pbx::retrieveConsultHeldLocked(Station& station, Outbox& out)
{
    if (!familyLocked(station).callWaiting || station.consult || !station.consultHeld)
        return false;
    const uint64_t heldId = *station.consultHeld;
    Leg& held = *m_legs.at(heldId);
    if (held.state != LegState::ConsultHeld)
        return false;
    if (station.heldConference) {
        for (auto& [id, leg] : m_legs)
            if (leg->station == station.ref && leg->state == LegState::ConsultHeld) {
                leg->state = LegState::Conference;
                leg->slot = leg->homeSlot;
            }
        station.heldConference = false;
        station.conference = true;
    } else {
        held.state = LegState::Active;
        held.slot = held.homeSlot;
    }
    station.consultHeld.reset();
    station.current = heldId;
    renderLaterLocked(station.ref, m_timing.reactionNs, out);
    return true;
}

void Pbx::ringWaitingLaterLocked(Station& station, int slot, Outbox& out)
{
    if (!familyLocked(station).callWaiting || slot < 0 || station.current || station.consult || station.consultHeld)
        return;
    if (!legsOnLocked(station, slot).empty() || legsOnLocked(station, kConsultHeldSlot).empty())
        return;
    // Not in place of the appearance going dark: a host that waits for the dark lamp of the call
    // it released would take the new flash for its own call.
    const StationRef ref = station.ref;
    schedule(ref.board, m_timing.reactionNs, [this, ref, slot](Outbox& later) {
        Station* at = findLocked(ref);
        if (!at || at->current || at->consult || at->consultHeld || !legsOnLocked(*at, slot).empty())
            return;
        const std::vector<uint64_t> waiting = legsOnLocked(*at, kConsultHeldSlot);
        if (waiting.empty())
            return;
        Leg& call = *m_legs.at(waiting.front());
        if (call.state != LegState::Ringing)
            return;
        call.slot = slot;
        call.homeSlot = slot;
        at->alerted.erase(call.id);
        renderWithRelatedLocked(*at, later);
    }, out);
}

bool Pbx::pressReleasesTalkingLocked(Station& station, const std::vector<uint64_t>& legs, Outbox& out)
{
    if (!familyLocked(station).pressReleasesTalking || !station.current)
        return false;
    for (uint64_t id : legs) {
        if (id != *station.current)
            continue;
        const LegState state = m_legs.at(id)->state;
        if (state == LegState::Ringing || state == LegState::Held || state == LegState::ConsultHeld)
            return false;
        releaseLegLocked(id, true, out);
        renderLaterLocked(station.ref, m_timing.reactionNs, out);
        return true;
    }
    return false;
}

} // namespace sim::pbx
