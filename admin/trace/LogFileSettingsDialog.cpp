/*
 * Builds the log file settings window and passes what the user does on to LogFileSettings, which
 * keeps the ranges, positions and texts. The constructor creates the widgets, lets the logic
 * initialise, fills the widgets from it and connects the signals last, so the filling does not
 * come back as user input. A new place or slider position goes to the logic first, and the display
 * is then refreshed from there. The name stays in its edit field until OK hands it over with both
 * slider values.
 */
#include "admin/trace/LogFileSettingsDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "platform/ui/Widgets.h"

namespace admin::trace {

using platform::ui::guarded;
using platform::ui::setControlId;

CMaskEdit::CMaskEdit(std::function<void()> beep, QWidget* parent) : QLineEdit(parent), m_beep(std::move(beep))
{
    // Pasting goes through the keys only, where it is filtered.
    setContextMenuPolicy(Qt::NoContextMenu);
    // Dropped text would enter the field without passing keyPressEvent and its filter.
    setDragEnabled(false);
    setAcceptDrops(false);
}

void CMaskEdit::insertFiltered(const QString& text)
{
    // UTF-32 makes a character outside the basic plane one unit, so refusing it costs one beep
    // rather than two.
    const std::u32string typed = text.toStdU32String();
    int beeps = 0;
    const std::u32string kept = LogFileSettings::filter(typed, static_cast<size_t>(this->text().size()), beeps);
    // insert also deletes selected text, so it is not called when the filter has kept nothing.
    if (!kept.empty())
        insert(QString::fromStdU32String(kept));
    // One beep sounds for each refused character; an empty m_beep ends the loop at once.
    for (int i = 0; i < beeps && m_beep; ++i)
        m_beep();
}

void CMaskEdit::keyPressEvent(QKeyEvent* event)
{
    // Paste is tested first because its key carries no plain printable text and would otherwise
    // reach QLineEdit, which pastes unfiltered.
    if (event == QKeySequence::Paste) {
        insertFiltered(QApplication::clipboard()->text());
        return;
    }
    const QString text = event->text();
    const bool character = !text.isEmpty() && text.at(0).isPrint()
                           && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // Backspace, Enter, the arrows and Ctrl or Alt combinations keep their normal QLineEdit
    // behaviour.
    if (!character) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The base class does not see printable keys, so a refused character does not appear in the
    // field.
    insertFiltered(text);
}

LogFileSettingsDialog::LogFileSettingsDialog(LogFileSettings& logic, std::function<void()> beep, QWidget* parent)
    : Dialog(QStringLiteral("Log File Settings"), parent), m_logic(logic)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Log files are currently written to: "), this));
    m_current = new QLineEdit(this);
    m_current->setReadOnly(true);
    setControlId(m_current, kCurrent);
    layout->addWidget(m_current);

    layout->addWidget(new QLabel(QStringLiteral("Choose the drive letter below.  All logs will be written to that drive."), this));
    m_places = new QListWidget(this);
    setControlId(m_places, kPlaces);
    m_places->setMaximumHeight(100);
    layout->addWidget(m_places);

    layout->addWidget(new QLabel(QStringLiteral("Choose a new log file name."), this));
    layout->addWidget(new QLabel(QStringLiteral("New log file name:"), this));
    // Created without a parent; addLayout below hands it to the main layout, which then owns it.
    auto* nameRow = new QHBoxLayout;
    m_name = new CMaskEdit(std::move(beep), this);
    setControlId(m_name, kName);
    nameRow->addWidget(m_name);
    nameRow->addWidget(new QLabel(QStringLiteral("N.txt"), this));
    layout->addLayout(nameRow);
    auto* hint = new QLabel(QStringLiteral("You may enter up to 240 characters. \n\n'N' in the filename stands for the number "
                                           "of the log file (the program will assign it automatically) ."),
                            this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    layout->addWidget(new QLabel(QStringLiteral("Choose the following file size options:"), this));
    auto* sizes = new QGridLayout;
    sizes->addWidget(new QLabel(QStringLiteral("Minimum Free Hard Drive Space"), this), 0, 0);
    m_minFree = new QSlider(Qt::Horizontal, this);
    setControlId(m_minFree, kMinFree);
    // The sliders count bytes, so a page step here is 1024 bytes.
    m_minFree->setPageStep(static_cast<int>(kMinFreePage));
    sizes->addWidget(m_minFree, 1, 0);
    m_minFreeText = new QLabel(this);
    setControlId(m_minFreeText, kMinFreeText);
    sizes->addWidget(m_minFreeText, 1, 1);
    auto* minHint = new QLabel(QStringLiteral("The program will begin overwriting log files if this minimum free space is reached."), this);
    minHint->setWordWrap(true);
    sizes->addWidget(minHint, 2, 0, 1, 2);
    sizes->addWidget(new QLabel(QStringLiteral("Maximum Log File Size"), this), 3, 0);
    m_maxSize = new QSlider(Qt::Horizontal, this);
    setControlId(m_maxSize, kMaxSize);
    sizes->addWidget(m_maxSize, 4, 0);
    m_maxSizeText = new QLabel(this);
    setControlId(m_maxSizeText, kMaxSizeText);
    sizes->addWidget(m_maxSizeText, 4, 1);
    auto* maxHint = new QLabel(QStringLiteral("The program will start a new log file if the current log file reaches this size."), this);
    maxHint->setWordWrap(true);
    sizes->addWidget(maxHint, 5, 0, 1, 2);
    layout->addLayout(sizes);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(addButton(kOk, QStringLiteral("OK"), true));
    buttons->addWidget(addButton(kCancel, QStringLiteral("Cancel")));
    layout->addLayout(buttons);

    // Initialisation.
    m_logic.initialise();
    for (const std::string& text : m_logic.placeTexts())
        m_places->addItem(QString::fromStdString(text));
    m_name->setText(QString::fromStdString(m_logic.name()));
    m_current->setText(QString::fromStdString(m_logic.currentText()));
    {
        const QSignalBlocker quiet(m_places);
        // With no places selected() is -1, which leaves the list without a current row.
        m_places->setCurrentRow(m_logic.selected());
    }
    showRanges();
    showValues();
    // The slots are connected after the widgets are filled; from here on a change comes from the
    // user or from code that does not block signals.
    connect(m_places, &QListWidget::currentRowChanged, this, guarded([this](int row) { placeChanged(row); }));
    // The slider has the same range as the logic, so the clamp there leaves the value as it is and
    // the slider need not be set again.
    connect(m_minFree, &QSlider::valueChanged, this, guarded([this](int q) {
                m_logic.setMinFreePosition(static_cast<uint64_t>(q));
                showValues();
            }));
    connect(m_maxSize, &QSlider::valueChanged, this, guarded([this](int p) {
                m_logic.setMaxSizePosition(static_cast<uint64_t>(p));
                showValues();
            }));
}

void LogFileSettingsDialog::showRanges()
{
    // setRange can move the value by itself and emit valueChanged. Blocking keeps that from
    // writing a position back to the logic halfway through the update, but the labels then do not
    // follow, so callers run showValues afterwards.
    const QSignalBlocker quietMin(m_minFree);
    const QSignalBlocker quietMax(m_maxSize);
    // QSlider works in int, so the upper limits of both ranges must fit one. The range is set
    // before the value, which would otherwise be cut to the old range.
    m_minFree->setRange(static_cast<int>(m_logic.minFreeRange().minimum), static_cast<int>(m_logic.minFreeRange().maximum));
    m_minFree->setValue(static_cast<int>(m_logic.minFreePosition()));
    m_maxSize->setRange(static_cast<int>(m_logic.maxSizeRange().minimum), static_cast<int>(m_logic.maxSizeRange().maximum));
    m_maxSize->setValue(static_cast<int>(m_logic.maxSizePosition()));
}

void LogFileSettingsDialog::showValues()
{
    m_minFreeText->setText(QString::fromStdString(LogFileSettings::minFreeText(m_logic.minFreePosition())));
    m_maxSizeText->setText(QString::fromStdString(LogFileSettings::maxSizeText(m_logic.maxSizePosition())));
}

// selectPlace must run first, since the other two calls read the ranges and positions it computes.
// The typed name is left alone and joins the new place on OK.
void LogFileSettingsDialog::placeChanged(int index)
{
    m_logic.selectPlace(index);
    showRanges();
    showValues();
}

void LogFileSettingsDialog::command(int id)
{
    if (id == kOk) {
        // The maximum size goes first and the minimum free space second; both are uint64_t, so the
        // compiler would not notice a swap.
        m_logic.ok(m_name->text().toStdString(), static_cast<uint64_t>(m_maxSize->value()),
                   static_cast<uint64_t>(m_minFree->value()));
    }
    // OK stores the settings before the base class handles the id; other ids go straight there and
    // store nothing.
    Dialog::command(id);
}

} // namespace admin::trace
