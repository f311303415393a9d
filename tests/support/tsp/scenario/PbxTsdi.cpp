/*
 * Plays the switch behind a fake TSDI board: requests of the provider come in through the call
 * hook, are queued to one worker thread and handed there to the PbxLink. What the link then does
 * to the sets changes an EmulatedSet, is translated into event packets and goes through per-port
 * outgoing queues back into FakeTsdi. A poll on the same worker turns the signals the PBX plays
 * into DSP events. m_lock guards the sets, faults and holds, and m_queueLock the agenda and
 * outgoing packets; m_queueLock may be taken while m_lock is held, not the other way round.
 * start() attaches the link, and stop() detaches it and joins the worker.
 */
#include "tests/support/tsp/scenario/PbxTsdi.h"

#include <algorithm>
#include <tuple>

#include "platform/base/Clock.h"

#include "sim/phone/PhoneCodes.h"
#include "sim/phone/SetFamily.h"
#include "tsp/tsdi/EventRules.h"
#include "tsp/tsdi/tsdi.h"

namespace tests::support::scenario {

namespace {

using sim::phone::Events;
using sim::phone::LampMode;

// The integrations as hsk reports them (its channel information template and display), with
// the PBX type the board configuration gives for each.
constexpr FamilyInfo kFamilies[] = {
    {"Lucen74", 1, 1, u"7434D", u"Lucent Definity G3 Series", 0x2BFF, 1, 40, "ATT"},
    {"RLM8000", 4, 2, u"400", u"Rolm 8000 Series", 0x2BFF, 2, 30, "ROLM"},
    {"NorM1", 2, 3, u"2616", u"Nortel Meridian-1 PBX", 0x2FFF, 2, 24, "NT_M1"},
    {"MitelSX", 7, 4, u"Superset 430", u"Mitel SX-2000S", 0x3BFF, 4, 40, "MITEL"},
    {"Lucen84", 6, 5, u"8434", u"Lucent Definity G3 Series", 0x0BFF, 2, 40, "LUC8400"},
    {"Optiset", 5, 6, u"Advance Plus", u"Siemems Hicom 300 E", 0x2BFF, 2, 24, "OPTISET"},
    {"NEC", 8, 7, u"Dterm Series III", u"NEC NEAX2400", 0x2BFF, 2, 20, "NEC"},
};

constexpr uint16_t kSetWide = 0xFFFF;
constexpr uint16_t kAllDetection = 0xFFFF;
constexpr unsigned kLowByteBits = 8;
constexpr uint32_t kLowByte = 0xFF;
constexpr uint32_t kLampIdMask = 0xFFFF;
// Channel information (ROLM): set type low byte, switch type bits 8-11, integration 12-15.
constexpr uint16_t kRolmIntegration = 2;
constexpr unsigned kInfoSwitchShift = 8;
constexpr unsigned kInfoIntegrationShift = 12;
constexpr uint16_t kNibble = 0xF;

// The DSP's cues (as hsk's DSP rules and its DSP's templates have them).
constexpr uint32_t kSignalPollMs = 10;
// Milliseconds of real time, not of the test clock: a reader empties its buffer even while the
// test clock stands still.
constexpr uint32_t kOutgoingPollMs = 1;
constexpr uint16_t kRolm = 2;
constexpr uint32_t kProgressDialTone = 0x1;
constexpr uint32_t kProgressBusy = 0x2;
constexpr uint32_t kProgressRingback = 0x4;
constexpr uint32_t kProgressErrorTone = 0x40;
// Progress bits outside this mask (4, 5, 9, 14 and from 17 up) switch on call analysis in
// pollSignals(). A progress mask of 0x7 therefore asks for plain tones only, while 0x17 asks for
// analysis too.
constexpr uint32_t kProgressWithoutAnalysis = 0x1BDCF;
constexpr uint32_t kToneVoice = 0x2;
constexpr uint32_t kToneMachine = 0x8;
constexpr uint8_t kDialToneData = 11;
constexpr uint8_t kRolmDialToneData = 12;
constexpr uint8_t kFaxToneData = 25;
constexpr uint8_t kSitData = 30; // 914 and 1371 Hz first

// For the other integrations a reorder tone is reported as busy, and only when analysis is on.
bool buildsErrorTone(uint16_t integration)
{
    return integration == 1 || integration == kRolm || integration == 5; // Lucent, ROLM, Lucent 8400
}

// Lets tests and hooks name a request either way: "TSDI_Dial" and "Dial" both become "Dial", the
// form that faults are stored and compared in.
std::string withoutPrefix(const std::string& name)
{
    return name.rfind("TSDI_", 0) == 0 ? name.substr(5) : name;
}

} // namespace

// The worker's agenda as a board's time line: the PBX's delayed reactions become its items. The
// PBX may hold it past the PbxTsdi's end: it then drops what it is given.
class PbxTsdi::Agenda final : public sim::board::LocalBus {
public:
    explicit Agenda(PbxTsdi& owner) : m_owner(&owner) {}
    // Takes the lock that after() holds while it posts, so once this returns no call from the PBX
    // is still using the owner.
    void release()
    {
        std::lock_guard lock(m_lock);
        m_owner = nullptr;
    }
    // The item keeps a plain pointer to the owner. That holds because it runs only on the owner's
    // own worker, which stop() joins before the owner goes.
    void after(int64_t delayNs, std::function<void()> action) override
    {
        std::lock_guard lock(m_lock);
        if (m_owner)
            m_owner->postNs([owner = m_owner, action = std::move(action)] { owner->runReaction(action); }, delayNs);
    }
    // Only after() matters to the PBX here; the rest of the bus has nothing behind it and answers
    // zero or empty.
    uint32_t readMailbox(unsigned) override { return 0; }
    void writeMailbox(unsigned, uint32_t) override {}
    uint32_t pendingDoorbell() override { return 0; }
    void clearDoorbell(uint32_t) override {}
    void ringHost(uint32_t) override {}
    std::span<uint8_t> boardMemory() override { return {}; }
    std::span<uint8_t> flash() override { return {}; }

private:
    std::mutex m_lock;
    PbxTsdi* m_owner;
};

// The match is exact, case included. The pointer goes to the static table, so it stays valid and
// nobody frees it; an unknown name gives null.
const FamilyInfo* findFamily(const std::string& name)
{
    for (const FamilyInfo& family : kFamilies)
        if (name == family.name)
            return &family;
    return nullptr;
}

PbxTsdi::PbxTsdi(FakeTsdi& fake, std::shared_ptr<sim::phone::PbxLink> link, const FamilyInfo& family, unsigned ports,
                 uint16_t rolmModel)
    : m_fake(fake), m_link(std::move(link)), m_family(family), m_ports(ports), m_rolmModel(rolmModel), m_sets(ports),
      m_listening(ports), m_channelInfoSent(ports), m_outgoing(ports)
{
    const sim::phone::SetFamily setFamily = sim::phone::familyFor(family.pbxType);
    for (auto& set : m_sets) {
        set.configure(setFamily, sim::phone::switchTypeFor(family.pbxType, m_rolmModel), false);
        set.setDetectMask(kSetWide, kAllDetection);
        // Events raised by the initial mask are dropped: configuring a set must not look like
        // activity of the switch.
        Events ignored;
        set.setRawMask(family.rawMask, ignored);
    }
    m_agenda = std::make_shared<Agenda>(*this);
    m_worker = std::thread([this] { run(); });
    // Set after the thread has started, yet before any work can be posted, since nobody has the
    // agenda until the constructor returns. inject() relies on this id.
    m_workerId = m_worker.get_id();
}

std::shared_ptr<sim::board::LocalBus> PbxTsdi::timeLine()
{
    return m_agenda;
}

void PbxTsdi::clockMoved()
{
    {
        // The worker holds this lock from reading the time until it waits. Without taking it here,
        // the notification could fall between the two and be lost, and the worker would sleep
        // through the new time. The clock has to be moved before this call.
        std::lock_guard lock(m_queueLock); // a worker about to wait sees the new time
    }
    m_queueChanged.notify_all();
}

// Covers the agenda only: no item running and none due by now, an item due exactly now counting as
// due. Items for later do not matter, and packets still queued for a reader are told by
// undelivered().
bool PbxTsdi::quiet() const
{
    const int64_t now = platform::base::steadyNs();
    std::lock_guard lock(m_queueLock);
    if (m_running)
        return false;
    return std::none_of(m_queue.begin(), m_queue.end(), [&](const Item& item) { return item.dueNs <= now; });
}

// A count that rises when an item is posted, when a packet leaves its outgoing queue and when an
// item is done. Two equal readings mean none of these happened in between, which a single look at
// quiet() cannot tell.
uint64_t PbxTsdi::activity() const
{
    std::lock_guard lock(m_queueLock);
    return m_activity;
}

PbxTsdi::~PbxTsdi()
{
    stop();
}

void PbxTsdi::start()
{
    // Completions are built by react() from what the link answers.
    m_fake.setAnswers(false);
    m_fake.setCallHook([this](const TsdiCall& call) { return onCall(call); });
    m_fake.setQueryHook(
        [this](uint32_t channel, uint32_t event, uint32_t lamp) { return onQuery(channel, event, lamp); });
    {
        std::lock_guard lock(m_lock);
        m_attached = true;
    }
    // Called without m_lock, because the link may change sets from inside attached() and change()
    // takes that lock.
    m_link->attached(*this, m_ports);
}

// May be called again: the second call finds nothing attached and no thread to join. It must not
// run on the worker, which would then join itself. Agenda items not yet started are dropped, not
// run.
void PbxTsdi::stop()
{
    bool attached = false;
    {
        std::lock_guard lock(m_lock);
        attached = m_attached;
        // Cleared first, so that requests arriving while the link is being detached are no longer
        // posted to it.
        m_attached = false;
    }
    if (attached) {
        m_link->detached();
        m_fake.setCallHook(nullptr);
        m_fake.setQueryHook(nullptr);
    }
    m_agenda->release();
    {
        std::lock_guard lock(m_queueLock);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

// A count of 0 keeps the fault for good. With 2, the next two calls of that name fail and the
// third goes through. Of several faults for one name the oldest applies until it is used up.
void PbxTsdi::failRequest(const std::string& name, uint32_t result, unsigned times)
{
    std::lock_guard lock(m_lock);
    m_faults.push_back({withoutPrefix(name), false, result, times});
}

// A silenced request gets the silent verdict and does not reach the PBX, so no completion follows.
void PbxTsdi::silenceRequest(const std::string& name, unsigned times)
{
    std::lock_guard lock(m_lock);
    m_faults.push_back({withoutPrefix(name), true, TSDI_SUCCESS, times});
}

// Without a delay the lamp packet is withheld, with one it arrives that much later. Holds stay
// until the object goes; where several match, the last one added decides.
void PbxTsdi::holdLamp(uint16_t lampId, uint8_t mode, std::optional<uint32_t> delayMs)
{
    std::lock_guard lock(m_lock);
    m_holds.push_back({lampId, mode, delayMs});
}

// Same meaning of the delay as for lamps, but a hold without a delay wins over any other for the
// same code, whatever their order.
void PbxTsdi::holdDsp(uint8_t code, std::optional<uint32_t> delayMs)
{
    std::lock_guard lock(m_lock);
    m_dspHolds.push_back({code, delayMs});
}

// Keeps only a weak reference, so polling does not keep the PBX alive. A further call while
// polling runs just swaps the PBX; a second chain of polls would report on the same state twice as
// often.
void PbxTsdi::watchSignals(std::weak_ptr<sim::pbx::Pbx> pbx)
{
    {
        std::lock_guard lock(m_lock);
        m_pbx = std::move(pbx);
        if (m_watching)
            return;
        m_watching = true;
    }
    post([this] { pollSignals(); }, kSignalPollMs);
}

// Returns a copy taken under the lock, so a test can read it while the worker goes on. A port out
// of range gives a default set.
sim::phone::EmulatedSet PbxTsdi::set(unsigned port) const
{
    std::lock_guard lock(m_lock);
    return port < m_sets.size() ? m_sets[port] : sim::phone::EmulatedSet{};
}

// --- the provider's requests -----------------------------------------------------------------

FakeTsdi::CallVerdict PbxTsdi::onCall(const TsdiCall& call)
{
    // Runs on the thread of the caller and only decides the verdict; what the PBX makes of the
    // request happens later on the worker, so a request does not wait for the PBX.
    FakeTsdi::CallVerdict verdict;
    const std::string name = withoutPrefix(call.name);
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
            if (it->name != name)
                continue;
            verdict.silent = it->silent;
            if (!it->silent)
                verdict.result = it->result;
            // A count of 0 is left alone and so never expires; any other count is used up by one
            // per matching call.
            if (it->times != 0 && --it->times == 0)
                m_faults.erase(it);
            break;
        }
        // The fault verdict found above still applies to a channel that is out of range or not
        // attached.
        if (!m_attached || call.channel >= m_ports)
            return verdict;
        // The masks are stored here and not in react(), so the next poll already hears with them.
        // A refused or silenced request leaves the former masks in place.
        if (name == "DSPCpDetectEnable" && call.args.size() >= 2 && !verdict.silent
            && (!verdict.result || *verdict.result == TSDI_SUCCESS)) {
            m_listening[call.channel].progress = call.args[0];
            m_listening[call.channel].tones = call.args[1];
        }
    }
    if (verdict.silent || (verdict.result && *verdict.result != TSDI_SUCCESS))
        return verdict;
    post([this, call] { react(call); });
    return verdict;
}

// Packets that the link raises during the call are captured and sent after the completion. A
// SetHookState thus gives the host its hook state event first and then the lamps and display that
// the PBX changed because of it.
void PbxTsdi::react(const TsdiCall& call)
{
    const unsigned port = call.channel;
    const std::string name = withoutPrefix(call.name);
    using tests::support::tsdiPacket;
    std::vector<uint8_t> completion;
    // Needs no lock: the flag and the captured packets are touched only on the worker.
    m_capturing = true;
    if (name == "PressButton" && !call.args.empty()) {
        // The key code carries two values: 0x0305 is passed on as 0x05 and 0x03.
        const uint32_t code = call.args[0];
        m_link->keyPressed(port, static_cast<uint16_t>(code & kLowByte), static_cast<uint16_t>(code >> kLowByteBits));
    } else if (name == "SetHookState" && !call.args.empty()) {
        const bool offHook = call.args[0] == TSDI_OFFHOOK;
        {
            std::lock_guard lock(m_lock);
            announceChannelInfoLocked(port);
        }
        // The set is off or on hook before the link hears of it, so its reaction finds the new
        // state.
        change(port, [&](sim::phone::EmulatedSet& set, Events& out) { set.setHook(offHook, out); });
        m_link->hookChanged(port, 0, offHook);
        completion = tsdiPacket(TSDI_CC_EVENT, TSDI_HOOKSTATE, {static_cast<uint8_t>(call.args[0])});
    } else if (name == "Dial") {
        const bool ok = m_link->dialed(port, call.text);
        {
            // The number is remembered even when the link refuses the dialing.
            std::lock_guard lock(m_lock);
            m_sets[port].stored().lastDialed = call.text;
        }
        completion = ok ? tsdiPacket(TSDI_CC_EVENT, TSDI_DIAL_COMPLETE)
                        : tsdiPacket(TSDI_CC_EVENT, TSDI_FAILURE_EVENT, {TSDI_FAIL_DIAL});
    } else if (name == "PressSoftKeyButton" && call.args.size() >= 2) {
        m_link->softKeyPressed(port, static_cast<uint16_t>(call.args[0]), static_cast<uint8_t>(call.args[1]));
    } else if (name == "SetMessageWaiting" && call.args.size() >= 2) {
        const bool on = call.args[1] == TSDI_MWI_ON;
        const bool ok = m_link->messageWaiting(port, static_cast<uint16_t>(call.args[0]), call.text, on);
        // A refused request leaves the stored message-waiting state and number as they were.
        if (ok) {
            std::lock_guard lock(m_lock);
            m_sets[port].stored().messageWaiting = on;
            m_sets[port].stored().messageWaitingNumber = call.text;
        }
        completion = ok ? tsdiPacket(TSDI_CC_EVENT, TSDI_MWI_COMPLETE)
                        : tsdiPacket(TSDI_CC_EVENT, TSDI_FAILURE_EVENT, {TSDI_FAIL_MWI});
    } else if (name == "DSPDial") {
        // The data byte is 23 only when the first argument is present and zero; no argument counts
        // as nonzero and gives 24.
        completion = tsdiPacket(TSDI_DSP_EVENT, TSDI_DTMF_DIAL_COMPLETE,
                                {static_cast<uint8_t>(call.args.empty() || call.args[0] ? 24 : 23)});
    } else if (name == "DSPGenerateBeep") {
        completion = tsdiPacket(TSDI_DSP_EVENT, TSDI_TONE_COMPLETE);
    }
    m_capturing = false;
    std::vector<std::pair<unsigned, std::vector<uint8_t>>> captured;
    captured.swap(m_captured);
    if (!completion.empty())
        deliver(port, std::move(completion));
    for (auto& [to, packet] : captured)
        deliver(to, std::move(packet));
}

void PbxTsdi::runReaction(const std::function<void()>& action)
{
    // What one reaction of the PBX does to the sets reaches the host once it is all done (a
    // display written row by row is read whole), in the order raised.
    m_capturing = true;
    action();
    m_capturing = false;
    std::vector<std::pair<unsigned, std::vector<uint8_t>>> captured;
    captured.swap(m_captured);
    for (auto& [to, packet] : captured)
        deliver(to, std::move(packet));
}

// Answers at once, on the thread of the caller, from the present state of the set. An event it
// does not know or a channel out of range gives no answer.
std::optional<std::vector<uint8_t>> PbxTsdi::onQuery(uint32_t channel, uint32_t event, uint32_t lamp)
{
    std::lock_guard lock(m_lock);
    if (channel >= m_sets.size())
        return std::nullopt;
    const sim::phone::EmulatedSet& set = m_sets[channel];
    tsp::tsdi::Packet packet;
    switch (event) {
    case TSDI_QUERY_CARRIER: packet = tsp::tsdi::carrierPacket(set.carrier()); break;
    case TSDI_QUERY_VOICE:
        packet = tsp::tsdi::voiceStatePacket(static_cast<uint8_t>(set.voice().devices & kLowByte),
                                             static_cast<uint8_t>(set.voice().volume & kLowByte));
        break;
    case TSDI_QUERY_LAMP:
        // The first lamp query of a ROLM channel also triggers its channel information, which is
        // posted and so follows this answer.
        announceChannelInfoLocked(channel);
        packet = tsp::tsdi::lampRawPacket(m_family.integration,
                                          static_cast<uint8_t>(set.lamp(static_cast<uint16_t>(lamp & kLampIdMask))),
                                          static_cast<uint16_t>(lamp & kLampIdMask));
        break;
    case TSDI_QUERY_RINGER:
        packet = set.ringer().on ? tsp::tsdi::ringerEnablePacket(static_cast<uint8_t>(set.ringer().mode & kLowByte),
                                                                 static_cast<uint8_t>(set.ringer().volume & kLowByte))
                                 : tsp::tsdi::ringerDisablePacket();
        break;
    default: return std::nullopt;
    }
    const auto bytes = packet.bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// --- the PBX's hand on the sets ----------------------------------------------------------------

template <typename Change>
void PbxTsdi::change(unsigned port, Change body)
{
    // The body runs with m_lock held and so may call only the ...Locked helpers. The events go out
    // after the lock is released, because send() takes it again to look at the holds.
    Events events;
    {
        std::lock_guard lock(m_lock);
        if (port >= m_sets.size())
            return;
        body(m_sets[port], events);
    }
    send(port, events);
}

void PbxTsdi::send(unsigned port, const Events& events)
{
    const tsp::tsdi::EventFlags flags;
    for (const sim::phone::SetEvent& event : events) {
        // The same translation the provider's side of the code uses decides which events become
        // packets; the others end here.
        const tsp::tsdi::EventTranslation t = tsp::tsdi::translateEvent(m_family.integration, flags, event.code, event.datum);
        if (t.action != tsp::tsdi::EventAction::Send)
            continue;
        const auto bytes = t.packet.bytes();
        std::vector<uint8_t> packet(bytes.begin(), bytes.end());
        std::optional<uint32_t> delay;
        bool withheld = false;
        if (packet.size() >= 6 && packet[2] == TSDI_LAMP_RAW) {
            const uint8_t mode = packet[3];
            // The id is little-endian: bytes 0x05, 0x01 make 0x0105. Holds compare the low byte
            // only, so one set for 0x0005 matches that lamp as well.
            const uint16_t id = static_cast<uint16_t>(packet[4] | (packet[5] << kLowByteBits));
            std::lock_guard lock(m_lock);
            for (const Hold& hold : m_holds)
                if (hold.mode == mode && (hold.lampId & kLowByte) == (id & kLowByte)) {
                    withheld = !hold.delayMs;
                    delay = hold.delayMs;
                }
        }
        if (withheld)
            continue;
        if (delay) {
            // Packets sent in the meantime overtake this one. It goes straight to deliver(), so
            // the holds are not applied a second time.
            post([this, port, packet]() mutable { deliver(port, std::move(packet)); }, *delay);
            continue;
        }
        inject(port, std::move(packet));
    }
}

// On the worker a packet is captured while a request or reaction runs and delivered at once
// otherwise. From any other thread it is posted, which keeps delivery on the worker. The thread is
// compared first, so other threads do not read m_capturing.
void PbxTsdi::inject(unsigned port, std::vector<uint8_t> packet)
{
    if (std::this_thread::get_id() == m_workerId && m_capturing) {
        m_captured.emplace_back(port, std::move(packet));
        return;
    }
    if (std::this_thread::get_id() == m_workerId) {
        deliver(port, std::move(packet));
        return;
    }
    post([this, port, packet = std::move(packet)]() mutable { deliver(port, std::move(packet)); });
}

// Sent once per port and for the ROLM integration only. The caller holds m_lock, which guards the
// flag; it is set before posting, so a second query cannot queue another announcement.
void PbxTsdi::announceChannelInfoLocked(unsigned port)
{
    if (m_family.integration != kRolmIntegration || port >= m_channelInfoSent.size() || m_channelInfoSent[port])
        return;
    m_channelInfoSent[port] = true;
    const sim::phone::SetFamily setFamily = sim::phone::familyFor(m_family.pbxType);
    // With set code 0x05, switch type 3 and integration 2 this gives 0x05 + 0x0300 + 0x2000 =
    // 0x2305.
    const uint16_t datum = static_cast<uint16_t>((setFamily.phoneSetCode & kLowByte)
                                                 | (sim::phone::switchTypeFor(m_family.pbxType, m_rolmModel) & kNibble)
                                                       << kInfoSwitchShift
                                                 | (kRolmIntegration & kNibble) << kInfoIntegrationShift);
    // After the answer the host waits for.
    post([this, port, datum] { send(port, Events{{sim::phone::evt::kRawChannelInfo, datum}}); });
}

// Gives the fake one text of rows times columns characters, without separators: each row is padded
// with blanks or cut to the width, and missing rows are blank. A display of 2 by 24 gives 48
// characters. The caller holds m_lock.
void PbxTsdi::updateDisplayLocked(unsigned port)
{
    const sim::phone::Display& display = m_sets[port].display();
    std::string text;
    for (unsigned row = 0; row < m_family.rows; ++row) {
        std::string line = row < display.rows.size() ? display.rows[row] : std::string();
        line.resize(m_family.columns, ' ');
        text += line;
    }
    m_fake.setDisplay(port, text);
}

void PbxTsdi::setLamp(unsigned port, uint16_t id, LampMode mode)
{
    change(port, [&](sim::phone::EmulatedSet& set, Events& out) { set.setLamp(id, mode, out); });
}

void PbxTsdi::setDisplayRow(unsigned port, unsigned row, std::string_view text)
{
    change(port, [&](sim::phone::EmulatedSet& set, Events& out) {
        set.setDisplayRow(row, text, out);
        // Done before the events go out, so a host that reads the display on hearing of the change
        // finds the new text. The two other display methods keep the same order.
        updateDisplayLocked(port);
    });
}

void PbxTsdi::writeDisplay(unsigned port, unsigned row, unsigned column, std::string_view text)
{
    change(port, [&](sim::phone::EmulatedSet& set, Events& out) {
        set.writeDisplay(row, column, text, out);
        updateDisplayLocked(port);
    });
}

void PbxTsdi::clearDisplay(unsigned port)
{
    change(port, [&](sim::phone::EmulatedSet& set, Events& out) {
        set.clearDisplay(out);
        updateDisplayLocked(port);
    });
}

void PbxTsdi::setRinger(unsigned port, const sim::phone::Ringer& ringer)
{
    change(port, [&](sim::phone::EmulatedSet& set, Events& out) { set.setRinger(ringer, out); });
}

void PbxTsdi::ring(unsigned port, uint16_t appearance)
{
    change(port, [&](sim::phone::EmulatedSet& set, Events& out) { set.ring(appearance, out); });
}

void PbxTsdi::setVoice(unsigned port, const sim::phone::Voice& voice)
{
    change(port, [&](sim::phone::EmulatedSet& set, Events& out) { set.setVoice(voice, out); });
}

void PbxTsdi::setCarrier(unsigned port, bool present)
{
    change(port, [&](sim::phone::EmulatedSet& set, Events& out) {
        set.setCarrier(present, out);
        // Updated under the same lock as the set and before the event is sent, so the fake and the
        // set agree when the host hears of it.
        m_fake.setCarrier(port, present ? 1 : 0);
    });
}

// Does not go through change(): a caller id raises no event and is only stored with the set.
void PbxTsdi::setCallerId(unsigned port, const std::optional<sim::phone::CallerId>& id)
{
    std::lock_guard lock(m_lock);
    if (port >= m_sets.size())
        return;
    if (id)
        m_sets[port].setCallerId(*id);
    else
        m_sets[port].clearCallerId();
}

void PbxTsdi::setSoftKey(unsigned port, unsigned key, std::optional<uint16_t> position)
{
    change(port, [&](sim::phone::EmulatedSet& set, Events& out) { set.setSoftKey(key, position, out); });
}

void PbxTsdi::callStatus(unsigned port, uint16_t status)
{
    change(port, [&](sim::phone::EmulatedSet& set, Events& out) { set.callStatus(status, out); });
}

// --- the DSP's cues ----------------------------------------------------------------------------

void PbxTsdi::pollSignals()
{
    using sim::pbx::Signal;
    std::shared_ptr<sim::pbx::Pbx> pbx;
    {
        std::lock_guard lock(m_lock);
        pbx = m_pbx.lock();
        if (!pbx || !m_attached) {
            // Ends the chain of polls; the cleared flag lets a later watchSignals() start a new
            // one.
            m_watching = false;
            return;
        }
    }
    // The PBX is asked without m_lock held; the lock is taken again below to compare the result
    // with what each port heard last.
    std::vector<std::pair<Signal, bool>> heard(m_ports, {Signal::Silence, false});
    for (unsigned port = 0; port < m_ports; ++port)
        if (const auto view = pbx->station({0, port})) {
            // A 425 Hz plan's tones are not the DSP's templates: it hears none of them.
            const bool european = view->tonePlan == &sim::pbx::europeanTones();
            heard[port] = {view->signal, european};
        }
    // Given up before any lock is taken, since this may be the last reference and would then
    // destroy the PBX here.
    pbx.reset();
    std::vector<std::tuple<unsigned, uint8_t, uint8_t>> cues;
    {
        std::lock_guard lock(m_lock);
        for (unsigned port = 0; port < m_ports; ++port) {
            Listening& l = m_listening[port];
            const auto [signal, european] = heard[port];
            // Only the signal directly before is remembered: ringback followed by voice can report
            // a connect, but ringback, silence, voice cannot.
            if (signal != l.heard) {
                l.before = l.heard;
                l.heard = signal;
                l.reported = false;
            }
            // Each signal is reported once, until it changes. One that no mask asked for stays
            // unreported, so a detection enabled while the tone still sounds gives its cue at the
            // next poll.
            if (l.reported || european)
                continue;
            const bool analysis = (l.tones & kToneVoice) || (l.progress & ~kProgressWithoutAnalysis) != 0;
            const bool afterRingback = l.before == Signal::Ringback;
            std::optional<std::pair<uint8_t, uint8_t>> cue;
            switch (signal) {
            case Signal::DialTone:
                if (l.progress & kProgressDialTone)
                    cue = {TSDI_DIALTONE, m_family.integration == kRolm ? kRolmDialToneData : kDialToneData};
                break;
            case Signal::Ringback:
                if (l.progress & kProgressRingback)
                    cue = {TSDI_TONE_RINGBACK, 0};
                break;
            case Signal::Busy:
                if ((l.progress & kProgressBusy) || analysis)
                    cue = {TSDI_CALLP_BUSY, 0};
                break;
            case Signal::Reorder:
                // The error tone comes first where the integration has one and the mask asks for
                // it; otherwise analysis hears the same signal as busy.
                if ((l.progress & kProgressErrorTone) && buildsErrorTone(m_family.integration))
                    cue = {TSDI_CALLP_ERROR_TONE, 0};
                else if (analysis)
                    cue = {TSDI_CALLP_BUSY, 0};
                break;
            case Signal::Sit:
                if (analysis)
                    cue = {TSDI_CALLP_SIT, kSitData};
                break;
            case Signal::Voice:
                if (analysis && afterRingback)
                    cue = {TSDI_CALLP_CONNECT, 0};
                break;
            case Signal::Fax:
                if (analysis && afterRingback)
                    cue = {TSDI_CALLP_FAX, kFaxToneData};
                break;
            case Signal::Machine:
                // Without the machine bit in the tone mask an answering machine is just an answer
                // and reported as a connect.
                if (analysis && afterRingback)
                    cue = {(l.tones & kToneMachine) ? uint8_t{TSDI_CALLP_ANSWERMACHINE} : uint8_t{TSDI_CALLP_CONNECT}, 0};
                break;
            default:
                l.reported = true; // silence: nothing to hear
                break;
            }
            if (cue) {
                l.reported = true;
                cues.emplace_back(port, cue->first, cue->second);
            }
        }
    }
    // Sent after m_lock is released, because sendDsp() takes it.
    for (const auto& [port, code, data] : cues)
        sendDsp(port, code, data);
    // Each poll posts the next, so there is one at a time and it follows the test clock.
    post([this] { pollSignals(); }, kSignalPollMs);
}

void PbxTsdi::sendDsp(unsigned port, uint8_t code, uint8_t data)
{
    std::vector<uint8_t> packet = tests::support::tsdiPacket(TSDI_DSP_EVENT, code, {data});
    std::optional<uint32_t> delay;
    {
        std::lock_guard lock(m_lock);
        for (const DspHold& hold : m_dspHolds)
            if (hold.code == code) {
                // Returns at the first hold without a delay; among holds with a delay the last one
                // counts.
                if (!hold.delayMs)
                    return;
                delay = hold.delayMs;
            }
    }
    if (delay) {
        post([this, port, packet]() mutable { deliver(port, std::move(packet)); }, *delay);
        return;
    }
    inject(port, std::move(packet));
}

// --- the worker --------------------------------------------------------------------------------

void PbxTsdi::post(std::function<void()> work, uint32_t delayMs)
{
    // Widened before multiplying: 5000 ms are already 5,000,000,000 ns, more than 32 bits hold.
    postNs(std::move(work), int64_t{delayMs} * platform::base::kNsPerMs);
}

// The due time is fixed now, on the provider's clock; a negative delay counts as none. Work posted
// once the worker is stopping is dropped without notice.
void PbxTsdi::postNs(std::function<void()> work, int64_t delayNs)
{
    const int64_t due = platform::base::steadyNs() + std::max<int64_t>(delayNs, 0);
    {
        std::lock_guard lock(m_queueLock);
        if (m_stopping)
            return;
        m_queue.push_back({due, std::move(work)});
        ++m_activity;
    }
    m_queueChanged.notify_all();
}

// Packets queue per port, so those of one port arrive in the order delivered here even when its
// reader is slow. A port out of range is dropped.
void PbxTsdi::deliver(unsigned port, std::vector<uint8_t> packet)
{
    {
        std::lock_guard lock(m_queueLock);
        if (port >= m_outgoing.size())
            return;
        m_outgoing[port].push_back(std::move(packet));
    }
    flushOutgoing();
}

// A busy port keeps its packets and does not hold up the others; the result tells whether any port
// is still waiting.
bool PbxTsdi::flushOutgoing()
{
    bool waiting = false;
    for (unsigned port = 0; port < m_ports; ++port) {
        for (;;) {
            std::vector<uint8_t> packet;
            {
                std::lock_guard lock(m_queueLock);
                if (m_outgoing[port].empty())
                    break;
                // Copied, not moved, because a busy reader leaves the packet at the head for the
                // next try. The lock is released between this and pop_front(), which is sound only
                // while the worker alone removes packets.
                packet = m_outgoing[port].front();
            }
            const FakeTsdi::Written written = m_fake.tryInject(port, packet);
            if (written == FakeTsdi::Written::Busy) {
                waiting = true;
                break;
            }
            // Written, or lost with a channel that is not started.
            std::lock_guard lock(m_queueLock);
            m_outgoing[port].pop_front();
            ++m_activity;
        }
    }
    return waiting;
}

bool PbxTsdi::undelivered() const
{
    std::lock_guard lock(m_queueLock);
    return std::any_of(m_outgoing.begin(), m_outgoing.end(), [](const auto& q) { return !q.empty(); });
}

// Holds m_queueLock except while it writes packets or runs an item, so items may post further ones
// and other threads can post meanwhile.
void PbxTsdi::run()
{
    std::unique_lock lock(m_queueLock);
    for (;;) {
        if (m_stopping)
            return;
        // Packets a reader has not made room for yet go first, as soon as it has.
        lock.unlock();
        const bool waiting = flushOutgoing();
        lock.lock();
        // Looked at again because stop() may have come while the lock was released.
        if (m_stopping)
            return;
        // The first item that is due, in the order posted; a late one waits without holding
        // back those behind it.
        const int64_t now = platform::base::steadyNs();
        // Among the items already due the order of posting counts, not the due time: if A was
        // posted first for 50 and B later for 20, and the clock jumps to 60, A runs first.
        auto due = std::find_if(m_queue.begin(), m_queue.end(), [&](const Item& item) { return item.dueNs <= now; });
        if (due == m_queue.end()) {
            const auto clock = platform::base::currentClock();
            if (waiting) {
                // A reader busy with the last packet: looked at again soon (real time).
                m_queueChanged.wait_for(lock, std::chrono::milliseconds(kOutgoingPollMs));
            } else if (m_queue.empty() || !clock->runsInRealTime()) {
                // A clock that does not run in real time says when it moved (clockMoved).
                m_queueChanged.wait(lock);
            } else {
                auto next = std::min_element(m_queue.begin(), m_queue.end(),
                                             [](const Item& a, const Item& b) { return a.dueNs < b.dueNs; });
                m_queueChanged.wait_for(lock, std::chrono::nanoseconds(next->dueNs - now));
            }
            continue;
        }
        // Taken out while the lock is still held: a post from another thread could invalidate the
        // iterator afterwards.
        std::function<void()> work = std::move(due->work);
        m_queue.erase(due);
        // Set under the same lock as the erase, so quiet() cannot see the item gone from the queue
        // and not yet running.
        m_running = true;
        lock.unlock();
        work();
        work = nullptr; // what it held goes before the item counts as done
        lock.lock();
        m_running = false;
        ++m_activity;
    }
}

} // namespace tests::support::scenario
