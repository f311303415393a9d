#pragma once

// Modal dialogs as the programs know them: a result number given with finish(result); the
// button with id 1 accepts (result 1), id 2 rejects (result 2), and Escape or the close box
// give 2 as well. Controls are named by their decimal ids (setControlId), and DialogData binds
// a dialog's members to its controls both ways. DialogUnits converts the rectangles some
// dialogs are given in dialog units.

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/Export.h"

class QPushButton;

namespace platform::ui {

class QLPC_EXPORT Dialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;

    explicit Dialog(const QString& caption, QWidget* parent = nullptr);
    ~Dialog() override;

    // Ends the modal run with this result.
    void finish(int result) { done(result); }

    // A push button named by its id; the default button is the one Enter presses. Clicking it
    // runs command(id) guarded.
    QPushButton* addButton(int id, const QString& text, bool isDefault = false);

    // A control's command. By default id 1 finishes with 1 and id 2 with 2; dialogs override
    // it (and call the base for what they do not handle).
    virtual void command(int id);

    // Escape and the close box.
    void reject() override { command(kCancel); }
    void accept() override { command(kOk); }
};

// Members bound to controls (found by id among the dialog's children): toControls() fills the
// controls, fromControls() reads them back; false, with the first control that did not hold a
// value of its member's kind (a number that is not one), leaving that member unchanged.
class QLPC_EXPORT DialogData {
public:
    explicit DialogData(QWidget* dialog) : m_dialog(dialog) {}

    // QLineEdit, QPlainTextEdit, QLabel, editable QComboBox: the text.
    void text(int id, std::string& member);
    // QLineEdit, QSpinBox: a decimal number.
    void integer(int id, int& member);
    // QCheckBox, QRadioButton.
    void check(int id, bool& member);
    // QComboBox: the selected index (-1 none).
    void index(int id, int& member);
    // QComboBox: the selected item's text (choosing the item with that text).
    void choice(int id, std::string& member);

    void toControls();
    bool fromControls(int* failedId = nullptr);

private:
    struct Binding {
        int id;
        std::function<void(QWidget*)> toControl;
        std::function<bool(QWidget*)> fromControl;
    };
    QWidget* control(int id) const;

    QWidget* m_dialog;
    std::vector<Binding> m_bindings;
};

// The dialog base units of a font: the average width of "A-Z a-z" (52 letters) and the font's
// height; a rectangle in dialog units is x * width / 4, y * height / 8 in pixels.
class QLPC_EXPORT DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int baseWidth() const { return m_baseWidth; }
    int baseHeight() const { return m_baseHeight; }
    int toPixelsX(int units) const;
    int toPixelsY(int units) const;
    QRect toPixels(const QRect& units) const;

private:
    int m_baseWidth;
    int m_baseHeight;
};

} // namespace platform::ui
