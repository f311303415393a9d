#include "admin/config/Dialogs.h"

#include "admin/config/ServicePanel.h"

#include "platform/ui/Widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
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

ServiceStartForm::ServiceStartForm(std::function<int()> lastStatus, bool manualTicks, QWidget* parent)
    : ui::Dialog(kCaption, parent), m_lastStatus(std::move(lastStatus)), m_manualTicks(manualTicks)
{
    setModal(true);
    setObjectName("ServiceStartForm");
    // The title only: no system menu, no close, minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName("Progress");
    m_bar->setRange(0, kBarMaximum);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_bar);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_ticker = new ui::Ticker([this] { tick(); }, this);
    m_ticker->setInterval(kTickMs);
}

ServiceStartForm::~ServiceStartForm() = default;

int ServiceStartForm::position() const
{
    return m_bar->value();
}

void ServiceStartForm::command(int)
{
    // Neither Escape nor Enter ends the wait: only the service's state does.
}

void ServiceStartForm::showEvent(QShowEvent* event)
{
    if (QWidget* owner = parentWidget())
        move(owner->pos() + QPoint(kOffsetX, kOffsetY));
    ui::Dialog::showEvent(event);
    if (!m_manualTicks)
        m_ticker->setEnabled(true);
}

void ServiceStartForm::hideEvent(QHideEvent* event)
{
    m_ticker->setEnabled(false);
    ui::Dialog::hideEvent(event);
}

void ServiceStartForm::closeEvent(QCloseEvent* event)
{
    if (!m_finishing)
        event->ignore();
}

void ServiceStartForm::tick()
{
    const int status = m_lastStatus();
    if (status == service::kStopped || status == service::kRunning || status == service::kUnavailable) {
        m_finishing = true;
        m_ticker->setEnabled(false);
        finish(1);
        return;
    }
    const int next = m_bar->value() + 1;
    m_bar->setValue(next >= kBarMaximum ? 0 : next);
}

} // namespace admin::config
