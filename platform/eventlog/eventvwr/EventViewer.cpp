/*
 * Shows the event log in a window and keeps the table, the records and the reader in step.
 * refresh() reads everything anew and fills the table from m_records in order, so a row number is
 * also an index into m_records. A change of selection leads to showDescription(), which uses that
 * index and the kept reader to render the text. Both the constructor and the View menu go through
 * refresh().
 */
#include "platform/eventlog/eventvwr/EventViewer.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyle>

#include <ctime>

#include "platform/base/Error.h"
#include "platform/base/Format.h"
#include "platform/eventlog/MessageFormat.h"
#include "platform/ui/Widgets.h"

namespace platform::eventlog {

namespace ui = platform::ui;

namespace {

constexpr const char* kUnreadable = "Cannot read the event log %s: %s";
constexpr int kWidth = 760;
constexpr int kListHeight = 320;
constexpr int kDescriptionHeight = 140;

// The values are column positions: they must follow the order of the headings given to ReportList
// and of the cells passed to addRow().
enum Column { kType, kDate, kTime, kSource, kEvent };

QString localTime(int64_t seconds, const char* format)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    // A time that cannot be broken down into a calendar date is shown as its plain number of
    // seconds.
    std::tm local{};
    if (!localtime_r(&t, &local))
        return QString::number(seconds);
    char text[32];
    const size_t n = std::strftime(text, sizeof text, format, &local);
    return QString::fromLatin1(text, static_cast<int>(n));
}

QIcon typeIcon(EventType type)
{
    QStyle* style = QApplication::style();
    switch (type) {
    case EventType::Error:
    case EventType::AuditFailure: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case EventType::Warning: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    default: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    }
}

} // namespace

EventViewer::EventViewer(ui::MessageService& messages, std::string storePath, QWidget* parent)
    : ui::Form(kCaption, parent), m_messages(messages), m_storePath(std::move(storePath))
{
    QMenu* file = menu("&File");
    addItem(file, "E&xit", [this] { close(); });
    QMenu* view = menu("&View");
    QAction* refreshItem = addItem(view, "&Refresh", [this] { refresh(); });
    refreshItem->setShortcut(QKeySequence(Qt::Key_F5));

    auto* splitter = new QSplitter(Qt::Vertical, this);
    m_list = new ui::ReportList({"Type", "Date", "Time", "Source", "Event"}, splitter);
    m_list->setObjectName("Events");
    m_list->setMinimumHeight(kListHeight);
    m_description = new QPlainTextEdit(splitter);
    m_description->setObjectName("Description");
    m_description->setReadOnly(true);
    m_description->setMinimumHeight(kDescriptionHeight);
    // Connected before the first refresh(), so that a row selected there gets its description like
    // one the user clicks.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, ui::guarded([this] { showDescription(); }));
    setCentralWidget(splitter);
    resize(kWidth, kListHeight + kDescriptionHeight + 80);

    // Comes last because it fills m_list and m_description, which must exist by then.
    refresh();
}

EventViewer::~EventViewer() = default;

int EventViewer::rowCount() const
{
    return m_list->rowCount();
}

void EventViewer::refresh()
{
    const int selected = m_list->selectedRow();
    // The record number is remembered, not the row: after two new entries the one that stood in
    // row 0 is in row 2. Zero stands for no selection.
    const uint64_t selectedRecord =
        selected >= 0 && static_cast<size_t>(selected) < m_records.size() ? m_records[selected].recordNumber : 0;
    m_list->clearRows();
    m_records.clear();
    m_description->clear();

    // A fresh reader each time: catalogues installed since are read too.
    m_reader.reset();
    auto reader = EventReader::open(m_storePath);
    // Failing to open and failing to read end in one result, so a single message below serves
    // both.
    base::Result<std::vector<EventRecord>> records =
        reader ? reader->read() : base::Result<std::vector<EventRecord>>(base::fail(reader.error()));
    if (!records) {
        (void)m_messages.show(this,
                              base::formatText(kUnreadable, m_storePath, base::systemMessage(records.error())),
                              kCaption, ui::Icon::Error, ui::Buttons::Ok);
        // Table, records and description were emptied above and m_reader is unset, so nothing of
        // the earlier reading stays on screen.
        return;
    }
    // Reader and records are in place before the first row is added, because selection changes
    // call showDescription(), which needs both.
    m_reader.emplace(std::move(reader.value()));
    m_records = std::move(records.value());
    int reselect = -1;
    for (const EventRecord& record : m_records) {
        const int row = m_list->addRow({QString::fromLatin1(eventTypeName(record.type).data(),
                                                            static_cast<int>(eventTypeName(record.type).size())),
                                        localTime(record.timeWritten, "%Y-%m-%d"),
                                        localTime(record.timeWritten, "%H:%M:%S"),
                                        QString::fromStdString(record.source), QString::number(record.displayId())});
        m_list->topLevelItem(row)->setIcon(kType, typeIcon(record.type));
        if (selectedRecord != 0 && record.recordNumber == selectedRecord)
            reselect = row;
    }
    m_list->fitColumns();
    // The old entry may have been dropped from the log meanwhile; then no row is selected here.
    if (reselect >= 0)
        m_list->selectRow(reselect);
}

void EventViewer::showDescription()
{
    const int row = m_list->selectedRow();
    // Also reached when the selection is cleared, with no row or no reader to render from.
    if (row < 0 || static_cast<size_t>(row) >= m_records.size() || !m_reader) {
        m_description->clear();
        return;
    }
    m_description->setPlainText(QString::fromStdString(displayText(m_reader->render(m_records[row]))));
}

} // namespace platform::eventlog
