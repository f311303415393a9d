#pragma once

// The controls the programs' forms and dialogs are made of, as Qt widgets, and the conventions
// that let a test find them: a control's objectName is its dialog id in decimal, or on a form
// its caption (its hint where it has none) without '&' and trailing blanks.

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/Export.h"

class QCheckBox;
class QLabel;
class QWidget;

namespace platform::ui {

// A caption as an objectName: '&' markers removed ("&&" is a literal '&'), trailing blanks cut.
QLPC_EXPORT QString controlName(const QString& caption);
// Names a control by its dialog id.
QLPC_EXPORT void setControlId(QWidget* control, int id);

// Called with each visible Form or Dialog as it is destroyed (the test harness takes its
// closing screenshot there); none by default.
using WindowEndHook = std::function<void(QWidget* window)>;
QLPC_EXPORT void setWindowEndHook(WindowEndHook hook);
QLPC_EXPORT void windowEnding(QWidget* window);

// Shows an exception that left a handler as the application's standard display does.
QLPC_EXPORT void showHandlerException(const std::exception* error);

// A handler that shows an exception leaving it in the standard error box, so the program goes
// on instead of unwinding through Qt. Qt offers a slot every argument of its signal; the handler
// may take them or none.
template<typename F>
class Guarded {
public:
    explicit Guarded(F handler) : m_handler(std::move(handler)) {}

    template<typename... A, std::enable_if_t<std::is_invocable_v<F&, A&&...>, int> = 0>
    void operator()(A&&... arguments) const
    {
        run([&] { m_handler(std::forward<A>(arguments)...); });
    }

    template<typename... A,
             std::enable_if_t<sizeof...(A) != 0 && !std::is_invocable_v<F&, A&&...> && std::is_invocable_v<F&>, int> = 0>
    void operator()(A&&...) const
    {
        run([&] { m_handler(); });
    }

private:
    template<typename G>
    static void run(G&& body)
    {
        try {
            body();
        } catch (const std::exception& error) {
            showHandlerException(&error);
        } catch (...) {
            showHandlerException(nullptr);
        }
    }

    mutable F m_handler;
};

// Wraps a handler as Guarded: connect every slot through this.
template<typename F>
Guarded<F> guarded(F handler)
{
    return Guarded<F>(std::move(handler));
}

// The colours the programs name.
class QLPC_EXPORT Colour {
public:
    enum class Kind : uint8_t { ButtonFace, WindowText, Red, Yellow, Blue, White, Black, Rgb };

    static Colour buttonFace() { return Colour(Kind::ButtonFace); }
    static Colour windowText() { return Colour(Kind::WindowText); }
    static Colour red() { return Colour(Kind::Red); }
    static Colour yellow() { return Colour(Kind::Yellow); }
    static Colour blue() { return Colour(Kind::Blue); }
    static Colour white() { return Colour(Kind::White); }
    static Colour black() { return Colour(Kind::Black); }
    static Colour rgb(int r, int g, int b) { return Colour(Kind::Rgb, QColor(r, g, b)); }

    // The colour as drawn, the system colours from the application's palette.
    QColor toQColor() const;
    Kind kind() const { return m_kind; }

private:
    explicit Colour(Kind kind, QColor value = {}) : m_kind(kind), m_value(value) {}
    Kind m_kind;
    QColor m_value;
};

QLPC_EXPORT void setBackground(QWidget* widget, const Colour& colour);
QLPC_EXPORT void setForeground(QWidget* widget, const Colour& colour);

// A check box with its caption on the left of the box.
QLPC_EXPORT void setCaptionLeft(QCheckBox* box);
// A sunken panel label (a status panel): a QLabel with a sunken frame that fills its background.
QLPC_EXPORT QLabel* makeSunkenPanel(const QString& name, QWidget* parent);

// A drop list (not editable) that says when it is about to drop down, so its owner can fill
// it again first.
class QLPC_EXPORT DropList : public QComboBox {
    Q_OBJECT
public:
    explicit DropList(QWidget* parent = nullptr);
    void showPopup() override;

signals:
    void aboutToDropDown();
};

// A list view in report style: columns sized to header and contents, whole-row selection,
// read-only, no header clicks, a state image in column 0.
class QLPC_EXPORT ReportList : public QTreeWidget {
    Q_OBJECT
public:
    explicit ReportList(const QStringList& headers, QWidget* parent = nullptr);

    // Appends a row of cell texts; its index.
    int addRow(const QStringList& cells);
    void setCell(int row, int column, const QString& text);
    QString cell(int row, int column) const;
    void setStateImage(int row, const QIcon& icon);
    int rowCount() const { return topLevelItemCount(); }
    int selectedRow() const;
    void selectRow(int row);
    void clearRows() { clear(); }
    // Sizes every column to the larger of its header and its contents.
    void fitColumns();

signals:
    void rowDoubleClicked(int row);
    void keyUp(int key);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
};

// A grid of text cells with extended selection. The cells are not edited and typing does not
// search them; the arrows move the one current cell (held at the edges) and the view follows.
// The "S" key is the owner's: selectKeyPressed() with the current cell.
class QLPC_EXPORT TextGrid : public QTableWidget {
    Q_OBJECT
public:
    TextGrid(int rows, int columns, QWidget* parent = nullptr);
    void setCellText(int row, int column, const QString& text);
    QString cellText(int row, int column) const;
    // New texts for every cell (rows[r][c]); the current cell and the top row stay where they
    // were while they still exist.
    void refill(const std::vector<QStringList>& rows);
    void keyboardSearch(const QString&) override {}

signals:
    void selectKeyPressed(int row, int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A timer with the form library's properties: an interval, enabled or not, and for tests a
// way to fire it without waiting.
class QLPC_EXPORT Ticker : public QObject {
    Q_OBJECT
public:
    Ticker(std::function<void()> onTick, QObject* parent = nullptr);
    void setInterval(int milliseconds);
    int interval() const { return m_timer.interval(); }
    void setEnabled(bool enabled);
    bool enabled() const { return m_timer.isActive(); }
    // Runs the tick now, as the timer would.
    void fireForTest();

private:
    QTimer m_timer;
    std::function<void()> m_onTick;
};

} // namespace platform::ui
