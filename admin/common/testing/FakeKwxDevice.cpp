/*
 * Answers device-library calls from an in-memory script, so that tests can set up boards, the
 * system record, the service and trace records and then watch what a program does with them. Each
 * device call first goes through enter(), which logs it, may hold it, and hands back the lock on
 * m_lock under which the answer is worked out. The configuration setters then look for a scripted
 * failure before they check arguments or change state. Boards live in one vector whose index is
 * the logical number, while trace queues and their events are keyed by serial and so do not follow
 * a board's position.
 */
#include "admin/common/testing/FakeKwxDevice.h"

#include <algorithm>
#include <cstring>

#include "platform/base/Clock.h"
#include "platform/base/Wait.h"

namespace admin::testing {

namespace {

// Builds the argument part of a log entry in decimal, so args({1, 0, 25}) gives "1, 0, 25". Tests
// and failCalls() match on this text, so a change of format changes what they match.
std::string args(std::initializer_list<uint64_t> values)
{
    std::string text;
    for (uint64_t value : values) {
        // Each number adds at least one digit, so the text is empty only before the first value.
        if (!text.empty())
            text += ", ";
        text += std::to_string(value);
    }
    return text;
}

// Accepts PBX types 1, 2 and 4 to 8, bus types 1 and 2, bus speeds 0 to 2 and PCM translation 0 or
// 1. PBX type 3 is a gap inside the range, which is why a plain upper and lower bound would not
// do.
bool validSystem(const KWX_SystemConfig& c)
{
    const bool pbx = c.pbxType == 1 || c.pbxType == 2 || (c.pbxType >= 4 && c.pbxType <= 8);
    return pbx && (c.busType == 1 || c.busType == 2) && c.busSpeed <= 2 && c.pcmTranslation <= 1;
}

} // namespace

FakeKwxDevice::FakeKwxDevice()
{
    m_system.pbxType = 1;
    m_system.busType = 1;
    m_system.busSpeed = 1;
    // The copy stops one byte short of the array, so the last byte keeps the zero from the
    // member's initialisation and the text stays terminated.
    std::strncpy(m_system.pbxTypeText, "ATT", sizeof m_system.pbxTypeText - 1);
    m_system.referenceMaster = -1;
}

std::unique_lock<std::mutex> FakeKwxDevice::enter(const std::string& function, const std::string& arguments)
{
    std::unique_lock lock(m_lock);
    // Logged before any blocking, so calls() already shows a call that is still being held.
    m_calls.push_back(function + "(" + arguments + ")");
    if (m_blockedFunctions.count(function)) {
        // The count goes up before the notification because waitBlocked() sleeps on the same
        // condition variable and tests this count when it wakes.
        ++m_waiting[function];
        m_changed.notify_all();
        // Released by the test (release() or the fake's end); shutdown tests use this to hold a
        // worker inside a call.
        m_changed.wait(lock, [&] { return !m_blockedFunctions.count(function); });
        --m_waiting[function];
    }
    // Moves the held lock out to the caller, which keeps it until its own lock variable goes out
    // of scope.
    return lock;
}

// The caller must hold m_lock. The pointer leads into m_boards, so it is good only until a board
// is added, moved or removed. If two boards share a serial, the one with the lower logical number
// is found.
FakeBoard* FakeKwxDevice::bySerialLocked(uint32_t serial)
{
    auto found = std::find_if(m_boards.begin(), m_boards.end(), [&](const FakeBoard& b) { return b.serial == serial; });
    return found == m_boards.end() ? nullptr : &*found;
}

// The logical number is simply the index, so an erase or insert in m_boards renumbers the boards
// behind it.
FakeBoard* FakeKwxDevice::byLogicalLocked(uint32_t logicalId)
{
    return logicalId < m_boards.size() ? &m_boards[logicalId] : nullptr;
}

// Gives the highest channel number KWX_ConfigSetChannelMap accepts. Boards that are not present
// count too, and a board adds at most KWX_MAX_PORTS because its map has no more entries: boards of
// 16 and 8 ports give 24.
uint32_t FakeKwxDevice::totalPortsLocked() const
{
    uint32_t total = 0;
    for (const auto& b : m_boards)
        total += std::min<uint32_t>(b.ports, KWX_MAX_PORTS);
    return total;
}

// --- the script --------------------------------------------------------------------------------

void FakeKwxDevice::addBoard(const FakeBoard& board)
{
    std::lock_guard guard(m_lock);
    // The new board gets the next free logical number, which is the count before the call. Serials
    // are not compared with those already there.
    m_boards.push_back(board);
}

FakeBoard FakeKwxDevice::board(uint32_t logicalId) const
{
    std::lock_guard guard(m_lock);
    // An unknown number gives a default board with serial 0, not an error; the result is a copy,
    // so changing it does not touch the script.
    return logicalId < m_boards.size() ? m_boards[logicalId] : FakeBoard{};
}

// The change runs in place with m_lock held. That mutex is not recursive, so the function passed
// in must not call back into this object. An unknown number is ignored and the function is not
// run.
void FakeKwxDevice::updateBoard(uint32_t logicalId, const std::function<void(FakeBoard&)>& change)
{
    std::lock_guard guard(m_lock);
    if (logicalId < m_boards.size())
        change(m_boards[logicalId]);
}

size_t FakeKwxDevice::boardCount() const
{
    std::lock_guard guard(m_lock);
    return m_boards.size();
}

void FakeKwxDevice::setSystem(const KWX_SystemConfig& config)
{
    std::lock_guard guard(m_lock);
    // Stored without validSystem(), so a test can script a record that KWX_ConfigSetSystem would
    // refuse.
    m_system = config;
}

KWX_SystemConfig FakeKwxDevice::system() const
{
    std::lock_guard guard(m_lock);
    return m_system;
}

void FakeKwxDevice::setStoreWritesFail(bool fail)
{
    std::lock_guard guard(m_lock);
    m_writesFail = fail;
}

void FakeKwxDevice::failCalls(const std::string& call, uint32_t result)
{
    std::lock_guard guard(m_lock);
    // Entries add up and stay for the life of the object. When several match a call, the one added
    // first decides.
    m_failing.emplace_back(call, result);
}

void FakeKwxDevice::setReportedDeviceCount(std::optional<uint32_t> count)
{
    std::lock_guard guard(m_lock);
    m_reportedCount = count;
}

// Compares the newest log entry with each scripted prefix, so it belongs after enter() and under
// the same lock. A prefix "KWX_ConfigSetDevCfg(1" matches board 1 but also 10 to 19; ending it
// with the comma, "KWX_ConfigSetDevCfg(1,", limits it to board 1.
std::optional<uint32_t> FakeKwxDevice::failureLocked() const
{
    if (m_calls.empty())
        return std::nullopt;
    for (const auto& [call, result] : m_failing)
        if (m_calls.back().compare(0, call.size(), call) == 0)
            return result;
    return std::nullopt;
}

void FakeKwxDevice::setService(const FakeService& service)
{
    std::lock_guard guard(m_lock);
    m_service = service;
    // The caller's pollsLeft is overwritten. A service scripted as already starting gets its full
    // number of pending reads; in the other states KWX_StartService sets the counter when it is
    // needed.
    m_service.pollsLeft = service.state == FakeService::State::StartPending ? service.startPolls : 0;
}

FakeService FakeKwxDevice::service() const
{
    std::lock_guard guard(m_lock);
    return m_service;
}

// Creates the board's event on first use, by whichever side comes first, the one pushing or the
// one waiting. If creation fails the result is null and the empty map entry makes the next call
// try again, so callers must test for null.
std::shared_ptr<platform::base::Event> FakeKwxDevice::traceArrivedLocked(uint32_t serial)
{
    auto& event = m_traceArrived[serial];
    if (!event) {
        auto made = platform::base::Event::create(platform::base::ResetMode::Manual, false);
        if (made.ok())
            event = made.value();
    }
    return event;
}

void FakeKwxDevice::pushTrace(uint32_t serial, const FakeTrace& trace)
{
    std::lock_guard guard(m_lock);
    // Queued before the event is set, and both under m_lock, so a woken reader finds the record.
    // The serial need not belong to a board yet.
    m_traces[serial].push_back(trace);
    if (auto event = traceArrivedLocked(serial))
        event->set();
    m_changed.notify_all();
}

std::vector<std::string> FakeKwxDevice::calls() const
{
    std::lock_guard guard(m_lock);
    return m_calls;
}

void FakeKwxDevice::clearCalls()
{
    std::lock_guard guard(m_lock);
    m_calls.clear();
}

void FakeKwxDevice::block(const std::string& function)
{
    std::lock_guard guard(m_lock);
    // Affects calls that enter from now on; one already past enter() runs to its end.
    m_blockedFunctions.insert(function);
}

void FakeKwxDevice::release(const std::string& function)
{
    std::lock_guard guard(m_lock);
    // The name must be gone before the notification, since the held calls test the set again when
    // they wake. All calls held under this name go on together.
    m_blockedFunctions.erase(function);
    m_changed.notify_all();
}

int FakeKwxDevice::blocked(const std::string& function) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_waiting.find(function);
    // A function that was never held has no entry, which counts as zero.
    return found == m_waiting.end() ? 0 : found->second;
}

bool FakeKwxDevice::waitBlocked(const std::string& function, int count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    // Returns as soon as at least this many calls are held, or false if the time runs out first.
    // The wait gives up m_lock, without which no worker could get into enter() to be counted.
    return m_changed.wait_for(lock, timeout, [&] { return m_waiting[function] >= count; });
}

// --- configuration -----------------------------------------------------------------------------

uint32_t FakeKwxDevice::KWX_ConfigGetNumDevices()
{
    auto lock = enter("KWX_ConfigGetNumDevices", "");
    // The scripted count is given as it is, even above KWX_MAX_BOARDS; only the true count is
    // capped.
    if (m_reportedCount)
        return *m_reportedCount;
    return static_cast<uint32_t>(std::min<size_t>(m_boards.size(), KWX_MAX_BOARDS));
}

uint32_t FakeKwxDevice::KWX_ConfigGetDevStatus(uint32_t logicalId, KWX_DevStatus* status)
{
    auto lock = enter("KWX_ConfigGetDevStatus", args({logicalId}));
    const FakeBoard* b = byLogicalLocked(logicalId);
    if (!b)
        return KWX_NO_SUCH_BOARD;
    status->serialNumber = b->serial;
    // A board that is configured but not present still answers with success, and shows its absence
    // through the unit number and the present flag.
    status->unitNumber = b->present ? b->unit : KWXIF_NONE;
    status->numberOfPorts = b->ports;
    status->present = b->present ? 1 : 0;
    return KWX_SUCCESS;
}

uint32_t FakeKwxDevice::KWX_ConfigGetDevCfg(uint32_t logicalId, KWX_DevConfig* config)
{
    auto lock = enter("KWX_ConfigGetDevCfg", args({logicalId}));
    const FakeBoard* b = byLogicalLocked(logicalId);
    if (!b)
        return KWX_NO_SUCH_BOARD;
    config->timing = b->timing;
    config->busTermination = b->termination;
    return KWX_SUCCESS;
}

uint32_t FakeKwxDevice::KWX_ConfigSetDevCfg(uint32_t logicalId, const KWX_DevConfig* config)
{
    // The record is read for the log before anything is checked, so config must point to a valid
    // record even when the call is scripted to fail.
    auto lock = enter("KWX_ConfigSetDevCfg", args({logicalId, config->timing, config->busTermination}));
    if (const auto failure = failureLocked())
        return *failure;
    // The values are checked before the board, so a bad value for an unknown board gives
    // KWX_OUT_OF_RANGE, not KWX_NO_SUCH_BOARD.
    if (config->timing > 2 || config->busTermination > 1)
        return KWX_OUT_OF_RANGE;
    FakeBoard* b = byLogicalLocked(logicalId);
    if (!b)
        return KWX_NO_SUCH_BOARD;
    if (m_writesFail)
        return KWX_WRITE_FAILED;
    b->timing = config->timing;
    b->termination = config->busTermination;
    return KWX_SUCCESS;
}

uint32_t FakeKwxDevice::KWX_ConfigGetDevVersion(uint32_t logicalId, KWX_DevVersion* version)
{
    auto lock = enter("KWX_ConfigGetDevVersion", args({logicalId}));
    const FakeBoard* b = byLogicalLocked(logicalId);
    if (!b)
        return KWX_NO_SUCH_BOARD;
    if (!b->present || !b->versionAnswers)
        return KWX_WRITE_FAILED;
    // The target must have room for the six version words.
    std::copy(b->versionWords.begin(), b->versionWords.end(), version->items);
    version->boardKind = b->kind;
    return KWX_SUCCESS;
}

uint32_t FakeKwxDevice::KWX_ConfigGetChannelMap(uint32_t logicalId, uint32_t port, uint32_t* channel)
{
    auto lock = enter("KWX_ConfigGetChannelMap", args({logicalId, port}));
    const FakeBoard* b = byLogicalLocked(logicalId);
    if (!b)
        return KWX_NO_SUCH_BOARD;
    // The second test keeps the index inside the map when a board is scripted with more ports than
    // the map holds. On this path the caller's channel is left as it was.
    if (port >= b->ports || port >= KWX_MAX_PORTS)
        return KWX_OUT_OF_RANGE;
    *channel = b->map[port];
    return KWX_SUCCESS;
}

uint32_t FakeKwxDevice::KWX_ConfigSetChannelMap(uint32_t logicalId, uint32_t port, uint32_t channel)
{
    auto lock = enter("KWX_ConfigSetChannelMap", args({logicalId, port, channel}));
    if (const auto failure = failureLocked())
        return *failure;
    FakeBoard* b = byLogicalLocked(logicalId);
    if (!b)
        return KWX_NO_SUCH_BOARD;
    // Channel 0 passes, which clears the port. The channel is tested before the port, so a call
    // with both wrong reports the channel.
    if (channel > totalPortsLocked())
        return KWX_CHANNEL_NOT_FOUND;
    // A port the board does not have is reported as a failed write here, unlike in
    // KWX_ConfigGetChannelMap, which calls it out of range.
    if (port >= b->ports || port >= KWX_MAX_PORTS || m_writesFail)
        return KWX_WRITE_FAILED;
    b->map[port] = channel;
    return KWX_SUCCESS;
}

// Setting a channel does not check whether another port has it already. If two ports share one,
// the lowest logical number wins, then the lowest port.
uint32_t FakeKwxDevice::KWX_ConfigGetChannelOwner(uint32_t channel, uint32_t* logicalId, uint32_t* port)
{
    auto lock = enter("KWX_ConfigGetChannelOwner", args({channel}));
    for (uint32_t id = 0; id < m_boards.size(); ++id)
        for (uint32_t p = 0; p < KWX_MAX_PORTS; ++p)
            if (m_boards[id].map[p] == channel) {
                *logicalId = id;
                *port = p;
                return KWX_SUCCESS;
            }
    return KWX_CHANNEL_NOT_FOUND;
}

uint32_t FakeKwxDevice::KWX_ConfigSetDevId(uint32_t serial, uint32_t logicalId)
{
    auto lock = enter("KWX_ConfigSetDevId", args({serial, logicalId}));
    if (const auto failure = failureLocked())
        return *failure;
    if (logicalId >= m_boards.size())
        return KWX_OUT_OF_RANGE;
    FakeBoard* b = bySerialLocked(serial);
    if (!b)
        return KWX_NO_SUCH_BOARD;
    const auto from = static_cast<size_t>(b - m_boards.data());
    // Moving a board to its own place succeeds even while store writes are set to fail, because
    // nothing needs writing.
    if (from == logicalId)
        return KWX_SUCCESS;
    if (m_writesFail)
        return KWX_WRITE_FAILED;
    // The board takes the new number; those between move by one toward its old number.
    FakeBoard moved = *b;
    m_boards.erase(m_boards.begin() + static_cast<std::ptrdiff_t>(from));
    // The target index counts places after the erase, so it needs no correction: moving A to 2 in
    // A, B, C, D leaves B, C, D and then gives B, C, A, D. The range check above keeps it at or
    // before the end.
    m_boards.insert(m_boards.begin() + logicalId, moved);
    return KWX_SUCCESS;
}

uint32_t FakeKwxDevice::KWX_ConfigRemoveDevice(uint32_t serial)
{
    auto lock = enter("KWX_ConfigRemoveDevice", args({serial}));
    if (const auto failure = failureLocked())
        return *failure;
    FakeBoard* b = bySerialLocked(serial);
    if (!b)
        return KWX_NO_SUCH_BOARD;
    if (m_writesFail)
        return KWX_WRITE_FAILED;
    // Boards behind the removed one move down by one logical number. Its queued trace records
    // stay, as they are kept by serial.
    m_boards.erase(m_boards.begin() + (b - m_boards.data()));
    return KWX_SUCCESS;
}

uint32_t FakeKwxDevice::KWX_ConfigGetPortStatus(uint32_t logicalId, uint32_t port, uint32_t* status)
{
    auto lock = enter("KWX_ConfigGetPortStatus", args({logicalId, port}));
    const FakeBoard* b = byLogicalLocked(logicalId);
    if (!b || !b->present)
        return KWX_NO_SUCH_BOARD;
    // The two port tests come first so that portStatus is not indexed past its end. This path sets
    // the status to KWXIF_NONE, whereas an unknown or absent board leaves it untouched.
    if (port >= KWX_MAX_PORTS || port >= b->ports || !b->portStatus[port]) {
        *status = KWXIF_NONE;
        return KWX_NO_SUCH_BOARD;
    }
    *status = *b->portStatus[port];
    return KWX_SUCCESS;
}

uint32_t FakeKwxDevice::KWX_ConfigGetSystem(KWX_SystemConfig* config)
{
    auto lock = enter("KWX_ConfigGetSystem", "");
    *config = m_system;
    return KWX_SUCCESS;
}

uint32_t FakeKwxDevice::KWX_ConfigSetSystem(const KWX_SystemConfig* config)
{
    auto lock = enter("KWX_ConfigSetSystem", args({config->pbxType, config->busType, config->busSpeed,
                                                   config->pcmTranslation}));
    if (const auto failure = failureLocked())
        return *failure;
    if (!validSystem(*config))
        return KWX_OUT_OF_RANGE;
    if (m_writesFail)
        return KWX_WRITE_FAILED;
    m_system = *config;
    return KWX_SUCCESS;
}

std::string FakeKwxDevice::KWX_SerialNumberToString(uint32_t serial)
{
    {
        // The lock ends with this block; forming the text uses nothing but the serial, so only
        // logging and holding need it.
        auto lock = enter("KWX_SerialNumberToString", args({serial}));
    }
    return serialText(serial);
}

// --- the service -------------------------------------------------------------------------------

uint32_t FakeKwxDevice::KWX_GetServiceStatus(uint32_t* state)
{
    auto lock = enter("KWX_GetServiceStatus", "");
    using State = FakeService::State;
    switch (m_service.state) {
    case State::Unavailable: return KWX_WRITE_FAILED;
    case State::Stopped: *state = KWX_SERVICE_STOPPED; break;
    case State::Running: *state = KWX_SERVICE_RUNNING; break;
    case State::StopPending: *state = KWX_SERVICE_STOP_PENDING; break;
    case State::Raw: *state = m_service.rawState; break;
    case State::StartPending:
        *state = KWX_SERVICE_START_PENDING;
        // The read that uses up the count still reports start pending, and the new state shows
        // from the next read. With startPolls 2 the counter goes 2, 1, 0, giving pending, pending,
        // then running or stopped.
        if (--m_service.pollsLeft <= 0)
            m_service.state = m_service.startEndsRunning ? State::Running : State::Stopped;
        break;
    }
    return KWX_SUCCESS;
}

uint32_t FakeKwxDevice::KWX_StartService()
{
    auto lock = enter("KWX_StartService", "");
    using State = FakeService::State;
    if (m_service.state == State::Unavailable)
        return KWX_WRITE_FAILED;
    // In any other available state, running or pending included, the call succeeds and changes
    // nothing.
    if (m_service.state == State::Stopped) {
        // With startPolls 0 the pending state is skipped and the outcome is there at once.
        m_service.state = m_service.startPolls > 0 ? State::StartPending
                          : m_service.startEndsRunning ? State::Running
                                                       : State::Stopped;
        m_service.pollsLeft = m_service.startPolls;
    }
    return KWX_SUCCESS;
}

uint32_t FakeKwxDevice::KWX_StopService()
{
    auto lock = enter("KWX_StopService", "");
    using State = FakeService::State;
    if (m_service.state == State::Unavailable)
        return KWX_WRITE_FAILED;
    // Tested before stopSucceeds, so stopping a stopped service succeeds even when stops are
    // scripted to fail.
    if (m_service.state == State::Stopped)
        return KWX_SUCCESS;
    if (!m_service.stopSucceeds)
        return KWX_WRITE_FAILED;
    m_service.state = State::Stopped;
    return KWX_SUCCESS;
}

// --- boards ------------------------------------------------------------------------------------

uint32_t FakeKwxDevice::KWXIF_GetNumDevices()
{
    auto lock = enter("KWXIF_GetNumDevices", "");
    // Neither the KWX_MAX_BOARDS cap nor the scripted device count applies here, so this can
    // differ from KWX_ConfigGetNumDevices.
    return static_cast<uint32_t>(m_boards.size());
}

uint32_t FakeKwxDevice::KWXIF_GetUniqueIdentifier(uint32_t logicalId)
{
    auto lock = enter("KWXIF_GetUniqueIdentifier", args({logicalId}));
    const FakeBoard* b = byLogicalLocked(logicalId);
    return b ? b->serial : KWXIF_NONE;
}

uint32_t FakeKwxDevice::KWXIF_GetStatus(uint32_t serial, uint32_t* state, uint32_t* substate)
{
    auto lock = enter("KWXIF_GetStatus", args({serial}));
    const FakeBoard* b = bySerialLocked(serial);
    if (!b || !b->present)
        return KWXIF_UNKNOWN_BOARD;
    // A scripted failure leaves state and substate unwritten.
    if (b->statusResult != KWXIF_SUCCESS)
        return b->statusResult;
    *state = b->state;
    *substate = b->substate;
    return KWXIF_SUCCESS;
}

uint32_t FakeKwxDevice::KWXIF_GetTraceEvent(uint32_t serial, void* buffer, uint32_t* length, uint32_t timeoutMs)
{
    auto lock = enter("KWXIF_GetTraceEvent", args({serial, timeoutMs}));
    if (!bySerialLocked(serial))
        return KWXIF_UNKNOWN_BOARD;
    // The reference stays good while the lock is dropped below, because adding other keys to a
    // std::map does not move its elements and queues are not erased from it.
    auto& queue = m_traces[serial];
    const int64_t deadline = platform::base::steadyMs() + timeoutMs;
    while (queue.empty()) {
        const int64_t now = platform::base::steadyMs();
        const auto arrived = traceArrivedLocked(serial);
        // With a time-out of 0 and an empty queue this returns at once. A positive remainder is
        // also what makes the cast of deadline - now below valid.
        if (now >= deadline || !arrived)
            return KWXIF_WAIT_TIMEOUT;
        // Reset while m_lock is held and the queue is known to be empty. A record pushed after the
        // unlock sets the event again, so its wake-up is not lost; a reset after the unlock could
        // wipe it out.
        arrived->reset();
        lock.unlock();
        (void)platform::base::waitOne(arrived, static_cast<uint32_t>(deadline - now));
        // The result of the wait is not used, since the loop looks at the queue and the clock
        // again. Of two readers woken by one record, the second finds the queue empty and waits
        // on.
        lock.lock();
    }
    const FakeTrace trace = queue.front();
    // Removed before its result is looked at, so a scripted failure is given once and does not
    // block the records behind it.
    queue.pop_front();
    if (trace.result != KWXIF_SUCCESS)
        return trace.result;
    const auto recordLength = trace.length.value_or(static_cast<uint32_t>(trace.data.size()));
    // On entry *length is the room in the buffer; on return it is the record's full length, which
    // may be more than was copied. A 120-byte record with room for 10 copies 10 bytes and returns
    // 120.
    const uint32_t copied = std::min({recordLength, *length, static_cast<uint32_t>(KWXIF_TRACE_DATA_SIZE),
                                      static_cast<uint32_t>(trace.data.size())});
    if (copied)
        std::memcpy(buffer, trace.data.data(), copied);
    *length = recordLength;
    return KWXIF_SUCCESS;
}

uint32_t FakeKwxDevice::KWXIF_Reset(uint32_t serial, uint32_t mode, uint32_t* data1, uint32_t* data2)
{
    auto lock = enter("KWXIF_Reset", args({serial, mode}));
    *data1 = 0;
    *data2 = 0;
    const FakeBoard* b = bySerialLocked(serial);
    if (!b || !b->present)
        return KWXIF_UNKNOWN_BOARD;
    // The data words are given only with this result; other results leave the zeros written above,
    // which are set even for an unknown serial.
    if (b->resetResult == KWXIF_SELF_TEST_FAILED) {
        *data1 = b->resetData1;
        *data2 = b->resetData2;
    }
    return b->resetResult;
}

uint32_t FakeKwxDevice::KWXIF_RunPOST(uint32_t serial, uint32_t* data1, uint32_t* data2)
{
    auto lock = enter("KWXIF_RunPOST", args({serial}));
    *data1 = 0;
    *data2 = 0;
    const FakeBoard* b = bySerialLocked(serial);
    if (!b || !b->present)
        return KWXIF_UNKNOWN_BOARD;
    // The reverse of KWXIF_Reset: here the data words come with success, so a failed self-test
    // shows as KWXIF_SUCCESS with a nonzero first word.
    if (b->postResult == KWXIF_SUCCESS) {
        *data1 = b->postData1;
        *data2 = b->postData2;
    }
    return b->postResult;
}

uint32_t FakeKwxDevice::KWXIF_DebugMem(uint32_t serial, uint32_t operation, uint32_t address, void* buffer,
                                       uint32_t length)
{
    auto lock = enter("KWXIF_DebugMem", args({serial, operation, address, length}));
    FakeBoard* b = bySerialLocked(serial);
    if (!b || !b->present)
        return KWXIF_UNKNOWN_BOARD;
    // Picks the area by operation. Flash can only be read, so other operation codes end in
    // KWXIF_FILE_OR_SELECTOR.
    std::vector<uint8_t>* area = nullptr;
    if (operation == KWXIF_MEM_WRITE_DRAM || operation == KWXIF_MEM_READ_DRAM)
        area = &b->memory;
    else if (operation == KWXIF_MEM_READ_FLASH)
        area = &b->flash;
    else
        return KWXIF_FILE_OR_SELECTOR;
    // Added in 64 bits because 0xFFFFFFFE + 4 would wrap to 2 in 32 bits and pass. A range ending
    // exactly at the area's end is allowed.
    if (static_cast<uint64_t>(address) + length > area->size())
        return KWXIF_REQUEST_FAILED;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (operation == KWXIF_MEM_WRITE_DRAM)
        std::copy(bytes, bytes + length, area->begin() + address);
    else
        std::copy(area->begin() + address, area->begin() + address + length, bytes);
    return KWXIF_SUCCESS;
}

} // namespace admin::testing
