#include "platform/ui/PropertySheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdlib>

#include "platform/ui/Widgets.h"

namespace platform::ui {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The window as drawn, for the record of a scripted run.
void saveScriptedShot(QWidget* window)
{
    const char* folder = std::getenv("QLPC_SCREENSHOTS");
    if (!folder || !*folder)
        return;
    QDir().mkpath(QString::fromUtf8(folder));
    QString name = window->windowTitle();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    window->grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// --- controls -----------------------------------------------------------------------------------

QtControls::QtControls(QWidget* parent, const DialogTemplate& dialog)
{
    build(parent, dialog);
}

QtControls::~QtControls() = default;

void QtControls::build(QWidget* parent, const DialogTemplate& dialog)
{
    const DialogUnits units(parent->font());
    m_size = QSize(units.toPixelsX(dialog.width), units.toPixelsY(dialog.height));
    for (const TemplateRow& row : dialog.rows) {
        QWidget* w = nullptr;
        const QString caption = qs(row.caption);
        switch (row.kind) {
        case ControlKind::Label: {
            auto* label = new QLabel(caption, parent);
            label->setWordWrap(true);
            if (row.flags & ControlFlag::Centre)
                label->setAlignment(Qt::AlignCenter);
            if (row.flags & ControlFlag::Sunken)
                label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            w = label;
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(parent);
            edit->setReadOnly(row.flags & ControlFlag::ReadOnly);
            if (row.flags & ControlFlag::Centre)
                edit->setAlignment(Qt::AlignCenter);
            const int id = row.id;
            connect(edit, &QLineEdit::textChanged, this, guarded([this, id] { notify(id, Notify::Changed); }));
            w = edit;
            break;
        }
        case ControlKind::Button:
        case ControlKind::Default: {
            auto* button = new QPushButton(caption, parent);
            button->setAutoDefault(false);
            button->setDefault(row.kind == ControlKind::Default);
            const int id = row.id;
            connect(button, &QPushButton::clicked, this, guarded([this, id] { notify(id, Notify::Clicked); }));
            w = button;
            break;
        }
        case ControlKind::Check: {
            auto* box = new QCheckBox(caption, parent);
            const int id = row.id;
            connect(box, &QCheckBox::clicked, this, guarded([this, id] { notify(id, Notify::Clicked); }));
            w = box;
            break;
        }
        case ControlKind::Group: w = new QGroupBox(caption, parent); break;
        case ControlKind::List: {
            auto* list = new QListWidget(parent);
            list->setSelectionMode((row.flags & ControlFlag::MultiSelect) ? QAbstractItemView::ExtendedSelection
                                                                          : QAbstractItemView::SingleSelection);
            const int id = row.id;
            connect(list, &QListWidget::itemSelectionChanged, this, guarded([this, id] {
                        if (!m_quiet)
                            notify(id, Notify::SelChange);
                    }));
            connect(list, &QListWidget::itemDoubleClicked, this,
                    guarded([this, id] { notify(id, Notify::DoubleClick); }));
            w = list;
            break;
        }
        case ControlKind::ListView: {
            auto* tree = new QTreeWidget(parent);
            tree->setRootIsDecorated(false);
            tree->setSelectionMode(QAbstractItemView::SingleSelection);
            tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
            const int id = row.id;
            connect(tree, &QTreeWidget::itemClicked, this, guarded([this, id] { notify(id, Notify::Clicked); }));
            connect(tree, &QTreeWidget::itemChanged, this, guarded([this, id](QTreeWidgetItem* item, int) {
                        if (m_quiet || m_editing < 0)
                            return;
                        if (auto* t = qobject_cast<QTreeWidget*>(widget(id)); t && t->indexOfTopLevelItem(item) == m_editing) {
                            m_editing = -1;
                            notify(id, Notify::LabelEdited);
                        }
                    }));
            w = tree;
            break;
        }
        case ControlKind::Icon: {
            auto* label = new QLabel(parent);
            label->setPixmap(QIcon(caption).pixmap(units.toPixelsX(row.width), units.toPixelsY(row.height)));
            w = label;
            break;
        }
        }
        w->setGeometry(units.toPixels(QRect(row.x, row.y, row.width, row.height)));
        if (row.id >= 0) {
            setControlId(w, row.id);
            m_widgets[row.id] = w;
            w->installEventFilter(this);
        }
    }
    // Groups behind what they hold.
    for (QGroupBox* group : parent->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
        group->lower();
}

bool QtControls::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        bool ok = false;
        const int id = watched->objectName().toInt(&ok);
        if (ok)
            notify(id, event->type() == QEvent::FocusIn ? Notify::FocusIn : Notify::FocusOut);
    }
    return false;
}

void QtControls::notify(int id, Notify what)
{
    if (m_logic)
        m_logic->onCommand(id, what);
}

QWidget* QtControls::widget(int id) const
{
    auto it = m_widgets.find(id);
    return it == m_widgets.end() ? nullptr : it->second;
}

bool QtControls::has(int id) const { return widget(id) != nullptr; }

std::string QtControls::text(int id) const
{
    QWidget* w = widget(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text().toStdString();
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title().toStdString();
    return {};
}

void QtControls::setText(int id, const std::string& text)
{
    QWidget* w = widget(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(qs(text)); // textChanged reports it
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(qs(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(qs(text));
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(qs(text));
}

void QtControls::setLimit(int id, int chars)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget(id)))
        edit->setMaxLength(chars > 0 ? chars : 32767);
}

bool QtControls::enabled(int id) const
{
    QWidget* w = widget(id);
    return w && w->isEnabled();
}

void QtControls::setEnabled(int id, bool enabled)
{
    if (QWidget* w = widget(id))
        w->setEnabled(enabled);
}

bool QtControls::visible(int id) const
{
    QWidget* w = widget(id);
    return w && !w->isHidden();
}

void QtControls::setVisible(int id, bool visible)
{
    if (QWidget* w = widget(id))
        w->setVisible(visible);
}

bool QtControls::checked(int id) const
{
    auto* box = qobject_cast<QAbstractButton*>(widget(id));
    return box && box->isChecked();
}

void QtControls::setChecked(int id, bool checked)
{
    if (auto* box = qobject_cast<QAbstractButton*>(widget(id)))
        box->setChecked(checked);
}

std::vector<std::string> QtControls::items(int id) const
{
    std::vector<std::string> out;
    QWidget* w = widget(id);
    if (auto* list = qobject_cast<QListWidget*>(w))
        for (int i = 0; i < list->count(); ++i)
            out.push_back(list->item(i)->text().toStdString());
    else if (auto* tree = qobject_cast<QTreeWidget*>(w))
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out.push_back(tree->topLevelItem(i)->text(0).toStdString());
    return out;
}

void QtControls::setItems(int id, const std::vector<std::string>& items)
{
    ++m_quiet;
    QWidget* w = widget(id);
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        list->clear();
        for (const auto& item : items)
            list->addItem(qs(item));
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        tree->clear();
        for (const auto& item : items) {
            auto* row = new QTreeWidgetItem(tree, QStringList{qs(item)});
            row->setFlags(row->flags() | Qt::ItemIsEditable);
        }
    }
    --m_quiet;
}

void QtControls::setItemText(int id, int row, const std::string& text)
{
    ++m_quiet;
    QWidget* w = widget(id);
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        if (auto* item = list->item(row))
            item->setText(qs(text));
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        if (auto* item = tree->topLevelItem(row))
            item->setText(0, qs(text));
    }
    --m_quiet;
}

std::vector<int> QtControls::selection(int id) const
{
    std::vector<int> rows;
    QWidget* w = widget(id);
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected())
                rows.push_back(i);
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->isSelected())
                rows.push_back(i);
    }
    return rows;
}

void QtControls::setSelection(int id, const std::vector<int>& rows)
{
    ++m_quiet;
    QWidget* w = widget(id);
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        list->clearSelection();
        for (int row : rows)
            if (auto* item = list->item(row))
                item->setSelected(true);
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        tree->clearSelection();
        for (int row : rows)
            if (auto* item = tree->topLevelItem(row))
                item->setSelected(true);
    }
    --m_quiet;
}

int QtControls::current(int id) const
{
    QWidget* w = widget(id);
    if (auto* list = qobject_cast<QListWidget*>(w))
        return list->currentRow();
    if (auto* tree = qobject_cast<QTreeWidget*>(w))
        return tree->currentItem() ? tree->indexOfTopLevelItem(tree->currentItem()) : -1;
    return -1;
}

void QtControls::setCurrent(int id, int row)
{
    ++m_quiet;
    QWidget* w = widget(id);
    if (auto* list = qobject_cast<QListWidget*>(w))
        list->setCurrentRow(row);
    else if (auto* tree = qobject_cast<QTreeWidget*>(w))
        tree->setCurrentItem(tree->topLevelItem(row));
    --m_quiet;
}

void QtControls::setColumns(int id, const std::vector<std::pair<std::string, int>>& columns)
{
    if (auto* tree = qobject_cast<QTreeWidget*>(widget(id))) {
        tree->setColumnCount(static_cast<int>(columns.size()));
        QStringList headers;
        for (const auto& column : columns)
            headers << qs(column.first);
        tree->setHeaderLabels(headers);
        for (size_t i = 0; i < columns.size(); ++i)
            tree->setColumnWidth(static_cast<int>(i), columns[i].second);
    }
}

void QtControls::editItem(int id, int row)
{
    if (auto* tree = qobject_cast<QTreeWidget*>(widget(id)))
        if (auto* item = tree->topLevelItem(row)) {
            m_editing = row;
            tree->editItem(item, 0);
        }
}

int QtControls::focus() const
{
    QWidget* focused = QApplication::focusWidget();
    for (const auto& [id, w] : m_widgets)
        if (w == focused)
            return id;
    return -1;
}

void QtControls::setFocus(int id)
{
    if (QWidget* w = widget(id))
        w->setFocus(Qt::OtherFocusReason);
}

// --- the sheet ----------------------------------------------------------------------------------

PropertySheet::PropertySheet(const QString& caption, const QIcon& icon)
{
    setWindowTitle(caption);
    setWindowIcon(icon);
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setDrawBase(false);
    m_stack = new QStackedWidget(this);
    m_stack->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    layout->addWidget(m_tabs);
    layout->addWidget(m_stack);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(tr("OK"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_apply = new QPushButton(tr("&Apply"), this);
    setControlId(m_ok, 1);
    setControlId(m_cancel, 2);
    m_apply->setObjectName(QStringLiteral("Apply"));
    m_ok->setDefault(true);
    m_apply->setEnabled(false);
    for (QPushButton* b : {m_ok, m_cancel, m_apply})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, guarded([this] { okClicked(); }));
    connect(m_cancel, &QPushButton::clicked, this, guarded([this] { reject(); }));
    connect(m_apply, &QPushButton::clicked, this, guarded([this] { applyClicked(); }));
    connect(m_tabs, &QTabBar::currentChanged, this, guarded([this](int index) { tabChanged(index); }));
}

PropertySheet::~PropertySheet()
{
    windowEnding(this);
    m_rules.reset();
}

void PropertySheet::addPage(const DialogTemplate* dialog, PageLogic* logic, const std::string& caption)
{
    m_pages.push_back({dialog, logic, caption.empty() ? dialog->caption : caption});
}

int PropertySheet::run()
{
    std::vector<SheetPage> pages;
    QSize largest;
    for (size_t i = 0; i < m_pages.size(); ++i) {
        Page& page = m_pages[i];
        page.holder = new QWidget;
        page.holder->setObjectName(qs(page.caption));
        m_stack->addWidget(page.holder);
        const DialogUnits units(font());
        largest = largest.expandedTo(QSize(units.toPixelsX(page.dialog->width), units.toPixelsY(page.dialog->height)));
        pages.push_back({page.caption, page.logic, [this, i] {
                             Page& p = m_pages[i];
                             p.controls = std::make_unique<QtControls>(p.holder, *p.dialog);
                             p.controls->notifyTo(p.logic);
                             return p.controls.get();
                         }});
    }
    m_stack->setFixedSize(largest + QSize(4, 4));
    m_rules = std::make_unique<SheetRules>(std::move(pages));
    m_rules->setAfterApply(m_afterApply);
    m_rules->setOnChange([this] { refresh(); });
    {
        const QSignalBlocker quiet(m_tabs);
        for (const Page& page : m_pages)
            m_tabs->addTab(qs(page.caption));
    }
    m_rules->start();

    std::vector<std::string> tabs;
    for (const Page& page : m_pages)
        tabs.push_back(page.caption);
    if (auto answer = scriptedWindow(windowTitle().toStdString(), tabs)) {
        show();
        QApplication::processEvents();
        saveScriptedShot(this);
        int result = 2;
        if (*answer == "OK" && m_rules->ok())
            result = 1;
        else
            m_rules->cancel();
        hide();
        return result;
    }
    return exec() == 1 ? 1 : 2;
}

void PropertySheet::tabChanged(int index)
{
    if (m_moving || !m_rules || index < 0)
        return;
    const int from = m_rules->current();
    if (!m_rules->select(static_cast<size_t>(index))) {
        // The page keeps the focus: the bar goes back before anything is drawn.
        m_moving = true;
        m_tabs->setCurrentIndex(from);
        m_moving = false;
        return;
    }
    refresh();
}

void PropertySheet::refresh()
{
    if (!m_rules)
        return;
    const int current = m_rules->current();
    if (current >= 0) {
        m_stack->setCurrentIndex(current);
        if (m_tabs->currentIndex() != current) {
            m_moving = true;
            m_tabs->setCurrentIndex(current);
            m_moving = false;
        }
    }
    m_apply->setEnabled(m_rules->applyEnabled());
}

void PropertySheet::modifiedChanged()
{
    refresh();
}

void PropertySheet::okClicked()
{
    if (m_rules && m_rules->ok())
        done(1);
}

void PropertySheet::applyClicked()
{
    if (m_rules)
        (void)m_rules->apply();
    refresh();
}

void PropertySheet::reject()
{
    if (m_rules)
        m_rules->cancel();
    done(2);
}

// --- plain dialogs ------------------------------------------------------------------------------

TemplateDialog::TemplateDialog(const DialogTemplate& dialog, PageLogic& logic)
    : Dialog(qs(dialog.caption)), m_logic(logic)
{
    setWindowModality(Qt::ApplicationModal);
    m_controls = std::make_unique<QtControls>(this, dialog);
    setFixedSize(m_controls->size());
    m_controls->notifyTo(&m_logic);
}

TemplateDialog::~TemplateDialog()
{
    m_logic.bind(nullptr, nullptr);
}

int TemplateDialog::run()
{
    m_logic.bind(m_controls.get(), this);
    m_logic.onInitDialog();
    if (auto answer = scriptedWindow(windowTitle().toStdString(), {})) {
        show();
        QApplication::processEvents();
        saveScriptedShot(this);
        m_logic.onCommand(*answer == "OK" ? 1 : 2, Notify::Clicked);
        hide();
        return m_result;
    }
    exec();
    return m_result;
}

void TemplateDialog::command(int id)
{
    // Escape, the close box and Enter reach the logic as its buttons would.
    m_logic.onCommand(id, Notify::Clicked);
}

void TemplateDialog::endDialog(int result)
{
    m_result = result;
    done(result);
}

} // namespace platform::ui
