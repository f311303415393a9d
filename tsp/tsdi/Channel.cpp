/*
 * Runs one port of the telephone board: it brings the port up, passes its events to a reader
 * through a named pipe, and carries out requests on it. A thread takes native events,
 * translateEvent turns them into packets, and sendPipe writes them one at a time, waiting until
 * the reader has taken the one before. Answers to query() and the packets of the DSP object use
 * the same pipe and the same lock. start() builds things in an order in which the thread finds
 * what it uses, and stop() takes them down so that nothing goes before its last user. Requests
 * answer 0 for success and nonzero otherwise, with the native result kept in m_lastResult.
 */
#include "tsp/tsdi/Channel.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/base/Clock.h"
#include "platform/base/Error.h"
#include "platform/base/Utf.h"
#include "platform/base/Wait.h"
#include "tsp/tsdi/Display.h"
#include "tsp/tsdi/Integration.h"

namespace tsp::tsdi {

namespace base = platform::base;

namespace {

// The native line states: 0 is off hook and 1 is on hook.
constexpr uint8_t kOffHook = 0;
constexpr uint8_t kOnHook = 1;
constexpr uint32_t kCarrierPresent = 1;
constexpr uint32_t kAllApps = 0xFFFF;
constexpr uint32_t kBoardDialPause = QL_PARM_INTERDIGIT_DELAY;
constexpr uint32_t kPortsPerBoard = 16;
constexpr uint32_t kDialPauseScale = 10;
constexpr uint32_t kLastParm = 11;
// The caller-identification record's facility-code fields, each with its zero.
constexpr size_t kMwiOnField = sizeof(QL_CPID_PARMS::mwi_on);
constexpr size_t kMwiOffField = sizeof(QL_CPID_PARMS::mwi_off);

// Keeps the low 32 bits of an address. The result is for trace lines and cannot be turned back
// into a pointer.
uint32_t pointerWord(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// A wide text narrowed for the native calls: only when every character is ASCII and the text is
// shorter than `limit`.
bool narrowAscii(std::u16string_view text, size_t limit, std::string& out)
{
    // The limit counts the terminating zero, so a limit of 10 accepts 9 characters.
    if (text.size() >= limit)
        return false;
    out.clear();
    for (char16_t c : text) {
        // A zero inside the text would end the native string early, so it is refused like a
        // character above 0x7F. The output may then hold the part before it and must not be used.
        if (c == 0 || c > 0x7F)
            return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

// Lets several waits share one deadline: with a deadline of 5000, a clock of 4700 gives 300 and a
// clock of 5200 gives 0.
int32_t remainingMs(int64_t deadlineMs)
{
    // A computed -1 would be the native API's wait without end: clamp at 0.
    return static_cast<int32_t>(std::max<int64_t>(0, deadlineMs - base::steadyMs()));
}

} // namespace

// Tells whether a lamp event belongs to a call appearance, which is what waitSettled looks for. An
// integration without a case here has no appearance keys.
bool isCallAppearanceKey(uint16_t integration, uint16_t datum)
{
    // The key is the low byte; the high byte is dropped except for NEC, which compares the whole
    // value.
    const uint8_t key = static_cast<uint8_t>(datum & 0xFF);
    switch (integration) {
    case kRolm: return key != 0x5B;
    case kMitel: return key >= 1 && key <= 12;
    // The odd keys from 15 to 81: 15 and 17 count, 16 does not.
    case kLucent8400: return key >= 15 && key <= 81 && (key & 1) != 0;
    case kOptiset: return key >= 23 && key <= 29;
    // NEC lamp data are whole lamp ids: the appearances are lamps 0x1000-0x1017.
    case kNec: return datum >= 0x1000 && datum <= 0x1017;
    default: return false;
    }
}

// Stores its arguments and touches no hardware. The native calls begin in start().
CHANNEL::CHANNEL(uint16_t index, ChannelConfig config) : m_index(index), m_config(std::move(config)) {}

// An earlier explicit stop() does no harm, since the second call returns at once.
CHANNEL::~CHANNEL() { stop(); }

const char* CHANNEL::errorText(uint16_t result) const
{
    // A null text becomes an empty string, so the result can go straight into a "%s".
    const char* text = m_config.api->ql_get_err_str(result);
    return text ? text : "";
}

// Records the result before judging it, which is what lets a failure branch trace
// errorText(lastResult()). It is the latest result alone, so it has to be read before the next
// native call.
bool CHANNEL::ok(uint16_t result)
{
    m_lastResult.store(result);
    return result == QL_OK;
}

// Hands out a shared copy, so the object outlives a call in progress even when stop() drops the
// member meanwhile.
std::shared_ptr<DSP> CHANNEL::dsp() const
{
    std::lock_guard lock(m_dspLock);
    return m_dsp;
}

// A start that fails part way leaves what it has built in the members, and stop() releases it;
// stop() therefore has to cope with missing events, thread and pipe.
bool CHANNEL::start()
{
    const bool started = startSequence();
    if (started) {
        m_startFailed.store(false);
        trace("CHANNEL::CHANNEL() channel: %d created: 0x%lx", m_index, pointerWord(this));
    }
    return started;
}

// Brings the port up step by step and gives up at the first failure. Missing carrier is no
// failure: it skips the hook cycle and the rest goes on.
bool CHANNEL::startSequence()
{
    NativeApi& api = *m_config.api;
    const uint32_t n = channelNumber();
    // Manual reset, so that once set an event stays visible to later waits as well. That matters
    // for the closing event, which must release writers that arrive after it was set.
    auto closingEvent = base::Event::create(base::ResetMode::Manual, false);
    auto closedEvent = base::Event::create(base::ResetMode::Manual, false);
    auto offHookSeen = base::Event::create(base::ResetMode::Manual, false);
    if (!closingEvent.ok() || !closedEvent.ok() || !offHookSeen.ok())
        return false;
    m_closingEvent = *closingEvent;
    m_closedEvent = *closedEvent;
    m_offHookSeen = *offHookSeen;

    if (!ok(api.ql_init_chan(n))) {
        trace("CHANNEL::CHANNEL() ql_init_chan() channel: %d failure: %s", m_index, errorText(lastResult()));
        return false;
    }
    uint32_t code = api.rawAccessCode();
    if (!ok(api.ql_set_parm(n, QL_PARM_RAW_UNLOCK, &code))) {
        trace("CHANNEL::CHANNEL() 2 ql_set_parm() channel: %d failure: %s", m_index, errorText(lastResult()));
        return false;
    }
    uint32_t carrier = 0;
    if (!ok(api.ql_get_carrier_state(n, &carrier))) {
        trace("CHANNEL::CHANNEL() ql_get_carrier_state() channel: %d failure: %s", m_index, errorText(lastResult()));
        return false;
    }
    // The low 16 bits hold the state that counts here; the upper half is masked off before the
    // comparison.
    if ((carrier & 0xFFFF) != kCarrierPresent) {
        trace("CHANNEL::CHANNEL() channel: %d No carrier on startup", m_index);
    } else {
        if (!ok(api.ql_set_line_state(n, 0, kOffHook))) {
            trace("CHANNEL::CHANNEL() 1 ql_set_line_state() channel: %d failure: %s", m_index,
                  errorText(lastResult()));
            return false;
        }
        if (!waitOffHook())
            return false;
        const uint16_t integration = m_config.integration;
        // This relies on the numeric order of the integration codes: a code at or above kMitel is
        // treated as settling on a lamp. waitSettled repeats the expression, and the two must stay
        // the same, because the mask set here is meant for the lamp events it waits for.
        const bool settlesOnLamp = integration == kRolm || integration >= kMitel;
        if (settlesOnLamp && !ok(api.ql_set_detect_mask_raw(n, 1))) {
            trace("CHANNEL::CHANNEL() MITEL or 8400 ql_set_detect_mask_raw() channel: %d failure: %s", m_index,
                  errorText(lastResult()));
            return false;
        }
        // Sent after the raw mask is in place, so that the lamp change that follows it can be
        // reported.
        if (!ok(api.ql_set_line_state(n, 0, kOnHook))) {
            trace("CHANNEL::CHANNEL() 2 ql_set_line_state() channel: %d failure: %s", m_index,
                  errorText(lastResult()));
            return false;
        }
        if (!waitSettled())
            return false;
    }
    uint32_t startParameter = m_config.startParameter;
    if (!ok(api.ql_set_parm(n, QL_PARM_CHANNEL_1, &startParameter))) {
        trace("CHANNEL::CHANNEL() 1 ql_set_parm() channel: %d failure: %s", m_index, errorText(lastResult()));
        return false;
    }
    if (!ok(api.ql_set_detect_mask(n, m_config.detectMask, kAllApps))) {
        trace("CHANNEL::CHANNEL() ql_set_detect_mask() channel: %d failure: %s", m_index, errorText(lastResult()));
        return false;
    }
    // Replaces the temporary raw mask of the hook cycle with the configured one, so it has to come
    // after waitSettled.
    if (!ok(api.ql_set_detect_mask_raw(n, m_config.rawDetectMask))) {
        trace("CHANNEL::CHANNEL() ql_set_detect_mask_raw() channel: %d failure: %s", m_index,
              errorText(lastResult()));
        return false;
    }
    // The pipe, its events and the semaphore must exist before the thread starts: the thread
    // releases the semaphore first of all and may send a packet right after.
    if (!makePipeObjects())
        return false;

    // The thread works on this object through the captured pointer, so the object may not go
    // before the thread has been joined, which stop() sees to.
    auto thread = base::Thread::start([this](base::Thread&) { return eventThread(); });
    if (!thread.ok()) {
        trace("CHANNEL::CHANNEL() _beginthread() channel: %d failure: 0x%lx", m_index,
              static_cast<uint32_t>(thread.error()));
        return false;
    }
    // Stored before the wait, so that stop() can still join the thread when the wait below fails.
    m_thread = *thread;
    // Takes the one count the thread releases as it begins. The count is then 0 again and free for
    // the release at the thread's end.
    const base::WaitResult started = base::waitOne(m_startSemaphore, kThreadWaitMs);
    if (!started.signalled()) {
        trace("CHANNEL::CHANNEL() WaitForSingleObject() channel: %d failure rc: 0x%lx 0x%lx", m_index, started.code(),
              base::lastError());
        return false;
    }

    // The DSP object is optional. Without a factory, or when the factory gives null, the channel
    // still starts and the DSP requests answer 1.
    if (m_config.dspFactory) {
        // The DSP object gets a way into this channel's pipe, so its packets queue behind the same
        // lock as the thread's events.
        std::unique_ptr<DSP> made = m_config.dspFactory(m_config.dspKind, m_index, m_config.integration,
                                                        [this](const Packet& packet) { return sendPipe(packet); });
        // The query reads the block mode at the time it is asked, so a later change is seen
        // without telling the DSP object.
        if (made)
            made->setBlockedQuery([this] { return m_blockMode.load() != 0; });
        if (made && made->startFailed()) {
            trace(m_config.dspKind == TSDI_DSP_NORTEL ? "CHANNEL::CHANNEL() channel: %d Error creating NortelDSP object"
                                                      : "CHANNEL::CHANNEL() channel: %d Error creating CorvaneDSP object",
                  m_index);
            return false;
        }
        // Any result but 0 is a failure. The object is still local here and is destroyed on
        // return.
        if (made && made->routeChannel() != 0) {
            trace("CHANNEL::CHANNEL() nr_korvath() failure");
            // The route may be half made: take it down before the voice device goes.
            (void)made->unrouteChannel();
            return false;
        }
        // Published only when routed, so dsp() does not hand out a half-made object to another
        // thread.
        std::lock_guard lock(m_dspLock);
        m_dsp = std::move(made);
    }
    return true;
}

// Reads events until the port reports off hook or a failure. Other events are traced and skipped,
// and the time they take comes off the same deadline.
bool CHANNEL::waitOffHook()
{
    NativeApi& api = *m_config.api;
    const int64_t deadline = base::steadyMs() + kHookWaitMs;
    for (;;) {
        uint16_t code = 0;
        uint16_t datum = 0;
        const uint16_t result = api.ql_get_event(channelNumber(), &code, &datum, remainingMs(deadline));
        // An empty queue counts as a failure here, unlike in waitSettled, so running out of time
        // fails the start.
        if (!ok(result)) {
            trace("CHANNEL::CHANNEL() 1 ql_get_event() channel: %d RC: %d String: %s", m_index, result,
                  errorText(result));
            return false;
        }
        if (code == kOffHookComplete) {
            trace("CHANNEL::CHANNEL() ql_get_event() channel: %d Off Hook received", m_index);
            return true;
        }
        if (code == kHookFail) {
            trace("CHANNEL::CHANNEL() ql_get_event() channel: %d Off Hook fail received", m_index);
            return false;
        }
        trace("CHANNEL::CHANNEL() 1 ql_get_event() channel: %d Unexp event: %d", m_index, code);
    }
}

// Waits for the end of the hook cycle in one of two ways: a call-appearance lamp going off, or the
// on-hook completion event. Which one applies depends on the integration.
bool CHANNEL::waitSettled()
{
    NativeApi& api = *m_config.api;
    const uint16_t integration = m_config.integration;
    const bool settlesOnLamp = integration == kRolm || integration >= kMitel;
    const int64_t deadline = base::steadyMs() + kHookWaitMs;
    for (;;) {
        uint16_t code = 0;
        uint16_t datum = 0;
        const uint16_t result = api.ql_get_event(channelNumber(), &code, &datum, remainingMs(deadline));
        // Stored directly instead of through ok(), because an empty queue is not yet a failure at
        // this point.
        m_lastResult.store(result);
        if (result == QL_QUEUE_EMPTY) {
            trace("CHANNEL::CHANNEL() ql_get_event() channel: %d QL_QUEUE_EMPTY", m_index);
            // A set that shows no lamp change still settled; a Lucent or Nortel set must confirm.
            return settlesOnLamp;
        }
        if (result != QL_OK) {
            trace("CHANNEL::CHANNEL() 2 ql_get_event() channel: %d failure: %s", m_index, errorText(result));
            return false;
        }
        if (code == kHookFail) {
            trace("CHANNEL::CHANNEL() ql_get_event() channel: %d On Hook fail received", m_index);
            return false;
        }
        if (settlesOnLamp) {
            // Lamp events of other keys pass without a trace, and the loop goes on until the
            // deadline.
            if (code == kRawLampOff && isCallAppearanceKey(integration, datum)) {
                trace("CHANNEL::CHANNEL() ql_get_event() channel: %d Call app: 0x%x OSTREL_LAMP_OFF", m_index,
                      datum & 0xFF);
                return true;
            }
        } else if (code == kOnHookComplete) {
            trace("CHANNEL::CHANNEL() ql_get_event() channel: %d On Hook received", m_index);
            return true;
        } else {
            trace("CHANNEL::CHANNEL() 2 ql_get_event() channel: %d Unexp event: %d", m_index, code);
        }
    }
}

// Makes the pipe and the two named events that pair the writer with its reader. The names end in
// the channel index, so channel 3 has evtpipe3, dataAvailEvt3 and dataReadEvt3, and a reader must
// build the same names.
bool CHANNEL::makePipeObjects()
{
    const std::string index = std::to_string(m_index);
    platform::pipe::PipeOptions options;
    options.direction = platform::pipe::PipeDirection::Outbound;
    options.outBufferSize = 1024;
    options.inBufferSize = 1024;
    options.defaultTimeoutMs = 1000;
    // Only this user's processes may read a channel's events (they carry callers' numbers).
    options.mode = 0600;
    auto pipe = platform::pipe::NamedPipe::create("\\\\.\\pipe\\evtpipe" + index, options);
    if (!pipe.ok()) {
        trace("CHANNEL::CHANNEL() CreateNamedPipe() channel: %d failure: 0x%lx", m_index,
              static_cast<uint32_t>(pipe.error()));
        return false;
    }
    // An event of the name may outlive an earlier channel (a reader still holds it): it is put
    // back to the state a new one would have.
    auto available = base::Event::create(base::ResetMode::Auto, false, "dataAvailEvt" + index);
    if (!available.ok()) {
        trace("CHANNEL::CHANNEL() CreateEvent(DATA_AVAIL) channel: %d failure: 0x%lx", m_index,
              static_cast<uint32_t>(available.error()));
        // What exists so far goes into the members even on failure, so that stop() closes it.
        std::lock_guard lock(m_pipeMutex);
        m_pipe = *pipe;
        return false;
    }
    // The last error tells an opened event from a new one. It has to be read directly after the
    // create, before another call can change it.
    if (base::lastError() == static_cast<uint32_t>(base::ErrorCode::AlreadyExists))
        (*available)->reset();
    // Created set, because no packet is outstanding yet: the first sendPipe passes at once and the
    // later ones wait for the reader.
    auto read = base::Event::create(base::ResetMode::Auto, true, "dataReadEvt" + index);
    if (!read.ok()) {
        trace("CHANNEL::CHANNEL() CreateEvent(DATA_READ) channel: %d failure: 0x%lx", m_index,
              static_cast<uint32_t>(read.error()));
        std::lock_guard lock(m_pipeMutex);
        m_pipe = *pipe;
        m_dataAvailable = *available;
        return false;
    }
    if (base::lastError() == static_cast<uint32_t>(base::ErrorCode::AlreadyExists))
        (*read)->set();
    // Room for one count, used twice: once when the thread has started and once when it ends. The
    // second release fits because startSequence has taken the first.
    auto semaphore = base::Semaphore::create(0, 1);
    if (!semaphore.ok()) {
        trace("CHANNEL::CHANNEL() CreateSemaphore() channel: %d failure: 0x%lx", m_index,
              static_cast<uint32_t>(semaphore.error()));
    }
    std::lock_guard lock(m_pipeMutex);
    m_pipe = *pipe;
    m_dataAvailable = *available;
    m_dataRead = *read;
    // Tested only after the pipe objects are stored, so that they are released by stop() although
    // the start fails.
    if (!semaphore.ok())
        return false;
    m_startSemaphore = *semaphore;
    return true;
}

// Takes the channel down and reports failures through traces alone, so one failing step does not
// keep the later ones from running. It also works on a channel whose start failed early.
void CHANNEL::stop()
{
    // The exchange lets one caller through, even when two arrive together.
    if (m_stopped.exchange(true))
        return;
    NativeApi& api = *m_config.api;
    const uint32_t n = channelNumber();
    // The reader may already be gone: nothing more is delivered, and a write waiting for it ends.
    m_blockMode.store(1);
    // Must be set before ql_close_chan runs, since the event thread takes QL_STOP for the end only
    // when it finds this flag.
    m_closing.store(true);
    // Missing when the start failed before its events were made.
    if (m_closingEvent)
        m_closingEvent->set();

    // The route is taken down while the native channel is still open. It is left alone when the
    // library is unloading and the object says it stays until the process ends.
    if (auto object = dsp(); object && !(detaching() && object->leftAtProcessExit())) {
        if (object->unrouteChannel() != 0)
            trace("CHANNEL::~CHANNEL() nr_scunroute() failure");
    }
    if (!ok(api.ql_set_detect_mask(n, 0, kAllApps)))
        trace("CHANNEL::~CHANNEL() ql_set_detect_mask() channel: %d failure: %s", m_index, errorText(lastResult()));
    if (!ok(api.ql_set_detect_mask_raw(n, 0)))
        trace("CHANNEL::~CHANNEL() ql_set_detect_mask_raw() channel: %d failure: %s", m_index,
              errorText(lastResult()));

    // Leave the set on hook: go off hook, wait for the event thread to see it, then on hook. Only
    // a channel whose event thread runs can see it; an unloading library does not wait.
    uint32_t carrier = 0;
    if (m_thread && !detaching()) {
        if (!ok(api.ql_get_carrier_state(n, &carrier))) {
            trace("CHANNEL::~CHANNEL() ql_get_carrier_state() channel: %d failure: %s", m_index,
                  errorText(lastResult()));
        } else if ((carrier & 0xFFFF) == kCarrierPresent) {
            // Raised before the command, so that the event thread cannot meet the completion while
            // the flag is still down.
            m_offHookAwaited.store(true);
            if (!ok(api.ql_set_line_state(n, 0, kOffHook))) {
                // No completion will follow a refused command, so the flag is taken back.
                m_offHookAwaited.store(false);
                trace("CHANNEL::~CHANNEL() 1 ql_set_line_state() channel: %d failure: %s", m_index,
                      errorText(lastResult()));
            } else {
                // Up to 50 pauses of 100 ms, each ended early by the event thread's sign.
                for (uint32_t polls = 0; m_offHookAwaited.load() && polls < kOffHookPolls; ++polls)
                    (void)base::waitOne(m_offHookSeen, kOffHookPollMs);
                // The flag, not the result of the wait, tells whether the event came. A timeout is
                // traced and the port is put on hook all the same.
                if (m_offHookAwaited.load())
                    trace("CHANNEL::~CHANNEL() channel: %d Timed out waiting for OFFHOOK", m_index);
                else
                    trace("CHANNEL::~CHANNEL() channel: %d Off Hook received", m_index);
            }
            // Set before the command for the same reason as the off-hook flag: the completion may
            // arrive at once, and translateEvent has to be told about it.
            m_onHookIgnored.store(true);
            if (ok(api.ql_set_line_state(n, 0, kOnHook)))
                trace("CHANNEL::~CHANNEL() channel: %d Assume On Hook received", m_index);
            else
                trace("CHANNEL::~CHANNEL() 2 ql_set_line_state() channel: %d failure: %s", m_index,
                      errorText(lastResult()));
        }
    }

    // Ends the event thread's wait without limit, so it has to come before the join.
    if (!ok(api.ql_close_chan(n)))
        trace("CHANNEL::~CHANNEL() ql_close_chan() channel: %d failure: %s", m_index, errorText(lastResult()));
    // Set after the close, so the thread sees it only once ql_close_chan has returned.
    if (m_closedEvent)
        m_closedEvent->set();

    if (m_thread) {
        // An unloading library skips this wait, and the thread then does not release the semaphore
        // either: both sides ask detaching(). A timeout is only traced; the join follows in both
        // cases.
        if (!detaching()) {
            const base::WaitResult ended = base::waitOne(m_startSemaphore, kThreadWaitMs);
            if (!ended.signalled())
                trace("CHANNEL::~CHANNEL() WaitForSingleObject() channel: %d failure rc: 0x%lx 0x%lx", m_index,
                      ended.code(), base::lastError());
        }
        // Nothing the thread uses is closed before it has ended.
        (void)m_thread->join();
        m_thread.reset();
    }

    // Released after the join, because the thread's last act is to use it.
    m_startSemaphore.reset();
    {
        // The DSP object goes before the pipe objects, since the sender it was given ends in
        // sendPipe.
        std::lock_guard lock(m_dspLock);
        // What a kind-1 DSP calls is finalised before an unloading library: its object is left to
        // the process's end.
        if (m_dsp && detaching() && m_dsp->leftAtProcessExit())
            keepToProcessEnd(std::move(m_dsp));
        m_dsp.reset();
    }
    {
        // sendPipe holds this lock while it waits for the reader. The closing event set at the top
        // has ended such a wait; without it this line could block for as long as the reader stays
        // silent.
        std::lock_guard lock(m_pipeMutex);
        m_dataAvailable.reset();
        m_dataRead.reset();
        if (m_pipe)
            m_pipe->close();
        // From here on a late sendPipe finds no pipe and answers 1.
        m_pipe.reset();
    }
    trace("CHANNEL::~CHANNEL() channel: %d deleted: 0x%lx", m_index, pointerWord(this));
}

// ---- event thread -------------------------------------------------------------------------------

uint32_t CHANNEL::eventThread()
{
    NativeApi& api = *m_config.api;
    const uint32_t n = channelNumber();
    trace("PBXEventThread() started on channel %d", m_index);
    // Tells startSequence, which is waiting, that the thread runs.
    if (!m_startSemaphore->release().ok())
        trace("PBXEventThread(): 1 ReleaseSemaphore() channel: %d error 0x%lx", m_index, base::lastError());
    for (;;) {
        // The wait without limit cannot outlast the stop: ql_close_chan (the destructor's, before
        // it joins) cancels a pending ql_get_event with QL_STOP, and a wait begun after it finds
        // the channel closed and answers QL_STOP at once. Once the close has run the thread waits
        // no longer without end all the same, so that a native layer that failed to cancel the
        // wait still lets it go.
        const bool closed = m_closedEvent->isSet();
        uint16_t code = 0;
        uint16_t datum = 0;
        // The closed flag was read before this call, so at least one more read follows the close,
        // and events still queued are handled before the thread ends.
        const uint16_t result = api.ql_get_event(n, &code, &datum, closed ? int32_t(kRetryWaitMs) : QL_WAIT_FOREVER);
        if (result == QL_OK) {
            trace("PBXEventThread() channel %d event code: %lx data: %lx", m_index, code, datum);
            handleEvent(code, datum);
            continue;
        }
        // QL_STOP alone does not end the thread: unless the channel is closing it is traced as
        // ignored, and the loop goes on after a pause.
        if (result == QL_STOP && m_closing.load()) {
            trace("PBXEventThread() stopped on channel %d", m_index);
            break;
        }
        // After the close, a read that brings no event ends the thread, whatever its result.
        if (closed)
            break;
        if (result == QL_STOP)
            trace("PBXEventThread() ignoring QL_STOP on channel %d", m_index);
        else if (result != QL_QUEUE_EMPTY)
            trace("PBXEventThread() ql_get_event() channel: %d failure: %s", m_index, errorText(result));
        // A closed or lost channel answers at once: pause before asking again.
        if (result != QL_QUEUE_EMPTY)
            (void)base::waitOne(m_closedEvent, kRetryWaitMs);
    }
    // The second release, for the wait in stop(). An unloading library has nobody waiting.
    if (!detaching() && !m_startSemaphore->release().ok())
        trace("PBXEventThread(): 2 ReleaseSemaphore() channel: %d error 0x%lx", m_index, base::lastError());
    return 0;
}

// Takes one snapshot of the flags and lets translateEvent decide from it, so a flag that changes
// meanwhile counts from the next event on.
void CHANNEL::handleEvent(uint16_t code, uint16_t datum)
{
    EventFlags flags;
    flags.offHookAwaited = m_offHookAwaited.load();
    flags.onHookIgnored = m_onHookIgnored.load();
    flags.blocked = m_blockMode.load() != 0;
    const EventTranslation translation = translateEvent(m_config.integration, flags, code, datum);
    switch (translation.action) {
    case EventAction::OffHookSeen:
        // The flag is cleared before the event is set. stop() tests the flag after waking, and as
        // the event stays set, the other order could let it use up its 50 polls without pausing.
        m_offHookAwaited.store(false);
        m_offHookSeen->set();
        break;
    case EventAction::Ignored:
    case EventAction::Blocked: break;
    case EventAction::Unexpected:
        trace("PBXEventThread() channel %d unexpected event code: %lx data: %lx", m_index, code, datum);
        break;
    // The result is dropped because sendEvent has already traced a failure, and the thread goes on
    // with the next event.
    case EventAction::Send: (void)sendEvent(translation.packet); break;
    }
}

// Adds to sendPipe a trace that names the kind of packet that was lost. The result is passed on
// unchanged.
uint32_t CHANNEL::sendEvent(const Packet& packet)
{
    const uint32_t result = sendPipe(packet);
    if (result == 0)
        return 0;
    // Stands for packet codes not listed below.
    const char* sender = "sendFailureEvent";
    switch (packet.code()) {
    case TSDI_VOICE_STATE: sender = "sendVoiceState"; break;
    case TSDI_RINGER_ENABLE:
    case TSDI_RINGER_DISABLE: sender = "sendRingerState"; break;
    case TSDI_LAMP_RAW:
    case TSDI_SK_ENABLE:
    case TSDI_SK_DISABLE: sender = "sendLightState"; break;
    case TSDI_DISPLAY_TEXT:
    case TSDI_DISPLAY_CLEAR: sender = "sendDisplay"; break;
    case TSDI_CALL_STATUS: sender = "sendCallStatus"; break;
    case TSDI_HOOKSTATE: sender = "sendHookStateComplete"; break;
    case TSDI_MWI_COMPLETE: sender = "sendMWIComplete"; break;
    case TSDI_DIAL_COMPLETE: sender = "sendDialComplete"; break;
    case TSDI_CARRIER_LINE: sender = "sendCarrierState"; break;
    case TSDI_CHAN_INFO: sender = "sendChanInfo"; break;
    default: break;
    }
    trace("CHANNEL::%s() channel: %d error", sender, m_index);
    return result;
}

// Writes one packet and signals the reader. It may block without limit when the reader has not
// taken the previous packet, and as the lock is held meanwhile, the other senders wait too;
// closing the channel ends this.
uint32_t CHANNEL::sendPipe(const Packet& packet)
{
    std::lock_guard lock(m_pipeMutex);
    if (!m_pipe || !m_dataRead || !m_dataAvailable || !m_closingEvent)
        return 1;
    // One packet in flight: wait until the reader has taken the last one. A channel that is
    // closing gives up instead, since its reader may be gone.
    const base::WaitResult ready = base::waitAny({*m_dataRead, *m_closingEvent}, base::kInfinite);
    // Index 0 is the reader's acknowledgement, which resets itself as it is taken and so admits
    // one write. Index 1 is the closing event and counts as a failure.
    if (!ready.signalled() || ready.index != 0) {
        trace("CHANNEL::sendPipe() WaitForSingleObject(event) channel: %d failure: 0x%lx", m_index,
              static_cast<uint32_t>(ready.failed() ? ready.error : base::ErrorCode::OperationAborted));
        return 1;
    }
    auto written = m_pipe->write(packet.bytes());
    if (!written.ok()) {
        trace("CHANNEL::sendPipe() WriteFile() channel: %d failure: 0x%lx", m_index,
              static_cast<uint32_t>(written.error()));
        // Nothing went out, so the reader has nothing to acknowledge: the next write may go.
        m_dataRead->set();
        return 1;
    }
    // A differing count is traced but not treated as a failure; the reader is still signalled.
    if (*written != packet.length())
        trace("CHANNEL::sendPipe() channel: %d bytesWritten: %d != pkt[1]: %d", m_index, *written, packet.length());
    trace("CHANNEL::sendPipe() Channel: %d Event: %s", m_index, packetName(packet));
    // Signalled after the write, so that a woken reader finds the packet in the pipe.
    m_dataAvailable->set();
    return 0;
}

// ---- requests -----------------------------------------------------------------------------------

uint32_t CHANNEL::pressButton(uint32_t dwButton)
{
    // The button word carries two bytes, low byte first: 0x0203 is passed as 0x03 and 0x02. Higher
    // bits are dropped.
    if (!ok(m_config.api->ql_press_key_raw(channelNumber(), dwButton & 0xFF, (dwButton >> 8) & 0xFF))) {
        trace("CHANNEL::pressButton() ql_press_key_raw() channel: %d failure: %s", m_index, errorText(lastResult()));
        return 1;
    }
    return 0;
}

uint32_t CHANNEL::pressSoftKeyButton(uint32_t dwButtonID, uint32_t dwSoftKey)
{
    if (m_config.integration != kMitel) {
        trace("CHANNEL::pressSoftKeyButton() channel: %d only supported for Mitel", m_index);
        return 1;
    }
    // The button is split into two bytes as in pressButton, and one byte of the soft key is used.
    if (!ok(m_config.api->ql_press_soft_key_raw(channelNumber(), dwButtonID & 0xFF, (dwButtonID >> 8) & 0xFF,
                                                dwSoftKey & 0xFF))) {
        trace("CHANNEL::pressSoftKeyButton() ql_press_soft_key_raw() channel: %d failure: %s", m_index,
              errorText(lastResult()));
        return 1;
    }
    return 0;
}

uint32_t CHANNEL::setHookState(uint32_t dwState)
{
    // Other values are refused here, because the mapping below would take them for on hook.
    if (dwState != TSDI_OFFHOOK && dwState != TSDI_ONHOOK) {
        trace("CHANNEL::setHookState() channel: %d invalid state: %lx", m_index, dwState);
        return 1;
    }
    const uint8_t state = dwState == TSDI_OFFHOOK ? kOffHook : kOnHook;
    if (!ok(m_config.api->ql_set_line_state(channelNumber(), 0, state))) {
        trace("CHANNEL::setHookState() ql_set_line_state() channel: %d failure: %s", m_index,
              errorText(lastResult()));
        return 1;
    }
    return 0;
}

uint32_t CHANNEL::dial(const char* pDialStr)
{
    // The native dial carries at most 39 characters: a longer string would lose its end.
    const size_t length = base::boundedLength(pDialStr, TSDI_MAX_DIALSTRING_LEN);
    // A length equal to the limit means that no terminating zero was found within it.
    if (length >= TSDI_MAX_DIALSTRING_LEN) {
        trace("CHANNEL::dial() channel: %d dial string length > MAX_DIALSTRING_LEN", m_index);
        return 1;
    }
    // The buffer starts as zeros and the length is below its size, so the copy stays terminated.
    char digits[TSDI_MAX_DIALSTRING_LEN] = {};
    std::memcpy(digits, pDialStr, length);
    if (!ok(m_config.api->ql_dial(channelNumber(), digits))) {
        trace("CHANNEL::dial() ql_dial() channel: %d failure: %s", m_index, errorText(lastResult()));
        return 1;
    }
    return 0;
}

uint32_t CHANNEL::getDisplay(char* buffer, uint32_t len)
{
    // The header must fit before the native call is made; whether the text fits as well is decided
    // by copyDisplay.
    if (len < kDisplayHeader) {
        trace("CHANNEL::getDisplay() channel: %d buffer length: %ld < HEADER_LEN", m_index, len);
        return 1;
    }
    QL_DISPLAY_EX record{};
    if (!ok(m_config.api->ql_get_display_ex(channelNumber(), 0, &record))) {
        trace("CHANNEL::getDisplay() ql_get_display_ex() channel: %d failure: %s", m_index, errorText(lastResult()));
        return 1;
    }
    if (!copyDisplay(record, m_config.displayRows, m_config.lastColumn, buffer, len)) {
        trace("CHANNEL::getDisplay() channel: %d buffer length: %ld too small", m_index, len);
        return 1;
    }
    return 0;
}

// Checks length, characters and state before the native call, so a refused request changes nothing
// on the set.
uint32_t CHANNEL::setMessageWaiting(uint32_t dwButton, const char16_t* ext, uint32_t state)
{
    // Reading stops at the limit, so an unterminated extension is caught by the length check
    // below.
    const std::u16string_view wide = base::boundedText(ext, TSDI_MAX_EXTENSION_LEN);
    if (wide.size() >= TSDI_MAX_EXTENSION_LEN) {
        trace("CHANNEL::setMessageWaiting() channel: %d mwi string length > MAX_EXTENSION_LEN-1", m_index);
        return 1;
    }
    std::string narrow;
    // Narrowing another character would dial another extension.
    if (!narrowAscii(wide, TSDI_MAX_EXTENSION_LEN, narrow)) {
        trace("CHANNEL::setMessageWaiting() channel: %d invalid extension", m_index);
        return 1;
    }
    if (state != TSDI_MWI_OFF && state != TSDI_MWI_ON) {
        trace("CHANNEL::setMessageWaiting() channel: %d invalid state: %lx", m_index, state);
        return 1;
    }
    // The native call takes the state as a character, '1' or '0', not as a number.
    const uint8_t stateChar = state == TSDI_MWI_ON ? '1' : '0';
    char extension[TSDI_MAX_EXTENSION_LEN] = {};
    std::memcpy(extension, narrow.data(), narrow.size());
    if (!ok(m_config.api->ql_mwi(channelNumber(), stateChar, extension, dwButton))) {
        trace("CHANNEL::setMessageWaiting() ql_mwi() channel: %d failure: %s", m_index, errorText(lastResult()));
        return 1;
    }
    return 0;
}

// The caller's slot is read for all operations, even those that do not use it, so the pointer must
// be valid each time. It is written back only by a successful TSDI_GET_XMIT.
uint32_t CHANNEL::configTimeslot(uint32_t op, uint32_t* pdwTimeSlot)
{
    NativeApi& api = *m_config.api;
    const uint32_t n = channelNumber();
    uint32_t slot = *pdwTimeSlot;
    // A list of one slot that points at the local copy, so the native call works on the copy and
    // not on the caller's variable.
    QL_SC_TSINFO slots{1, &slot};
    switch (op) {
    case TSDI_SET_XMIT:
        trace("CHANNEL::configTimeslot() ql_setxmitslot() channel: %d ts: %ld", m_index, slot);
        if (!ok(api.ql_setxmitslot(n, &slots, 0))) {
            trace("CHANNEL::configTimeslot() ql_setxmitslot() channel: %d failure: %s", m_index,
                  errorText(lastResult()));
            return 1;
        }
        return 0;
    case TSDI_SET_RCV:
        trace("CHANNEL::configTimeslot() ql_listen() channel: %d ts: %ld", m_index, slot);
        if (!ok(api.ql_listen(n, &slots, 0))) {
            trace("CHANNEL::configTimeslot() ql_listen() channel: %d failure: %s", m_index, errorText(lastResult()));
            return 1;
        }
        return 0;
    case TSDI_UNSET_XMIT:
        trace("CHANNEL::configTimeslot() channel: %d TSDI_UNSET_XMIT Not supported", m_index);
        return 1;
    case TSDI_UNSET_RCV:
        trace("CHANNEL::configTimeslot() ql_unlisten() channel: %d", m_index);
        if (!ok(api.ql_unlisten(n, 0))) {
            trace("CHANNEL::configTimeslot() ql_unlisten() channel: %d failure: %s", m_index, errorText(lastResult()));
            return 1;
        }
        return 0;
    case TSDI_GET_XMIT:
        if (!ok(api.ql_getxmitslot(n, &slots, 0))) {
            trace("CHANNEL::configTimeslot() ql_getxmitslot() channel: %d failure: %s", m_index,
                  errorText(lastResult()));
            return 1;
        }
        *pdwTimeSlot = slot;
        trace("CHANNEL::configTimeslot() ql_getxmitslot() channel: %d ts: %ld", m_index, slot);
        return 0;
    default:
        trace("CHANNEL::configTimeslot() channel: %d invalid dwOperation: %lx", m_index, op);
        return 1;
    }
}

// Sends a parameter to the native channel, to the board or to the DSP object, depending on its
// number. What pdwValue must point to depends on it too: a tsdi_mwi_info_tag for TSDI_PARM_MWI,
// and at least 32 bits for those that reach the end.
uint32_t CHANNEL::setParm(uint32_t dwParm, void* pdwValue)
{
    NativeApi& api = *m_config.api;
    const uint32_t n = channelNumber();
    if (dwParm < 1 || dwParm > kLastParm) {
        trace("CHANNEL::setParm() channel: %d invalid parm: %lx", m_index, dwParm);
        return 1;
    }
    // Complete with the native call; the DSP object is not told.
    if (dwParm == TSDI_PARM_CHANNEL_2) {
        if (!ok(api.ql_set_parm(n, QL_PARM_CHANNEL_2, pdwValue))) {
            trace("CHANNEL::setParm() 1 ql_set_parm() channel: %d failure: %s", m_index, errorText(lastResult()));
            return 1;
        }
        return 0;
    }
    if (dwParm == TSDI_PARM_MWI) {
        tsdi_mwi_info_tag info;
        // Copied out, so the caller's buffer needs the full size of the structure but no
        // particular alignment.
        std::memcpy(&info, pdwValue, sizeof info);
        if (info.dwMethod == 1) {
            // The codes travel in the caller-identification record: 9 and 15 characters fit.
            std::string on;
            std::string off;
            if (!narrowAscii(base::boundedText(info.szMWIonCode, TSDI_MAX_FAC_LENGTH), kMwiOnField, on)) {
                trace("CHANNEL::setParm() channel: %d szMWIonCode > TSDI_MAX_FAC_LENGTH", m_index);
                return 1;
            }
            // Both codes are checked before the record is sent, so a bad second code does not
            // leave the first one set.
            if (!narrowAscii(base::boundedText(info.szMWIoffCode, TSDI_MAX_FAC_LENGTH), kMwiOffField, off)) {
                trace("CHANNEL::setParm() channel: %d szMWIoffCode > TSDI_MAX_FAC_LENGTH", m_index);
                return 1;
            }
            // Starts as zeros, and each code is shorter than its field, so both stay terminated.
            QL_CPID_PARMS parms{};
            std::memcpy(parms.mwi_on, on.data(), on.size());
            std::memcpy(parms.mwi_off, off.data(), off.size());
            if (!ok(api.ql_set_cpid_parms(n, &parms))) {
                trace("CHANNEL::setParm() ql_set_cpid_parms() channel: %d failure: %s", m_index,
                      errorText(lastResult()));
                return 1;
            }
            return 0;
        }
        // Method 0 sets two native parameters in turn and stops at the first failure.
        if (info.dwMethod == 0) {
            if (!ok(api.ql_set_parm(n, QL_PARM_RAW_1, &info.dwParm200))) {
                trace("CHANNEL::setParm() 2 ql_set_parm() channel: %d failure: %s", m_index, errorText(lastResult()));
                return 1;
            }
            if (!ok(api.ql_set_parm(n, QL_PARM_RAW_2, &info.dwParm201))) {
                trace("CHANNEL::setParm() 3 ql_set_parm() channel: %d failure: %s", m_index, errorText(lastResult()));
                return 1;
            }
            return 0;
        }
        trace("CHANNEL::setParm() channel: %d unrecog method: %ld", m_index, info.dwMethod);
        return 1;
    }
    uint32_t value = 0;
    std::memcpy(&value, pdwValue, sizeof value);
    // The dial pause goes to two places: first the board, then the DSP object like the remaining
    // parameters.
    if (dwParm == TSDI_PARM_DIAL_PAUSE) {
        // The provider's dial pause is the board's inter-digit delay, in 10 ms units there. The
        // board is the channel's when the boards of 16 ports are mapped first.
        uint32_t delay = value * kDialPauseScale;
        // Addressed by board and not by channel: index 35 gives 35 / 16 = 2. A pause of 2 is sent
        // as 20.
        if (!ok(api.ql_set_parm(m_index / kPortsPerBoard, kBoardDialPause, &delay))) {
            trace("CHANNEL::setParm() 4 ql_set_parm() channel: %d failure: %s", m_index, errorText(lastResult()));
            return 1;
        }
    }
    std::shared_ptr<DSP> object = dsp();
    // Without a DSP object the request fails here, for the dial pause even after the board has
    // taken its value.
    if (!object || object->setParm(dwParm, pdwValue) != 0) {
        trace("CHANNEL::setParm() channel: %d DSP parm failure", m_index);
        return 1;
    }
    trace("DTMFDBG CHANNEL::setParm() channel: %d parm %lx value %lx", m_index, dwParm, value);
    return 0;
}

// Asks the native layer for a state and sends the answer as a packet through the pipe; the return
// value only says how that went. Since sendPipe waits for the previous packet to be taken, a
// caller that is also the pipe's reader has to acknowledge that packet first.
uint32_t CHANNEL::query(uint32_t dwEvent, void* pdata)
{
    NativeApi& api = *m_config.api;
    const uint32_t n = channelNumber();
    switch (dwEvent) {
    // Has three results: 0 with carrier, TSDI_NO_CARRIER without it, and 1 when the state could
    // not be read or sent. The packet goes out in the first two cases.
    case TSDI_QUERY_CARRIER: {
        uint32_t state = 0;
        if (!ok(api.ql_get_carrier_state(n, &state))) {
            trace("CHANNEL::query() ql_get_carrier_state() channel: %d failure: %s", m_index, errorText(lastResult()));
            return 1;
        }
        const bool carrier = (state & 0xFFFF) == kCarrierPresent;
        if (sendPipe(carrierPacket(carrier)) != 0) {
            trace("CHANNEL::query() sendCarrierState() channel: %d failure", m_index);
            return 1;
        }
        // Whatever state is not carrier was answered as no carrier.
        return carrier ? 0 : TSDI_NO_CARRIER;
    }
    case TSDI_QUERY_VOICE: {
        uint16_t active = 0;
        uint16_t devices = 0;
        uint16_t volume = 0;
        if (!ok(api.ql_get_voice_state(n, &active, &devices, &volume))) {
            trace("CHANNEL::query() ql_get_voice_state() channel: %d failure: %s", m_index, errorText(lastResult()));
            return 1;
        }
        // The active value is read because the native call returns it, but it is not part of the
        // packet.
        if (sendPipe(voiceStatePacket(devices & 0xFF, volume & 0xFF)) != 0) {
            trace("CHANNEL::query() sendVoiceState() channel: %d failure", m_index);
            return 1;
        }
        return 0;
    }
    case TSDI_QUERY_LAMP: {
        if (pdata == nullptr) {
            trace("query() TSDI_QUERY_LAMP data is NULL");
            return 1;
        }
        uint32_t lamp = 0;
        std::memcpy(&lamp, pdata, sizeof lamp);
        uint16_t state = 0;
        // The lamp word is split for the native call and sent whole in the packet: 0x1005 is asked
        // as 0x05 and 0x10 and reported as 0x1005.
        if (!ok(api.ql_get_light_raw(n, lamp & 0xFF, (lamp >> 8) & 0xFF, &state))) {
            trace("CHANNEL::query() ql_get_light_raw() channel: %d failure: %s", m_index, errorText(lastResult()));
            return 1;
        }
        if (sendPipe(lampRawPacket(m_config.integration, state & 0xFF, lamp & 0xFFFF)) != 0) {
            trace("CHANNEL::query() sendLightState() channel: %d failure", m_index);
            return 1;
        }
        return 0;
    }
    case TSDI_QUERY_RINGER: {
        uint16_t on = 0;
        uint16_t mode = 0;
        uint16_t volume = 0;
        if (!ok(api.ql_get_ringer_state(n, &on, &mode, &volume))) {
            trace("CHANNEL::query() ql_get_ringer_state() channel: %d failure: %s", m_index, errorText(lastResult()));
            return 1;
        }
        // A ringer that is off is reported without its mode and volume.
        const Packet packet = on != 0 ? ringerEnablePacket(mode & 0xFF, volume & 0xFF) : ringerDisablePacket();
        if (sendPipe(packet) != 0) {
            trace("CHANNEL::query() sendRingerState() channel: %d failure", m_index);
            return 1;
        }
        return 0;
    }
    case TSDI_QUERY_SK: {
        if (m_config.integration != kMitel) {
            trace("CHANNEL::query() TSDI_QUERY_SK channel: %d only supported for Mitel", m_index);
            return 1;
        }
        if (pdata == nullptr) {
            trace("query() TSDI_QUERY_SK data is NULL");
            return 1;
        }
        // One byte is read here, whereas the lamp query reads four.
        const uint8_t key = *static_cast<const uint8_t*>(pdata);
        uint16_t position = 0;
        uint16_t value = 0;
        // Not judged by ok(), because one of the error results is a proper answer here.
        const uint16_t result = api.ql_get_disp_sk(n, key, &position, &value);
        m_lastResult.store(result);
        Packet packet;
        if (result == QL_OK) {
            packet = softKeyEnablePacket(m_config.integration, key, position & 0xFF);
        } else if (result == QL_BAD_KEY) {
            // A key the display does not offer is reported to the reader as a disabled soft key,
            // and the query succeeds.
            packet = softKeyDisablePacket(key);
        } else {
            trace("CHANNEL::query() ql_get_disp_sk() channel: %d failure: %s", m_index, errorText(result));
            return 1;
        }
        if (sendPipe(packet) != 0) {
            trace("CHANNEL::query() sendSKEvent() channel: %d failure", m_index);
            return 1;
        }
        return 0;
    }
    default:
        trace("CHANNEL::query() channel: %d invalid query: %lx", m_index, dwEvent);
        return 1;
    }
}

// ---- DSP forwarders -----------------------------------------------------------------------------

uint32_t CHANNEL::dspDial(const char* digits)
{
    // The local copy keeps the DSP object alive until the call returns, even if the channel is
    // stopped meanwhile. The forwarders below work the same way and answer 1 when there is no
    // object.
    auto object = dsp();
    return object ? object->dial(digits) : 1;
}

uint32_t CHANNEL::dspSetTone(uint32_t type, const tsdi_tone_info_tag* tone)
{
    auto object = dsp();
    return object ? object->SetTone(type, tone) : 1;
}

uint32_t CHANNEL::dspSetBeep(const tsdi_beep_info_tag* beep)
{
    auto object = dsp();
    return object ? object->SetBeep(beep) : 1;
}

uint32_t CHANNEL::dspGenerateTone(uint32_t type, uint32_t data)
{
    auto object = dsp();
    return object ? object->GenerateTone(type, data) : 1;
}

uint32_t CHANNEL::dspGenerateBeep(uint32_t duration)
{
    auto object = dsp();
    return object ? object->GenerateBeep(duration) : 1;
}

uint32_t CHANNEL::dspCpDetectEnable(uint32_t dwFreqEnable, uint32_t dwToneEnable)
{
    // Both enable words are passed on as they are; no range is checked here.
    auto object = dsp();
    return object ? object->CpDetectEnable(dwFreqEnable, dwToneEnable) : 1;
}

} // namespace tsp::tsdi
