/*
 * Drives real Qt widgets from tests and looks after the modal dialogs they open. A Control names a
 * widget by pointer or object name, and WindowDriver resolves it in its window, sends mostly real
 * mouse and key events, and records a test failure for many of the things it cannot find.
 * GuiHarness polls from a timer, which keeps firing inside the nested event loop of a modal
 * dialog; each new modal is photographed and then either given to the expected handler or rejected
 * with a failure. The harness needs an existing QApplication, while attachWhenCreated() serves
 * programs whose application is made later.
 */
#include "platform/ui/testing/Harness.h"

#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QListWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QFont>
#include <QStyleFactory>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Widgets.h"

namespace platform::ui::testing {

// A widget given directly wins and needs no window. Otherwise the window's own object name is
// tried before its descendants, because findChild() does not consider the window itself.
QWidget* Control::resolve(QWidget* window) const
{
    if (m_widget)
        return m_widget;
    if (!window)
        return nullptr;
    if (window->objectName() == m_name)
        return window;
    return window->findChild<QWidget*>(m_name);
}

QString Control::describe() const
{
    if (m_widget)
        return QStringLiteral("(widget %1)").arg(m_widget->objectName());
    return QStringLiteral("\"%1\"").arg(m_name);
}

void WindowDriver::click(const Control& control)
{
    auto* button = find<QAbstractButton>(control);
    if (!button)
        return;
    // Qt drops clicks on a disabled button without a word, so the test would go on as if the click
    // had worked; a failure is recorded instead.
    if (!button->isEnabled()) {
        ADD_FAILURE() << "click on the disabled control " << control.describe().toStdString();
        return;
    }
    // Check boxes and radio buttons react only on their indicator and label. In a widget stretched
    // wider than its label the centre can miss both, so these are clicked by call and not by
    // mouse.
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
        button->click();
        return;
    }
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

void WindowDriver::doubleClickCell(const Control& grid, int row, int column)
{
    auto* table = qobject_cast<QTableWidget*>(grid.resolve(m_window));
    if (!table || row >= table->rowCount() || column >= table->columnCount()) {
        ADD_FAILURE() << "no cell " << row << "," << column << " in " << grid.describe().toStdString();
        return;
    }
    const QModelIndex index = table->model()->index(row, column);
    // Scrolling comes first because visualRect() depends on the scroll position, and a cell out of
    // view cannot be hit by the mouse.
    table->scrollTo(index);
    const QPoint at = table->visualRect(index).center();
    // An item view reports a double click only for the index pressed last, so a plain click goes
    // first. Both go to the viewport, whose coordinates visualRect() uses.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

void WindowDriver::selectCells(const Control& grid, const std::vector<std::pair<int, int>>& cells)
{
    auto* table = qobject_cast<QTableWidget*>(grid.resolve(m_window));
    if (!table) {
        ADD_FAILURE() << "no grid " << grid.describe().toStdString();
        return;
    }
    // Every click below is a Ctrl click that adds to the selection, so what was selected before
    // must go first.
    table->clearSelection();
    for (const auto& [row, column] : cells) {
        if (row >= table->rowCount() || column >= table->columnCount()) {
            ADD_FAILURE() << "no cell " << row << "," << column << " in " << grid.describe().toStdString();
            // A missing cell is a failure, but the remaining cells are still clicked.
            continue;
        }
        const QModelIndex index = table->model()->index(row, column);
        table->scrollTo(index);
        // In an extended selection Ctrl toggles, so a cell listed twice ends up unselected.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, table->visualRect(index).center());
    }
}

std::vector<std::pair<int, int>> WindowDriver::selectedCells(const Control& grid) const
{
    std::vector<std::pair<int, int>> cells;
    auto* table = qobject_cast<QTableWidget*>(grid.resolve(m_window));
    if (!table) {
        ADD_FAILURE() << "no grid " << grid.describe().toStdString();
        return cells;
    }
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
        cells.emplace_back(index.row(), index.column());
    // The selection model promises no order. Sorted by row, then column, the result can be
    // compared with a literal list: (1,0), (0,2) comes out as (0,2), (1,0).
    std::sort(cells.begin(), cells.end());
    return cells;
}

// Takes tree, table and list widgets, each with its own way to find the row's rectangle. In all
// three the row is scrolled into view, clicked once and then double-clicked, as in
// doubleClickCell().
void WindowDriver::doubleClickRow(const Control& list, int row)
{
    QWidget* widget = list.resolve(m_window);
    if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
        // Rows of a tree are its top-level items; a row out of range gives null.
        auto* item = tree->topLevelItem(row);
        if (!item) {
            ADD_FAILURE() << "no row " << row << " in " << list.describe().toStdString();
            return;
        }
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        return;
    }
    if (auto* table = qobject_cast<QTableWidget*>(widget)) {
        if (row >= table->rowCount()) {
            ADD_FAILURE() << "no row " << row << " in " << list.describe().toStdString();
            return;
        }
        // The click lands in column 0, whatever column the table has as current.
        const QModelIndex index = table->model()->index(row, 0);
        table->scrollTo(index);
        const QPoint at = table->visualRect(index).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        return;
    }
    if (auto* view = qobject_cast<QListWidget*>(widget)) {
        auto* item = view->item(row);
        if (!item) {
            ADD_FAILURE() << "no row " << row << " in " << list.describe().toStdString();
            return;
        }
        view->scrollToItem(item);
        const QPoint at = view->visualItemRect(item).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        return;
    }
    ADD_FAILURE() << "no list " << list.describe().toStdString();
}

void WindowDriver::choose(const Control& dropList, const QString& text)
{
    auto* combo = find<QComboBox>(dropList);
    if (!combo)
        return;
    // Opened before the search, so a box that fills its list when it drops down has its items by
    // then.
    combo->showPopup();
    // The match is exact and case-sensitive, and -1 means there is no such item.
    const int index = combo->findText(text);
    combo->hidePopup();
    if (index < 0) {
        ADD_FAILURE() << "no item \"" << text.toStdString() << "\" in " << dropList.describe().toStdString();
        return;
    }
    // What picking the item in the popup does: the selection changes, then the user's signal.
    combo->setCurrentIndex(index);
    // setCurrentIndex() never emits the activated signals, which Qt keeps for the user's choice,
    // so they are sent by hand. Choosing the item that is already current sends them too, though
    // the index does not change.
    emit combo->activated(index);
    emit combo->textActivated(combo->itemText(index));
}

// Clicks only when the state differs, so the button's own signals and handlers run as for a user,
// and a box already in the wanted state sends nothing.
void WindowDriver::setChecked(const Control& box, bool checked)
{
    auto* button = find<QAbstractButton>(box);
    if (button && button->isChecked() != checked)
        button->click();
}

// Looks at the first tab bar found in the window. The caption must equal the tab's text exactly,
// with any & mnemonic in it, and of equal captions the leftmost is taken.
bool WindowDriver::selectTab(const QString& caption)
{
    auto* bar = m_window->findChild<QTabBar*>();
    if (!bar) {
        ADD_FAILURE() << "no tab bar in \"" << m_window->windowTitle().toStdString() << "\"";
        return false;
    }
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == caption) {
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
            return true;
        }
    ADD_FAILURE() << "no tab \"" << caption.toStdString() << "\"";
    return false;
}

QString WindowDriver::currentTab() const
{
    auto* bar = m_window->findChild<QTabBar*>();
    // Empty both without a tab bar and with a bar that has no current tab; neither is recorded as
    // a failure.
    return bar ? bar->tabText(bar->currentIndex()) : QString();
}

QStringList WindowDriver::tabs() const
{
    QStringList out;
    if (auto* bar = m_window->findChild<QTabBar*>())
        for (int i = 0; i < bar->count(); ++i)
            out << bar->tabText(i);
    return out;
}

// Works on any item view, through its model. The first click is plain and starts a new selection,
// and later ones hold Ctrl to add to it.
void WindowDriver::selectRows(const Control& list, const std::vector<int>& rows)
{
    QWidget* widget = list.resolve(m_window);
    auto* view = qobject_cast<QAbstractItemView*>(widget);
    if (!view) {
        ADD_FAILURE() << "no list " << list.describe().toStdString();
        return;
    }
    view->setFocus();
    view->clearSelection();
    bool first = true;
    for (int row : rows) {
        const QModelIndex index = view->model()->index(row, 0);
        if (!index.isValid()) {
            ADD_FAILURE() << "no row " << row << " in " << list.describe().toStdString();
            continue;
        }
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                          view->visualRect(index).center());
        // Cleared only after a row was really clicked. For {99, 2, 4} in a list of five rows, 99
        // is a failure, 2 gets the plain click and 4 the Ctrl click.
        first = false;
    }
}

void WindowDriver::editItem(const Control& listView, int row, const QString& text)
{
    auto* tree = qobject_cast<QTreeWidget*>(listView.resolve(m_window));
    if (!tree || !tree->topLevelItem(row)) {
        ADD_FAILURE() << "no item " << row << " in " << listView.describe().toStdString();
        return;
    }
    QTreeWidgetItem* item = tree->topLevelItem(row);
    // The item is made current first, so the click falls on an item that is already current, as a
    // click to rename does.
    tree->setCurrentItem(item);
    // The search below looks just once, so the view must have opened its editor by the time this
    // click returns.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(item).center());
    // The label editor the view opened over the item.
    QLineEdit* line = nullptr;
    // Editors that are hidden but not yet deleted may still be children of the viewport, so only a
    // visible one counts.
    for (auto* candidate : tree->viewport()->findChildren<QLineEdit*>())
        if (candidate->isVisible())
            line = candidate;
    if (!line) {
        ADD_FAILURE() << "no label editor opened on item " << row;
        return;
    }
    line->setFocus();
    // With everything selected, the typed text replaces the old label and is not added to it.
    line->selectAll();
    QTest::keyClicks(line, text);
    // The view may delete the editor once Return is handled. The guarded pointer turns null then,
    // where the plain pointer would dangle during the wait.
    QPointer<QLineEdit> editor(line);
    QTest::keyClick(line, Qt::Key_Return);
    // The view takes the text from a queued call: the edit ends when the editor is gone.
    if (!waitUntil([&] { return editor.isNull() || !editor->isVisible(); }))
        ADD_FAILURE() << "the label editor of item " << row << " did not close";
}

void WindowDriver::type(const Control& edit, const QString& text)
{
    QWidget* widget = find(edit);
    if (!widget)
        return;
    widget->setFocus();
    // The cursor goes to the end and any selection is dropped, so typing appends: "12" and then
    // "3" gives "123". Other widgets take the keys at their own cursor.
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        line->end(false);
    QTest::keyClicks(widget, text);
}

// Empties line edits and plain text edits by call, not by keys; other kinds of widget are left as
// they are.
void WindowDriver::clear(const Control& edit)
{
    QWidget* widget = find(edit);
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        line->clear();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        plain->clear();
}

void WindowDriver::key(const Control& control, int key, Qt::KeyboardModifiers modifiers)
{
    QWidget* widget = find(control);
    if (!widget)
        return;
    // Window-wide shortcuts (F1) only reach the active window.
    QWidget* top = widget->window();
    if (!top->isActiveWindow()) {
        top->activateWindow();
        // Offscreen, activation may not be reported; the key goes to the widget either way.
        (void)QTest::qWaitForWindowActive(top, 1000);
    }
    // Comes after the activation, which can give the focus to another widget of the window.
    widget->setFocus();
    QTest::keyClick(widget, static_cast<Qt::Key>(key), modifiers);
}

// The path is a list of captions joined by slashes, such as "File/Open": the first is looked up in
// the menu bar, each later one in the menu before it. A caption that itself contains a slash
// cannot be reached.
bool WindowDriver::trigger(const QString& path)
{
    const QStringList parts = path.split(u'/');
    auto* bar = m_window->findChild<QMenuBar*>();
    if (!bar) {
        ADD_FAILURE() << "no menu bar in \"" << m_window->windowTitle().toStdString() << "\"";
        return false;
    }
    QList<QAction*> actions = bar->actions();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Compared with the action's raw text, so an & mnemonic has to be part of the path.
        auto found = std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return a->text() == parts[i]; });
        if (found == actions.end()) {
            ADD_FAILURE() << "no menu item \"" << parts[i].toStdString() << "\" on the path \"" << path.toStdString()
                          << "\"";
            return false;
        }
        QAction* action = *found;
        // Checked at each step, so a disabled menu stops the path just as a disabled last item
        // does.
        if (!action->isEnabled()) {
            ADD_FAILURE() << "the menu item \"" << path.toStdString() << "\" is disabled";
            return false;
        }
        if (i + 1 == parts.size()) {
            action->trigger();
            return true;
        }
        if (!action->menu()) {
            ADD_FAILURE() << "\"" << parts[i].toStdString() << "\" is not a menu";
            return false;
        }
        // The menu is never really opened, so the signal is sent by hand. Menus that build or
        // update their items on it do so before the actions are read.
        emit action->menu()->aboutToShow();
        actions = action->menu()->actions();
    }
    // split() gives at least one part, and the last part always returns inside the loop, so this
    // line only satisfies the compiler.
    return false;
}

// Picks the text by widget type. Push buttons, check boxes and radio buttons all fall under
// QAbstractButton, and a widget of no listed type answers with its window title.
QString WindowDriver::text(const Control& control) const
{
    QWidget* widget = find(control);
    if (!widget)
        return {};
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        return plain->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->title();
    // The bare value, not the text drawn on the bar: 40 gives "40", whatever the format shows.
    if (auto* bar = qobject_cast<QProgressBar*>(widget))
        return QString::number(bar->value());
    return widget->windowTitle();
}

bool WindowDriver::enabled(const Control& control) const
{
    QWidget* widget = find(control);
    return widget && widget->isEnabled();
}

bool WindowDriver::visible(const Control& control) const
{
    QWidget* widget = find(control);
    // False as well when a parent is hidden, for instance for a control on a tab page that is not
    // selected.
    return widget && widget->isVisible();
}

// Read from the palette for the widget's own background role, not from drawn pixels. The colour is
// invalid when there is no widget.
QColor WindowDriver::background(const Control& control) const
{
    QWidget* widget = find(control);
    return widget ? widget->palette().color(widget->backgroundRole()) : QColor();
}

QColor WindowDriver::foreground(const Control& control) const
{
    QWidget* widget = find(control);
    return widget ? widget->palette().color(widget->foregroundRole()) : QColor();
}

std::vector<QStringList> WindowDriver::rows(const Control& list) const
{
    std::vector<QStringList> out;
    QWidget* widget = list.resolve(m_window);
    if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
        // Top-level items only; their children are not listed.
        for (int r = 0; r < tree->topLevelItemCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < tree->columnCount(); ++c)
                cells << tree->topLevelItem(r)->text(c);
            out.push_back(cells);
        }
        return out;
    }
    if (auto* table = qobject_cast<QTableWidget*>(widget)) {
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList cells;
            // A table cell without an item counts as empty text, so each row has as many entries
            // as the table has columns.
            for (int c = 0; c < table->columnCount(); ++c)
                cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
            out.push_back(cells);
        }
        return out;
    }
    ADD_FAILURE() << "no list " << list.describe().toStdString();
    return out;
}

bool WindowDriver::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        // Past the deadline the condition is asked a last time, since it may have become true
        // after the check that began this pass.
        if (elapsed.elapsed() >= timeout.count())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A short sleep keeps the loop from taking a whole processor while nothing happens.
        QTest::qSleep(1);
    }
    return true;
}

// --- a late application ----------------------------------------------------------------------

namespace {

// Made on first use, so a caller that runs during static initialization finds it ready.
std::function<void()>& attachedHook()
{
    static std::function<void()> hook;
    return hook;
}

// Called from the QCoreApplication constructor: the widgets part is not made yet, so the work
// waits for the first pass of the event loop.
void whenCreated()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
            QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
            if (attachedHook())
                attachedHook()();
        },
        Qt::QueuedConnection);
}

} // namespace

// Must run before the application is constructed, because Qt reads these variables while it starts
// up. The work itself is done later by whenCreated().
void attachWhenCreated(std::function<void()> attached)
{
    // The last argument decides who wins: 0 keeps a platform the caller has already chosen, while
    // 1 below forces the scale that font metrics depend on.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_FONT_DPI", "96", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    // Replaced on each call, and read only when the queued work runs, so the last hook set by then
    // is the one called.
    attachedHook() = std::move(attached);
    static bool added = false;
    // Registered once; a second registration would run the hook twice for one application.
    if (!added) {
        added = true;
        qAddPreRoutine(whenCreated);
    }
}

// --- the harness --------------------------------------------------------------------------------

namespace {

// Counts only visible top-level dialogs, so popup menus and modal windows that are not a QDialog
// are not served.
bool isModal(QWidget* widget)
{
    return widget->isWindow() && widget->isVisible() && widget->windowModality() != Qt::NonModal &&
           qobject_cast<QDialog*>(widget);
}

} // namespace

// Forgets a served modal as soon as it is hidden, so the same dialog run again is served again.
class GuiHarness::HideWatch : public QObject {
public:
    // Refers to the harness's own list, which must therefore outlive this filter.
    explicit HideWatch(std::vector<QPointer<QWidget>>& seen) : m_seen(seen) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            m_seen.erase(std::remove_if(m_seen.begin(), m_seen.end(),
                                        [watched](const QPointer<QWidget>& p) { return p.isNull() || p == watched; }),
                         m_seen.end());
        // False lets the event go on to its receiver; the filter only watches.
        return false;
    }

private:
    std::vector<QPointer<QWidget>>& m_seen;
};

GuiHarness::GuiHarness() : m_hideWatch(std::make_unique<HideWatch>(m_seen))
{
    // Installed on the application, the filter sees the events of all its widgets, including
    // dialogs made later.
    qApp->installEventFilter(m_hideWatch.get());
    m_watch.setInterval(10);
    // The test itself is stuck in exec() while a modal is up. The timer still fires in that inner
    // event loop, and this is how the dialog gets served.
    QObject::connect(&m_watch, &QTimer::timeout, [this] { tick(); });
    m_watch.start();
    // Null when the program runs on an application of another type; the harness then works without
    // taking over the messages.
    if (auto* app = Application::instance())
        app->setMessages(&messages);
    setWindowEndHook([this](QWidget* window) { windowEnds(window); });
}

GuiHarness::~GuiHarness()
{
    qApp->removeEventFilter(m_hideWatch.get());
    // The hook captures this object and must be gone before the object is. Windows still open are
    // photographed directly below.
    setWindowEndHook({});
    if (auto* app = Application::instance())
        app->setMessages(nullptr);
    m_watch.stop();
    // The closing screenshot of every window still up.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowModality() == Qt::NonModal)
            windowEnds(window);
    // What is left here neither came nor timed out; expire() has already reported and removed the
    // timed-out ones.
    for (const auto& expected : m_expected)
        ADD_FAILURE() << "the expected modal dialog \"" << expected.caption.toStdString() << "\" was not shown";
}

void GuiHarness::windowEnds(QWidget* window)
{
    // The first window of a test is the test's own picture; further ones carry their caption.
    const std::string label = uniqueLabel("");
    saveScreenshot(window, label.empty() ? label : window->windowTitle().toStdString() + label);
}

void GuiHarness::onNextModal(const QString& caption, std::function<void(WindowDriver&)> handler,
                             std::chrono::milliseconds timeout)
{
    // Expectations are served strictly in the order they were added. The deadline counts from this
    // call, so two added together with the same timeout run out together, not one after the other.
    m_expected.push_back({caption, std::move(handler), std::chrono::steady_clock::now() + timeout});
}

bool GuiHarness::waitForModals()
{
    // Timeouts from before this call must not spoil its result: a count of 2 before and after
    // gives true, 2 before and 3 after gives false.
    const int before = m_timedOut;
    while (!m_expected.empty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Called here as well as in tick(), so the end of the loop does not depend on the timer.
        // Each entry leaves the queue when its dialog comes or its deadline passes.
        expire();
        QTest::qSleep(1);
    }
    return m_timedOut == before;
}

std::string GuiHarness::screenshot(QWidget* widget, const std::string& label)
{
    return saveScreenshot(widget, uniqueLabel(label));
}

void GuiHarness::expire()
{
    const auto now = std::chrono::steady_clock::now();
    // Looks only at the front. A later entry with an earlier deadline waits until those before it
    // are gone.
    while (!m_expected.empty() && m_expected.front().deadline <= now) {
        ADD_FAILURE() << "the expected modal dialog \"" << m_expected.front().caption.toStdString()
                      << "\" did not come in time";
        m_expected.pop_front();
        ++m_timedOut;
    }
}

void GuiHarness::tick()
{
    m_seen.erase(std::remove_if(m_seen.begin(), m_seen.end(), [](const QPointer<QWidget>& p) { return p.isNull(); }),
                 m_seen.end());
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!isModal(window))
            continue;
        // A dialog stays up for many ticks but is served once; HideWatch takes it off the list
        // when it hides.
        if (std::any_of(m_seen.begin(), m_seen.end(), [window](const QPointer<QWidget>& p) { return p == window; }))
            continue;
        // Noted before it is handled, so a tick that arrives in the meantime passes it over.
        m_seen.emplace_back(window);
        handle(window);
        // One modal per tick, as handling may have changed the set of windows. It also skips
        // expire(), so a dialog that is up when its deadline passes is still served.
        return;
    }
    expire();
}

// Takes the picture first, so expected and unexpected dialogs both leave one. Only the front
// expectation is compared, by exact caption; a dialog that comes out of order counts as
// unexpected.
void GuiHarness::handle(QWidget* modal)
{
    const QString caption = modal->windowTitle();
    saveScreenshot(modal, uniqueLabel("modal-" + caption.toStdString()));
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (!m_expected.empty() && m_expected.front().caption == caption) {
        // Moved out first, because pop_front() destroys the entry that holds it.
        auto handler = std::move(m_expected.front().handler);
        m_expected.pop_front();
        // The handler runs from a timer of its own, so this watch stays free to serve a modal
        // the handler opens in turn.
        QPointer<QWidget> target(modal);
        // With the dialog as context, Qt drops the call if the dialog is deleted before the timer
        // fires.
        QTimer::singleShot(0, modal, [target, handler = std::move(handler)] {
            if (!target)
                return;
            WindowDriver driver(target);
            if (handler)
                handler(driver);
        });
        return;
    }
    // Nobody would answer this dialog, and its exec() would hold the test forever, so it is
    // reported and closed.
    ADD_FAILURE() << "unexpected modal dialog \"" << caption.toStdString() << "\"";
    // Rejecting can delete the dialog, so it is looked at again only through a guarded pointer.
    QPointer<QDialog> guard(dialog);
    dialog->reject();
    // A dialog may override reject() and stay open; done() then ends it without going through
    // reject().
    if (guard && guard->isVisible())
        guard->done(QDialog::Rejected);
}

} // namespace platform::ui::testing
