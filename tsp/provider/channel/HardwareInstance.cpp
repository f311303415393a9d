/*
 * Runs one board channel: an open starts the channel, gathers its pipe, events and timers in a
 * Session and starts a thread that waits on them. Board events come in through the pipe, are
 * unpacked and go to the attached line. Requests go the other way, as packets that the Send
 * methods queue for the thread. Sync packets wait while a request is in progress; async ones do
 * not, and may cancel a running dial or beep. Opens are counted, and the last close stops the
 * thread.
 */
#include "tsp/provider/channel/HardwareInstance.h"

#include <array>
#include <span>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Error.h"
#include "platform/base/Utf.h"
#include "platform/base/Wait.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/Packet.h"

namespace tsp::provider {

using namespace channel;
namespace base = platform::base;

namespace {

// The limit covers a field filled to its end with no closing zero: with 50, indices 0 to 49 are
// read.
std::u16string boundedText(const char16_t* text, size_t chars)
{
    std::u16string out;
    for (size_t i = 0; i < chars && text[i] != 0; ++i)
        out.push_back(text[i]);
    return out;
}

uint32_t systemError() { return static_cast<uint32_t>(base::lastError()); }

std::atomic<size_t> g_liveSessions{0};

} // namespace

// What one open of the channel needs, shared by the CHardwareInstance, the channel thread and any
// method holding a copy of the pointer. A thread that outlives CloseDeviceInterface therefore
// still finds its events, queues and pipe in place.
struct CHardwareInstance::Session {
    Session() { ++g_liveSessions; }
    ~Session() { --g_liveSessions; }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    uint32_t index = 0;
    bool nortel = false;
    std::atomic<CChannelLineSide*> line{nullptr};
    // Set by a close that gave up waiting for the thread: the thread ends at its next step and
    // never calls the line again.
    std::atomic<bool> abandoned{false};

    std::shared_ptr<platform::pipe::PipeClient> pipe;
    std::shared_ptr<base::Event> dataAvailable;
    std::shared_ptr<base::Event> dataRead;
    std::shared_ptr<base::Event> kill;
    std::shared_ptr<base::Event> syncEvent;
    std::shared_ptr<base::Event> asyncEvent;
    // A wake makes the thread call periodicWork; resume only makes it look again whether idle
    // passes are due, and handover takes it to handOverKept at the top of its loop.
    std::shared_ptr<base::Event> wake;
    std::shared_ptr<base::Event> resume;
    std::shared_ptr<base::Event> handover;
    std::shared_ptr<base::Semaphore> threadEnded;
    std::shared_ptr<base::WaitableTimer> silenceTimer;
    std::shared_ptr<base::WaitableTimer> lampTimer;

    std::mutex syncMutex;
    std::deque<RequestPacket> syncQueue;
    std::mutex asyncMutex;
    std::deque<RequestPacket> asyncQueue;

    // What came for the line during its open, for it once it is open (channel thread only), and
    // whether there is any: the end of the open wakes the thread only then.
    std::deque<std::pair<ChannelRecord, uint32_t>> kept;
    std::atomic<bool> keptAny{false};

    // While this is set, runSync takes no packet and the thread leaves the sync event out of its
    // wait. Async packets are not held back.
    std::atomic<bool> requestInProgress{false};
    std::atomic<bool> beepInProgress{false};
    std::atomic<bool> dspDialInProgress{false};

    // The dial buffer, the timings that go with it and the masks last sent.
    mutable std::mutex mutex;
    std::optional<std::string> dialBuffer;
    std::optional<DigitTimings> timings;
    // False until a first pair was queued, so that masks of 0 and 0, equal to the initial values
    // below, still go out once.
    bool masksSent = false;
    uint32_t lastFrequencyMask = 0;
    uint32_t lastToneMask = 0;

    template<typename... Ts>
    void log(std::string_view format, const Ts&... args) const
    {
        TraceLog(static_cast<int>(index), format, args...);
    }

    // The line, unless the session was given up.
    CChannelLineSide* lineSide() const { return abandoned.load() ? nullptr : line.load(); }

    // The event is set after the lock is released, so the woken thread does not run straight into
    // a held lock.
    bool pushSync(const RequestPacket& packet)
    {
        {
            std::lock_guard lock(syncMutex);
            syncQueue.push_back(packet);
        }
        syncEvent->set();
        return true;
    }
    bool pushAsync(const RequestPacket& packet)
    {
        {
            std::lock_guard lock(asyncMutex);
            asyncQueue.push_back(packet);
        }
        asyncEvent->set();
        return true;
    }
    std::optional<RequestPacket> takeSync()
    {
        std::lock_guard lock(syncMutex);
        if (syncQueue.empty())
            return std::nullopt;
        RequestPacket packet = syncQueue.front();
        syncQueue.pop_front();
        return packet;
    }
    // One signal of the auto-reset sync event can stand for several packets, so the queue itself
    // is asked what is left.
    bool syncWaiting()
    {
        std::lock_guard lock(syncMutex);
        return !syncQueue.empty();
    }
    std::optional<RequestPacket> takeAsync()
    {
        std::lock_guard lock(asyncMutex);
        if (asyncQueue.empty())
            return std::nullopt;
        RequestPacket packet = asyncQueue.front();
        asyncQueue.pop_front();
        return packet;
    }

    void clearDialBuffer()
    {
        std::lock_guard lock(mutex);
        dialBuffer.reset();
    }

    uint32_t run();
    bool idlePassDue() const;
    void readPacket();
    void runAsync();
    void runSync();
    void dspDial(const std::string& digits, bool stop);
    void beep(uint32_t duration);
    void lineEvent(const ChannelRecord& record, uint32_t count);
    void passOn(CChannelLineSide& line, const ChannelRecord& record, uint32_t count);
    void handOverKept();
    void sendLineEvent(const ChannelRecord& record, uint32_t count);
    void sendToneMonitoring();
};

// Starts a dial, or with stop set sends the one-character stop string instead. If the call
// succeeds, requestInProgress stays set until SetRequestInProgress clears it.
void CHardwareInstance::Session::dspDial(const std::string& digits, bool stop)
{
    if (!stop) {
        std::optional<DigitTimings> given;
        {
            std::lock_guard lock(mutex);
            given = timings;
        }
        // The string's own timings go with it, so it never plays with the previous string's.
        if (given) {
            uint32_t duration = given->digitDuration, speed = given->dialSpeed;
            (void)TSDI_SetParm(index, kParmDigitDuration, &duration);
            (void)TSDI_SetParm(index, kParmDialSpeed, &speed);
        }
    }
    requestInProgress = true;
    const std::string stopText(1, static_cast<char>(kStopDigits));
    if (TSDI_DSPDial(index, stop ? stopText.c_str() : digits.c_str()) != TSDI_SUCCESS) {
        // Left set, the flag would hold back the sync queue, and a dial buffer left in place would
        // keep GetDisplay from returning a display.
        requestInProgress = false;
        clearDialBuffer();
        log("TSDI_DSPDial failure");
        return;
    }
    if (!stop)
        dspDialInProgress = true;
}

// A duration of 0 counts as a request in progress but not as a running beep, so a later request
// finds no beep to cancel.
void CHardwareInstance::Session::beep(uint32_t duration)
{
    requestInProgress = true;
    if (TSDI_DSPGenerateBeep(index, duration) != TSDI_SUCCESS) {
        requestInProgress = false;
        log("TSDI_DSPGenerateBeep failure");
        return;
    }
    if (duration != 0)
        beepInProgress = true;
}

// Empties the async queue even while a request is in progress, which is how a running dial or beep
// can be cut short. Work that must follow the cancelled job is queued again as a sync packet.
void CHardwareInstance::Session::runAsync()
{
    log("CHardwareInstance::OnAsyncRequestMessage");
    while (auto packet = takeAsync()) {
        if (abandoned)
            return;
        log("CHardwareInstance::OnAsyncRequestMessage m_AsyncReqPkt[0] %x", packet->type());
        switch (packet->type()) {
        case kAsyncGenerateDigits: {
            // SendAsyncGenerateDigits puts the stop code as a single byte behind the two-byte
            // header, hence length 3 and index 2.
            const bool stop = packet->length() == 3 && packet->bytes()[2] == kStopDigits;
            const std::string digits = stop ? std::string() : packet->textAt(RequestPacket::kHeader);
            // If "12" is playing when "34" arrives, the dial is cancelled and "34" goes to the
            // sync queue, where it stays while requestInProgress is set. With nothing running, the
            // packet goes straight to dspDial.
            if (dspDialInProgress || beepInProgress) {
                if (dspDialInProgress)
                    (void)TSDI_DSPDial(index, nullptr);
                else
                    (void)TSDI_DSPGenerateBeep(index, 0);
                // The new digits start once the cancelled work has reported its completion.
                if (!stop) {
                    RequestPacket again(kSyncGenerateDigits);
                    (void)again.putText(digits);
                    pushSync(again);
                }
            } else {
                dspDial(digits, stop);
            }
            break;
        }
        case kAsyncGenerateBeep: {
            const uint32_t duration = packet->numberAt(RequestPacket::kHeader).value_or(0);
            // The running job is cancelled, whichever kind it is. A duration of 0 queues nothing
            // afterwards, so it ends a dial as well as a beep.
            if (dspDialInProgress || beepInProgress) {
                if (dspDialInProgress)
                    (void)TSDI_DSPDial(index, nullptr);
                else
                    (void)TSDI_DSPGenerateBeep(index, 0);
                if (duration != 0) {
                    RequestPacket again(kSyncGenerateBeep);
                    (void)again.putNumber(duration);
                    pushSync(again);
                }
            } else {
                beep(duration);
            }
            break;
        }
        case kAsyncGatherDigitsCancel: {
            log("CHardwareInstance::OnAsyncRequestMessage GatherDigitsCancel.");
            const uint32_t call = packet->numberAt(RequestPacket::kHeader).value_or(0);
            if (call != 0)
                if (auto* line = lineSide())
                    line->cancelDigitGathering(call);
            break;
        }
        default: log("CHardwareInstance::OnAsyncRequestMessage unknown event type"); break;
        }
    }
}

// Takes packets in queue order until none is left or one starts a request. With a dial and a
// new-display packet waiting, a dial that starts sets requestInProgress, and the display packet
// stays queued for a later call.
void CHardwareInstance::Session::runSync()
{
    // Packets wait while a hook change, dial or beep started here has not reported completion,
    // also those that came while the wait still held the sync event.
    while (!requestInProgress) {
        auto packet = takeSync();
        if (!packet || abandoned)
            return;
        if (packet->type() != kSyncLineEvent)
            log("CHardwareInstance::OnSyncRequestMessage m_SyncReqPkt[0] %x", packet->type());
        const size_t at = RequestPacket::kHeader;
        switch (packet->type()) {
        case kSyncToneMonitoring:
            if (auto* line = lineSide())
                line->callProgDetectEnable(packet->numberAt(at).value_or(0), packet->numberAt(at + 4).value_or(0));
            break;
        case kSyncGenerateDigits: dspDial(packet->textAt(at), false); break;
        case kSyncGenerateBeep: beep(packet->numberAt(at).value_or(0)); break;
        case kSyncSetParm: {
            uint32_t value = packet->numberAt(at + 4).value_or(0);
            (void)TSDI_SetParm(index, packet->numberAt(at).value_or(0), &value);
            break;
        }
        case kSyncNewDisplay:
            if (auto* line = lineSide())
                line->newDisplay();
            break;
        case kSyncLineEvent: {
            // The layout that sendLineEvent and SendOnLineEvent write: seven 4-byte words at
            // offsets 0 to 24 behind the header, then the count at 28. The three must change
            // together.
            ChannelRecord record{};
            for (size_t i = 0; i < record.size(); ++i)
                record[i] = packet->numberAt(at + 4 * i).value_or(0);
            const uint32_t count = packet->numberAt(at + 4 * record.size()).value_or(0);
            // The line may have closed while the event was queued, so its state is checked now.
            if (auto* line = lineSide())
                if (line->isOpen())
                    line->onLineEvent(record, count);
            break;
        }
        case kSyncCancelSilence: {
            silenceTimer->cancel();
            log("CHardwareInstance::OnSyncRequestMessage MonitorToneCancel.");
            const uint32_t call = packet->numberAt(at).value_or(0);
            if (call != 0)
                if (auto* line = lineSide())
                    line->cancelMonitorTone(call);
            break;
        }
        default: log("CHardwareInstance::OnSyncRequestMessage unknown event type"); break;
        }
    }
}

void CHardwareInstance::Session::sendLineEvent(const ChannelRecord& record, uint32_t count)
{
    RequestPacket packet(kSyncLineEvent);
    for (uint32_t word : record)
        (void)packet.putNumber(word);
    (void)packet.putNumber(count);
    pushSync(packet);
}

// Queues the selected call's masks unless the same pair was queued last. The mutex covers both the
// comparison and the update, so two callers cannot queue the same pair twice. It is taken before
// syncMutex; code needing both must keep that order.
void CHardwareInstance::Session::sendToneMonitoring()
{
    auto* line = lineSide();
    if (!line)
        return;
    const auto [frequency, tone] = line->toneMonitoringMasks();
    std::lock_guard lock(mutex);
    if (masksSent && frequency == lastFrequencyMask && tone == lastToneMask)
        return;
    RequestPacket packet(kSyncToneMonitoring);
    (void)packet.putNumber(frequency);
    (void)packet.putNumber(tone);
    pushSync(packet);
    masksSent = true;
    lastFrequencyMask = frequency;
    lastToneMask = tone;
}

// On a Nortel channel the event goes through the sync queue and so waits while a request is in
// progress; on others the line gets it at once.
void CHardwareInstance::Session::passOn(CChannelLineSide& line, const ChannelRecord& record, uint32_t count)
{
    if (record[0] == TSDI_LAMP_RAW && line.selectedCallInMwi()) {
        log("TSDI_LAMP_RAW - OnLineEvent skip due to MWI in progress");
        return;
    }
    if (nortel)
        sendLineEvent(record, count);
    else
        line.onLineEvent(record, count);
}

void CHardwareInstance::Session::lineEvent(const ChannelRecord& record, uint32_t count)
{
    auto* line = lineSide();
    if (!line)
        return;
    // Asked first: a line is open before its open ends, so an event is never lost between the two.
    const bool opening = line->isOpening();
    if (!line->isOpen()) {
        if (opening) {
            kept.emplace_back(record, count);
            // Before the thread looks again whether the open ended: an end it does not see then
            // sees this, and wakes it.
            keptAny = true;
        }
        return;
    }
    // Older events go first, or the line would see this one ahead of those kept during its open.
    handOverKept();
    passOn(*line, record, count);
}

// While the open goes on, the kept events stay. Once the line is open they are delivered in order
// of arrival; if the open failed or no line is attached, they are discarded.
void CHardwareInstance::Session::handOverKept()
{
    if (kept.empty())
        return;
    auto* line = lineSide();
    // Asked before isOpen: the other way round, an open that succeeds between the two questions
    // would look like a failed one, and the kept events would be thrown away.
    const bool opening = line && line->isOpening();
    if (line && line->isOpen()) {
        keptAny = false;
        while (!kept.empty()) {
            const auto [record, count] = kept.front();
            kept.pop_front();
            passOn(*line, record, count);
        }
    } else if (!opening) {
        // The open failed: nothing is meant for a line that is not open.
        keptAny = false;
        kept.clear();
    }
}

// Takes one message from the pipe to the line. Its class selects dspEvent or callControlEvent,
// periodic work follows, and a call-control record that the line wants passed on then goes through
// lineEvent.
void CHardwareInstance::Session::readPacket()
{
    log("ChannelThread Evt Rcvd channel %d", index);
    std::vector<uint8_t> bytes;
    bool readOk = false;
    // The peek gives the size of the waiting message, so a read that returns any other number of
    // bytes counts as failed.
    auto peeked = pipe->peek();
    if (peeked.ok() && peeked->messageBytesLeft > 0) {
        bytes.resize(peeked->messageBytesLeft);
        auto read = pipe->read(bytes);
        if (read.ok()) {
            readOk = *read == bytes.size();
            bytes.resize(*read);
        }
    }
    // Every read attempt is acknowledged: hsk's writers wait for it before their next packet.
    dataRead->set();
    if (!readOk) {
        log("ChannelThread read failure channel %d", index);
        return;
    }
    const auto event = unpackChannelEvent(bytes);
    if (!event) {
        // The refusal carries no reason, so the log line is chosen from the bytes: 4 bytes with a
        // length byte of 4 are logged as an unknown type, with a length byte of 5 as a bad packet.
        if (bytes.size() >= 3 && bytes[1] == bytes.size() && bytes.size() <= tsp::tsdi::kMaxPacket)
            log("ChannelThread unknown event type channel %d", index);
        else
            log("ChannelThread bad packet channel %d length %d", index, static_cast<uint32_t>(bytes.size()));
        return;
    }
    const ChannelRecord& record = event->record;
    const uint32_t count = event->count;
    int passOn = 0;
    if (auto* line = lineSide()) {
        if (event->klass == TSDI_DSP_EVENT)
            line->dspEvent(record, count);
        else
            passOn = line->callControlEvent(record, count);
    }
    // Fetched again, because a close may have given up the session while the line was handling the
    // event.
    if (auto* line = lineSide())
        line->periodicWork();
    if (passOn)
        lineEvent(record, count);
}

// Tells run whether its next wait needs a time limit. Apart from Nortel channels a closed line
// needs none, so a line that opens has to signal the thread to get idle passes.
bool CHardwareInstance::Session::idlePassDue() const
{
    // The Nortel integration's tick comes with every idle pass.
    if (nortel)
        return true;
    auto* line = lineSide();
    return line && line->isOpen() && line->periodicWorkDue();
}

// The channel thread: each round it deals with what earlier steps left waiting, then waits and
// handles one result. It returns 0 on kill, after releasing threadEnded, and 1 when the session
// was given up.
uint32_t CHardwareInstance::Session::run()
{
    // What each item of the wait stands for.
    enum class Slot : uint8_t { Data, Kill, Async, Silence, Sync, Wake, Handover, Resume };
    constexpr size_t kSlots = 8;

    (void)TSDI_BlockEvents(index, 0);
    log("ChannelThread device activated channel %d", index);
    for (;;) {
        if (abandoned)
            return 1;
        // Sync packets held back by a request now completed.
        if (!requestInProgress && syncWaiting())
            runSync();
        // What was kept for the line during its open, once the open has ended.
        handOverKept();
        // Indices 0-4 as the board's order; the sync event is left out while a request started
        // here awaits its completion, and the wake and the handover come after them. With no idle
        // pass due the thread waits on its events alone, and the line's resume joins them. A clock
        // that does not run in real time keeps its 200 ms steps all the same: they are what a test
        // counts and moves, and a step with nothing due calls nothing.
        const bool syncWaited = !requestInProgress;
        const bool parked = base::currentClock()->runsInRealTime() && !idlePassDue();
        std::array<base::WaitItem, kSlots> items{*dataAvailable, *kill, *asyncEvent, *silenceTimer,
                                                 *wake,          *wake, *wake,       *wake};
        std::array<Slot, kSlots> slots{Slot::Data, Slot::Kill, Slot::Async, Slot::Silence};
        size_t count = 4;
        // Leaving an item out shifts those behind it, which is why slots is filled alongside:
        // index 4 is Sync with no request in progress and Wake otherwise. A sync event left out
        // stays signalled until it is waited on again.
        if (syncWaited) {
            items[count] = *syncEvent;
            slots[count++] = Slot::Sync;
        }
        items[count] = *wake;
        slots[count++] = Slot::Wake;
        items[count] = *handover;
        slots[count++] = Slot::Handover;
        if (parked) {
            items[count] = *resume;
            slots[count++] = Slot::Resume;
        }
        const base::WaitResult result = base::waitAny(std::span<const base::WaitItem>(items.data(), count),
                                                      parked ? base::kInfinite : kIdlePassMs, base::Alertable::Yes);
        if (abandoned)
            return 1;
        if (result.signalled()) {
            switch (slots[result.index]) {
            case Slot::Data: readPacket(); break;
            case Slot::Kill:
                log("ChannelThread stopped on channel %d", index);
                // CloseDeviceInterface waits for this release with a time limit and joins the
                // thread only after it.
                if (!threadEnded->release().ok())
                    log("ChannelThread ReleaseSemaphore() channel: %d error 0x%lx", index, systemError());
                return 0;
            case Slot::Async:
                log("ChannelThread Async Req Rcvd channel %d", index);
                runAsync();
                break;
            // Only logged; the work is done in the callback that ArmSilenceTimer gives the timer.
            case Slot::Silence: log("ChannelThread Silence timer Rcvd channel %d", index); break;
            case Slot::Sync: runSync(); break;
            case Slot::Wake:
                if (auto* line = lineSide())
                    line->periodicWork();
                break;
            case Slot::Handover: break; // handed over at the top of the loop
            case Slot::Resume: break; // the passes start again with the next wait
            }
        } else if (result.ioCompletion()) {
            log("ChannelThread channel %d WAIT_IO_COMPLETION", index);
        } else if (result.timedOut()) {
            auto* line = lineSide();
            // Asked here too, since a Nortel channel has idle passes even with its line closed or
            // nothing due.
            if (line && line->isOpen() && line->periodicWorkDue())
                line->periodicWork();
            if (nortel) {
                // The tick is a record with a code and no data. It is queued whatever the line's
                // state, and runSync drops it if the line is not open.
                ChannelRecord tick{};
                tick[0] = kNortelTickCode;
                sendLineEvent(tick, 0);
            }
        } else {
            log("ChannelThread channel %d waitResult: 0x%lx GetLastError: 0x%lx", index, result.code(), systemError());
        }
    }
}

CHardwareInstance::CHardwareInstance(const tsdi_channel_info_tag& info, uint32_t dspKind)
    : m_index(info.dwChannelIndex),
      m_id(info.dwChannelID),
      m_switchName(boundedText(info.szSwitchName, 50)),
      m_phoneName(boundedText(info.szPhoneName, 50)),
      m_integration(boundedText(info.szIntegration, 50)),
      m_dspKind(dspKind)
{
    // Packs eight bytes into two words, lowest byte first: 0x78, 0x56, 0x34, 0x12 in reserved[0]
    // to reserved[3] give 0x12345678 in the first word.
    for (size_t w = 0; w < 2; ++w)
        for (size_t i = 0; i < 4; ++i)
            m_reserved[w] |= uint32_t{info.reserved[4 * w + i]} << (8 * i);
}

CHardwareInstance::~CHardwareInstance() { ForceClose(); }

size_t CHardwareInstance::LiveSessions() { return g_liveSessions.load(); }

uint32_t CHardwareInstance::Reserved(size_t word) const { return word < 2 ? m_reserved[word] : 0; }

template<typename... Ts>
void CHardwareInstance::log(std::string_view format, const Ts&... args) const
{
    TraceLog(static_cast<int>(m_index), format, args...);
}

// The caller's copy keeps the session alive for the rest of its call, even if a close takes it out
// of m_session meanwhile. Null means there is no running session.
std::shared_ptr<CHardwareInstance::Session> CHardwareInstance::session() const
{
    std::lock_guard lock(m_sessionLock);
    return m_session;
}

// Stored in m_line for a later open and in the running session, if there is one. Null detaches the
// line, and the thread then skips its line calls.
void CHardwareInstance::SetLineSide(CChannelLineSide* line)
{
    m_line = line;
    if (auto s = session()) {
        s->line = line;
        // A thread that waits on its events alone asks the new line whether it has work.
        s->resume->set();
    }
}

int CHardwareInstance::CreateDeviceProcess()
{
    log("CHardwareInstance::CreateDeviceProcess");
    return 1;
}

void CHardwareInstance::DestroyDeviceProcess() { log("CHardwareInstance::DestroyDeviceProcess"); }

int32_t CHardwareInstance::OpenCount() const { return m_openCount.load(); }

// The first open starts the channel and the thread; later ones only raise the count, and each that
// returned 1 needs its own close. A failure returns 0 with the count still 0, so the next call
// starts afresh. The mutex makes a second caller wait for the outcome.
int CHardwareInstance::OpenDeviceInterface()
{
    std::lock_guard open(m_openMutex);
    log("CHardwareInstance::OpenDeviceInterface");
    if (m_openCount > 0) {
        ++m_openCount;
        return 1;
    }
    log("CHardwareInstance::OpenDeviceInterface, start chan %ld", m_index);
    if (TSDI_StartChannel(m_index) != TSDI_SUCCESS) {
        log("TSDI_StartChannel channel %d failure", m_index);
        return 0;
    }
    auto s = std::make_shared<Session>();
    s->index = m_index;
    s->nortel = IsNortelM1();
    s->line = m_line.load();
    const std::string index = std::to_string(m_index);
    // Undoes the start after a later step failed. The system error is read for the log first,
    // before TSDI_StopChannel could change it.
    const auto failed = [&](std::string_view line) {
        log(line, m_index, systemError());
        (void)TSDI_StopChannel(m_index);
        return 0;
    };
    // The pipe and the next two events are opened by name, not created, so they must exist once
    // the channel has started.
    auto pipe = platform::pipe::PipeClient::open("\\\\.\\pipe\\evtpipe" + index, platform::pipe::PipeAccess::Read);
    if (!pipe.ok())
        return failed("CHardwareInstance::OpenDeviceInterface CreateFile 1 channel %d error (%lx)");
    s->pipe = *pipe;
    auto available = base::Event::open("dataAvailEvt" + index);
    if (!available.ok())
        return failed("CHardwareInstance::OpenDeviceInterface 1 OpenEvent channel %d error (%lx)");
    s->dataAvailable = *available;
    auto read = base::Event::open("dataReadEvt" + index);
    if (!read.ok())
        return failed("CHardwareInstance::OpenDeviceInterface 2 OpenEvent channel %d error (%lx)");
    s->dataRead = *read;
    // The queues' locks are plain mutexes that cannot fail to exist; their events can.
    const auto eventFailed = [&](std::string_view line) {
        log(line, systemError());
        (void)TSDI_StopChannel(m_index);
        return 0;
    };
    auto syncEvent = base::Event::create(base::ResetMode::Auto, false);
    if (!syncEvent.ok())
        return eventFailed("CHardwareInstance::OpenDeviceInterface Sync CreateEvent() failure: 0x%lx");
    s->syncEvent = *syncEvent;
    if (m_dspKind == TSDI_DSP_NORTEL) {
        auto lamp = base::WaitableTimer::create(base::ResetMode::Auto);
        // The lamp timer is optional: if it cannot be created, the open goes on and LampTimer
        // returns null.
        if (lamp.ok()) {
            s->lampTimer = *lamp;
            log("CHardwareInstance::OpenDeviceInterface CreateWaitableTimer : Timer Started");
        } else {
            log("CHardwareInstance::OpenDeviceInterface CreateWaitableTimer channel %d error (%lx)", m_index,
                systemError());
        }
    }
    auto asyncEvent = base::Event::create(base::ResetMode::Auto, false);
    if (!asyncEvent.ok())
        return eventFailed("CHardwareInstance::OpenDeviceInterface Async CreateEvent() failure: 0x%lx");
    s->asyncEvent = *asyncEvent;
    auto kill = base::Event::create(base::ResetMode::Auto, false);
    if (!kill.ok())
        return failed("CHardwareInstance::OpenDeviceInterface CreateEvent channel %d error (%lx)");
    s->kill = *kill;
    auto wake = base::Event::create(base::ResetMode::Auto, false);
    if (!wake.ok())
        return failed("CHardwareInstance::OpenDeviceInterface CreateEvent channel %d error (%lx)");
    s->wake = *wake;
    auto resume = base::Event::create(base::ResetMode::Auto, false);
    if (!resume.ok())
        return failed("CHardwareInstance::OpenDeviceInterface CreateEvent channel %d error (%lx)");
    s->resume = *resume;
    auto handover = base::Event::create(base::ResetMode::Auto, false);
    if (!handover.ok())
        return failed("CHardwareInstance::OpenDeviceInterface CreateEvent channel %d error (%lx)");
    s->handover = *handover;
    auto ended = base::Semaphore::create(0, 1);
    if (!ended.ok())
        return failed("CHardwareInstance::OpenDeviceInterface CreateSemaphore() channel %d error (%lx)");
    s->threadEnded = *ended;
    auto silence = base::WaitableTimer::create(base::ResetMode::Auto);
    if (!silence.ok())
        return failed("CHardwareInstance::OpenDeviceInterface CreateWaitableTimer channel %d error (%lx)");
    s->silenceTimer = *silence;
    // Started last, because run uses the pipe, events and silence timer without checking them. The
    // captured copy of s is the thread's own share in the session.
    auto thread = base::Thread::start([s](base::Thread&) { return s->run(); });
    if (!thread.ok())
        return failed("CHardwareInstance::OpenDeviceInterface AfxBeginThread channel %d error (%lx)");
    m_thread = *thread;
    {
        std::lock_guard lock(m_sessionLock);
        m_session = s;
    }
    m_openCount = 1;
    return 1;
}

// Takes back one open: from a count of 3, two calls only lower it and the third stops thread and
// channel. At 0 it does nothing. It must not run on the channel thread, which would wait for
// itself until the time limit and then be given up.
void CHardwareInstance::CloseDeviceInterface()
{
    std::lock_guard open(m_openMutex);
    log("CHardwareInstance::CloseDeviceInterface");
    if (m_openCount <= 0)
        return;
    if (--m_openCount != 0)
        return;
    std::shared_ptr<Session> s;
    {
        std::lock_guard lock(m_sessionLock);
        // Taken out first, so that Send calls made from now on find no session and return 0.
        s = std::move(m_session);
    }
    if (!s)
        return;
    s->kill->set();
    const base::WaitResult ended = base::waitOne(*s->threadEnded, kThreadStopMs);
    // A thread held up in a call is not joined, since that could block the close without limit;
    // once it is abandoned, lineSide gives it no line.
    if (!ended.signalled()) {
        log("CHardwareInstance::CloseDeviceInterface 1 WaitForSingleObject() channel: %d error (%lx) (%lx)", m_index,
            ended.code(), systemError());
        // The thread keeps the session; it ends at its next step without touching the line.
        s->abandoned = true;
    } else {
        (void)m_thread->join();
    }
    m_thread.reset();
    if (s->silenceTimer)
        s->silenceTimer->cancel();
    if (s->lampTimer)
        s->lampTimer->cancel();
    {
        std::lock_guard lock(s->syncMutex);
        s->syncQueue.clear();
    }
    {
        std::lock_guard lock(s->asyncMutex);
        s->asyncQueue.clear();
    }
    // An abandoned thread may still be using the pipe, so the pipe is then left to the session.
    if (!s->abandoned && s->pipe)
        s->pipe->close();
    if (TSDI_StopChannel(m_index) != TSDI_SUCCESS)
        log("TSDI_StopChannel failure channel %d", m_index);
    log("CHardwareInstance::CloseDeviceInterface done");
}

void CHardwareInstance::ForceClose()
{
    while (OpenCount() > 0)
        CloseDeviceInterface();
}

// Goes by the attached line alone, so the channel need not be open; without a line the answer is
// 0.
int CHardwareInstance::IsLineInService()
{
    auto* line = m_line.load();
    return line && line->isInService() ? 1 : 0;
}

// Returns 0 with an empty text while a dial buffer is held or when the board call fails. The
// buffer's header bytes are not part of the text.
int CHardwareInstance::GetDisplay(std::string& text)
{
    text.clear();
    if (DialBuffer())
        return 0;
    char display[kDisplayBufferSize] = {};
    if (TSDI_GetDisplay(m_index, display, kDisplayBufferSize) != TSDI_SUCCESS) {
        log("TSDI_GetDisplay failure");
        return 0;
    }
    for (size_t i = kDisplayHeader; i < kDisplayBufferSize && display[i] != 0; ++i)
        text.push_back(display[i]);
    return 1;
}

// A result of 1 means that the packet was queued, not that it was carried out; 0 means there is no
// session.
int CHardwareInstance::SendSyncRequestMsg(const RequestPacket& packet)
{
    auto s = session();
    if (!s) {
        log("CHardwareInstance::SendSyncRequestMsg() m_SyncRequestMutexHandle == 0 channel: %d", m_index);
        return 0;
    }
    return s->pushSync(packet) ? 1 : 0;
}

// As for sync packets, but the thread takes these even while a request is in progress.
int CHardwareInstance::SendAsyncRequestMsg(const RequestPacket& packet)
{
    auto s = session();
    if (!s) {
        log("CHardwareInstance::SendAsyncRequestMsg() m_AsyncRequestMutexHandle == 0 channel: %d", m_index);
        return 0;
    }
    return s->pushAsync(packet) ? 1 : 0;
}

// Returns 1 also when the masks are unchanged and nothing is queued.
int CHardwareInstance::SendSetToneMonitoring()
{
    auto s = session();
    if (!s) {
        log("CHardwareInstance::SendSyncRequestMsg() m_SyncRequestMutexHandle == 0 channel: %d", m_index);
        return 0;
    }
    s->sendToneMonitoring();
    return 1;
}

int CHardwareInstance::SendSetParm(uint32_t parameter, uint32_t value)
{
    RequestPacket packet(kSyncSetParm);
    (void)packet.putNumber(parameter);
    (void)packet.putNumber(value);
    if (!SendSyncRequestMsg(packet)) {
        log("CHardwareInstance::SendSetParm() channel: %d error", m_index);
        return 0;
    }
    return 1;
}

int CHardwareInstance::SendOnNewDisplayMsg()
{
    if (!SendSyncRequestMsg(RequestPacket(kSyncNewDisplay))) {
        log("CHardwareInstance::SendOnNewDisplayMsg() channel: %d error", m_index);
        return 0;
    }
    return 1;
}

// Hands an event to the line on the channel thread. A line that is not open when the packet is
// taken loses the event; it is not kept.
int CHardwareInstance::SendOnLineEvent(const ChannelRecord& record, uint32_t count)
{
    RequestPacket packet(kSyncLineEvent);
    for (uint32_t word : record)
        (void)packet.putNumber(word);
    (void)packet.putNumber(count);
    if (!SendSyncRequestMsg(packet)) {
        log("CHardwareInstance::SendOnLineEvent() channel: %d error", m_index);
        return 0;
    }
    return 1;
}

int CHardwareInstance::SendSyncGenerateDigits(const std::string& digits)
{
    RequestPacket packet(kSyncGenerateDigits);
    if (digits.size() > kMaxDspDigits || !packet.putText(digits) || !SendSyncRequestMsg(packet)) {
        log("CHardwareInstance::SendSyncGenerateDigits() channel: %d error", m_index);
        return 0;
    }
    return 1;
}

int CHardwareInstance::SendSyncGenerateBeep(uint32_t duration)
{
    RequestPacket packet(kSyncGenerateBeep);
    (void)packet.putNumber(duration);
    if (!SendSyncRequestMsg(packet)) {
        log("CHardwareInstance::SendSyncGenerateBeep() channel: %d error", m_index);
        return 0;
    }
    return 1;
}

int CHardwareInstance::SendSyncCancelSilence(uint32_t callId)
{
    RequestPacket packet(kSyncCancelSilence);
    (void)packet.putNumber(callId);
    if (!SendSyncRequestMsg(packet)) {
        log("CHardwareInstance::SendSyncCancelSilence() channel: %d error", m_index);
        return 0;
    }
    return 1;
}

// With the stop code, digits and timings are ignored. Otherwise a string longer than kMaxDspDigits
// is refused with 0 and nothing is queued.
int CHardwareInstance::SendAsyncGenerateDigits(const std::string& digits, uint8_t stop,
                                               std::optional<DigitTimings> timings)
{
    RequestPacket packet(kAsyncGenerateDigits);
    if (stop == kStopDigits) {
        (void)packet.putByte(kStopDigits);
    } else {
        if (digits.size() > kMaxDspDigits) {
            log("CHardwareInstance::SendAsyncGenerateDigits() channel: %d Buffer too big", m_index);
            return 0;
        }
        (void)packet.putText(digits);
        if (timings)
            if (auto s = session()) {
                // Stored before the packet is queued, so that dspDial finds them when the thread
                // takes the packet.
                std::lock_guard lock(s->mutex);
                s->timings = timings;
            }
    }
    if (!SendAsyncRequestMsg(packet)) {
        log("CHardwareInstance::SendAsyncGenerateDigits() channel: %d error", m_index);
        return 0;
    }
    return 1;
}

// The beep replaces a dial or beep that is running; a duration of 0 just ends it.
int CHardwareInstance::SendAsyncGenerateBeep(uint32_t duration)
{
    RequestPacket packet(kAsyncGenerateBeep);
    (void)packet.putNumber(duration);
    if (!SendAsyncRequestMsg(packet)) {
        log("CHardwareInstance::SendAsyncGenerateBeep() channel: %d error", m_index);
        return 0;
    }
    return 1;
}

int CHardwareInstance::SendAsyncGatherDigitsCancel(uint32_t callId)
{
    RequestPacket packet(kAsyncGatherDigitsCancel);
    (void)packet.putNumber(callId);
    if (!SendAsyncRequestMsg(packet)) {
        log("CHardwareInstance::SendAsyncGatherDigitsCancel() channel: %d error", m_index);
        return 0;
    }
    return 1;
}

void CHardwareInstance::WakePeriodicWork()
{
    if (auto s = session())
        s->wake->set();
}

void CHardwareInstance::LineOpenEnded()
{
    if (auto s = session(); s && s->keptAny)
        s->handover->set();
}

// A thread whose wait has a time limit does not wait on resume. The signal then stays set and ends
// the next unlimited wait at once, at the cost of one extra round.
void CHardwareInstance::ResumeIdlePasses()
{
    if (auto s = session())
        s->resume->set();
}

// Without a session the three flags read as false, and their setters do nothing.
bool CHardwareInstance::RequestInProgress() const
{
    auto s = session();
    return s && s->requestInProgress;
}
bool CHardwareInstance::BeepInProgress() const
{
    auto s = session();
    return s && s->beepInProgress;
}
bool CHardwareInstance::DspDialInProgress() const
{
    auto s = session();
    return s && s->dspDialInProgress;
}
// Changes the flag and signals nothing. The thread reads it at the top of its next round and, if
// it is clear, runs the sync packets that were held back.
void CHardwareInstance::SetRequestInProgress(bool on)
{
    if (auto s = session())
        s->requestInProgress = on;
}
void CHardwareInstance::SetBeepInProgress(bool on)
{
    if (auto s = session())
        s->beepInProgress = on;
}
void CHardwareInstance::SetDspDialInProgress(bool on)
{
    if (auto s = session())
        s->dspDialInProgress = on;
}

// Returns a copy made under the lock. An empty string still counts as a buffer for GetDisplay.
std::optional<std::string> CHardwareInstance::DialBuffer() const
{
    auto s = session();
    if (!s)
        return std::nullopt;
    std::lock_guard lock(s->mutex);
    return s->dialBuffer;
}

void CHardwareInstance::SetDialBuffer(std::string digits)
{
    if (auto s = session()) {
        std::lock_guard lock(s->mutex);
        s->dialBuffer = std::move(digits);
    }
}

void CHardwareInstance::ClearDialBuffer()
{
    if (auto s = session())
        s->clearDialBuffer();
}

int CHardwareInstance::ArmSilenceTimer(uint32_t callId, uint32_t ms)
{
    auto s = session();
    if (!s)
        return 0;
    // The session owns the timer, so a callback with a shared pointer could keep its own session
    // alive. With the weak one it returns at once when the session is gone.
    std::weak_ptr<Session> weak = s;
    // The product needs 64 bits: 5000 ms are 5,000,000,000 ns, more than 32 bits can hold.
    const auto status = s->silenceTimer->set(int64_t{ms} * base::kNsPerMs, 0, [weak, callId] {
        auto session = weak.lock();
        if (!session)
            return;
        session->log("CompletedSilenceRoutine");
        if (auto* line = session->lineSide())
            if (line->silenceCompleted(callId))
                session->sendToneMonitoring();
    });
    return status.ok() ? 1 : 0;
}

// Stops the timer directly from the caller's thread, without telling the line as
// SendSyncCancelSilence does for a nonzero call ID.
void CHardwareInstance::CancelSilenceTimer()
{
    if (auto s = session())
        s->silenceTimer->cancel();
}

// The caller's pointer stays valid after the channel is closed, but the last close cancels the
// timer.
std::shared_ptr<platform::base::WaitableTimer> CHardwareInstance::LampTimer() const
{
    auto s = session();
    return s ? s->lampTimer : nullptr;
}

} // namespace tsp::provider
