#include "admin/config/ServicePanel.h"

#include "platform/base/Format.h"

namespace admin::config {

StatusView statusView(int state)
{
    switch (state) {
    case service::kStopped: return {"Stopped", StatusColour::Red};
    case service::kStartPending: return {"Start Pending", StatusColour::Yellow};
    case service::kStopPending: return {"Stop Pending", StatusColour::Yellow};
    case service::kRunning: return {"Running", StatusColour::Green};
    case service::kContinuePending: return {"Continue Pending", StatusColour::Yellow};
    case service::kPausePending: return {"Pause Pending", StatusColour::Yellow};
    case service::kPaused: return {"Paused", StatusColour::Blue};
    case service::kUnavailable: return {"No Service Manager", StatusColour::Red};
    }
    return {platform::base::formatText("%x", static_cast<uint32_t>(state)), StatusColour::Black};
}

ServicePanel::ServicePanel(KwxDevice& device, bool administrator, platform::ui::Post post,
                           platform::ui::MessageService& messages, std::function<void()> stopEnded)
    : m_device(device), m_administrator(administrator), m_post(std::move(post)), m_messages(messages),
      m_stopEnded(std::move(stopEnded))
{
}

ServicePanel::~ServicePanel()
{
    if (m_stopper.joinable())
        m_stopper.join();
}

int ServicePanel::getServiceStatus()
{
    uint32_t state = 0;
    if (m_device.KWX_GetServiceStatus(&state) != KWX_SUCCESS)
        return service::kUnavailable;
    return static_cast<int>(state);
}

void ServicePanel::setCommands(std::optional<bool> start, std::optional<bool> stop)
{
    if (start)
        m_startEnabled = *start && m_administrator;
    if (stop)
        m_stopEnabled = *stop && m_administrator;
}

bool ServicePanel::poll()
{
    if (!m_polling)
        return false;
    const int previous = m_lastStatus;
    m_lastStatus = getServiceStatus();
    m_view = statusView(m_lastStatus);
    bool clearNotice = false;
    switch (m_lastStatus) {
    case service::kStopped: setCommands(true, false); break;
    case service::kStartPending:
    case service::kStopPending: setCommands(false, false); break;
    case service::kRunning:
        clearNotice = previous != service::kRunning;
        setCommands(false, true);
        break;
    case service::kUnavailable:
        setCommands(false, false);
        m_polling = false;
        break;
    default: break; // the other states leave the commands as they are
    }
    return clearNotice;
}

void ServicePanel::start()
{
    setCommands(false, true);
    uint32_t state = 0;
    if (m_device.KWX_GetServiceStatus(&state) == KWX_SUCCESS && state == service::kStopped)
        (void)m_device.KWX_StartService(); // the status that follows tells how it went
    // The progress window closes on the last status: the one read before the start would end it
    // at once while the load goes on.
    if (m_polling)
        m_lastStatus = getServiceStatus();
}

bool ServicePanel::beginStop()
{
    if (!stopEnabled())
        return false;
    setCommands(true, false);
    m_stopping = true;
    if (m_stopper.joinable())
        m_stopper.join();
    m_stopper = std::thread([this] {
        const uint32_t result = m_device.KWX_StopService();
        m_post([this, result] {
            m_stopping = false;
            if (result != KWX_SUCCESS)
                (void)m_messages.show(m_owner, kNotStopped, kNotStoppedCaption, platform::ui::Icon::Information,
                                      platform::ui::Buttons::Ok);
            if (m_stopEnded)
                m_stopEnded();
        });
    });
    return true;
}

} // namespace admin::config
