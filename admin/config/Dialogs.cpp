#include "admin/config/Dialogs.h"

#include "platform/ui/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace admin::config {

namespace ui = platform::ui;

namespace {

constexpr double kQuestionScale = 1.5;

} // namespace

DeviceConfigDialog::DeviceConfigDialog(const DeviceDialogState& state, std::function<bool()> confirmReorder,
                                       QWidget* parent)
    : ui::Dialog(QString::fromStdString(state.caption), parent), m_ownIndex(state.index),
      m_confirmReorder(std::move(confirmReorder))
{
    setModal(true);
    auto* grid = new QGridLayout;
    m_index = new QComboBox(this);
    m_index->setObjectName("Index");
    for (const std::string& item : state.indexItems)
        m_index->addItem(QString::fromStdString(item));
    m_index->setCurrentIndex(state.index);
    m_index->setEnabled(state.indexEnabled);
    connect(m_index, &QComboBox::activated, this, ui::guarded([this](int item) { indexChosen(item); }));

    m_timing = new QComboBox(this);
    m_timing->setObjectName("Timing");
    for (uint32_t role : {timing::kSlave, timing::kMaster, timing::kArmed})
        m_timing->addItem(QString::fromLatin1(timingName(role)));
    m_timing->setCurrentIndex(state.timing <= timing::kArmed ? static_cast<int>(state.timing) : -1);

    m_terminate = new QCheckBox("Bus Terminate", this);
    m_terminate->setObjectName("Bus Terminate");
    ui::setCaptionLeft(m_terminate);
    m_terminate->setChecked(state.terminate);

    grid->addWidget(new QLabel("Index:", this), 0, 0);
    grid->addWidget(m_index, 0, 1);
    grid->addWidget(new QLabel("Timing:", this), 1, 0);
    grid->addWidget(m_timing, 1, 1);
    grid->addWidget(m_terminate, 2, 0, 1, 2, Qt::AlignLeft);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* ok = addButton(kOk, "OK", true);
    ok->setObjectName("OK");
    QPushButton* cancel = addButton(kCancel, "Cancel");
    cancel->setObjectName("Cancel");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void DeviceConfigDialog::indexChosen(int item)
{
    if (item == m_ownIndex)
        return;
    if (!m_confirmReorder || !m_confirmReorder())
        m_index->setCurrentIndex(m_ownIndex);
}

int DeviceConfigDialog::selectedIndex() const
{
    bool isNumber = false;
    const int index = m_index->currentText().toInt(&isNumber);
    return isNumber ? index : m_ownIndex;
}

uint32_t DeviceConfigDialog::selectedTiming() const
{
    return m_timing->currentIndex() < 0 ? timing::kSlave : static_cast<uint32_t>(m_timing->currentIndex());
}

bool DeviceConfigDialog::terminate() const
{
    return m_terminate->isChecked();
}

void DeviceConfigDialog::showEvent(QShowEvent* event)
{
    ui::Dialog::showEvent(event);
    // Centred on the desktop, not on the window.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

UnsavedChangesDialog::UnsavedChangesDialog(QWidget* parent) : ui::Dialog("Unsaved Changes", parent)
{
    setModal(true);
    auto* question = new QLabel("Save changes?", this);
    question->setObjectName("Question");
    QFont larger = font();
    larger.setPointSizeF(larger.pointSizeF() * kQuestionScale);
    question->setFont(larger);
    question->setAlignment(Qt::AlignCenter);

    auto* buttons = new QHBoxLayout;
    for (const auto& [id, text] : {std::pair{kYes, "Yes"}, std::pair{kNo, "No"}, std::pair{kCancel, "Cancel"}}) {
        QPushButton* button = addButton(id, text, id == kYes);
        button->setObjectName(text);
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(question);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void UnsavedChangesDialog::command(int id)
{
    // The close box and Escape come here as Cancel: the window stays with its edits.
    finish(id == kYes || id == kNo ? id : kCancel);
}

} // namespace admin::config
