/*
 * Turns what a board's firmware reports about its sets (hook changes, digits, key presses,
 * transfer requests) into changes of the PBX's stations and call legs. A BoardLink stands between
 * the two: it adds its board number to each event and passes it to the Pbx, as long as that still
 * exists. The request handlers then run inside locked(), look up the station by board and port,
 * and change its legs through the helpers whose names end in Locked. Calls toward the sets are not
 * made on the spot but collected in an Outbox. Most handlers finish by asking for a delayed
 * render, which brings lamps, display and ringer in line with the new state.
 */
#include "sim/pbx/PbxState.h"

#include <algorithm>

#include "sim/phone/PhoneCodes.h"
#include "sim/phone/SetFamily.h"

namespace sim::pbx {

// --- the firmware's link ------------------------------------------------------------------------

class BoardLink final : public phone::PbxLink {
public:
    // The board number is fixed here, so one link serves one board; the firmware itself only ever
    // passes a port.
    BoardLink(std::weak_ptr<Pbx> pbx, unsigned board) : m_pbx(std::move(pbx)), m_board(board) {}

    bool drivesSets() const override { return true; }
    void attached(phone::SetControl& control, unsigned ports) override
    {
        // lock() yields a shared pointer that keeps the Pbx alive until the call returns. Once the
        // Pbx is gone the event is dropped without an error, and the same holds for the other void
        // callbacks.
        if (auto pbx = m_pbx.lock())
            pbx->attached(m_board, control, ports);
    }
    void detached() override
    {
        if (auto pbx = m_pbx.lock())
            pbx->detached(m_board);
    }
    void hookChanged(unsigned port, uint16_t, bool offHook) override
    {
        if (auto pbx = m_pbx.lock())
            pbx->hookChanged(m_board, port, offHook);
    }
    void lampQueried(unsigned port) override
    {
        if (auto pbx = m_pbx.lock())
            pbx->lampQueried(m_board, port);
    }
    bool dialed(unsigned port, std::string_view digits) override
    {
        // The firmware gets false both when the PBX turns the digits down and when there is no PBX
        // left; it can't tell the two apart. The other bool callbacks answer the same way.
        auto pbx = m_pbx.lock();
        return pbx && pbx->dialed(m_board, port, digits);
    }
    void keyPressed(unsigned port, uint16_t button, uint16_t type) override
    {
        if (auto pbx = m_pbx.lock())
            pbx->keyPressed(m_board, port, button, type);
    }
    void softKeyPressed(unsigned port, uint16_t position, uint8_t function) override
    {
        if (auto pbx = m_pbx.lock())
            pbx->softKeyPressed(m_board, port, position, function);
    }
    void seized(unsigned port, uint16_t appearance) override
    {
        if (auto pbx = m_pbx.lock())
            pbx->seized(m_board, port, appearance);
    }
    bool dropped(unsigned port, uint16_t appearance) override
    {
        auto pbx = m_pbx.lock();
        return pbx && pbx->dropped(m_board, port, appearance);
    }
    bool messageWaiting(unsigned port, uint16_t, std::string_view number, bool on) override
    {
        auto pbx = m_pbx.lock();
        return pbx && pbx->messageWaiting(m_board, port, number, on);
    }
    bool transfer(unsigned port, uint16_t appearance, uint16_t, std::string_view number) override
    {
        auto pbx = m_pbx.lock();
        return pbx && pbx->transfer(m_board, port, appearance, number);
    }
    bool completeTransfer(unsigned port) override
    {
        auto pbx = m_pbx.lock();
        return pbx && pbx->completeTransfer(m_board, port);
    }
    bool abortTransfer(unsigned port) override
    {
        auto pbx = m_pbx.lock();
        return pbx && pbx->abortTransfer(m_board, port);
    }

private:
    // Weak, so that a firmware holding on to its link doesn't keep the PBX alive.
    const std::weak_ptr<Pbx> m_pbx;
    const unsigned m_board;
};

std::shared_ptr<phone::PbxLink> makeBoardLink(std::weak_ptr<Pbx> pbx, unsigned board)
{
    return std::make_shared<BoardLink>(std::move(pbx), board);
}

// --- the firmware's requests -----------------------------------------------------------------------

void Pbx::hookChanged(unsigned board, unsigned port, bool offHook)
{
    // What the set's host armed, read before the PBX's lock is taken (the firmware's lock is
    // never taken inside it).
    phone::BoardFirmware* firmware = nullptr;
    {
        std::lock_guard guard(m_lock);
        // A board that isn't in the map leaves firmware null; the defaults below then apply: a raw
        // mask of 0 and detection taken as armed.
        if (const auto found = m_boards.find(board); found != m_boards.end())
            firmware = found->second->firmware;
    }
    uint32_t rawMask = 0;
    // A set whose host armed no detection at all is being started (or stopped): its hook
    // changes neither answer a ringing call nor seize an appearance.
    bool armed = true;
    if (firmware) {
        // Runs after the guard's scope has closed. Moving this call into the locked block would
        // take the firmware's lock inside the PBX's and break the lock order.
        const phone::EmulatedSet set = firmware->set(port);
        rawMask = set.rawMask();
        armed = set.detectionArmed();
    }
    locked([&](Outbox& out) {
        Station* station = findLocked({board, port});
        if (!station)
            return;
        // The hook state is stored and announced before the carrier test, so it stays current for
        // a station without carrier too; only the call handling and the render are skipped for
        // that one.
        station->offHook = offHook;
        station->showNext = false;
        station->showing.reset();
        // The handset takes over from the speaker (NEC), and puts the set on hook.
        station->onSpeaker = false;
        announceChannelInfoLocked(*station, firmware, rawMask, out);
        if (!station->carrier)
            return;
        if (offHook) {
            // An unarmed set that goes off hook still has its state recorded and a render queued;
            // it just doesn't touch any call.
            if (armed)
                offHookOnPickedLocked(*station, out);
        } else {
            station->picked.reset();
            hangUpLocked(*station, out);
            onHookLampLocked(*station, firmware, out);
        }
        renderLaterLocked(station->ref, m_timing.reactionNs, out);
    });
}

bool Pbx::dialed(unsigned board, unsigned port, std::string_view digits)
{
    return locked([&](Outbox& out) {
        Station* station = usableLocked({board, port});
        if (!station)
            return false;
        // Digits with no current call start one: the first idle appearance found gets a new leg in
        // Dialing, which becomes the current call. With no idle appearance the digits are refused
        // and nothing has changed.
        if (!station->current) {
            const std::optional<size_t> slot = idleAppearanceLocked(*station);
            if (!slot)
                return false;
            station->current = newLegLocked(*station, int(*slot), LegState::Dialing, true).id;
        }
        // at() throws if the id is unknown, so whatever removes a leg must also clear the current
        // id that names it.
        Leg& leg = *m_legs.at(*station->current);
        // An empty string is charged as one digit. With "123" the lookup is due after 3 *
        // perDigitNs, with "" after 1 * perDigitNs.
        const int64_t digitsNs = m_timing.perDigitNs * static_cast<int64_t>(std::max<size_t>(digits.size(), 1));
        if (leg.state == LegState::Dialing) {
            leg.dialed += digits;
            // The PBX takes the digits one by one; the number is looked up after the last.
            const uint64_t id = leg.id;
            // Each batch of digits outdates the lookup scheduled for the one before. If "12" is
            // followed by "3" before its timer runs out, the first callback finds a newer
            // generation and returns, and only the second one resolves "123".
            const uint64_t generation = ++leg.generation;
            // The callback keeps the leg's id rather than a reference, because the call may be
            // gone by the time it runs; it looks the leg up again and checks that it is still
            // dialing.
            schedule(board, digitsNs, [this, id, generation](Outbox& later) {
                const auto found = m_legs.find(id);
                if (found == m_legs.end() || found->second->generation != generation
                    || found->second->state != LegState::Dialing)
                    return;
                resolveDialingLocked(*found->second, later);
                renderLaterLocked(found->second->station, m_timing.reactionNs, later);
            }, out);
        }
        // Digits on a call that is already up go to the far end as tones.
        renderLaterLocked(station->ref, digitsNs + m_timing.reactionNs, out);
        // Digits on a call past Dialing are accepted as well, but leave the leg's dialed number as
        // it is.
        return true;
    });
}

void Pbx::keyPressed(unsigned board, unsigned port, uint16_t button, uint16_t type)
{
    // Type goes in the high byte and button in the low one: type 2 with button 5 gives 0x0205.
    // This only stays unambiguous while the button fits in 8 bits.
    const uint16_t code = static_cast<uint16_t>(type << 8 | button);
    locked([&](Outbox& out) {
        Station* station = usableLocked({board, port});
        if (!station)
            return;
        std::optional<size_t> index;
        for (size_t i = 0; i < station->keys.size() && !index; ++i)
            if (station->keys[i].code == code)
                index = i;
        // A press of type 0 that matches no key code is tried again as a board id. The order
        // matters: a key whose code matches wins over one whose board id does, and within each
        // pass the first key in the list wins.
        if (!index && type == 0)
            for (size_t i = 0; i < station->keys.size() && !index; ++i)
                if (station->keys[i].boardId == button)
                    index = i;
        if (!index)
            return;
        const KeyFunction function = station->keys[*index].function;
        // Line keys and Display itself leave a pending Display request standing, so it survives
        // until the line key that follows it. The other functions cancel it, along with the call
        // it had put on the screen.
        if (function != KeyFunction::Appearance && function != KeyFunction::Bridged
            && function != KeyFunction::Display) {
            station->showNext = false;
            station->showing.reset();
        }
        switch (function) {
        case KeyFunction::Appearance:
            // Picking gets the first try; the key only acts as a full press when
            // pickAppearanceLocked reports that it didn't take it.
            if (!pickAppearanceLocked(*station, *index, out))
                pressAppearanceLocked(*station, *index, out);
            break;
        case KeyFunction::Bridged:
            pressBridgedLocked(*station, *index, out);
            break;
        case KeyFunction::Hold:
            holdCurrentLocked(*station, out);
            break;
        case KeyFunction::Drop:
            dropCurrentLocked(*station, out);
            break;
        case KeyFunction::Transfer:
            // The key's second press depends on the set's family: where transferKeyReturns is set
            // it goes back to the held call, elsewhere it puts the transfer through.
            if (!station->consult)
                startConsultLocked(*station, out, index);
            else if (familyLocked(*station).transferKeyReturns)
                abortConsultLocked(*station, out);
            else
                completeConsultLocked(*station, out);
            break;
        case KeyFunction::Flash:
            // Rolm's Flash key: the hook flash without the hook. It puts the call (or the whole
            // conference) on consultation hold for a new party, and completes a consultation.
            if (!station->consult)
                startConsultLocked(*station, out, index);
            else
                completeConsultLocked(*station, out);
            break;
        case KeyFunction::Conference:
            if (station->consult)
                joinConferenceLocked(*station);
            else
                startConsultLocked(*station, out, index);
            break;
        case KeyFunction::Connect:
            // Connect takes the call on consultation hold back, or answers the waiting call.
            if (!abortConsultLocked(*station, out) && !retrieveConsultHeldLocked(*station, out))
                answerWaitingLocked(*station, out);
            break;
        case KeyFunction::Display:
            station->showNext = true;
            break;
        // Pressing it changes no call. Its lamp is worked out in renderLocked from the calls of
        // the extension it watches.
        case KeyFunction::BusyIndicator:
            break;
        case KeyFunction::Speaker:
            // NEC: the Speaker key is the hook switch of a set that talks on its speaker.
            speakerKeyLocked(*station, out);
            break;
        case KeyFunction::Other:
            break;
        }
        renderLaterLocked(station->ref, m_timing.reactionNs, out);
    });
}

void Pbx::softKeyPressed(unsigned board, unsigned port, uint16_t, uint8_t function)
{
    locked([&](Outbox& out) {
        Station* station = usableLocked({board, port});
        if (!station)
            return;
        // The function alone selects the action; the key's position on the set is ignored.
        switch (function) {
        case softKey::kHangUp:
            dropCurrentLocked(*station, out);
            break;
        case softKey::kBackToHeld:
            abortConsultLocked(*station, out);
            break;
        case softKey::kTransConf:
            // On a connected call it starts the consultation; during one it transfers.
            if (station->consult)
                completeConsultLocked(*station, out);
            else
                startConsultLocked(*station, out);
            break;
        // Ends in the same completion as kTransConf during a consultation, but never starts one.
        case softKey::kRelease:
            completeConsultLocked(*station, out);
            break;
        case softKey::kConference:
            joinConferenceLocked(*station);
            break;
        default:
            break;
        }
        renderLaterLocked(station->ref, m_timing.reactionNs, out);
    });
}

void Pbx::seized(unsigned board, unsigned port, uint16_t appearance)
{
    locked([&](Outbox& out) {
        Station* station = usableLocked({board, port});
        if (!station)
            return;
        // The firmware names an appearance by its id, while legs and helpers use the index into
        // the station's keys, so it is translated first. An id without a slot is ignored.
        const std::optional<size_t> slot = slotForIdLocked(*station, appearance);
        // Goes straight to the press, without the pick that keyPressed tries first: a seizure is
        // meant to take the line at once.
        if (slot)
            pressAppearanceLocked(*station, *slot, out);
    });
}

bool Pbx::dropped(unsigned board, unsigned port, uint16_t appearance)
{
    return locked([&](Outbox& out) {
        Station* station = usableLocked({board, port});
        if (!station)
            return false;
        const std::optional<size_t> slot = slotForIdLocked(*station, appearance);
        if (!slot)
            return false;
        const std::vector<uint64_t> legs = legsOnLocked(*station, int(*slot));
        if (legs.empty())
            return false;
        // Several legs can share one appearance. If the station's current call is among them, that
        // one is dropped; otherwise the first leg in the list is released and the current call
        // elsewhere stays untouched.
        const bool onCurrent = station->current && std::count(legs.begin(), legs.end(), *station->current);
        if (onCurrent)
            dropCurrentLocked(*station, out);
        else
            releaseLegLocked(legs.front(), true, out);
        return true;
    });
}

bool Pbx::messageWaiting(unsigned board, unsigned port, std::string_view number, bool on)
{
    return locked([&](Outbox& out) {
        if (!usableLocked({board, port}))
            return false;
        // An empty number means the asking station itself. Having a target already, the loop below
        // then passes over every station; otherwise the first one with a matching extension is
        // taken.
        Station* target = number.empty() ? findLocked({board, port}) : nullptr;
        for (auto& [ref, station] : m_stations)
            if (!target && station->program.extension == number)
                target = station.get();
        if (!target)
            return false;
        // Kept in the station's program, from which renderLocked sets the message lamp. The target
        // is rendered, not the station that asked.
        target->program.messageWaiting = on;
        renderLaterLocked(target->ref, m_timing.reactionNs, out);
        return true;
    });
}

bool Pbx::transfer(unsigned board, unsigned port, uint16_t appearance, std::string_view number)
{
    return locked([&](Outbox& out) {
        Station* station = usableLocked({board, port});
        if (!station)
            return false;
        // The current call is the default. The named appearance overrides it only if it carries
        // legs and the current one isn't among them: with leg 7 current on slot 0 and leg 9 on
        // slot 1, naming slot 1 transfers leg 9. An unknown or empty appearance leaves leg 7
        // chosen.
        std::optional<uint64_t> id = station->current;
        if (const std::optional<size_t> slot = slotForIdLocked(*station, appearance)) {
            const std::vector<uint64_t> legs = legsOnLocked(*station, int(*slot));
            if (!legs.empty() && !(id && std::count(legs.begin(), legs.end(), *id)))
                id = legs.front();
        }
        if (!id)
            return false;
        Leg& leg = *m_legs.at(*id);
        // Blind transfer: the party on this call is put through to `number`, and the station
        // leaves the call.
        const std::string target(number);
        // With a peer, the other party is a leg in this PBX and can be redirected itself. Both
        // sides of the link are cleared first, so that releasing this leg at the end no longer
        // finds the party attached to it.
        if (leg.peer) {
            Leg& party = *m_legs.at(*leg.peer);
            party.peer.reset();
            party.state = LegState::Dialing;
            leg.peer.reset();
            callNumberLocked(party, target, out);
            // Still in Dialing means the number led nowhere, so the party gets reorder. The
            // transfer counts as done even then, and the station leaves the call.
            if (party.state == LegState::Dialing)
                party.state = LegState::Reorder;
            renderLaterLocked(party.station, m_timing.reactionNs, out);
        } else {
            // Without a peer there is no second leg to move, so a new ringing leg is made at the
            // target station and takes over the caller's details.
            Station* to = nullptr;
            for (auto& [ref, s] : m_stations)
                if (s->program.extension == target)
                    to = usableLocked(ref);
            const std::optional<size_t> slot = to ? idleAppearanceLocked(*to) : std::nullopt;
            // Refused before anything was changed: if the target isn't usable or has no idle
            // appearance, the station keeps its call.
            if (!slot)
                return false;
            Leg& ringing = newLegLocked(*to, int(*slot), LegState::Ringing, false);
            ringing.number = leg.number;
            ringing.name = leg.name;
            ringing.trunk = leg.trunk;
            ringing.called = target;
            // renderLocked shows redirect in place of called in the caller id, so the target sees
            // which extension sent the call on.
            ringing.redirect = station->program.extension;
            ringing.reason = Redirect::Unconditional;
            renderLaterLocked(to->ref, m_timing.reactionNs, out);
        }
        // Must come last, since both branches read or change the leg through a reference that the
        // release may end.
        releaseLegLocked(*id, false, out);
        return true;
    });
}

bool Pbx::completeTransfer(unsigned board, unsigned port)
{
    return locked([&](Outbox& out) {
        Station* station = usableLocked({board, port});
        // The result goes back to the firmware unchanged, and false also covers a station that
        // isn't usable. The Transfer and Flash keys and the soft keys end in this same completion.
        return station && completeConsultLocked(*station, out);
    });
}

bool Pbx::abortTransfer(unsigned board, unsigned port)
{
    return locked([&](Outbox& out) {
        Station* station = usableLocked({board, port});
        return station && abortConsultLocked(*station, out);
    });
}

} // namespace sim::pbx
