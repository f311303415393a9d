#pragma once

// The boards' side of the trace monitor: the board trace mask of every mapped channel, set on
// the boards by one apply worker (a board command may wait its full time-out, and the window
// must never wait on a board), and one worker per board that turns the board's trace records
// into lines on the debug-output channel.
//
// Board numbers: a board's logical number (its place in the configuration store) is both its
// KWXIF_ board number and its native-API board index: the library and the native API number
// the boards by store position alike (the native API builds its channel map with
// KWX_ConfigGetChannelMap of each board index).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "admin/common/KwxDevice.h"
#include "admin/trace/NativeTraceApi.h"
#include "admin/trace/TraceMasks.h"
#include "platform/base/Event.h"
#include "platform/ui/Services.h"

namespace admin::trace {

inline constexpr const char* kNoDevicesText = "Did not detect any KWX devices";
inline constexpr const char* kNoDevicesCaption = "KWX";
inline constexpr uint32_t kSystemMode = 80;
inline constexpr uint32_t kNativeOk = 101;
inline constexpr uint32_t kConfigOk = 101;
// ql_set_trace_mask's flag that sends the mask to the board (command 95).
inline constexpr uint32_t kTraceToBoard = 0x100;
// The top bit of the mask's upper half marks the mask as set.
inline constexpr uint32_t kMaskSet = 0x80000000u;
inline constexpr uint32_t kFirstChannel = 1;
inline constexpr uint32_t kLastChannel = 512;
// A board's trace wait, and the pause after a wait that failed at once (a board gone, its trace
// queue taken by another reader, the service restarting): the worker never spins.
inline constexpr uint32_t kTraceWaitMs = 1000;
inline constexpr uint32_t kTraceRetryMs = 1000;

class BoardTrace {
public:
    using Writer = std::function<void(const std::string& line)>;

    BoardTrace(KwxDevice& device, NativeTraceApi& api, platform::ui::MessageService& messages, Writer write = {});
    ~BoardTrace();
    BoardTrace(const BoardTrace&) = delete;
    BoardTrace& operator=(const BoardTrace&) = delete;

    // Start-up: the native API started, the table of mapped channels built (the box when there
    // is none), the first apply queued.
    void discover();
    // The table the windows edit (their thread only).
    BoardMaskTable& table() { return m_table; }
    const BoardMaskTable& table() const { return m_table; }
    // Queues an apply of the table as it is now; an apply in progress is followed by one more
    // with the latest table.
    void apply();
    // Shutdown: every mask off, then the native API released, after what is queued; turnedOff()
    // holds once done. Later applies are ignored.
    void beginTurnOff();
    bool turnedOff() const;
    // No apply running or queued.
    bool applyIdle() const;

    // One worker per board the library counts, each given its board number.
    void startWorkers();
    // Every worker asked to stop, then each joined (a board's wait ends within its time-out).
    void stopWorkers();
    size_t workerCount() const { return m_workers.size(); }

private:
    void applyLoop(std::stop_token stop);
    void applyTable(const BoardMaskTable& table, bool off);
    void boardLoop(std::stop_token stop, uint32_t board);
    void startApplyWorker();

    KwxDevice& m_device;
    NativeTraceApi& m_api;
    platform::ui::MessageService& m_messages;
    Writer m_write;
    BoardMaskTable m_table;

    mutable std::mutex m_lock;
    std::condition_variable_any m_changed;
    std::optional<BoardMaskTable> m_next;
    std::optional<BoardMaskTable> m_offTable;
    bool m_applying = false;
    bool m_off = false;
    bool m_turnOffRequested = false;
    std::jthread m_applier;

    std::shared_ptr<platform::base::Event> m_stopWorkers;
    std::vector<std::jthread> m_workers;
};

} // namespace admin::trace
