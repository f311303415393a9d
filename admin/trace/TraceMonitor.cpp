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

TapiDebugLink::Window linkWindow(const TraceMonitor::Window& w)
{
    TapiDebugLink::Window l;
    l.beep = w.beep;
    l.refreshGrid = w.refreshGrid;
    l.cursor = w.cursor;
    l.watch = w.watch;
    return l;
}

} // namespace

TraceMonitor::TraceMonitor(SettingsStore& store, LogFileSystem& files, platform::ui::Services services, Window window,
                           DebugOutputCapture::OpenReader openReader, Sides sides)
    : m_services(services), m_window(std::move(window)), m_settings(store, services.messages, m_values),
      m_grid(MaskGrid::providerColumns(),
             [this](int row) -> uint32_t& {
                 return row < static_cast<int>(m_grid.lineCount()) ? m_masks[static_cast<size_t>(row)]
                                                                    : m_masks[kEngineeringWord];
             }),
      m_capture(m_values, files, captureWindow(m_window, services.messages), std::move(openReader)),
      m_link(std::move(sides.tapi), services.messages, linkWindow(m_window))
{
    if (sides.device && sides.api)
        m_boards = std::make_unique<BoardTrace>(*sides.device, *sides.api, services.messages);
}

TraceMonitor::~TraceMonitor()
{
    shutdown();
    // Masks that were never loaded are not written over the stored ones.
    if (m_masksLoaded)
        m_settings.saveMaskConfig(m_masks);
}

void TraceMonitor::setOwner(platform::ui::Owner owner)
{
    m_window.owner = owner;
    m_capture.setOwner(owner);
}

void TraceMonitor::startUp()
{
    if (m_boards)
        m_boards->discover();
    m_settings.loadMinFreeSpace();
    m_values.setLogPath(m_settings.loadLogPath());
    m_values.maxFileSize = m_settings.loadMaxFileSize();
    m_grid.setLineCount(std::min(m_link.lineCount(), kMaxProviderLines));
    if (m_boards)
        m_boards->startWorkers();
}

void TraceMonitor::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_boards) {
        // Each board command is bounded by its time-out, so the wait is too.
        m_boards->beginTurnOff();
        if (m_window.wait)
            m_window.wait([this] { return m_boards->turnedOff(); });
    }
    m_link.close();
    if (m_window.closeConsole)
        m_window.closeConsole();
    m_capture.stop();
    if (m_boards)
        m_boards->stopWorkers();
}

void TraceMonitor::initTapi()
{
    const bool opened = m_link.init(m_window.wait);
    if (opened) {
        m_settings.loadMaskConfig(m_masks);
        m_masksLoaded = true;
    }
    // The grid set up anew: its rows now, the masks' cells again after the reply.
    m_grid.setLineCount(std::min(m_link.lineCount(), kMaxProviderLines));
    if (m_window.refreshGrid)
        m_window.refreshGrid();
    if (opened)
        send();
}

std::string TraceMonitor::statusText(uint64_t untrusted)
{
    if (untrusted == 0)
        return {};
    return platform::base::formatText(kUntrustedFormat, static_cast<unsigned long long>(untrusted));
}

void TraceMonitor::send()
{
    // Without an open line the link refreshes the grid at once.
    m_link.send(m_masks);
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
