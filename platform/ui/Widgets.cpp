/*
 * Builds the controls on top of Qt's stock widgets, with free functions for naming, colouring and
 * error display. User actions reach the owner as signals with plain row, column or key numbers, so
 * callers need not handle Qt's item objects. Cell access tolerates a missing item: reads give an
 * empty text and writes create the item or do nothing. Ticker runs its callback through guarded(),
 * which brings an escaping exception to showHandlerException.
 */
#include "platform/ui/Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>

#include "platform/ui/Application.h"

namespace platform::ui {

// A single '&' is dropped and the character after it kept, while a pair yields one '&' and skips
// its second half: "&Save && Exit " becomes "Save & Exit". An '&' at the very end is dropped too.
QString controlName(const QString& caption)
{
    QString name;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (i + 1 < caption.size() && caption[i + 1] == u'&') {
                name += u'&';
                ++i;
            }
            continue;
        }
        name += caption[i];
    }
    // Trimming after the markers are gone also removes blanks that stood before a final '&': "Open
    // &" ends as "Open".
    while (!name.isEmpty() && name.back().isSpace())
        name.chop(1);
    return name;
}

void setControlId(QWidget* control, int id)
{
    control->setObjectName(QString::number(id));
}

namespace {
WindowEndHook& windowEndHook()
{
    static WindowEndHook hook;
    return hook;
}
} // namespace

void setWindowEndHook(WindowEndHook hook)
{
    windowEndHook() = std::move(hook);
}

void windowEnding(QWidget* window)
{
    // An unset hook tests false, and calling it would throw. A window that is hidden at this
    // moment is passed over.
    if (windowEndHook() && window->isVisible())
        windowEndHook()(window);
}

void showHandlerException(const std::exception* error)
{
    // Null stands for a thrown object not derived from std::exception, which has no text of its
    // own. Without an Application instance the text goes to Qt's warning log instead of a box.
    const std::string what = error ? error->what() : "Unknown exception.";
    if (auto* app = Application::instance()) {
        app->showException(what);
        return;
    }
    qWarning("unhandled exception in a handler: %s", what.c_str());
}

QColor Colour::toQColor() const
{
    switch (m_kind) {
    // The two system colours are looked up at each call, so a QColor taken earlier does not follow
    // a later palette change.
    case Kind::ButtonFace: return QApplication::palette().color(QPalette::Button);
    case Kind::WindowText: return QApplication::palette().color(QPalette::WindowText);
    case Kind::Red: return QColor(255, 0, 0);
    case Kind::Yellow: return QColor(255, 255, 0);
    case Kind::Blue: return QColor(0, 0, 255);
    case Kind::White: return QColor(255, 255, 255);
    case Kind::Black: return QColor(0, 0, 0);
    case Kind::Rgb: return m_value;
    }
    return m_value;
}

void setBackground(QWidget* widget, const Colour& colour)
{
    QPalette palette = widget->palette();
    // The role is asked of the widget because it differs between widget classes. The fill flag
    // below is needed as well, since a plain child widget otherwise lets its parent's background
    // show through.
    palette.setColor(widget->backgroundRole(), colour.toQColor());
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setForeground(QWidget* widget, const Colour& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(widget->foregroundRole(), colour.toQColor());
    widget->setPalette(palette);
}

void setCaptionLeft(QCheckBox* box)
{
    // A right-to-left layout mirrors the box and its caption, which puts the caption on the left.
    box->setLayoutDirection(Qt::RightToLeft);
}

QLabel* makeSunkenPanel(const QString& name, QWidget* parent)
{
    auto* panel = new QLabel(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    panel->setAutoFillBackground(true);
    return panel;
}

DropList::DropList(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
}

void DropList::showPopup()
{
    // Emitted before the base class opens the list, so a directly connected slot can refill the
    // items and the popup shows the new ones.
    emit aboutToDropDown();
    QComboBox::showPopup();
}

ReportList::ReportList(const QStringList& headers, QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(static_cast<int>(headers.size()));
    setHeaderLabels(headers);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    // The item is turned into its row index here, and the clicked column is dropped.
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { emit rowDoubleClicked(indexOfTopLevelItem(item)); });
}

int ReportList::addRow(const QStringList& cells)
{
    // Constructing the item with the tree as parent appends it as the last top-level row and gives
    // the tree ownership.
    auto* item = new QTreeWidgetItem(this, cells);
    fitColumns();
    return indexOfTopLevelItem(item);
}

void ReportList::setCell(int row, int column, const QString& text)
{
    // topLevelItem() gives null for a row out of range, so such a call changes nothing.
    if (auto* item = topLevelItem(row)) {
        item->setText(column, text);
        fitColumns();
    }
}

QString ReportList::cell(int row, int column) const
{
    const auto* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

void ReportList::setStateImage(int row, const QIcon& icon)
{
    if (auto* item = topLevelItem(row))
        item->setIcon(0, icon);
}

int ReportList::selectedRow() const
{
    const auto* item = currentItem();
    // An item can stay current after its selection is cleared, so both are tested; -1 means no
    // selected row.
    return item && item->isSelected() ? indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
}

void ReportList::selectRow(int row)
{
    if (auto* item = topLevelItem(row))
        setCurrentItem(item);
}

// Runs over all columns after each addRow() and each successful setCell(), so filling a long list
// repeats this work for every row.
void ReportList::fitColumns()
{
    for (int column = 0; column < columnCount(); ++column) {
        resizeColumnToContents(column);
        const int headerWidth = header()->sectionSizeHint(column);
        if (columnWidth(column) < headerWidth)
            setColumnWidth(column, headerWidth);
    }
}

void ReportList::keyReleaseEvent(QKeyEvent* event)
{
    QTreeWidget::keyReleaseEvent(event);
    // A held key produces repeated release events marked as auto-repeat; keyUp is emitted just for
    // the real release.
    if (!event->isAutoRepeat())
        emit keyUp(event->key());
}

TextGrid::TextGrid(int rows, int columns, QWidget* parent) : QTableWidget(rows, columns, parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TextGrid::setCellText(int row, int column, const QString& text)
{
    auto* cell = item(row, column);
    // A table cell has no item until one is set. setItem() hands the new item to the table, which
    // deletes it.
    if (!cell) {
        cell = new QTableWidgetItem;
        setItem(row, column, cell);
    }
    cell->setText(text);
}

QString TextGrid::cellText(int row, int column) const
{
    const auto* cell = item(row, column);
    return cell ? cell->text() : QString();
}

void TextGrid::refill(const std::vector<QStringList>& rows)
{
    // The position is taken before the row count changes, because removing rows can move the
    // current cell and the view. The blocker silences the grid's own signals until the function
    // returns, so owners see no cell changes from a refill.
    const int row = currentRow();
    const int column = currentColumn();
    const int top = rowAt(0);
    const QSignalBlocker quiet(this);
    setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount() && c < rows[static_cast<size_t>(r)].size(); ++c)
            setCellText(r, c, rows[static_cast<size_t>(r)][c]);
    // NoUpdate moves the current cell without touching the selection. With row 7 current and 5 new
    // rows, the old cell is gone and this step is skipped.
    if (row >= 0 && row < rowCount() && column >= 0)
        setCurrentCell(row, column, QItemSelectionModel::NoUpdate);
    if (top >= 0 && top < rowCount())
        scrollToItem(item(top, 0), QAbstractItemView::PositionAtTop);
}

void TextGrid::keyPressEvent(QKeyEvent* event)
{
    // Shift+S counts as the key too, while Ctrl+S and Alt+S go on to the base class. With no
    // current cell the signal carries -1 for row and column.
    if (event->key() == Qt::Key_S && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        emit selectKeyPressed(currentRow(), currentColumn());
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

Ticker::Ticker(std::function<void()> onTick, QObject* parent) : QObject(parent), m_onTick(std::move(onTick))
{
    connect(&m_timer, &QTimer::timeout, this, guarded([this] { m_onTick(); }));
}

void Ticker::setInterval(int milliseconds)
{
    m_timer.setInterval(milliseconds);
}

void Ticker::setEnabled(bool enabled)
{
    // Enabling a ticker that already runs restarts its interval from zero.
    if (enabled)
        m_timer.start();
    else
        m_timer.stop();
}

void Ticker::fireForTest()
{
    // Works on a disabled ticker too, and leaves the timer's state and remaining time alone.
    guarded([this] { m_onTick(); })();
}

} // namespace platform::ui
