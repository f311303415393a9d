/*
 * Serves one voice channel over a duplex named pipe: detection requests go out to the pipe's
 * client, and fixed-length events come back in. The constructor builds the events and the pipe,
 * then starts a thread that does all pipe traffic. Callers never touch the pipe while that thread
 * runs; CpDetectEnable packs its arguments into a message and queues it under a lock, and the
 * thread sends it. Reads and writes complete through routines that run inside the thread's
 * alertable waits, so the connection flag, read buffer and pending writes need no lock. Decoded
 * events leave through sendDspEvent, and the destructor queues a stop message and joins the
 * thread.
 */
#include "tsp/tsdi/NortelDSP.h"

#include <cstring>

#include "platform/base/Error.h"
#include "platform/base/Wait.h"

namespace tsp::tsdi {

namespace base = platform::base;
namespace pipe = platform::pipe;

namespace {

// The pipe's geometry as the process expects it: one request out, one event in.
constexpr uint32_t kOutBuffer = 6;
constexpr uint32_t kInBuffer = 4;
constexpr uint32_t kDefaultTimeoutMs = 10000;
constexpr uint32_t kStartWaitMs = 5000;

constexpr uint32_t kParmDialPause = 1;
constexpr uint32_t kParmRingCount = 8;
constexpr uint32_t kParmCpTime = 11;
// Stored when the time parameter is set through a null pointer.
constexpr uint32_t kCpTimeWithoutValue = 60000;

// Both limits are exclusive: a tone mask of 15 passes, 16 is refused.
constexpr uint32_t kMaxFreqEnable = 0x20000;
constexpr uint32_t kMaxToneEnable = 16;

uint32_t code(base::ErrorCode error) { return static_cast<uint32_t>(error); }

} // namespace

std::string NortelDSP::pipeName(uint32_t lineId) { return "\\\\.\\pipe\\LinePipe" + std::to_string(lineId); }

// Each early return leaves m_failed as it was initialised; only the last step clears it. The
// members made so far stay set, and the destructor and queueRequest test them for null.
NortelDSP::NortelDSP(uint16_t channel, uint32_t lineId, SendPipe sendPipe, Hooks hooks, PipeGroup group)
    : DSP(std::move(sendPipe)), m_channel(channel), m_hooks(std::move(hooks))
{
    trace("DSP::DSP() channel: %d created: 0x%lx", m_channel, reinterpret_cast<uintptr_t>(this));
    // Manual reset: the event stays signalled until onConnected resets it, or else the thread's
    // wait would keep returning for the same connection.
    auto connectEvent = base::Event::create(base::ResetMode::Manual, true);
    if (!connectEvent.ok()) {
        trace("NortelDSP::NortelDSP() Connect CreateEvent() channel %d failure: 0x%lx", m_channel,
              code(connectEvent.error()));
        return;
    }
    m_connectEvent = *connectEvent;
    m_connectOverlapped = std::make_unique<pipe::Overlapped>(m_connectEvent);

    const std::string name = pipeName(lineId);
    trace("NortelDSP::NortelDSP() Creating %s", name);
    // A group name that could not be resolved stops the set-up here, before a pipe with the wrong
    // group can exist.
    if (!group.unknownName.empty()) {
        trace("NortelDSP::NortelDSP() CreateNamedPipe() channel: %d unknown group: %s", m_channel, group.unknownName);
        return;
    }
    pipe::PipeOptions options;
    options.direction = pipe::PipeDirection::Duplex;
    options.outBufferSize = kOutBuffer;
    options.inBufferSize = kInBuffer;
    options.defaultTimeoutMs = kDefaultTimeoutMs;
    options.group = group.gid;
    // Read and write for the owner and the group, nothing for other users.
    options.mode = 0660;
    auto created = pipe::NamedPipe::create(name, options);
    if (!created.ok()) {
        trace("NortelDSP::NortelDSP() CreateNamedPipe() channel: %d failure: 0x%lx", m_channel, code(created.error()));
        return;
    }
    m_pipe = *created;

    // Auto reset: several requests queued before the thread wakes can collapse into one wake,
    // which is why the thread takes the whole queue each time.
    auto requestEvent = base::Event::create(base::ResetMode::Auto, false);
    if (!requestEvent.ok()) {
        trace("NortelDSP::NortelDSP() Request CreateEvent() channel %d failure: 0x%lx", m_channel,
              code(requestEvent.error()));
        return;
    }
    m_requestEvent = *requestEvent;
    auto started = base::Event::create(base::ResetMode::Manual, false);
    if (!started.ok()) {
        trace("NortelDSP::NortelDSP() CreateSemaphore() channel: %d failure: 0x%lx", m_channel, code(started.error()));
        return;
    }
    m_started = *started;

    // Started last, because threadMain uses the pipe and the events without null checks. The
    // lambda holds a bare this, so the object must outlive the thread; the destructor's join
    // ensures it.
    auto thread = base::Thread::start([this](base::Thread&) { return threadMain(); });
    if (!thread.ok()) {
        trace("NortelDSP::NortelDSP() _beginthread() channel: %d failure: 0x%lx", m_channel, code(thread.error()));
        return;
    }
    m_thread = *thread;
    // Waits up to five seconds for the thread's sign of life. A timeout is traced and construction
    // goes on.
    const base::WaitResult ready = base::waitOne(*m_started, kStartWaitMs);
    if (!ready.signalled())
        trace("NortelDSP::NortelDSP() WaitForSingleObject() channel: %d failure rc: 0x%lx", m_channel, ready.code());
    m_failed = false;
    trace("NortelDSP::NortelDSP() channel: %d created: 0x%lx", m_channel, reinterpret_cast<uintptr_t>(this));
}

NortelDSP::~NortelDSP()
{
    // No thread exists when the constructor returned early; then only the pipe, if it was made, is
    // left to close.
    if (m_thread) {
        if (!queueRequest(Message{kStopMessage, kStopMessage, 0, 0, 0, 0}))
            trace("NortelDSP::~NortelDSP(), SendStopDSPThread() channel: %d failed", m_channel);
        // The thread ends on the stop request, which it takes before any other; it never blocks
        // but in its wait on the request event.
        if (!m_thread->join().ok())
            trace("NortelDSP::~NortelDSP() channel: %d join failure", m_channel);
    }
    if (m_pipe)
        m_pipe->close();
    trace("NortelDSP::~NortelDSP() channel: %d deleted: 0x%lx", m_channel, reinterpret_cast<uintptr_t>(this));
}

// Callable from any thread. Returns false only when construction ended before the request event
// was made; true means queued, not sent.
bool NortelDSP::queueRequest(const Message& message)
{
    if (!m_requestEvent)
        return false;
    {
        std::lock_guard lock(m_requestLock);
        m_requests.push_back(message);
    }
    // Set after the push, so that the woken thread finds the message in the queue.
    m_requestEvent->set();
    return true;
}

uint32_t NortelDSP::dial(const char*)
{
    trace("NortelDSP::dail() channel: %d not supported", m_channel);
    return 1;
}

// The stored values are read when the thread builds a request, not when CpDetectEnable queues it,
// so a change made in between still applies to the queued request.
uint32_t NortelDSP::setParm(uint32_t parm, void* value)
{
    uint32_t v = 0;
    // Copies exactly four bytes whatever the pointer's alignment; a null pointer leaves v at 0.
    if (value)
        std::memcpy(&v, value, sizeof v);
    switch (parm) {
    case kParmDialPause: return 0;
    // Only the low 16 bits are kept: 0x10003 is stored as 3. A null pointer stores 0.
    case kParmRingCount: m_ringCount.store(static_cast<uint16_t>(v)); return 0;
    // Null and zero differ here: null stores 60000, a pointer to 0 stores 0.
    case kParmCpTime: m_cpTime.store(value ? v : kCpTimeWithoutValue); return 0;
    default: trace("NortelDSP::setParm() channel: %d invalid parm: %lx", m_channel, parm); return 1;
    }
}

uint32_t NortelDSP::SetTone(uint32_t, const tsdi_tone_info_tag*)
{
    trace("NortelDSP::SetTone() channel: %d not supported", m_channel);
    return 1;
}

uint32_t NortelDSP::SetBeep(const tsdi_beep_info_tag*)
{
    trace("NortelDSP::SetBeep() channel: %d not supported", m_channel);
    return 0;
}

uint32_t NortelDSP::GenerateTone(uint32_t, uint32_t)
{
    trace("NortelDSP::GenerateTone() channel: %d not supported", m_channel);
    return 0;
}

uint32_t NortelDSP::GenerateBeep(uint32_t) { return 0; }

uint32_t NortelDSP::CpDetectEnable(uint32_t dwFreqEnable, uint32_t dwToneEnable)
{
    if (dwFreqEnable >= kMaxFreqEnable) {
        trace("DSP::CpDetectEnable() channel: %d invalid dwFreqEnable: 0x%lx", m_channel, dwFreqEnable);
        return 1;
    }
    if (dwToneEnable >= kMaxToneEnable) {
        trace("DSP::CpDetectEnable() channel: %d invalid dwToneEnable: 0x%lx", m_channel, dwToneEnable);
        return 1;
    }
    // Each mask travels as low byte, then high byte: 0x1234 becomes 0x34, 0x12, and sendRequest
    // joins them again as 0x34 | (0x12 << 8).
    const Message internal{kRequestMessage,
                           kRequestLength,
                           static_cast<uint8_t>(dwFreqEnable & 0xFF),
                           static_cast<uint8_t>((dwFreqEnable >> 8) & 0xFF),
                           static_cast<uint8_t>(dwToneEnable & 0xFF),
                           static_cast<uint8_t>((dwToneEnable >> 8) & 0xFF)};
    if (!queueRequest(internal)) {
        trace("NortelDSP::CpDetectEnable(), SendCpDetectEnable() channel: %d failure", m_channel);
        return 1;
    }
    // Success means the request is queued; it is still dropped if no client is connected when the
    // thread reaches it.
    return 0;
}

void NortelDSP::startConnect()
{
    const base::Status status = m_pipe->connect(*m_connectOverlapped);
    // A client may already be connected, in which case no pending operation will signal the event.
    // It is set by hand, so that both cases reach onConnected through the thread's wait.
    if (status.ok() || status.error() == base::ErrorCode::PipeConnected) {
        m_connectPending = false;
        m_connectEvent->set();
    } else if (status.error() == base::ErrorCode::IoPending) {
        m_connectPending = true;
    } else {
        m_connectPending = false;
        trace("ConnectToClient(): ConnectNamedPipe() 2 channel: %d error 0x%lx", m_channel, code(status.error()));
    }
}

void NortelDSP::onConnected()
{
    // Only a connect that was left pending has a result to collect; one that finished at once goes
    // straight on.
    if (m_connectPending) {
        m_connectPending = false;
        const auto result = m_connectOverlapped->result();
        if (!result.ok()) {
            trace("NortelDSPThread(): GetOverlappedResult() channel: %d error 0x%lx", m_channel, code(result.error()));
            m_connectEvent->reset();
            return;
        }
    }
    trace("NortelDSPThread(): The client connected on channel: %d", m_channel);
    m_connected = true;
    m_connectEvent->reset();
    // Starts the chain of reads: from here each completed read starts the next, until the client
    // leaves or the pipe closes.
    startRead();
}

// One read is outstanding at a time, since all reads share m_event and m_readOverlapped.
void NortelDSP::startRead()
{
    const base::Status status = m_pipe->readEx(m_event, m_readOverlapped,
                                               [this](base::ErrorCode s, uint32_t bytes) { onRead(s, bytes); });
    if (!status.ok() && status.error() != base::ErrorCode::IoPending)
        trace("NortelDSPThread(): ReadFileEx() channel: %d error 0x%lx", m_channel, code(status.error()));
}

void NortelDSP::onRead(base::ErrorCode status, uint32_t bytes)
{
    // During the stop, aborted reads complete here too; they must not start a new read or connect
    // on a closing pipe.
    if (m_stopping)
        return;
    // The server end must be disconnected before it can accept another client. No read is started
    // here; onConnected does that for the next client.
    if (status == base::ErrorCode::BrokenPipe) {
        trace("CompletedReadRoutine(): channel: %d Client disconnected", m_channel);
        m_connected = false;
        (void)m_pipe->disconnect();
        startConnect();
        return;
    }
    if (status == base::ErrorCode::OperationAborted || status == base::ErrorCode::PipeNotConnected ||
        status == base::ErrorCode::InvalidHandle) {
        trace("CompletedReadRoutine(): channel: %d error 0x%lx", m_channel, code(status));
        return; // the pipe is going: no further read
    }
    // A failed read, or an event of the wrong length, is traced and dropped, and reading goes on.
    // Events for a blocked channel are still read but discarded.
    if (status != base::ErrorCode::Success && status != base::ErrorCode::MoreData)
        trace("CompletedReadRoutine(): channel: %d error 0x%lx", m_channel, code(status));
    else if (bytes != kEventLength || status == base::ErrorCode::MoreData)
        trace("CompletedReadRoutine(): channel: %d cbBytesRead %ld != %ld", m_channel, bytes, kEventLength);
    else if (!channelBlocked()) {
        // m_reason comes from the last request sent, so an event is interpreted against that
        // request. The outcome may carry a trace text, a packet for the channel, both or neither.
        const SignalOutcome outcome = processSDEvent(m_channel, m_event, m_reason);
        if (!outcome.trace.empty() && m_hooks.trace)
            m_hooks.trace(outcome.trace);
        if (outcome.packet && sendDspEvent((*outcome.packet)[0], (*outcome.packet)[1]) != 0)
            trace("CorvaneDSP::sendDspEvent channel: %d error", m_channel);
    }
    // Comes after the event has been processed, because the new read overwrites m_event.
    startRead();
}

void NortelDSP::sendRequest(const Message& internal)
{
    if (internal[0] != kRequestMessage) {
        trace("NortelDSP::parseRequestMessage(): channel: %d dspReqPkt[0] = 0x%x", m_channel,
              static_cast<uint32_t>(internal[0]));
        return;
    }
    const uint16_t freq = static_cast<uint16_t>(internal[2] | (internal[3] << 8));
    const uint16_t tone = static_cast<uint16_t>(internal[4] | (internal[5] << 8));
    const DetectRequest request = buildDetectRequest(freq, tone, m_ringCount.load(), m_cpTime.load());
    if (!m_connected) {
        trace("NortelDSPThread(): Dumping request on channel: %d", m_channel);
        return;
    }
    // Set only past the connection check, so a dumped request does not change how later events are
    // interpreted.
    m_reason = request.reason;
    // The entry owns the bytes and the overlapped state, which must stay in place until the write
    // completes; several writes can be pending at once.
    PendingWrite& write = m_writes.emplace_back();
    write.bytes = request.bytes;
    auto self = std::prev(m_writes.end());
    const base::Status status =
        m_pipe->writeEx(write.bytes, write.overlapped, [this, self](base::ErrorCode s, uint32_t) {
            if (s == base::ErrorCode::Success)
                trace("CompletedWriteRoutine() channel: %d succeeded", m_channel);
            else
                trace("CompletedWriteRoutine() channel: %d error 0x%lx", m_channel, code(s));
            // During the stop the entries are left alone, and threadMain clears the whole list
            // after the last routine has run.
            if (!m_stopping)
                m_writes.erase(self);
        });
    // A write that could not start gets no completion routine, so its entry is removed here.
    if (!status.ok() && status.error() != base::ErrorCode::IoPending) {
        trace("NortelDSPThread(): WriteFileEx() channel: %d error 0x%lx", m_channel, code(status.error()));
        m_writes.erase(self);
    }
}

uint32_t NortelDSP::threadMain()
{
    trace("NortelDSPThread() started on channel %d", m_channel);
    m_started->set();
    startConnect();
    for (;;) {
        const base::WaitResult woke = base::waitAny({*m_requestEvent, *m_connectEvent}, base::kInfinite,
                                                    base::Alertable::Yes);
        // The completion routines have already run inside the wait, so nothing is left to do.
        if (woke.ioCompletion())
            continue;
        if (!woke.signalled()) {
            trace("NortelDSPThread(): WaitForMultipleObjectsEx() channel: %d failure: 0x%lx", m_channel, woke.code());
            continue;
        }
        // Index 1 is the connect event, second in the wait list; index 0 falls through to the
        // requests.
        if (woke.index == 1) {
            onConnected();
            continue;
        }
        // Every request queued since the last wake, the stop before any other.
        std::deque<Message> requests;
        {
            std::lock_guard lock(m_requestLock);
            requests.swap(m_requests);
        }
        // Can happen without an error: a message pushed between a wake and the swap is taken in
        // that batch, and its own signal then wakes the thread to an empty queue.
        if (requests.empty())
            trace("NortelDSPThread(): GetRequestMsg() channel: %d failed", m_channel);
        bool stop = false;
        for (const Message& m : requests)
            stop = stop || m[0] == kStopMessage;
        // A stop anywhere in the batch discards every request taken with it.
        if (stop) {
            trace("NortelDSPThread() thread stopped on channel %d", m_channel);
            // Must be set before the disconnect, which ends the pending operations whose routines
            // test it.
            m_stopping = true;
            (void)m_pipe->disconnect();
            m_pipe->close();
            // Let the ended operations' routines run here before the buffers go.
            auto never = base::Event::create(base::ResetMode::Manual, false);
            // The event is never signalled and the timeout is zero, so each pass only runs
            // routines that are ready, and the loop ends on the first pass with none.
            while (never.ok() && base::waitOne(**never, 0, base::Alertable::Yes).ioCompletion()) {
            }
            m_writes.clear();
            return 0;
        }
        for (const Message& m : requests)
            sendRequest(m);
    }
}

} // namespace tsp::tsdi
