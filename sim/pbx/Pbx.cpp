#include "sim/pbx/Pbx.h"

#include <algorithm>
#include <deque>
#include <set>

#include <fmt/format.h>

#include "sim/phone/BoardFirmware.h"
#include "sim/phone/PhoneCodes.h"
#include "sim/phone/SetFamily.h"

namespace sim::pbx {

using platform::base::ErrorCode;
using platform::base::fail;
using platform::base::Result;
using Status = Pbx::Status;

namespace {

// A port nobody programmed gets an extension of its own: base + board x 16 + port.
constexpr unsigned kDefaultExtensionBase = 4000;
// Slot of a call moved onto the family's consultation-hold lamp.
constexpr int kConsultHeldSlot = -1;
constexpr int kNoSlot = -2;
constexpr uint16_t kRingerOnMode = 1;
// The set's audio kept for the station it talks to: a quarter second.
constexpr size_t kMaxTransmitBuffered = 2000;
// Channel information (Rolm): set type low byte, switch type bits 8-11, integration 12-15.
constexpr unsigned kInfoSwitchShift = 8;
constexpr unsigned kInfoIntegrationShift = 12;
constexpr uint16_t kNibble = 0xF;
constexpr uint16_t kLowByte = 0xFF;
constexpr uint16_t kRolmIntegration = 2;
constexpr uint16_t kRolmVariant9006 = 3;
constexpr uint16_t kNecPbxType = static_cast<uint16_t>(phone::PbxType::Nec);
// Caller-id reason characters.
constexpr char kReasonNone = ' ';
constexpr char kReasonWithheld = 'D';
constexpr std::array<char, 4> kRedirectReasons = {kReasonNone, 'B', 'N', 'A'};

bool talking(LegState state)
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

bool isPrefixOf(std::string_view prefix, std::string_view whole)
{
    return prefix.size() < whole.size() && whole.substr(0, prefix.size()) == prefix;
}

} // namespace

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
    std::optional<uint64_t> peer; // the other station's leg; none: a far party
    std::string dialed;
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
    // What the set shows now, as this PBX last set it.
    std::map<uint16_t, LampMode> lamps;
    std::vector<std::string> display;
    bool ringer = false;
    std::optional<phone::CallerId> callerId;
    std::map<unsigned, uint16_t> softKeys;
    std::set<uint64_t> alerted;
    bool channelInfoSent = false;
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
    std::deque<uint8_t> transmit;
    uint64_t consumed = 0;
};

// --- the firmware's link ------------------------------------------------------------------------

class BoardLink final : public phone::PbxLink {
public:
    BoardLink(std::weak_ptr<Pbx> pbx, unsigned board) : m_pbx(std::move(pbx)), m_board(board) {}

    void attached(phone::SetControl& control, unsigned ports) override
    {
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
    bool dialed(unsigned port, std::string_view digits) override
    {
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
    const std::weak_ptr<Pbx> m_pbx;
    const unsigned m_board;
};

// --- creation and programming ---------------------------------------------------------------------

std::shared_ptr<Pbx> Pbx::create(Programming programming)
{
    return std::shared_ptr<Pbx>(new Pbx(std::move(programming)));
}

Pbx::Pbx(Programming programming) : m_timing(programming.timing), m_directory(std::move(programming.directory))
{
    for (auto& [ref, program] : programming.stations) {
        auto station = std::make_unique<Station>();
        station->ref = ref;
        station->program = std::move(program);
        m_stations[ref] = std::move(station);
    }
}

Pbx::~Pbx() = default;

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
        state->link = std::make_shared<BoardLink>(weak_from_this(), board);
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
    port->plan = family.tones;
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
                    if (l->station == station->ref && l->state == LegState::Conference)
                        l->state = LegState::Active;
            }
        }
        station->alerted.erase(id);
        renderLaterLocked(station->ref, m_timing.reactionNs, out);
    }
    if (propagate && leg->peer) {
        if (const auto peer = m_legs.find(*leg->peer); peer != m_legs.end())
            peer->second->peer.reset();
        releaseLegLocked(*leg->peer, false, out);
    }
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
    for (uint64_t id : legs) {
        Leg& leg = *m_legs.at(id);
        if (leg.state == LegState::Ringing) {
            answerLocked(station, leg, out);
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
    if (!legs.empty())
        return;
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
    // A call left on consultation hold goes back to plain hold on its own appearance.
    if (station.consultHeld) {
        Leg& held = *m_legs.at(*station.consultHeld);
        held.state = LegState::Held;
        held.slot = held.homeSlot;
        station.consultHeld.reset();
        station.consult.reset();
    }
}

void Pbx::startConsultLocked(Station& station, Outbox& out)
{
    if (!station.current || station.consult)
        return;
    Leg& held = *m_legs.at(*station.current);
    if (held.state != LegState::Active)
        return;
    const FamilyModel& family = familyLocked(station);
    held.state = LegState::ConsultHeld;
    int slot = held.slot;
    if (family.consultHeldLamp != kNoLamp) {
        held.slot = kConsultHeldSlot;
    } else if (family.consultOnTransferKey) {
        for (size_t i = 0; i < station.keys.size(); ++i)
            if (station.keys[i].function == KeyFunction::Transfer)
                slot = int(i);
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
    held.state = LegState::Conference;
    held.slot = held.homeSlot;
    consult.state = LegState::Conference;
    station.conference = true;
    station.current = consult.id;
    station.consult.reset();
    station.consultHeld.reset();
    return true;
}

bool Pbx::abortConsultLocked(Station& station, Outbox& out)
{
    if (!station.consult || !station.consultHeld)
        return false;
    const uint64_t heldId = *station.consultHeld;
    releaseLegLocked(*station.consult, true, out);
    Leg& held = *m_legs.at(heldId);
    held.state = LegState::Active;
    held.slot = held.homeSlot;
    station.consultHeld.reset();
    station.current = heldId;
    renderLaterLocked(station.ref, m_timing.reactionNs, out);
    return true;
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
        const std::optional<size_t> slot = usable ? idleAppearanceLocked(*usable) : std::nullopt;
        leg.name = target->program.name;
        leg.trunk = false;
        if (ref == station.ref || !slot) {
            leg.state = LegState::Busy;
            return;
        }
        Leg& ringing = newLegLocked(*usable, int(*slot), LegState::Ringing, false);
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
        renderLocked(*findLocked(found->second->station), later);
    }, out);
}

void Pbx::farPartyLocked(Leg& leg, const FarParty& party, Outbox& out)
{
    leg.name = party.name;
    leg.trunk = party.trunk;
    switch (party.behaviour) {
    case FarBehaviour::Busy:
        leg.state = LegState::Busy;
        return;
    case FarBehaviour::NoAnswer:
        leg.state = LegState::Ringback;
        return;
    case FarBehaviour::Answer:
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
        renderLocked(*findLocked(found->second->station), later);
    }, out);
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
            renderLocked(*station, later);
    }, out);
}

// --- what the set shows ------------------------------------------------------------------------------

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
    const Leg* shown = current;
    for (const Leg* leg : legs)
        if (!shown && leg->state == LegState::Ringing)
            shown = leg;

    // Caller identification is in place before the lamp that announces the call.
    std::optional<phone::CallerId> callerId;
    if (shown && !shown->outgoing) {
        phone::CallerId id;
        id.calling = shown->withheld ? std::string() : shown->number;
        id.called = shown->redirect.empty() ? (shown->called.empty() ? station.program.extension : shown->called)
                                            : shown->redirect;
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

    // Lamps.
    std::map<uint16_t, LampMode> lamps;
    for (size_t i = 0; i < station.keys.size(); ++i) {
        const Key& key = station.keys[i];
        if (key.lamp == kNoLamp)
            continue;
        LampMode mode = LampMode::Off;
        bool inUse = false;
        for (const Leg* leg : legs) {
            if (leg->slot != int(i))
                continue;
            if (talking(leg->state)) {
                mode = family.active;
                inUse = inUse || leg == current;
            } else if (leg->state == LegState::Ringing && mode == LampMode::Off) {
                mode = family.ringing;
            } else if ((leg->state == LegState::Held || leg->state == LegState::ConsultHeld) && mode != family.active) {
                mode = family.held;
            }
        }
        lamps[key.lamp] = mode;
        // A two-lamp appearance (Lucent): the in-use lamp shows the call the set is on.
        if (key.secondLamp != kNoLamp && key.secondLamp != key.lamp)
            lamps[key.secondLamp] = inUse ? family.active : LampMode::Off;
    }
    if (family.consultHeldLamp != kNoLamp) {
        bool held = false;
        for (const Leg* leg : legs)
            held = held || leg->slot == kConsultHeldSlot;
        lamps[family.consultHeldLamp] = held ? family.consultHeldMode : LampMode::Off;
    }
    if (family.conferenceLamp != kNoLamp)
        lamps[family.conferenceLamp] = station.conference ? LampMode::On : LampMode::Off;
    if (family.messageLamp != kNoLamp)
        lamps[family.messageLamp] = station.program.messageWaiting ? LampMode::On : LampMode::Off;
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
    for (const Leg* leg : legs) {
        if (leg->state != LegState::Ringing)
            continue;
        ringing = true;
        if (station.alerted.insert(leg->id).second && leg->slot >= 0) {
            const uint16_t appearance = station.keys[size_t(leg->slot)].boardId;
            out.push_back([control, port, appearance] { control->ring(port, appearance); });
        }
    }
    if (ringing != station.ringer) {
        station.ringer = ringing;
        const phone::Ringer ringer{ringing, static_cast<uint16_t>(ringing ? kRingerOnMode : 0), 0};
        out.push_back([control, port, ringer] { control->setRinger(port, ringer); });
    }

    // Display: after the lamps.
    std::vector<std::string> rows(family.rows, std::string(family.columns, ' '));
    if (shown) {
        ScreenFields fields;
        if (shown->slot >= 0) {
            size_t ordinal = 0;
            for (size_t i = 0; i < size_t(shown->slot); ++i)
                ordinal += station.keys[i].function == KeyFunction::Appearance ? 1 : 0;
            fields.appearance = static_cast<char>('a' + ordinal);
        }
        fields.calling = shown->withheld ? std::string() : shown->number;
        fields.name = shown->name;
        fields.called = shown->called;
        fields.redirect = shown->redirect;
        fields.reason = family.reasonWords[size_t(shown->reason)];
        fields.dialed = shown->outgoing ? (shown->dialed.empty() ? shown->number : shown->dialed) : std::string();
        const Screen* screen = &family.outgoing;
        if (!shown->outgoing) {
            screen = shown->trunk ? &family.incomingTrunk : &family.incoming;
            if (!shown->redirect.empty()) {
                const bool alt = board->second->switchType == kRolmVariant9006 && !family.incomingRedirectedAlt.rows[0].empty();
                screen = alt ? &family.incomingRedirectedAlt : &family.incomingRedirected;
            }
        }
        if (!shown->outgoing || !fields.dialed.empty())
            rows = renderScreen(*screen, fields, family.rows, family.columns);
    }
    if (rows != station.display) {
        const bool blank = std::all_of(rows.begin(), rows.end(), [](const std::string& row) {
            return row.find_first_not_of(' ') == std::string::npos;
        });
        if (blank) {
            out.push_back([control, port] { control->clearDisplay(port); });
        } else {
            for (unsigned r = 0; r < rows.size(); ++r)
                if (r >= station.display.size() || rows[r] != station.display[r])
                    out.push_back([control, port, r, text = trimmed(rows[r])] { control->setDisplayRow(port, r, text); });
        }
        station.display = rows;
    }

    // Soft keys (Mitel): what the set may do with the call it is on.
    if (family.softKeys) {
        std::map<unsigned, uint16_t> keys;
        uint16_t position = softKey::kFirstPosition;
        if (current && talking(current->state))
            keys[softKey::kHangUp] = position++;
        if (station.consult) {
            keys[softKey::kBackToHeld] = position++;
            keys[softKey::kTransConf] = position++;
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
            signal = Signal::Reorder;
            break;
        case LegState::Active:
        case LegState::Conference:
            signal = Signal::Voice;
            if (current->peer)
                peer = m_legs.at(*current->peer)->station;
            break;
        default:
            break;
        }
    }
    std::lock_guard voice(m_voiceLock);
    auto& path = m_voice[station.ref];
    if (!path)
        path = std::make_unique<VoicePort>();
    path->plan = family.tones;
    path->peer = peer;
    if (path->signal != signal) {
        path->signal = signal;
        path->start = path->produced;
    }
}

// --- the firmware's requests -----------------------------------------------------------------------

void Pbx::attached(unsigned board, phone::SetControl& control, unsigned ports)
{
    auto* firmware = dynamic_cast<phone::BoardFirmware*>(&control);
    const uint16_t pbxType = firmware ? firmware->pbxType() : 0;
    const uint16_t switchType = firmware ? phone::switchTypeFor(pbxType, firmware->rolmModel()) : phone::kUnknownSwitchType;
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

void Pbx::hookChanged(unsigned board, unsigned port, bool offHook)
{
    // What the set's host armed, read before the PBX's lock is taken (the firmware's lock is
    // never taken inside it).
    phone::BoardFirmware* firmware = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (const auto found = m_boards.find(board); found != m_boards.end())
            firmware = found->second->firmware;
    }
    const uint32_t rawMask = firmware ? firmware->set(port).rawMask() : 0;
    locked([&](Outbox& out) {
        Station* station = findLocked({board, port});
        if (!station)
            return;
        station->offHook = offHook;
        const auto& state = *m_boards.at(board);
        const FamilyModel& family = familyLocked(*station);
        // Rolm: the channel information goes out after the first hook change that follows the
        // channel's start, the host's detection having been armed by then (the start's own hook
        // changes come before it is, so they re-arm the announcement instead).
        if (firmware && family.integration == kRolmIntegration) {
            if (!(rawMask & phone::rawDetect::kChannelInfo)) {
                station->channelInfoSent = false;
            } else if (!station->channelInfoSent) {
                station->channelInfoSent = true;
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
        if (!station->carrier)
            return;
        if (offHook) {
            offHookLocked(*station, out);
        } else {
            dropCurrentLocked(*station, out);
            // NEC: back on hook the set re-reports its first line key's lamp as it really is.
            const std::optional<size_t> first = [&]() -> std::optional<size_t> {
                for (size_t i = 0; i < station->keys.size(); ++i)
                    if (station->keys[i].function == KeyFunction::Appearance)
                        return i;
                return std::nullopt;
            }();
            if (firmware && family.pbxType == kNecPbxType && first && legsOnLocked(*station, int(*first)).empty()) {
                const uint16_t lamp = station->keys[*first].lamp;
                schedule(board, m_timing.reactionNs, [firmware, port, lamp](Outbox& later) {
                    later.push_back([firmware, port, lamp] {
                        if (firmware->set(port).rawPasses(phone::rawDetect::kLamps))
                            firmware->injectEvent(port, static_cast<uint16_t>(phone::evt::kRawLampBase + uint8_t(LampMode::Off)), lamp);
                    });
                }, out);
            }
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
        if (!station->current) {
            const std::optional<size_t> slot = idleAppearanceLocked(*station);
            if (!slot)
                return false;
            station->current = newLegLocked(*station, int(*slot), LegState::Dialing, true).id;
        }
        Leg& leg = *m_legs.at(*station->current);
        const int64_t digitsNs = m_timing.perDigitNs * static_cast<int64_t>(std::max<size_t>(digits.size(), 1));
        if (leg.state == LegState::Dialing) {
            leg.dialed += digits;
            // The PBX takes the digits one by one; the number is looked up after the last.
            const uint64_t id = leg.id;
            const uint64_t generation = ++leg.generation;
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
        return true;
    });
}

void Pbx::keyPressed(unsigned board, unsigned port, uint16_t button, uint16_t type)
{
    const uint16_t code = static_cast<uint16_t>(type << 8 | button);
    locked([&](Outbox& out) {
        Station* station = usableLocked({board, port});
        if (!station)
            return;
        std::optional<size_t> index;
        for (size_t i = 0; i < station->keys.size() && !index; ++i)
            if (station->keys[i].code == code)
                index = i;
        if (!index && type == 0)
            for (size_t i = 0; i < station->keys.size() && !index; ++i)
                if (station->keys[i].boardId == button)
                    index = i;
        if (!index)
            return;
        switch (station->keys[*index].function) {
        case KeyFunction::Appearance:
            pressAppearanceLocked(*station, *index, out);
            break;
        case KeyFunction::Hold:
            holdCurrentLocked(*station, out);
            break;
        case KeyFunction::Drop:
            dropCurrentLocked(*station, out);
            break;
        case KeyFunction::Transfer:
            if (station->consult)
                completeConsultLocked(*station, out);
            else
                startConsultLocked(*station, out);
            break;
        case KeyFunction::Conference:
            if (station->consult)
                joinConferenceLocked(*station);
            else
                startConsultLocked(*station, out);
            break;
        case KeyFunction::Connect:
            abortConsultLocked(*station, out);
            break;
        case KeyFunction::Speaker:
        case KeyFunction::Display:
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
        switch (function) {
        case softKey::kHangUp:
            dropCurrentLocked(*station, out);
            break;
        case softKey::kBackToHeld:
            abortConsultLocked(*station, out);
            break;
        case softKey::kTransConf:
            completeConsultLocked(*station, out);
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
        const std::optional<size_t> slot = slotForIdLocked(*station, appearance);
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
        Station* target = number.empty() ? findLocked({board, port}) : nullptr;
        for (auto& [ref, station] : m_stations)
            if (!target && station->program.extension == number)
                target = station.get();
        if (!target)
            return false;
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
        if (leg.peer) {
            Leg& party = *m_legs.at(*leg.peer);
            party.peer.reset();
            party.state = LegState::Dialing;
            leg.peer.reset();
            callNumberLocked(party, target, out);
            if (party.state == LegState::Dialing)
                party.state = LegState::Reorder;
            renderLaterLocked(party.station, m_timing.reactionNs, out);
        } else {
            Station* to = nullptr;
            for (auto& [ref, s] : m_stations)
                if (s->program.extension == target)
                    to = usableLocked(ref);
            const std::optional<size_t> slot = to ? idleAppearanceLocked(*to) : std::nullopt;
            if (!slot)
                return false;
            Leg& ringing = newLegLocked(*to, int(*slot), LegState::Ringing, false);
            ringing.number = leg.number;
            ringing.name = leg.name;
            ringing.trunk = leg.trunk;
            ringing.called = target;
            ringing.redirect = station->program.extension;
            ringing.reason = Redirect::Unconditional;
            renderLaterLocked(to->ref, m_timing.reactionNs, out);
        }
        releaseLegLocked(*id, false, out);
        return true;
    });
}

bool Pbx::completeTransfer(unsigned board, unsigned port)
{
    return locked([&](Outbox& out) {
        Station* station = usableLocked({board, port});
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

// --- control verbs -----------------------------------------------------------------------------------

Result<uint64_t> Pbx::ringStation(StationRef ref, const IncomingCall& call)
{
    if (call.calling.size() > kMaxNumberLength || call.called.size() > kMaxNumberLength
        || call.redirect.size() > kMaxNumberLength || call.name.size() > kMaxNameLength)
        return fail(ErrorCode::InvalidParameter);
    return locked([&](Outbox& out) -> Result<uint64_t> {
        Station* station = usableLocked(ref);
        if (!station)
            return fail(findLocked(ref) ? ErrorCode::NotReady : ErrorCode::InvalidParameter);
        const std::optional<size_t> slot = idleAppearanceLocked(*station);
        if (!slot)
            return fail(ErrorCode::Busy);
        Leg& leg = newLegLocked(*station, int(*slot), LegState::Ringing, false);
        leg.number = call.calling;
        leg.name = call.name;
        leg.called = call.called;
        leg.trunk = call.trunk;
        leg.withheld = call.withheld;
        leg.redirect = call.redirect;
        leg.reason = call.redirect.empty() ? Redirect::None : call.reason;
        leg.trunkGroup = call.trunkGroup;
        leg.trunkMember = call.trunkMember;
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

Status Pbx::farHangUp(StationRef ref)
{
    return locked([&](Outbox& out) -> Status {
        Station* station = usableLocked(ref);
        if (!station)
            return fail(ErrorCode::InvalidFunction);
        std::optional<uint64_t> id;
        if (station->current && !m_legs.at(*station->current)->peer)
            id = station->current;
        for (const auto& [legId, leg] : m_legs)
            if (!id && leg->station == ref && !leg->peer && leg->state == LegState::Ringing)
                id = legId;
        for (const auto& [legId, leg] : m_legs)
            if (!id && leg->station == ref && !leg->peer && !leg->outgoing)
                id = legId;
        if (!id)
            return fail(ErrorCode::InvalidFunction);
        releaseLegLocked(*id, true, out);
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
        view.transmitted = path->second->consumed;
    }
    return view;
}

// --- voice path ----------------------------------------------------------------------------------------

void Pbx::fillVoice(unsigned board, unsigned port, std::span<uint8_t> samples)
{
    std::lock_guard voice(m_voiceLock);
    const auto found = m_voice.find({board, port});
    if (found == m_voice.end()) {
        std::fill(samples.begin(), samples.end(), kMuLawSilence);
        return;
    }
    VoicePort& path = *found->second;
    VoicePort* peer = nullptr;
    if (path.signal == Signal::Voice && path.peer)
        if (const auto other = m_voice.find(*path.peer); other != m_voice.end())
            peer = other->second.get();
    // Between two stations each hears what the other's set sends, once it sends any.
    if (peer && peer->transmit.size() >= samples.size()) {
        std::copy_n(peer->transmit.begin(), samples.size(), samples.begin());
        peer->transmit.erase(peer->transmit.begin(), peer->transmit.begin() + std::ptrdiff_t(samples.size()));
    } else {
        renderSignal(*path.plan, path.signal, path.produced - path.start, samples);
    }
    path.produced += samples.size();
}

void Pbx::consumeVoice(unsigned board, unsigned port, std::span<const uint8_t> samples)
{
    std::lock_guard voice(m_voiceLock);
    auto& path = m_voice[{board, port}];
    if (!path)
        path = std::make_unique<VoicePort>();
    path->consumed += samples.size();
    path->transmit.insert(path->transmit.end(), samples.begin(), samples.end());
    while (path->transmit.size() > kMaxTransmitBuffered)
        path->transmit.pop_front();
}

Pbx::VoiceFill Pbx::voiceFill(unsigned board)
{
    const std::weak_ptr<Pbx> self = weak_from_this();
    return [self, board](unsigned port, std::span<uint8_t> samples) {
        if (const auto pbx = self.lock())
            pbx->fillVoice(board, port, samples);
        else
            std::fill(samples.begin(), samples.end(), kMuLawSilence);
    };
}

Pbx::VoiceSink Pbx::voiceSink(unsigned board)
{
    const std::weak_ptr<Pbx> self = weak_from_this();
    return [self, board](unsigned port, std::span<const uint8_t> samples) {
        if (const auto pbx = self.lock())
            pbx->consumeVoice(board, port, samples);
    };
}

void Pbx::attachAudio(unsigned board, board::AudioClock& clock)
{
    clock.setVoicePath(voiceFill(board));
    clock.setPlaySink(voiceSink(board));
    for (unsigned channel = 0; channel < board::audio::kChannels; ++channel)
        clock.setSource(channel, {board::AudioSourceKind::VoicePath});
}

} // namespace sim::pbx
