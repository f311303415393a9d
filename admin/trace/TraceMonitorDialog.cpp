#include "admin/trace/TraceMonitorDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "admin/trace/EmbeddedDebugDialog.h"
#include "admin/trace/LogFileSettingsDialog.h"
#include "admin/trace/MaskGridView.h"
#include "platform/ui/DescriptorNotifier.h"
#include "platform/ui/Widgets.h"

namespace admin::trace {

using platform::ui::guarded;
using platform::ui::setControlId;

namespace {

constexpr const char* kLegendNames = "Port\nLamp\nDisp\nParse\nHook\nKey\nReq\nEvt\nEng";
constexpr const char* kLegendTexts =
    "- PBX Port\n- Telephone Lamp\n- Telephone Display\n- TSP Parsed Display\n- Telephone HookState\n"
    "- Telephone Key Press\n- DSP Request\n- DSP Event\n- Engineering TSP trace";

// Init's wait for the set-up and the shutdown's for the boards' masks: each call in them is
// bounded by its own time-out (telephony's, and the native API's 10 s per board command), so
// this bound only stops a broken peer from holding the window for ever.
constexpr auto kLongWait = std::chrono::minutes(10);

} // namespace

QIcon TraceMonitorDialog::programIcon()
{
    // Icon 131: a trace line on a screen.
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 0, 0));
    painter.setPen(QPen(QColor(160, 160, 160), 2));
    painter.drawRoundedRect(2, 4, 28, 22, 3, 3);
    painter.setPen(QPen(QColor(0, 255, 0), 2));
    const QPoint trace[] = {{5, 18}, {10, 18}, {13, 9}, {17, 22}, {20, 14}, {27, 14}};
    painter.drawPolyline(trace, 6);
    painter.end();
    return QIcon(picture);
}

TraceMonitorDialog::TraceMonitorDialog(Parts parts, QWidget* parent)
    : DialogShell(QString::fromUtf8(kMonitorCaption), parent), m_parts(std::move(parts)), m_post(this)
{
    TraceMonitor::Window window;
    window.post = m_post.post();
    window.owner = this;
    window.beep = m_parts.beep;
    window.refreshGrid = [this] { refreshGrid(); };
    window.recordCleared = [this] {
        const QSignalBlocker quiet(m_record);
        m_record->setChecked(false);
    };
    window.drainDisplay = [this] { drainDisplay(); };
    window.status = [this](uint64_t untrusted) {
        m_status->setText(QString::fromStdString(TraceMonitor::statusText(untrusted)));
    };
    window.cursor = [this](bool wait) { setWaitCursor(wait); };
    window.watch = [this](int fd) { watchCallbacks(fd); };
    window.wait = [](const std::function<bool()>& done) { (void)platform::ui::waitWhilePumping(done, kLongWait); };
    window.closeConsole = [this] { closeConsole(); };
    TraceMonitor::Sides sides;
    sides.device = m_parts.device;
    sides.api = m_parts.api;
    sides.tapi = m_parts.tapi;
    m_monitor = std::make_unique<TraceMonitor>(m_parts.store, m_parts.files, m_parts.services, window,
                                               m_parts.openReader, std::move(sides));

    // Start-up: the about entry and the icon, then the settings and the grid.
    setProgramIcon(programIcon());
    addSystemMenuEntry(kAboutCommand, QStringLiteral("&About QLMKDBG..."));

    auto* outer = new QHBoxLayout(this);
    m_view = new MaskGridView(m_monitor->grid(), kGrid, [this](GridCell cell) { m_monitor->toggle(cell); }, this);
    outer->addWidget(m_view->widget(), 1);

    auto* side = new QVBoxLayout;
    auto* initTapi = addButton(kInitTapi, QStringLiteral("Init TAPI"));
    initTapi->setEnabled(static_cast<bool>(m_parts.tapi));
    side->addWidget(initTapi);
    auto* boardEvents = addButton(kBoardEvents, QStringLiteral("Board Events"));
    boardEvents->setEnabled(m_monitor->boards() != nullptr);
    side->addWidget(boardEvents);
    auto* debugRow = new QHBoxLayout;
    debugRow->addWidget(addButton(kDebugOn, QStringLiteral("Debug On")));
    debugRow->addWidget(addButton(kDebugOff, QStringLiteral("Debug Off")));
    side->addLayout(debugRow);

    auto* capture = new QGroupBox(QStringLiteral("Debug Output"), this);
    auto* captureLayout = new QVBoxLayout(capture);
    m_record = new QCheckBox(QStringLiteral("Record"), capture);
    setControlId(m_record, kRecord);
    m_display = new QCheckBox(QStringLiteral("Display"), capture);
    setControlId(m_display, kDisplay);
    captureLayout->addWidget(m_record);
    captureLayout->addWidget(m_display);
    captureLayout->addWidget(new QLabel(QStringLiteral("Debug Filename:"), capture));
    m_fileName = new QLineEdit(capture);
    m_fileName->setReadOnly(true);
    setControlId(m_fileName, kFileName);
    captureLayout->addWidget(m_fileName);
    captureLayout->addWidget(addButton(kChange, QStringLiteral("Change")));
    side->addWidget(capture);

    auto* legend = new QHBoxLayout;
    auto* names = new QLabel(QString::fromUtf8(kLegendNames), this);
    names->setObjectName(QStringLiteral("legendNames"));
    auto* texts = new QLabel(QString::fromUtf8(kLegendTexts), this);
    texts->setObjectName(QStringLiteral("legendTexts"));
    legend->addWidget(names);
    legend->addWidget(texts, 1);
    side->addLayout(legend);

    auto* statusBox = new QGroupBox(QStringLiteral("Capture Status"), this);
    auto* statusLayout = new QVBoxLayout(statusBox);
    m_status = new QLabel(statusBox);
    m_status->setObjectName(QStringLiteral("Capture Status"));
    m_status->setWordWrap(true);
    statusLayout->addWidget(m_status);
    side->addWidget(statusBox);
    side->addStretch();
    outer->addLayout(side);

    m_monitor->startUp();
    m_fileName->setText(QString::fromStdString(m_monitor->logFileText()));
    refreshGrid();

    connect(m_record, &QCheckBox::clicked, this, guarded([this](bool checked) { recordClicked(checked); }));
    connect(m_display, &QCheckBox::clicked, this, guarded([this](bool checked) { displayClicked(checked); }));
}

TraceMonitorDialog::~TraceMonitorDialog()
{
    m_ended = true;
    m_monitor->shutdown();
    if (m_output)
        delete m_output.data();
    setWaitCursor(false);
    // "config" is saved here when Init TAPI loaded it.
    m_monitor.reset();
}

void TraceMonitorDialog::done(int result)
{
    // Shutdown: the boards' masks, the link, the console, then the capture worker (which flushes
    // and closes the log) and the board workers.
    m_ended = true;
    m_monitor->shutdown();
    DialogShell::done(result);
}

void TraceMonitorDialog::closeConsole()
{
    if (m_output)
        m_output->deleteLater();
    m_output = nullptr;
}

void TraceMonitorDialog::setWaitCursor(bool wait)
{
    if (wait == m_waitCursor)
        return;
    m_waitCursor = wait;
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TraceMonitorDialog::watchCallbacks(int fd)
{
    delete m_callbacks;
    m_callbacks = nullptr;
    if (fd >= 0)
        m_callbacks = new platform::ui::DescriptorNotifier(fd, guarded([this] { m_monitor->link().dispatch(); }), this);
}

void TraceMonitorDialog::initTapi()
{
    // Dialog 136, modeless and centred on the screen, while the set-up runs.
    platform::ui::Dialog connecting(QString::fromUtf8(kConnectingCaption));
    connecting.setObjectName(QString::fromUtf8(kConnectingCaption));
    auto* layout = new QVBoxLayout(&connecting);
    layout->addWidget(new QLabel(QString::fromUtf8(kConnectingText), &connecting));
    connecting.setModal(false);
    connecting.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        connecting.move(screen->availableGeometry().center() - connecting.rect().center());
    connecting.show();
    m_monitor->initTapi();
    connecting.hide();
}

void TraceMonitorDialog::boardEvents()
{
    BoardTrace* boards = m_monitor->boards();
    if (!boards)
        return;
    EmbeddedDebugDialog dialog(*boards, m_parts.services.messages, this);
    dialog.exec();
}

void TraceMonitorDialog::showAbout(QWidget* owner)
{
    platform::ui::AboutBox about(QStringLiteral("About QLMKDBG"), programIcon(), {QStringLiteral("QLMKDBG 1.1")}, owner);
    about.exec();
}

void TraceMonitorDialog::refreshGrid()
{
    if (m_view)
        m_view->refresh();
}

void TraceMonitorDialog::command(int id)
{
    switch (id) {
    case kDebugOn:
    case kDebugOff:
        m_monitor->debug(m_view->selection(), id == kDebugOn);
        return;
    case kChange:
        change();
        return;
    case kInitTapi:
        if (m_parts.tapi)
            initTapi();
        return;
    case kBoardEvents:
        boardEvents();
        return;
    default:
        DialogShell::command(id);
    }
}

void TraceMonitorDialog::systemCommand(int commandId)
{
    if ((commandId & kCommandMask) != kAboutCommand)
        return;
    showAbout(this);
}

void TraceMonitorDialog::recordClicked(bool checked)
{
    const bool on = m_monitor->record(checked);
    m_record->setChecked(on);
    if (!m_monitor->capture().running()) {
        m_record->setChecked(false);
        m_display->setChecked(false);
        showDisplay(false);
    }
}

void TraceMonitorDialog::displayClicked(bool checked)
{
    const bool on = m_monitor->display(checked);
    m_display->setChecked(on);
    if (!m_monitor->capture().running()) {
        m_record->setChecked(false);
        m_display->setChecked(false);
    }
    showDisplay(m_display->isChecked());
}

void TraceMonitorDialog::showDisplay(bool on)
{
    if (on) {
        if (!m_output) {
            m_output = new OutputDisplayWindow(this);
            connect(m_output, &OutputDisplayWindow::closed, this, guarded([this] {
                        if (m_ended)
                            return;
                        // Closing the console turns Display off and clears its box.
                        m_display->setChecked(false);
                        m_monitor->display(false);
                        if (m_output)
                            m_output->deleteLater();
                        m_output = nullptr;
                    }));
        }
        m_output->show();
        m_output->raise();
        return;
    }
    if (m_output) {
        m_output->deleteLater();
        m_output = nullptr;
    }
}

void TraceMonitorDialog::drainDisplay()
{
    std::deque<DisplayLine> lines = m_monitor->capture().displayQueue().take();
    if (!m_output)
        return;
    for (const DisplayLine& line : lines)
        m_output->append(line.stamp, line.text);
}

void TraceMonitorDialog::change()
{
    LogFileSettings logic(m_monitor->settings(), m_parts.places);
    LogFileSettingsDialog dialog(logic, m_parts.beep, this);
    if (dialog.exec() != platform::ui::Dialog::kOk)
        return;
    m_monitor->settingsChanged();
    m_fileName->setText(QString::fromStdString(m_monitor->logFileText()));
}

} // namespace admin::trace
