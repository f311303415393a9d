#include "samples/sondrel/ParametersDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "platform/ui/Widgets.h"

namespace sondrel {

ParametersDialog::ParametersDialog(ParamTable& table, QWidget* parent)
    : Dialog(QStringLiteral("Enter Parameters"), parent), m_editor(table)
{
    auto* layout = new QGridLayout(this);
    m_list = new QListWidget(this);
    platform::ui::setControlId(m_list, kList);
    for (const auto& name : m_editor.names())
        m_list->addItem(QString::fromStdString(name));
    layout->addWidget(m_list, 0, 0, 3, 1);
    layout->addWidget(new QLabel(QStringLiteral("Value:"), this), 0, 1);
    m_value = new QLineEdit(this);
    platform::ui::setControlId(m_value, kValue);
    m_value->setMaxLength(static_cast<int>(kEditLimit));
    layout->addWidget(m_value, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addButton(kOk, QStringLiteral("OK"), true));
    buttons->addWidget(addButton(kCancel, QStringLiteral("Cancel")));
    layout->addLayout(buttons, 2, 1, Qt::AlignBottom);

    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    show(0);
    connect(m_list, &QListWidget::currentRowChanged, this, platform::ui::guarded([this](int row) {
                m_editor.selectionChanged(row, m_value->text().toStdString());
                show(row);
            }));
    connect(m_list, &QListWidget::itemDoubleClicked, this, platform::ui::guarded([this](QListWidgetItem* item) {
                m_editor.doubleClicked(m_list->row(item));
                show(m_editor.current());
            }));
}

void ParametersDialog::show(int)
{
    m_value->setText(QString::fromStdString(m_editor.shown()));
}

void ParametersDialog::command(int id)
{
    if (id == kOk)
        m_editor.accept(m_value->text().toStdString());
    Dialog::command(id);
}

} // namespace sondrel
