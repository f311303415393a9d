#include "admin/trace/TraceMonitor.h"

#include "platform/base/Format.h"

namespace admin::trace {

namespace {

DebugOutputCapture::Window captureWindow(const TraceMonitor::Window& w, platform::ui::MessageService& messages)
{
    DebugOutputCapture::Window c;
    c.post = w.post;
    c.messages = &messages;
    c.owner = w.owner;
    c.beep = w.beep;
    c.recordCleared = w.recordCleared;
    c.drainDisplay = w.drainDisplay;
    c.status = w.status;
    return c;
}

} // namespace

TraceMonitor::TraceMonitor(SettingsStore& store, LogFileSystem& files, platform::ui::Services services, Window window,
                           DebugOutputCapture::OpenReader openReader)
    : m_services(services), m_window(std::move(window)), m_settings(store, services.messages, m_values),
      m_grid(MaskGrid::providerColumns(),
             [this](int row) -> uint32_t& {
                 return row < static_cast<int>(m_grid.lineCount()) ? m_masks[static_cast<size_t>(row)]
                                                                    : m_masks[kEngineeringWord];
             }),
      m_capture(m_values, files, captureWindow(m_window, services.messages), std::move(openReader))
{
}

TraceMonitor::~TraceMonitor()
{
    shutdown();
}

void TraceMonitor::setOwner(platform::ui::Owner owner)
{
    m_window.owner = owner;
    m_capture.setOwner(owner);
}

void TraceMonitor::startUp()
{
    m_settings.loadMinFreeSpace();
    m_values.setLogPath(m_settings.loadLogPath());
    m_values.maxFileSize = m_settings.loadMaxFileSize();
    m_grid.setLineCount(m_link ? std::min(m_link->lineCount(), kMaxProviderLines) : 0);
    if (m_boards)
        m_boards->start();
}

void TraceMonitor::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_capture.stop();
    if (m_boards)
        m_boards->stop();
}

std::string TraceMonitor::statusText(uint64_t untrusted)
{
    if (untrusted == 0)
        return {};
    return platform::base::formatText(kUntrustedFormat, static_cast<unsigned long long>(untrusted));
}

void TraceMonitor::send()
{
    if (m_link) {
        m_link->send(m_masks);
        return;
    }
    if (m_window.refreshGrid)
        m_window.refreshGrid();
}

void TraceMonitor::toggle(GridCell cell)
{
    if (m_grid.toggle(cell))
        send();
}

void TraceMonitor::debug(const CellSet& selected, bool on)
{
    if (!m_grid.apply(selected, on)) {
        m_services.messages.show(m_window.owner, kNoItemsText, kNoItemsCaption, platform::ui::Icon::None,
                                 platform::ui::Buttons::Ok);
        return;
    }
    send();
}

bool TraceMonitor::record(bool on)
{
    return m_capture.setRecord(on) && on;
}

bool TraceMonitor::display(bool on)
{
    return m_capture.setDisplay(on) && on;
}

void TraceMonitor::settingsChanged()
{
    m_settings.loadMinFreeSpace();
    m_values.setLogPath(m_settings.loadLogPath());
    m_values.maxFileSize = m_settings.loadMaxFileSize();
    m_capture.recordChanged();
}

} // namespace admin::trace
