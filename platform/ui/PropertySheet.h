#pragma once

// Property sheets and template dialogs on Qt, over the Qt-free logic of Sheet.h.
//
// A template's rows become widgets placed in dialog units (the font's DialogUnits), each named
// by its id; QtControls is the ControlPort over them and turns the widgets' signals into the
// logic's notifications: clicks, text changes (programmatic ones too, as an edit control
// reports them), focus in and out, selection changes made by the user, double-clicks and the
// end of an item's label edit.
//
// PropertySheet: a tab bar over the pages, OK, Cancel and Apply; a page's widgets are made at
// its first activation; a tab moves only when SheetRules agree (a refused move is undone before
// anything is drawn). TemplateDialog: a plain modal dialog over a template and its logic.
//
// Under the offscreen platform, QLPC_UI_RECORD and QLPC_UI_SCRIPT (see QtServices.h) also take
// these windows: each is recorded as "dialog<TAB>caption<TAB>tab|tab..." and ended by the next
// answer of the script ("OK" or "Cancel") once it has been shown and drawn.

#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Sheet.h"

class QPushButton;
class QStackedWidget;
class QTabBar;

namespace platform::ui {

class QLPC_EXPORT QtControls : public QObject, public ControlPort {
    Q_OBJECT
public:
    // Builds the template's widgets in `parent` and binds them.
    QtControls(QWidget* parent, const DialogTemplate& dialog);
    ~QtControls() override;

    void notifyTo(PageLogic* logic) { m_logic = logic; }
    QWidget* widget(int id) const;

    bool has(int id) const override;
    std::string text(int id) const override;
    void setText(int id, const std::string& text) override;
    void setLimit(int id, int chars) override;
    bool enabled(int id) const override;
    void setEnabled(int id, bool enabled) override;
    bool visible(int id) const override;
    void setVisible(int id, bool visible) override;
    bool checked(int id) const override;
    void setChecked(int id, bool checked) override;
    std::vector<std::string> items(int id) const override;
    void setItems(int id, const std::vector<std::string>& items) override;
    void setItemText(int id, int row, const std::string& text) override;
    std::vector<int> selection(int id) const override;
    void setSelection(int id, const std::vector<int>& rows) override;
    int current(int id) const override;
    void setCurrent(int id, int row) override;
    void setColumns(int id, const std::vector<std::pair<std::string, int>>& columns) override;
    void editItem(int id, int row) override;
    int focus() const override;
    void setFocus(int id) override;

    // The size of the template in pixels.
    QSize size() const { return m_size; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void notify(int id, Notify what);
    void build(QWidget* parent, const DialogTemplate& dialog);

    std::map<int, QWidget*> m_widgets;
    PageLogic* m_logic = nullptr;
    QSize m_size;
    int m_quiet = 0; // programmatic list changes are not the user's
    int m_editing = -1;
};

class QLPC_EXPORT PropertySheet : public QDialog, public PageSite {
    Q_OBJECT
public:
    PropertySheet(const QString& caption, const QIcon& icon);
    ~PropertySheet() override;

    void addPage(const DialogTemplate* dialog, PageLogic* logic, const std::string& caption = {});
    void setAfterApply(std::function<bool()> afterApply) { m_afterApply = std::move(afterApply); }

    // Shows the sheet modally: 1 after OK, 2 otherwise.
    int run();

    SheetRules* rules() const { return m_rules.get(); }
    QTabBar* tabBar() const { return m_tabs; }

    void modifiedChanged() override;
    void endDialog(int) override {}
    void reject() override;

private:
    struct Page {
        const DialogTemplate* dialog;
        PageLogic* logic;
        std::string caption;
        QWidget* holder = nullptr;
        std::unique_ptr<QtControls> controls;
    };
    void tabChanged(int index);
    void refresh();
    void okClicked();
    void applyClicked();

    std::vector<Page> m_pages;
    std::unique_ptr<SheetRules> m_rules;
    std::function<bool()> m_afterApply;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
    bool m_moving = false;
};

class QLPC_EXPORT TemplateDialog : public Dialog, public PageSite {
    Q_OBJECT
public:
    TemplateDialog(const DialogTemplate& dialog, PageLogic& logic);
    ~TemplateDialog() override;

    // Shows the dialog modally; the result its logic ended it with.
    int run();

    void command(int id) override;
    void modifiedChanged() override {}
    void endDialog(int result) override;
    QtControls& controls() { return *m_controls; }

private:
    PageLogic& m_logic;
    std::unique_ptr<QtControls> m_controls;
    int m_result = 2;
};

// The recorded and scripted run of a window under the offscreen platform: none when no script
// applies, else the answer ("OK" or "Cancel", or what the script holds). Records the line.
QLPC_EXPORT std::optional<std::string> scriptedWindow(const std::string& caption, const std::vector<std::string>& tabs);

} // namespace platform::ui
