/*
 * Lays out the monitor's panels as frames of port and channel cells and recolours the port cells
 * as their states change. The constructor creates the panels first, builds the widgets from them,
 * and only then lets the workers poll and the ticker run. From there the ticker drives everything:
 * each tick takes the monitor's changes and paints them, so widgets are touched from the window's
 * side and not by the workers. Closing stops the ticker and then waits for the workers.
 */
#include "admin/monitor/MainForm.h"

#include "platform/ui/Widgets.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>

namespace admin::monitor {

namespace ui = platform::ui;

namespace {

const char* const kCaption = "KWX(tm)/KWMR(tm) Carrier Monitor";

// Frames are placed on the canvas, cells inside their frame. Port 3 has its top at 60 + 20 * 3 =
// 120, and the last row, port 15, runs from 360 to 376, inside the frame's 400.
constexpr int kFrameLeft = 10, kFrameTop = 20, kFrameHeight = 400;
constexpr int kHeadingTop = 40, kPortLeft = 5, kChannelLeft = 45, kCellTop = 60, kCellStep = 20;
constexpr int kPortWidth = 20, kChannelWidth = 25, kCellHeight = 16;
constexpr int kPortHeadingLeft = 10, kChannelHeadingLeft = 45;

// The parent owns the label, so the stored pointers are never deleted here. The object name is how
// a cell is looked up from outside.
QLabel* label(const QString& text, const QString& name, QWidget* parent, QRect at)
{
    auto* cell = new QLabel(text, parent);
    cell->setObjectName(name);
    cell->setGeometry(at);
    return cell;
}

} // namespace

MainForm::MainForm(KwxDevice& device, ui::Services services, CarrierMonitor::ThreadStarter starter, QWidget* parent)
    : ui::Form(QString::fromLatin1(kCaption), parent), m_services(services), m_monitor(device, std::move(starter))
{
    // Has to come first: the panel count, the width and the captions used below are known only
    // once the panels exist.
    m_monitor.create();

    auto* canvas = new QWidget;
    canvas->setObjectName("Canvas");
    canvas->setFixedSize(m_monitor.width(), m_monitor.height());
    for (size_t i = 0; i < m_monitor.panelCount(); ++i)
        makePanel(i, canvas);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName("Client");
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the canvas, and with it of every frame and cell.
    m_scroll->setWidget(canvas);
    // The scroll bars show exactly when the window is smaller than its maximum (they start hidden).
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_scroll);
    const QSize client(m_monitor.width(), m_monitor.height());
    // The window can shrink but not grow past its panels: five boards give 80 * 5 + 30 = 430
    // pixels of width.
    setMaximumSize(client);
    resize(client);

    // One message for each failed worker, shown while the others are still held at the start gate.
    // The panel stays in the window with its cells unread.
    for (size_t i = 0; i < m_monitor.panelCount(); ++i)
        if (m_monitor.panel(i).threadFailed)
            m_services.messages.show(this, "Thread Creation Failed", "Error", ui::Icon::None, ui::Buttons::Ok);

    m_ticker = new ui::Ticker([this] { repaintChanges(); }, this);
    m_ticker->setInterval(kRepaintIntervalMs);
    // Comes after the cells are made, because a repaint indexes m_cells by panel and port.
    m_monitor.startPolling();
    m_ticker->setEnabled(true);
}

MainForm::~MainForm()
{
    // Covers a window that is destroyed without being closed. After a close this is a further
    // call, so shutdown must bear being repeated.
    m_monitor.shutdown();
}

// Must be called in panel order, since the cells are appended and later found by the same index.
void MainForm::makePanel(size_t i, QWidget* canvas)
{
    const Panel& panel = m_monitor.panel(i);
    PanelCells cells;
    cells.frame = new QGroupBox(QString::fromStdString(panel.caption), canvas);
    cells.frame->setObjectName(QString("Device %1").arg(i));
    cells.frame->setGeometry(kPanelWidth * static_cast<int>(i) + kFrameLeft, kFrameTop, kPanelWidth, kFrameHeight);
    cells.frame->setAutoFillBackground(true);
    ui::setBackground(cells.frame, panel.present ? ui::Colour::buttonFace() : ui::Colour::yellow());

    label("Port", "Port", cells.frame, QRect(kPortHeadingLeft, kHeadingTop, 30, kCellHeight));
    label("Chan", "Chan", cells.frame, QRect(kChannelHeadingLeft, kHeadingTop, 30, kCellHeight));
    // All 16 rows are made whatever the board has. With 8 ports, rows 8 to 15 keep a disabled
    // number and a hidden channel cell.
    for (uint32_t port = 0; port < KWX_MAX_PORTS; ++port) {
        const int top = kCellTop + kCellStep * static_cast<int>(port);
        // The text counts from 1 and the object name from 0: the cell reading "8" on board 1 is
        // "Port 1.7".
        QLabel* portCell = label(QString::number(port + 1), QString("Port %1.%2").arg(i).arg(port), cells.frame,
                                 QRect(kPortLeft, top, kPortWidth, kCellHeight));
        portCell->setMinimumWidth(kPortWidth);
        portCell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        portCell->setFrameShape(QFrame::NoFrame);
        portCell->setAutoFillBackground(true);
        QLabel* channelCell = label(QString::number(panel.channels[port]), QString("Chan %1.%2").arg(i).arg(port),
                                    cells.frame, QRect(kChannelLeft, top, kChannelWidth, kCellHeight));
        channelCell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        channelCell->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        cells.ports.push_back(portCell);
        cells.channels.push_back(channelCell);
        if (port >= panel.ports) {
            portCell->setEnabled(false);
            channelCell->hide();
        }
    }
    // Stored before the painting below, which finds its cell through m_cells.
    m_cells.push_back(cells);
    for (uint32_t port = 0; port < panel.ports; ++port)
        paintPort(i, port, PortState::NotRead);
}

void MainForm::paintPort(size_t panel, uint32_t port, PortState state)
{
    QLabel* cell = m_cells[panel].ports[port];
    // There is no default: a state added to PortState leaves the cell in its old colours until it
    // gets a case here.
    switch (state) {
    case PortState::InService:
        ui::setBackground(cell, ui::Colour::buttonFace());
        ui::setForeground(cell, ui::Colour::windowText());
        break;
    case PortState::OffHook:
        ui::setBackground(cell, ui::Colour::yellow());
        ui::setForeground(cell, ui::Colour::windowText());
        break;
    case PortState::NoCarrier:
        ui::setBackground(cell, ui::Colour::red());
        ui::setForeground(cell, ui::Colour::white());
        break;
    case PortState::NotRead:
        ui::setBackground(cell, ui::Colour::blue());
        ui::setForeground(cell, ui::Colour::white());
        break;
    }
}

void MainForm::repaintChanges()
{
    for (const auto& change : m_monitor.takeChanges())
        paintPort(change.panel, change.port, change.state);
}

void MainForm::closeEvent(QCloseEvent* event)
{
    // Every worker ends before the window goes: a status call in progress first runs out.
    if (m_ticker)
        m_ticker->setEnabled(false);
    // Blocks the window's thread until the workers have ended. The ticker is already off, so
    // changes made meanwhile are not painted.
    m_monitor.shutdown();
    ui::Form::closeEvent(event);
}

} // namespace admin::monitor
