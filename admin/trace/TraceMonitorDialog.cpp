#include "admin/trace/TraceMonitorDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/trace/LogFileSettingsDialog.h"
#include "platform/ui/Widgets.h"

namespace admin::trace {

using platform::ui::guarded;
using platform::ui::setControlId;

namespace {

constexpr const char* kLegendNames = "Port\nLamp\nDisp\nParse\nHook\nKey\nReq\nEvt\nEng";
constexpr const char* kLegendTexts =
    "- PBX Port\n- Telephone Lamp\n- Telephone Display\n- TSP Parsed Display\n- Telephone HookState\n"
    "- Telephone Key Press\n- DSP Request\n- DSP Event\n- Engineering TSP trace";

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
    m_monitor = std::make_unique<TraceMonitor>(m_parts.store, m_parts.files, m_parts.services, window,
                                               m_parts.openReader);

    // Start-up: the about entry and the icon, then the settings and the grid.
    setProgramIcon(programIcon());
    addSystemMenuEntry(kAboutCommand, QStringLiteral("&About QLMKDBG..."));

    auto* outer = new QHBoxLayout(this);
    const auto columns = MaskGrid::providerColumns();
    m_grid = new platform::ui::TextGrid(1, static_cast<int>(columns.size()), this);
    setControlId(m_grid, kGrid);
    QStringList headers;
    for (const GridColumn& column : columns)
        headers << QString::fromUtf8(column.header);
    m_grid->setHorizontalHeaderLabels(headers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->horizontalHeader()->setDefaultSectionSize(44);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->setMinimumWidth(44 * static_cast<int>(columns.size()) + 24);
    m_grid->setMinimumHeight(260);
    outer->addWidget(m_grid, 1);

    auto* side = new QVBoxLayout;
    auto* initTapi = addButton(kInitTapi, QStringLiteral("Init TAPI"));
    initTapi->setEnabled(false);
    side->addWidget(initTapi);
    auto* boardEvents = addButton(kBoardEvents, QStringLiteral("Board Events"));
    boardEvents->setEnabled(false);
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
    connect(m_grid, &QTableWidget::cellDoubleClicked, this,
            guarded([this](int row, int column) { m_monitor->toggle({row, column}); }));
    connect(m_grid, &QTableWidget::itemSelectionChanged, this, guarded([this] { selectionChanged(); }));
    connect(m_grid, &platform::ui::TextGrid::selectKeyPressed, this, guarded([this](int row, int column) {
                showSelection(m_monitor->grid().toggleSelection(selection(), {row, column}));
            }));
}

TraceMonitorDialog::~TraceMonitorDialog()
{
    m_ended = true;
    if (m_output)
        delete m_output.data();
    m_monitor->shutdown();
}

void TraceMonitorDialog::done(int result)
{
    // Shutdown: the console goes, then the worker (which flushes and closes the log).
    m_ended = true;
    if (m_output)
        m_output->deleteLater();
    m_output = nullptr;
    m_monitor->shutdown();
    DialogShell::done(result);
}

void TraceMonitorDialog::refreshGrid()
{
    const MaskGrid& grid = m_monitor->grid();
    std::vector<QStringList> rows;
    for (int row = 0; row < grid.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < grid.columnCount(); ++column)
            cells << QString::fromStdString(grid.text(row, column));
        rows.push_back(cells);
    }
    m_adjusting = true;
    m_grid->refill(rows);
    m_adjusting = false;
    for (int row = 0; row < m_grid->rowCount(); ++row)
        for (int column = 0; column < m_grid->columnCount(); ++column)
            if (auto* item = m_grid->item(row, column))
                item->setTextAlignment(Qt::AlignCenter);
}

CellSet TraceMonitorDialog::selection() const
{
    CellSet cells;
    for (const QModelIndex& index : m_grid->selectionModel()->selectedIndexes())
        cells.insert({index.row(), index.column()});
    return cells;
}

void TraceMonitorDialog::showSelection(const CellSet& cells)
{
    m_adjusting = true;
    QItemSelection wanted;
    for (const GridCell& cell : cells) {
        const QModelIndex index = m_grid->model()->index(cell.row, cell.column);
        wanted.select(index, index);
    }
    m_grid->selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
    m_adjusting = false;
    m_lastSelection = cells;
}

void TraceMonitorDialog::selectionChanged()
{
    if (m_adjusting)
        return;
    const CellSet now = selection();
    const CellSet wanted = m_monitor->grid().followFirstColumn(m_lastSelection, now);
    if (wanted != now)
        showSelection(wanted);
    else
        m_lastSelection = now;
}

void TraceMonitorDialog::command(int id)
{
    switch (id) {
    case kDebugOn:
    case kDebugOff:
        m_monitor->debug(selection(), id == kDebugOn);
        return;
    case kChange:
        change();
        return;
    case kInitTapi:
    case kBoardEvents:
        return;
    default:
        DialogShell::command(id);
    }
}

void TraceMonitorDialog::systemCommand(int commandId)
{
    if ((commandId & kCommandMask) != kAboutCommand)
        return;
    platform::ui::AboutBox about(QStringLiteral("About QLMKDBG"), programIcon(), {QStringLiteral("QLMKDBG 1.1")}, this);
    about.exec();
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
