#pragma once

// The channel monitors of the exerciser: Start Channels starts the system and one worker per
// channel that opens, each waiting for its channel's events and logging them; Stop Channels
// closes every channel, joins its worker and releases the system.
//
// The window's thread waits for a worker only through the given Waiter (the message-pumping
// wait: posted log lines are served, the user's input is not), so a stop never re-enters a
// handler. A worker whose wait fails other than by a time-out (a channel closed from the test
// list or by another program) waits its poll period before it asks again, rather than spin.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/base/Event.h"
#include "samples/sondrel/ExerciserLog.h"

namespace sondrel {

// Serves the window until `done` holds.
using Waiter = std::function<void(const std::function<bool()>& done)>;

class ChannelMonitors {
public:
    static constexpr int32_t kPollMs = 100;

    ChannelMonitors(ExerciserLog& log, Waiter wait);
    // Ends any worker left (without logging): the window stops the channels before this.
    ~ChannelMonitors();
    ChannelMonitors(const ChannelMonitors&) = delete;
    ChannelMonitors& operator=(const ChannelMonitors&) = delete;

    void start();
    void stop();
    bool running() const { return m_running; }
    // The count ql_sys_reset reported when the channels were last started; -1 before.
    int channelCount() const { return m_channelCount; }
    std::vector<uint32_t> monitoredChannels() const;

private:
    struct Monitor {
        uint32_t channel = 0;
        std::atomic<bool> keepRunning{true};
        std::atomic<bool> started{false};
        std::atomic<bool> ended{false};
        std::shared_ptr<platform::base::Event> wake;
        std::jthread worker;
    };
    static void work(Monitor& monitor, ExerciserLog& log);
    void end(Monitor& monitor);

    ExerciserLog& m_log;
    Waiter m_wait;
    std::vector<std::unique_ptr<Monitor>> m_monitors;
    bool m_running = false;
    int m_channelCount = -1;
};

} // namespace sondrel
