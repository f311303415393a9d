#include "sim/pbx/PbxState.h"

#include <algorithm>

#include "sim/phone/PhoneCodes.h"
#include "sim/phone/SetFamily.h"

namespace sim::pbx {

using platform::base::ErrorCode;
using platform::base::fail;
using platform::base::Result;
using Status = Pbx::Status;

// --- creation and programming ---------------------------------------------------------------------

std::shared_ptr<Pbx> Pbx::create(Programming programming)
{
    return std::shared_ptr<Pbx>(new Pbx(std::move(programming)));
}

Pbx::Pbx(Programming programming)
    : m_timing(programming.timing), m_directory(std::move(programming.directory)), m_tones(programming.tones)
{
    for (auto& [ref, program] : programming.stations) {
        auto station = std::make_unique<Station>();
        station->ref = ref;
        station->program = std::move(program);
        m_stations[ref] = std::move(station);
    }
}

Pbx::~Pbx() = default;

void Pbx::run(Outbox& out)
{
    for (auto& action : out)
        action();
    out.clear();
}

std::shared_ptr<phone::PbxLink> Pbx::link(unsigned board)
{
    std::lock_guard guard(m_lock);
    auto& state = m_boards[board];
    if (!state)
        state = std::make_unique<BoardState>();
    if (!state->link)
        state->link = makeBoardLink(weak_from_this(), board);
    return state->link;
}

void Pbx::attachTimeLine(unsigned board, std::weak_ptr<board::LocalBus> timeLine)
{
    std::lock_guard guard(m_lock);
    auto& state = m_boards[board];
    if (!state)
        state = std::make_unique<BoardState>();
    state->timeLine = std::move(timeLine);
}

Status Pbx::load(std::string_view text, ProgrammingError* error)
{
    Result<Programming> parsed = parseProgramming(text, error);
    if (!parsed)
        return fail(parsed.error());
    return locked([&](Outbox& out) -> Status {
        for (auto& [ref, station] : m_stations)
            releaseStationLocked(*station, out);
        m_timing = parsed->timing;
        m_directory = parsed->directory;
        m_tones = parsed->tones;
        std::map<StationRef, std::unique_ptr<Station>> stations;
        for (auto& [ref, program] : parsed->stations) {
            auto station = std::make_unique<Station>();
            station->ref = ref;
            station->program = program;
            // A station keeps what its set shows, so the next rendering only sends changes.
            if (const auto old = m_stations.find(ref); old != m_stations.end()) {
                station->carrier = old->second->carrier;
                station->offHook = old->second->offHook;
                station->lamps = old->second->lamps;
                station->display = old->second->display;
                station->softKeys = old->second->softKeys;
            }
            stations[ref] = std::move(station);
        }
        m_stations = std::move(stations);
        for (auto& [index, board] : m_boards)
            for (unsigned port = 0; board->control && port < board->ports; ++port)
                ensureStationLocked({index, port});
        for (auto& [ref, station] : m_stations) {
            applyKeysLocked(*station);
            renderLocked(*station, out);
        }
        return {};
    });
}

Programming Pbx::programming() const
{
    std::lock_guard guard(m_lock);
    Programming out;
    out.timing = m_timing;
    out.directory = m_directory;
    out.tones = m_tones;
    for (const auto& [ref, station] : m_stations)
        out.stations[ref] = station->program;
    return out;
}

Status Pbx::programStation(StationRef ref, StationProgram program)
{
    if (ref.board >= kMaxBoards || ref.port >= kMaxStationPorts || program.extension.empty()
        || program.extension.size() > kMaxNumberLength || program.keys.size() > kMaxKeysPerStation)
        return fail(ErrorCode::InvalidParameter);
    return locked([&](Outbox& out) -> Status {
        for (const auto& [other, station] : m_stations)
            if (other != ref && station->program.extension == program.extension)
                return fail(ErrorCode::FileExists);
        ensureStationLocked(ref);
        Station& station = *m_stations[ref];
        releaseStationLocked(station, out);
        station.program = std::move(program);
        applyKeysLocked(station);
        renderLocked(station, out);
        return {};
    });
}

void Pbx::setFarParty(FarParty party)
{
    std::lock_guard guard(m_lock);
    for (FarParty& existing : m_directory)
        if (existing.number == party.number) {
            existing = std::move(party);
            return;
        }
    m_directory.push_back(std::move(party));
}

bool Pbx::removeFarParty(std::string_view number)
{
    std::lock_guard guard(m_lock);
    const auto found = std::find_if(m_directory.begin(), m_directory.end(),
                                    [&](const FarParty& party) { return party.number == number; });
    if (found == m_directory.end())
        return false;
    m_directory.erase(found);
    return true;
}

void Pbx::setTiming(const PbxTiming& timing)
{
    std::lock_guard guard(m_lock);
    m_timing = timing;
}

PbxTiming Pbx::timing() const
{
    std::lock_guard guard(m_lock);
    return m_timing;
}

std::optional<StationRef> Pbx::stationFor(std::string_view extension) const
{
    std::lock_guard guard(m_lock);
    for (const auto& [ref, station] : m_stations)
        if (station->program.extension == extension)
            return ref;
    return std::nullopt;
}

// --- time line -----------------------------------------------------------------------------------

void Pbx::schedule(unsigned board, int64_t delayNs, std::function<void(Outbox&)> action, Outbox& out)
{
    std::shared_ptr<board::LocalBus> timeLine;
    uint64_t epoch = 0;
    if (const auto found = m_boards.find(board); found != m_boards.end()) {
        timeLine = found->second->timeLine.lock();
        epoch = found->second->epoch;
    }
    const std::weak_ptr<Pbx> self = weak_from_this();
    auto fire = [self, board, epoch, action = std::move(action)] {
        const auto pbx = self.lock();
        if (!pbx)
            return;
        pbx->locked([&](Outbox& later) {
            const auto found = pbx->m_boards.find(board);
            // A board that restarted since has new sets: what was due for the old ones is void.
            if (found != pbx->m_boards.end() && found->second->epoch != epoch)
                return;
            action(later);
        });
    };
    if (timeLine)
        out.push_back([timeLine, delayNs, fire = std::move(fire)]() mutable { timeLine->after(delayNs, std::move(fire)); });
    else
        out.push_back(std::move(fire));
}

void Pbx::renderLaterLocked(StationRef ref, int64_t delayNs, Outbox& out)
{
    schedule(ref.board, delayNs, [this, ref](Outbox& later) {
        if (Station* station = findLocked(ref))
            renderWithRelatedLocked(*station, later);
    }, out);
}

// --- the firmware's requests -----------------------------------------------------------------------

void Pbx::attached(unsigned board, phone::SetControl& control, unsigned ports)
{
    auto* firmware = dynamic_cast<phone::BoardFirmware*>(&control);
    // Sets without the board's firmware (an in-process rig) say their family themselves.
    const uint16_t pbxType = control.pbxType();
    const uint16_t switchType =
        firmware || pbxType ? phone::switchTypeFor(pbxType, control.rolmModel()) : phone::kUnknownSwitchType;
    locked([&](Outbox& out) {
        auto& state = m_boards[board];
        if (!state)
            state = std::make_unique<BoardState>();
        ++state->epoch;
        state->control = &control;
        state->firmware = firmware;
        state->ports = std::min<unsigned>(ports, kMaxStationPorts);
        state->family = familyModel(pbxType);
        state->switchType = switchType;
        for (unsigned port = 0; port < state->ports; ++port) {
            ensureStationLocked({board, port});
            Station& station = *m_stations[{board, port}];
            releaseStationLocked(station, out);
            // The application starts with every set dark and on hook.
            station.lamps.clear();
            station.softKeys.clear();
            station.ringer = false;
            station.callerId.reset();
            station.offHook = false;
            station.channelInfoSent = false;
            applyKeysLocked(station);
            if (!station.carrier)
                out.push_back([&control, port] { control.setCarrier(port, false); });
            renderLocked(station, out);
        }
    });
}

void Pbx::detached(unsigned board)
{
    locked([&](Outbox& out) {
        const auto found = m_boards.find(board);
        if (found == m_boards.end())
            return;
        for (auto& [ref, station] : m_stations)
            if (ref.board == board)
                releaseStationLocked(*station, out);
        found->second->control = nullptr;
        found->second->firmware = nullptr;
        ++found->second->epoch;
    });
}

// --- control verbs -----------------------------------------------------------------------------------

Result<uint64_t> Pbx::ringStation(StationRef ref, const IncomingCall& call)
{
    if (call.calling.size() > kMaxNumberLength || call.called.size() > kMaxNumberLength
        || call.redirect.size() > kMaxNumberLength || call.name.size() > kMaxNameLength
        || call.huntGroup.size() > kMaxNumberLength)
        return fail(ErrorCode::InvalidParameter);
    return locked([&](Outbox& out) -> Result<uint64_t> {
        Station* station = usableLocked(ref);
        if (!station)
            return fail(findLocked(ref) ? ErrorCode::NotReady : ErrorCode::InvalidParameter);
        const std::optional<int> slot = ringSlotLocked(*station);
        if (!slot)
            return fail(ErrorCode::Busy);
        Leg& leg = newLegLocked(*station, *slot, LegState::Ringing, false);
        leg.number = call.calling;
        leg.name = call.name;
        leg.called = call.called;
        leg.trunk = call.trunk;
        leg.withheld = call.withheld;
        leg.redirect = call.redirect;
        leg.reason = call.redirect.empty() ? Redirect::None : call.reason;
        leg.trunkGroup = call.trunkGroup;
        leg.trunkMember = call.trunkMember;
        leg.huntGroup = call.huntGroup;
        leg.displayFirst = call.displayFirst;
        renderLaterLocked(ref, m_timing.reactionNs, out);
        return leg.id;
    });
}

Status Pbx::farAnswer(StationRef ref)
{
    return locked([&](Outbox& out) -> Status {
        Station* station = usableLocked(ref);
        if (!station || !station->current)
            return fail(ErrorCode::InvalidFunction);
        Leg& leg = *m_legs.at(*station->current);
        if (leg.state != LegState::Ringback)
            return fail(ErrorCode::InvalidFunction);
        if (leg.peer) {
            Leg& ringing = *m_legs.at(*leg.peer);
            answerLocked(*findLocked(ringing.station), ringing, out);
            return {};
        }
        leg.state = LegState::Active;
        ++leg.generation;
        renderLaterLocked(ref, m_timing.reactionNs, out);
        return {};
    });
}

Status Pbx::farBusy(StationRef ref)
{
    return locked([&](Outbox& out) -> Status {
        Station* station = usableLocked(ref);
        if (!station || !station->current)
            return fail(ErrorCode::InvalidFunction);
        Leg& leg = *m_legs.at(*station->current);
        if (leg.peer || (leg.state != LegState::Ringback && leg.state != LegState::Dialing))
            return fail(ErrorCode::InvalidFunction);
        leg.state = LegState::Busy;
        ++leg.generation;
        renderLaterLocked(ref, m_timing.reactionNs, out);
        return {};
    });
}

Status Pbx::farHangUp(StationRef ref, std::string_view party)
{
    return locked([&](Outbox& out) -> Status {
        Station* station = usableLocked(ref);
        if (!station)
            return fail(ErrorCode::InvalidFunction);
        std::optional<uint64_t> id;
        if (!party.empty()) {
            for (const auto& [legId, leg] : m_legs)
                if (!id && leg->station == ref && !leg->peer && leg->number == party)
                    id = legId;
            if (!id)
                return fail(ErrorCode::InvalidFunction);
        }
        if (!id && station->current && !m_legs.at(*station->current)->peer)
            id = station->current;
        for (const auto& [legId, leg] : m_legs)
            if (!id && leg->station == ref && !leg->peer && leg->state == LegState::Ringing)
                id = legId;
        for (const auto& [legId, leg] : m_legs)
            if (!id && leg->station == ref && !leg->peer && !leg->outgoing)
                id = legId;
        if (!id)
            return fail(ErrorCode::InvalidFunction);
        releaseByFarSideLocked(*id, true, out);
        return {};
    });
}

Status Pbx::setCarrier(unsigned board, std::optional<unsigned> port, bool present)
{
    return locked([&](Outbox& out) -> Status {
        bool any = false;
        const auto found = m_boards.find(board);
        phone::SetControl* control = found == m_boards.end() ? nullptr : found->second->control;
        const unsigned ports = found == m_boards.end() ? 0 : found->second->ports;
        for (auto& [ref, station] : m_stations) {
            if (ref.board != board || (port && ref.port != *port))
                continue;
            any = true;
            if (station->carrier == present)
                continue;
            if (!present)
                releaseStationLocked(*station, out);
            station->carrier = present;
            if (control && ref.port < ports)
                out.push_back([control, p = ref.port, present] { control->setCarrier(p, present); });
        }
        if (!any)
            return fail(ErrorCode::InvalidParameter);
        return {};
    });
}

Status Pbx::setMessageWaiting(StationRef ref, bool on)
{
    return locked([&](Outbox& out) -> Status {
        Station* station = findLocked(ref);
        if (!station)
            return fail(ErrorCode::InvalidParameter);
        station->program.messageWaiting = on;
        renderLaterLocked(ref, m_timing.reactionNs, out);
        return {};
    });
}

// --- inspection ------------------------------------------------------------------------------------

std::vector<StationView> Pbx::stations() const
{
    std::vector<StationRef> refs;
    {
        std::lock_guard guard(m_lock);
        for (const auto& [ref, station] : m_stations)
            refs.push_back(ref);
    }
    std::vector<StationView> out;
    for (const StationRef& ref : refs)
        if (auto view = station(ref))
            out.push_back(std::move(*view));
    return out;
}

std::vector<FarJoinView> Pbx::farJoins() const
{
    std::lock_guard guard(m_lock);
    return m_farJoins;
}

std::optional<StationView> Pbx::station(StationRef ref) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_stations.find(ref);
    if (found == m_stations.end())
        return std::nullopt;
    const Station& station = *found->second;
    StationView view;
    view.ref = ref;
    view.extension = station.program.extension;
    view.name = station.program.name;
    const auto board = m_boards.find(ref.board);
    view.attached = board != m_boards.end() && board->second->control && ref.port < board->second->ports;
    view.carrier = station.carrier;
    view.offHook = station.offHook;
    view.messageWaiting = station.program.messageWaiting;
    view.current = station.current;
    for (const auto& [id, leg] : m_legs) {
        if (leg->station != ref)
            continue;
        LegView legView;
        legView.id = id;
        if (leg->slot >= 0)
            legView.appearance = station.keys[size_t(leg->slot)].boardId;
        legView.state = leg->state;
        legView.outgoing = leg->outgoing;
        legView.farNumber = leg->number;
        legView.farName = leg->name;
        if (leg->peer)
            legView.peer = m_legs.at(*leg->peer)->station;
        view.legs.push_back(legView);
    }
    std::lock_guard voice(m_voiceLock);
    if (const auto path = m_voice.find(ref); path != m_voice.end()) {
        view.signal = path->second->signal;
        view.tonePlan = path->second->plan;
        view.transmitted = path->second->consumed;
    }
    return view;
}

} // namespace sim::pbx
