#pragma once

// The capture worker: one thread that reads the debug-output channel of this system and gives
// each message, time-stamped, to the output window ("Display") and to the log files ("Record").
// It starts at the first Record or Display click and runs until the monitor ends. The window
// never waits for it, and it never waits for the window: what it has to show is posted.
//
// Its waits serve, lowest first: stop, a message, display changed, record changed; so a stop is
// served in a flood. Bytes in the log buffer are written at the latest a second after the first
// of them came.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "admin/trace/LogRecorder.h"
#include "admin/trace/TraceSettings.h"
#include "platform/base/Event.h"
#include "platform/base/Result.h"
#include "platform/debugout/Reader.h"
#include "platform/ui/Post.h"
#include "platform/ui/Services.h"

namespace admin::trace {

inline constexpr const char* kMonitorCaption = "PBX Trace Output Monitor";
inline constexpr const char* kChannelBusyText =
    "Another program is already capturing the debug output.  Recording and display are off.";
inline constexpr const char* kChannelSquattedText =
    "The debug output channel is held by a program of another user.  Recording and display are off.";
inline constexpr uint32_t kIdleFlushMs = 1000;
inline constexpr size_t kDisplayLines = 9999;

struct DisplayLine {
    std::string stamp;
    std::string text;
};

// The messages on their way to the output window. Bounded: past kDisplayLines waiting, the
// oldest go (the window keeps no more anyway), so a flood never holds the worker.
class DisplayQueue {
public:
    // True when the queue was empty: a drain is to be posted.
    bool push(DisplayLine line);
    std::deque<DisplayLine> take();
    size_t size() const;

private:
    mutable std::mutex m_lock;
    std::deque<DisplayLine> m_lines;
};

class DebugOutputCapture {
public:
    struct Window {
        platform::ui::Post post;
        platform::ui::MessageService* messages = nullptr;
        platform::ui::Owner owner = nullptr;
        std::function<void()> beep;
        // On the window's thread: recording stopped by itself.
        std::function<void()> recordCleared;
        // On the window's thread: take the queue's messages and show them.
        std::function<void()> drainDisplay;
        // On the window's thread: the count of dropped lines of untrusted writers.
        std::function<void(uint64_t untrusted)> status;
    };
    using OpenReader = std::function<platform::base::Result<platform::debugout::Reader>()>;

    DebugOutputCapture(TraceValues& values, LogFileSystem& files, Window window,
                       OpenReader openReader = [] { return platform::debugout::Reader::open(); });
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    // The Record / Display box's new state. The first starts the worker; false when the channel
    // could not be taken (the box has been shown; both flags are off, the next click tries again).
    bool setRecord(bool on);
    bool setDisplay(bool on);
    // The base path changed: a running recording moves to it.
    void recordChanged();
    // Stops the worker and waits for it; it flushes and closes the log on its way out.
    void stop();

    void setOwner(platform::ui::Owner owner) { m_window.owner = owner; }
    bool running() const { return m_thread.joinable(); }
    bool recordFlag() const { return m_record.load(); }
    bool displayFlag() const { return m_display.load(); }
    // Only the worker changes this; the window sets it off when the worker said so.
    void clearRecordFlag() { m_record = false; }
    DisplayQueue& displayQueue() { return m_shared->display; }
    uint64_t untrustedCount() const { return m_shared->untrusted.load(); }

private:
    struct Shared {
        DisplayQueue display;
        std::atomic<uint64_t> untrusted{0};
        std::atomic<bool> statusPending{false};
    };
    bool ensureStarted();
    void run(platform::debugout::Reader reader);

    TraceValues& m_values;
    LogFileSystem& m_files;
    Window m_window;
    OpenReader m_openReader;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::shared_ptr<platform::base::Event> m_stop;
    std::shared_ptr<platform::base::Event> m_displayChanged;
    std::shared_ptr<platform::base::Event> m_recordChanged;
    std::atomic<bool> m_record{false};
    std::atomic<bool> m_display{false};
    std::jthread m_thread;
};

} // namespace admin::trace
