#pragma once

// The board-load service as the configuration manager's tool bar shows it: the 100 ms status
// poll turned into the panel's text and colour and the state of the Start and Stop commands,
// the start (after which the status is read again, so the progress window never sees the state
// from before the start), and the stop, which runs on a worker so the window goes on painting
// and polling while the library waits for the service to end.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "admin/common/KwxDevice.h"
#include "platform/ui/Post.h"
#include "platform/ui/Services.h"

namespace admin::config {

// The service states as the library gives them; -1 when the status is not available.
namespace service {
inline constexpr int kUnavailable = -1;
inline constexpr int kStopped = 0;
inline constexpr int kStartPending = 1;
inline constexpr int kStopPending = 2;
inline constexpr int kRunning = 3;
inline constexpr int kContinuePending = 4;
inline constexpr int kPausePending = 5;
inline constexpr int kPaused = 6;
} // namespace service

enum class StatusColour : uint8_t { Red, Yellow, Green, Blue, Black };

// What one poll shows.
struct StatusView {
    std::string text;
    StatusColour colour = StatusColour::Red;
};

// The status panel's text and colour for a state: the names, or the value in lower-case
// hexadecimal in black.
StatusView statusView(int state);

class ServicePanel {
public:
    static constexpr const char* kInitialText = "Stopped";
    static constexpr const char* kNotStopped = "Service Could Not Be Stopped";
    static constexpr const char* kNotStoppedCaption = "Info! ";

    // `post` brings the stop's end back to the window's thread, where a refused stop is shown
    // through `messages` and `stopEnded` then lets the window redraw the commands.
    ServicePanel(KwxDevice& device, bool administrator, platform::ui::Post post,
                 platform::ui::MessageService& messages, std::function<void()> stopEnded);
    void setOwner(platform::ui::Owner owner) { m_owner = owner; }
    // Waits for a stop still running (the library bounds it).
    ~ServicePanel();
    ServicePanel(const ServicePanel&) = delete;
    ServicePanel& operator=(const ServicePanel&) = delete;

    // The state from the library, -1 when the call does not succeed.
    int getServiceStatus();

    // One tick of the poll: reads the state and sets the view and the commands by it. A status
    // that is not available stops the polling for good. True when the restart notice is to be
    // cleared (the service is running and was not at the previous poll).
    bool poll();
    bool polling() const { return m_polling; }
    int lastStatus() const { return m_lastStatus; }
    const StatusView& view() const { return m_view; }

    bool startEnabled() const { return m_startEnabled && !m_stopping; }
    bool stopEnabled() const { return m_stopEnabled && !m_stopping; }

    // The Start command's own steps around the progress window: the commands set ahead of the
    // next poll, the service started when it is stopped, and the status read again.
    void start();
    // Begins the Stop command; the commands stay off until the library has returned. False
    // when the stop command is not enabled.
    bool beginStop();
    bool stopping() const { return m_stopping; }

private:
    void setCommands(std::optional<bool> start, std::optional<bool> stop);

    KwxDevice& m_device;
    bool m_administrator;
    platform::ui::Post m_post;
    platform::ui::MessageService& m_messages;
    std::function<void()> m_stopEnded;
    platform::ui::Owner m_owner = nullptr;

    bool m_polling = true;
    int m_lastStatus = service::kStopped;
    StatusView m_view{kInitialText, StatusColour::Red};
    bool m_startEnabled = false;
    bool m_stopEnabled = false;
    bool m_stopping = false;
    std::thread m_stopper;
};

} // namespace admin::config
