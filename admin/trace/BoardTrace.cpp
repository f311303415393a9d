/*
 * Sends trace masks to the boards and turns the trace events they return into lines for a writer.
 * Two kinds of thread do this and share no queue. One applier thread sends whole mask tables,
 * handed over under m_lock as copies, so that callers do not wait for the device. One worker per
 * board waits for events, formats them and writes the lines until it is stopped. Turning off is
 * final: the applier sends zero masks, releases the system and ends.
 */
#include "admin/trace/BoardTrace.h"

#include <system_error>

#include "admin/trace/BoardTraceRecord.h"
#include "platform/base/Format.h"
#include "platform/base/Wait.h"
#include "platform/debugout/DebugOutput.h"

namespace admin::trace {

namespace {

constexpr uint16_t kLow16 = 0xFFFF;
constexpr unsigned kHighShift = 16;

} // namespace

BoardTrace::BoardTrace(KwxDevice& device, NativeTraceApi& api, platform::ui::MessageService& messages, Writer write)
    : m_device(device), m_api(api), m_messages(messages), m_write(std::move(write))
{
    // Without a writer of the caller's, lines go to the debug output.
    if (!m_write)
        m_write = [](const std::string& line) { platform::debugout::write(line); };
    // Manual reset, so that one set releases every worker that is pausing. If the event cannot be
    // made, startWorkers does nothing.
    auto stop = platform::base::Event::create(platform::base::ResetMode::Manual, false);
    if (stop.ok())
        m_stopWorkers = stop.value();
}

BoardTrace::~BoardTrace()
{
    stopWorkers();
    if (m_applier.joinable()) {
        m_applier.request_stop();
        m_applier.join();
    }
}

void BoardTrace::discover()
{
    uint32_t channels = 0;
    if (m_api.ql_sys_reset(kSystemMode, &channels) != kNativeOk) {
        m_messages.show(nullptr, kNoDevicesText, kNoDevicesCaption, platform::ui::Icon::Error, platform::ui::Buttons::Ok);
        return;
    }
    m_table.clear();
    // Tries every channel number and keeps those that have an owner, each with the default mask.
    // Board and port are dropped here and looked up again when the mask is sent.
    for (uint32_t channel = kFirstChannel; channel <= kLastChannel; ++channel) {
        uint32_t board = 0, port = 0;
        if (m_device.KWX_ConfigGetChannelOwner(channel, &board, &port) == kConfigOk)
            m_table.push_back({static_cast<uint16_t>(channel), kBoardMaskDefault});
    }
    if (m_table.empty()) {
        m_messages.show(nullptr, kNoDevicesText, kNoDevicesCaption, platform::ui::Icon::Error, platform::ui::Buttons::Ok);
        return;
    }
    apply();
}

void BoardTrace::startApplyWorker()
{
    // One applier serves the object's whole life. A finished thread stays joinable until joined,
    // so it is not started again after the turn-off.
    if (!m_applier.joinable())
        m_applier = std::jthread([this](std::stop_token stop) { applyLoop(stop); });
}

void BoardTrace::apply()
{
    {
        std::lock_guard guard(m_lock);
        if (m_turnOffRequested)
            return;
        // Replaces a table that is still waiting: of three quick calls during one send, only the
        // last table goes out.
        m_next = m_table;
    }
    startApplyWorker();
    m_changed.notify_all();
}

void BoardTrace::beginTurnOff()
{
    {
        std::lock_guard guard(m_lock);
        if (m_turnOffRequested)
            return;
        m_turnOffRequested = true;
        // The channels to turn off are fixed here, and apply is ignored from now on, so no later
        // table can turn a trace back on.
        m_offTable = m_table;
    }
    startApplyWorker();
    m_changed.notify_all();
}

bool BoardTrace::turnedOff() const
{
    std::lock_guard guard(m_lock);
    return m_off;
}

bool BoardTrace::applyIdle() const
{
    std::lock_guard guard(m_lock);
    // The applier takes m_next and sets m_applying under one hold of the lock, so a table being
    // picked up never looks idle. A turn-off that has not begun is not counted; turnedOff reports
    // its end.
    return !m_applying && !m_next;
}

void BoardTrace::applyLoop(std::stop_token stop)
{
    std::unique_lock lock(m_lock);
    while (true) {
        // Once a stop is requested, the wait returns whether a table is there, so one already
        // handed over is still sent before the loop ends.
        if (!m_changed.wait(lock, stop, [&] { return m_next.has_value() || m_offTable.has_value(); }))
            return;
        // A waiting table goes before the turn-off. In the other order its masks would switch the
        // traces on again after the zeros.
        if (m_next) {
            const BoardMaskTable table = std::move(*m_next);
            m_next.reset();
            m_applying = true;
            // The device calls run without the lock, so apply and the state queries are not held
            // up by a slow board.
            lock.unlock();
            applyTable(table, false);
            lock.lock();
            m_applying = false;
            m_changed.notify_all();
            continue;
        }
        const BoardMaskTable table = std::move(*m_offTable);
        m_offTable.reset();
        m_applying = true;
        lock.unlock();
        applyTable(table, true);
        (void)m_api.ql_sys_release();
        lock.lock();
        m_applying = false;
        // Set only after the masks are cleared and the system released, so a caller that sees it
        // knows both calls are over.
        m_off = true;
        m_changed.notify_all();
        return;
    }
}

void BoardTrace::applyTable(const BoardMaskTable& table, bool off)
{
    for (const BoardMaskEntry& entry : table) {
        uint32_t board = 0, port = 0;
        if (m_device.KWX_ConfigGetChannelOwner(entry.channel, &board, &port) != kConfigOk)
            continue;
        // A refused mask needs no line here: the native API writes every failing call to the
        // debug output, so the capture shows it.
        const uint32_t mask = off ? 0 : entry.mask | kMaskSet;
        (void)m_api.ql_set_trace_mask(board, port | kTraceToBoard, (mask >> kHighShift) & kLow16, mask & kLow16);
    }
}

void BoardTrace::startWorkers()
{
    if (!m_workers.empty() || !m_stopWorkers)
        return;
    // stopWorkers leaves the event set. Without this reset, workers of a second start would not
    // pause between failed reads.
    m_stopWorkers->reset();
    const uint32_t boards = m_device.KWXIF_GetNumDevices();
    for (uint32_t board = 0; board < boards && board < KWX_MAX_BOARDS; ++board) {
        // A board whose thread cannot start is reported and skipped, and the others still get
        // their workers.
        try {
            m_workers.emplace_back([this, board](std::stop_token stop) { boardLoop(stop, board); });
        } catch (const std::system_error&) {
            m_write(platform::base::formatText("qlmkdbg: the trace worker of board %d could not start\n",
                                               static_cast<int>(board)));
        }
    }
}

void BoardTrace::stopWorkers()
{
    if (m_workers.empty())
        return;
    // Every worker is asked to stop before any is joined, so they finish side by side. The event
    // ends only the retry pause; a worker inside KWXIF_GetTraceEvent sees the request when that
    // call returns.
    for (std::jthread& worker : m_workers)
        worker.request_stop();
    m_stopWorkers->set();
    for (std::jthread& worker : m_workers)
        worker.join();
    m_workers.clear();
}

void BoardTrace::boardLoop(std::stop_token stop, uint32_t board)
{
    const uint32_t identifier = m_device.KWXIF_GetUniqueIdentifier(board);
    BoardTraceSource source;
    source.identifier = identifier;
    source.serialText = m_device.KWX_SerialNumberToString(identifier);
    source.channelOf = [this, board](uint16_t port) -> std::optional<uint32_t> {
        uint32_t channel = 0;
        // A map of 0 is no channel.
        if (m_device.KWX_ConfigGetChannelMap(board, port, &channel) != kConfigOk || channel == 0)
            return std::nullopt;
        return channel;
    };
    BoardTraceBuffer buffer;
    while (!stop.stop_requested()) {
        // Buffer and length are set afresh each time, as the call is given both to write to;
        // nothing of the previous event is left behind.
        buffer.fill(0);
        uint32_t length = kBoardTraceBuffer;
        const uint32_t result = m_device.KWXIF_GetTraceEvent(identifier, buffer.data(), &length, kTraceWaitMs);
        if (result == KWXIF_SUCCESS) {
            for (const std::string& line : boardTraceLines(buffer, length, source))
                m_write(line);
            continue;
        }
        // A quiet board is no failure: the loop just checks for a stop and asks again. Other
        // results pause first, on the stop event, so that stopping cuts the pause short.
        if (result == KWXIF_WAIT_TIMEOUT)
            continue;
        (void)platform::base::waitOne(m_stopWorkers, kTraceRetryMs);
    }
}

} // namespace admin::trace
