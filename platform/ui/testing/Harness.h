#pragma once

// The offscreen GUI harness: a driver that works a window by its controls' names (captions or
// dialog ids) with real input events, the handling of the modal dialogs a program runs with
// exec, and the screenshots every GUI test leaves under $QLPC_SCREENSHOTS.
//
//   GuiHarness harness;                       // recording services: harness.services()
//   SampleForm form(harness.services());
//   form.show();
//   WindowDriver d(&form);
//   harness.onNextModal("Settings", [](WindowDriver& dialog) { dialog.click(1); });
//   d.trigger("&File/&Settings...");          // runs the dialog modally; the handler closes it
//
// A modal that nobody expects is screenshot, rejected and fails the test; an expected one that
// does not come within its time-out fails too. So no test can hang in a modal loop.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/Services.h"
#include "platform/ui/testing/Recording.h"

namespace platform::ui::testing {

// A control: by its objectName (a caption or a decimal id), or the widget itself.
class Control {
public:
    Control(const char* name) : m_name(QString::fromUtf8(name)) {}
    Control(const QString& name) : m_name(name) {}
    Control(int id) : m_name(QString::number(id)) {}
    Control(QWidget* widget) : m_widget(widget) {}

    QWidget* resolve(QWidget* window) const;
    QString describe() const;

private:
    QString m_name;
    QWidget* m_widget = nullptr;
};

class WindowDriver {
public:
    explicit WindowDriver(QWidget* window) : m_window(window) {}

    QWidget* window() const { return m_window; }

    // The control (fails the test and gives null when it is missing or of another type).
    template<typename T = QWidget>
    T* find(const Control& control) const
    {
        QWidget* widget = control.resolve(m_window);
        T* typed = qobject_cast<T*>(widget);
        if (!typed)
            ADD_FAILURE() << "no control " << control.describe().toStdString() << " of the wanted type in \""
                          << m_window->windowTitle().toStdString() << "\"";
        return typed;
    }
    bool has(const Control& control) const { return control.resolve(m_window) != nullptr; }

    // A mouse click in the middle of a button (check boxes and radio buttons: their click).
    void click(const Control& control);
    void doubleClickRow(const Control& list, int row);
    // A grid's cell: a click (it becomes the current cell), then a double-click.
    void doubleClickCell(const Control& grid, int row, int column);
    // Makes exactly these (row, column) cells of a grid selected, as a user's ctrl-clicks would.
    void selectCells(const Control& grid, const std::vector<std::pair<int, int>>& cells);
    // The selected cells of a grid, in row and column order.
    std::vector<std::pair<int, int>> selectedCells(const Control& grid) const;
    // Opens the drop list (its owner may refill it), then picks the item with this text.
    void choose(const Control& dropList, const QString& text);
    void setChecked(const Control& box, bool checked);
    // A click on the tab with this caption of the window's tab bar (a sheet's veto runs); false
    // when there is no such tab.
    bool selectTab(const QString& caption);
    // The caption of the tab bar's current tab, and all its captions.
    QString currentTab() const;
    QStringList tabs() const;
    // Makes exactly these rows of a list selected, as a user's ctrl-clicks would (the first
    // becomes current).
    void selectRows(const Control& list, const std::vector<int>& rows);
    // Edits the label of a list view's item as a user would: a click on the selected item
    // starts the editor, the text typed, Enter.
    void editItem(const Control& listView, int row, const QString& text);
    // Real key events into an edit: the text typed at the end of what is there.
    void type(const Control& edit, const QString& text);
    void clear(const Control& edit);
    // One key pressed and released on the control.
    void key(const Control& control, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A menu item by the path of its items' texts, "&File/&Save"; false (and a failure) when
    // the path does not exist or the item is disabled.
    bool trigger(const QString& path);

    QString text(const Control& control) const;
    bool enabled(const Control& control) const;
    bool visible(const Control& control) const;
    QColor background(const Control& control) const;
    QColor foreground(const Control& control) const;
    // The cell texts of a list, tree (top level) or grid, row by row.
    std::vector<QStringList> rows(const Control& list) const;

    // Serves events until `condition` holds; false after the time-out.
    static bool waitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    QWidget* m_window;
};

// For a test program without the GUI test main, whose code under test makes the QApplication
// late (a library loaded into a plain host): sets the offscreen platform and the harness's
// metrics now; once the application is made, its first event-loop pass (inside the first modal
// window's loop) applies the harness's style and font and runs `attached`, where the test can
// make its GuiHarness and expect the modal windows to come.
void attachWhenCreated(std::function<void()> attached = {});

class GuiHarness {
public:
    GuiHarness();
    ~GuiHarness();
    GuiHarness(const GuiHarness&) = delete;
    GuiHarness& operator=(const GuiHarness&) = delete;

    // Handles the next modal dialog with this caption: once it is shown (and screenshot),
    // `handler` works it through a driver. It must come within `timeout`.
    void onNextModal(const QString& caption, std::function<void(WindowDriver&)> handler,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Serves events until every expected modal came or timed out; false when one timed out.
    bool waitForModals();
    size_t pendingModals() const { return m_expected.size(); }

    // The widget's screenshot under the running test's name with this label.
    std::string screenshot(QWidget* widget, const std::string& label = {});

    ScriptedMessages messages;
    ScriptedFiles files;
    ScriptedPrint print;
    RecordingProcesses processes;
    RecordingHelp help;
    ScriptedInput input;
    Services services() { return Services{messages, files, print, processes, help, input}; }

private:
    struct Expected {
        QString caption;
        std::function<void(WindowDriver&)> handler;
        std::chrono::steady_clock::time_point deadline;
    };

    void tick();
    void handle(QWidget* modal);
    void expire();
    void windowEnds(QWidget* window);

    class HideWatch;

    std::vector<QPointer<QWidget>> m_seen;
    std::unique_ptr<HideWatch> m_hideWatch;
    QTimer m_watch;
    std::deque<Expected> m_expected;
    int m_timedOut = 0;
};

} // namespace platform::ui::testing
