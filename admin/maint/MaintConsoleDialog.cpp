#include "admin/maint/MaintConsoleDialog.h"

#include "platform/ui/Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <chrono>

namespace admin::maint {

namespace ui = platform::ui;

namespace {

constexpr int kIconSize = 32;
constexpr int kOutputMinimumWidth = 520;
constexpr int kOutputMinimumHeight = 300;
// Each wait for the worker is bounded; the worker itself ends within the library's time-outs.
constexpr std::chrono::milliseconds kWaitSlice{1000};

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

QIcon programIcon()
{
    // A board with its edge connector and a test probe's spark: drawn, so the tree needs no
    // picture file.
    QPixmap picture(kIconSize, kIconSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 60, 20), 1));
    painter.setBrush(QColor(20, 130, 60));
    painter.drawRoundedRect(QRectF(2.5, 4.5, 27, 19), 2, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 180, 40));
    for (int x = 5; x < 28; x += 4)
        painter.drawRect(x, 24, 2, 4);
    painter.setBrush(QColor(30, 30, 30));
    painter.drawRect(8, 8, 10, 10);
    painter.setBrush(QColor(250, 230, 90));
    painter.drawEllipse(QPointF(23, 11), 3, 3);
    painter.end();
    return QIcon(picture);
}

const ui::StringTable& strings()
{
    static const ui::StringTable table{{ids::kAboutText, "&About Kelmor..."}};
    return table;
}

// --- the output window ---------------------------------------------------------------------------

ConsoleEdit::ConsoleEdit(MaintConsole& console, QWidget* parent) : QPlainTextEdit(parent), m_console(console)
{
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMinimumSize(kOutputMinimumWidth, kOutputMinimumHeight);
}

void ConsoleEdit::toEnd()
{
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}

void ConsoleEdit::lineAdded(const std::string& line, size_t removed)
{
    // The last block is the input line; written lines go in front of it.
    QTextCursor cursor(document()->lastBlock());
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.insertText(qt(line));
    cursor.insertBlock();
    for (size_t i = 0; i < removed; ++i) {
        QTextCursor first(document()->firstBlock());
        first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        first.removeSelectedText();
    }
    toEnd();
}

void ConsoleEdit::inputChanged()
{
    QTextCursor cursor(document()->lastBlock());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(qt(m_console.text().input()));
    toEnd();
}

void ConsoleEdit::cleared()
{
    setPlainText(QString());
}

void ConsoleEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        m_console.type(QApplication::clipboard()->text().toStdString());
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_console.enter();
        return;
    case Qt::Key_Backspace:
        m_console.backspace();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        QPlainTextEdit::keyPressEvent(event);
        return;
    default:
        break;
    }
    const QString text = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (!command && !text.isEmpty() && text.at(0).isPrint()) {
        toEnd();
        m_console.type(text.toStdString());
        return;
    }
    // Escape and the rest belong to the dialog; the text before the input line takes no edit.
    event->ignore();
}

void ConsoleEdit::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText())
        m_console.type(source->text().toStdString());
}

void ConsoleEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("&Copy"), this, &QPlainTextEdit::copy);
    copy->setEnabled(textCursor().hasSelection());
    menu.addAction(QStringLiteral("&Paste"), this,
                   [this] { m_console.type(QApplication::clipboard()->text().toStdString()); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Select &All"), this, &QPlainTextEdit::selectAll);
    menu.exec(event->globalPos());
}

// --- the dialog -------------------------------------------------------------------------------------

MaintConsoleDialog::MaintConsoleDialog(KwxDevice& device, ui::Services services, Settings settings, QWidget* parent)
    : ui::DialogShell(QString::fromLatin1(kCaption), parent), m_post(this),
      m_console(device, services, m_post.post(),
                [](const std::function<bool()>& done) {
                    while (!done())
                        ui::waitWhilePumping(done, kWaitSlice);
                },
                std::move(settings))
{
    setObjectName(QString::number(ids::kDialog));
    setProgramIcon(programIcon());
    if (const std::string about = strings().text(ids::kAboutText); !about.empty())
        addSystemMenuEntry(ids::kAboutCommand, qt(about));

    m_output = new ConsoleEdit(m_console, this);
    ui::setControlId(m_output, ids::kOutput);
    auto* clear = addButton(ids::kClear, QStringLiteral("Clear"));
    auto* save = addButton(ids::kSave, QStringLiteral("Save"));
    m_browse = addButton(ids::kBrowse, QStringLiteral("Browse"));
    m_startPost = addButton(ids::kStartPost, QString::fromLatin1(kStartPost));
    m_reload = addButton(ids::kReload, QStringLiteral("Reload Board"));
    m_status = addButton(ids::kStatus, QStringLiteral("Status"), true);
    m_done = addButton(ids::kDone, QStringLiteral("Done"));

    m_boards = new ui::DropList(this);
    ui::setControlId(m_boards, ids::kBoards);
    m_iterations = new ui::DropList(this);
    ui::setControlId(m_iterations, ids::kIterations);
    for (const std::string& entry : MaintConsole::iterationEntries())
        m_iterations->addItem(qt(entry));
    m_firmwarePath = new QLineEdit(this);
    ui::setControlId(m_firmwarePath, ids::kFirmwarePath);
    m_stopOnFailure = new QCheckBox(QStringLiteral("Stop On Failure"), this);
    ui::setControlId(m_stopOnFailure, ids::kStopOnFailure);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(m_output, 1);
    auto* outputButtons = new QHBoxLayout;
    outputButtons->addWidget(clear);
    outputButtons->addWidget(save);
    outputButtons->addStretch(1);
    outer->addLayout(outputButtons);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Board:"), this), 0, 0);
    grid->addWidget(m_boards, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Iterations:"), this), 0, 2);
    grid->addWidget(m_iterations, 0, 3);
    grid->addWidget(m_stopOnFailure, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("Firmware:"), this), 1, 0);
    grid->addWidget(m_firmwarePath, 1, 1, 1, 3);
    grid->addWidget(m_browse, 1, 4);
    grid->setColumnStretch(1, 1);
    outer->addLayout(grid);
    auto* commands = new QHBoxLayout;
    commands->addWidget(m_startPost);
    commands->addWidget(m_reload);
    commands->addWidget(m_status);
    commands->addStretch(1);
    commands->addWidget(m_done);
    outer->addLayout(commands);

    MaintConsole::View view;
    view.lineAdded = [this](const std::string& line, size_t removed) { m_output->lineAdded(line, removed); };
    view.inputChanged = [this] { m_output->inputChanged(); };
    view.cleared = [this] { m_output->cleared(); };
    view.postButton = [this](const std::string& text) { m_startPost->setText(qt(text)); };
    view.reloadRunning = [this](bool running) { setBusy(running); };
    view.firmwarePathChanged = [this](const std::string& path) { m_firmwarePath->setText(qt(path)); };
    m_console.setView(std::move(view));
    m_console.setOwner(this);

    m_console.start();
    for (const std::string& entry : m_console.boardEntries())
        m_boards->addItem(qt(entry));
    m_boards->setCurrentIndex(0);
    m_iterations->setCurrentIndex(0);
    m_stopOnFailure->setChecked(m_console.data().stopOnFailure);
    m_firmwarePath->setText(qt(m_console.data().firmwarePath));
    if (m_console.boardCount() == 0) {
        for (QWidget* control : {static_cast<QWidget*>(m_startPost), static_cast<QWidget*>(m_reload),
                                 static_cast<QWidget*>(m_status), static_cast<QWidget*>(m_firmwarePath)})
            control->setEnabled(false);
    }
    m_status->setFocus();

    // The console reads the dialog's data as it stands when a typed command runs.
    connect(m_boards, &QComboBox::currentIndexChanged, this, ui::guarded([this] { takeData(); }));
    connect(m_iterations, &QComboBox::currentIndexChanged, this, ui::guarded([this] { takeData(); }));
    connect(m_stopOnFailure, &QCheckBox::toggled, this, ui::guarded([this] { takeData(); }));
    connect(m_firmwarePath, &QLineEdit::textChanged, this, ui::guarded([this] { takeData(); }));
}

MaintConsoleDialog::~MaintConsoleDialog()
{
    if (!m_shutDown) {
        // Destroyed without Done: the widgets are going, so the run's last posts show nothing.
        m_console.setView({});
        takeData();
        m_console.shutdown();
    }
}

void MaintConsoleDialog::takeData()
{
    MaintConsole::DialogData data;
    data.boardEntry = m_boards->currentIndex();
    data.iterations = m_iterations->currentText().toStdString();
    data.stopOnFailure = m_stopOnFailure->isChecked();
    data.firmwarePath = m_firmwarePath->text().toStdString();
    m_console.setData(data);
}

void MaintConsoleDialog::setBusy(bool busy)
{
    const bool boards = m_console.boardCount() > 0;
    m_startPost->setEnabled(!busy && boards);
    m_reload->setEnabled(!busy && boards);
    m_status->setEnabled(!busy && boards);
    m_browse->setEnabled(!busy);
    m_boards->setEnabled(!busy);
    m_done->setEnabled(!busy);
}

void MaintConsoleDialog::command(int id)
{
    switch (id) {
    case ids::kClear: m_console.clear(); break;
    case ids::kSave: m_console.save(); break;
    case ids::kBrowse:
        takeData();
        m_console.browse();
        break;
    case ids::kStatus: m_console.status(); break;
    case ids::kStartPost:
        takeData();
        m_console.startStopPost();
        break;
    case ids::kReload:
        takeData();
        m_console.reload();
        break;
    case ids::kDone:
    case ui::Dialog::kOk:
        // A half-written flash is worse than a console that stays: no closing during a reload.
        if (m_console.reloading())
            return;
        takeData();
        m_console.shutdown();
        m_shutDown = true;
        finish(ids::kDone);
        break;
    default: ui::DialogShell::command(id); break;
    }
}

void MaintConsoleDialog::systemCommand(int commandId)
{
    if ((commandId & kCommandMask) != ids::kAboutCommand)
        return;
    ui::AboutBox about(QString::fromLatin1(kAboutCaption), programIcon(), {QString::fromLatin1(kAboutLine)}, this);
    about.exec();
}

} // namespace admin::maint
