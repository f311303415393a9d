#include "platform/ui/Dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "platform/ui/Widgets.h"

namespace platform::ui {

Dialog::Dialog(const QString& caption, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(caption);
}

Dialog::~Dialog()
{
    windowEnding(this);
}

QPushButton* Dialog::addButton(int id, const QString& text, bool isDefault)
{
    auto* button = new QPushButton(text, this);
    setControlId(button, id);
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    connect(button, &QPushButton::clicked, this, guarded([this, id](bool) { command(id); }));
    return button;
}

void Dialog::command(int id)
{
    if (id == kOk || id == kCancel)
        finish(id);
}

QWidget* DialogData::control(int id) const
{
    return m_dialog->findChild<QWidget*>(QString::number(id));
}

void DialogData::text(int id, std::string& member)
{
    m_bindings.push_back({id,
        [&member](QWidget* w) {
            const QString value = QString::fromStdString(member);
            if (auto* edit = qobject_cast<QLineEdit*>(w))
                edit->setText(value);
            else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
                plain->setPlainText(value);
            else if (auto* label = qobject_cast<QLabel*>(w))
                label->setText(value);
            else if (auto* combo = qobject_cast<QComboBox*>(w))
                combo->setEditText(value);
        },
        [&member](QWidget* w) {
            if (auto* edit = qobject_cast<QLineEdit*>(w))
                member = edit->text().toStdString();
            else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
                member = plain->toPlainText().toStdString();
            else if (auto* label = qobject_cast<QLabel*>(w))
                member = label->text().toStdString();
            else if (auto* combo = qobject_cast<QComboBox*>(w))
                member = combo->currentText().toStdString();
            return true;
        }});
}

void DialogData::integer(int id, int& member)
{
    m_bindings.push_back({id,
        [&member](QWidget* w) {
            if (auto* spin = qobject_cast<QSpinBox*>(w))
                spin->setValue(member);
            else if (auto* edit = qobject_cast<QLineEdit*>(w))
                edit->setText(QString::number(member));
        },
        [&member](QWidget* w) {
            if (auto* spin = qobject_cast<QSpinBox*>(w)) {
                member = spin->value();
                return true;
            }
            if (auto* edit = qobject_cast<QLineEdit*>(w)) {
                bool ok = false;
                const int value = edit->text().trimmed().toInt(&ok);
                if (ok)
                    member = value;
                return ok;
            }
            return true;
        }});
}

void DialogData::check(int id, bool& member)
{
    m_bindings.push_back({id,
        [&member](QWidget* w) {
            if (auto* button = qobject_cast<QAbstractButton*>(w))
                button->setChecked(member);
        },
        [&member](QWidget* w) {
            if (auto* button = qobject_cast<QAbstractButton*>(w))
                member = button->isChecked();
            return true;
        }});
}

void DialogData::index(int id, int& member)
{
    m_bindings.push_back({id,
        [&member](QWidget* w) {
            if (auto* combo = qobject_cast<QComboBox*>(w))
                combo->setCurrentIndex(member);
        },
        [&member](QWidget* w) {
            if (auto* combo = qobject_cast<QComboBox*>(w))
                member = combo->currentIndex();
            return true;
        }});
}

void DialogData::choice(int id, std::string& member)
{
    m_bindings.push_back({id,
        [&member](QWidget* w) {
            if (auto* combo = qobject_cast<QComboBox*>(w))
                combo->setCurrentIndex(combo->findText(QString::fromStdString(member)));
        },
        [&member](QWidget* w) {
            if (auto* combo = qobject_cast<QComboBox*>(w))
                member = combo->currentIndex() < 0 ? std::string() : combo->currentText().toStdString();
            return true;
        }});
}

void DialogData::toControls()
{
    for (const auto& binding : m_bindings)
        if (auto* w = control(binding.id))
            binding.toControl(w);
}

bool DialogData::fromControls(int* failedId)
{
    for (const auto& binding : m_bindings) {
        auto* w = control(binding.id);
        if (!w)
            continue;
        if (!binding.fromControl(w)) {
            if (failedId)
                *failedId = binding.id;
            w->setFocus();
            return false;
        }
    }
    return true;
}

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int total = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseWidth = (total / 26 + 1) / 2; // the average over 52, rounded
    m_baseHeight = metrics.height();
}

int DialogUnits::toPixelsX(int units) const
{
    return units * m_baseWidth / 4;
}

int DialogUnits::toPixelsY(int units) const
{
    return units * m_baseHeight / 8;
}

QRect DialogUnits::toPixels(const QRect& units) const
{
    return QRect(toPixelsX(units.x()), toPixelsY(units.y()), toPixelsX(units.width()), toPixelsY(units.height()));
}

} // namespace platform::ui
