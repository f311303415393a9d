#include "samples/fennart/FennartDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/ui/Widgets.h"

namespace fennart {

samples::ShellSettings fennartShell()
{
    samples::ShellSettings shell;
    shell.usage = "usage: Fennart\n  Shows call flows on an emulated phone through the native API: dial, drop,\n"
                  "  answer an inbound call, transfer, and set or clear a message-waiting lamp.";
    shell.title = "Fennart";
    shell.aboutEntry = "&About Fennart";
    shell.aboutCaption = "About Fennart";
    shell.versionLine = "Fennart Version 1.1";
    shell.programIcon = ":/icon/128";
    shell.aboutIcon = ":/icon/128";
    return shell;
}

namespace {

struct TaskButton {
    int id;
    const char* text;
    int32_t type;
};
constexpr TaskButton kTaskButtons[] = {
    {FennartDialog::kDial, "Dial", kTaskDial},
    {FennartDialog::kDrop, "D&rop", kTaskDrop},
    {FennartDialog::kAnswerInbound, "&Answer Inbound", kTaskAnswerInbound},
    {FennartDialog::kTransfer, "&Transfer", kTaskTransfer},
    {FennartDialog::kSetMwi, "&Set MWI", kTaskSetMwi},
    {FennartDialog::kClearMwi, "&Clear MWI", kTaskClearMwi},
};

// The output box shows the texts' "\r\n" line ends as lines.
QString shown(const std::string& text)
{
    QString lines = QString::fromStdString(text);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return lines;
}

} // namespace

FennartDialog::FennartDialog(platform::ui::Services services, QWidget* parent)
    : SampleDialog(QStringLiteral("Fennart"), fennartShell(), parent), m_services(services), m_post(this)
{
    m_logic = std::make_unique<FennartLogic>(m_services.messages, m_post.post(), this);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Channel"), this), 0, 0);
    m_channel = new QLineEdit(this);
    platform::ui::setControlId(m_channel, kChannel);
    layout->addWidget(m_channel, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Dial String"), this), 1, 0);
    m_dialString = new QLineEdit(this);
    m_dialString->setMaxLength(static_cast<int>(FennartLogic::kMaxDialString));
    platform::ui::setControlId(m_dialString, kDialString);
    layout->addWidget(m_dialString, 1, 1);

    m_output = new QPlainTextEdit(this);
    m_output->setReadOnly(true);
    m_output->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_output->setMinimumSize(420, 260);
    platform::ui::setControlId(m_output, kOutput);
    layout->addWidget(m_output, 2, 0, 1, 2);

    auto* buttons = new QGridLayout;
    for (size_t i = 0; i < std::size(kTaskButtons); ++i) {
        auto* b = new QPushButton(QString::fromUtf8(kTaskButtons[i].text), this);
        platform::ui::setControlId(b, kTaskButtons[i].id);
        b->setAutoDefault(false);
        buttons->addWidget(b, static_cast<int>(i), 0);
        connect(b, &QPushButton::clicked, this, [this, id = kTaskButtons[i].id] { command(id); });
        m_buttons[i] = b;
    }
    m_buttons[0]->setDefault(true);
    auto* exit = new QPushButton(QStringLiteral("Exit"), this);
    platform::ui::setControlId(exit, kCancel);
    exit->setAutoDefault(false);
    connect(exit, &QPushButton::clicked, this, [this] { command(kCancel); });
    buttons->addWidget(exit, static_cast<int>(std::size(kTaskButtons)), 0);
    buttons->setRowStretch(static_cast<int>(std::size(kTaskButtons)) + 1, 1);
    layout->addLayout(buttons, 0, 2, 3, 1);

    m_logic->setOnChanged([this] { showView(); });
    showView();
}

FennartDialog::~FennartDialog() = default;

void FennartDialog::opened()
{
    m_logic->opened();
}

void FennartDialog::showView()
{
    const QString text = shown(m_logic->output());
    if (m_output->toPlainText() != text) {
        m_output->setPlainText(text);
        m_output->moveCursor(QTextCursor::End);
    }
    // The fields are written back to their edits with every change, as the dialog holds them.
    m_channel->setText(QString::number(m_logic->channel()));
    m_dialString->setText(QString::fromStdString(m_logic->dialString()));
    for (QPushButton* b : m_buttons)
        b->setEnabled(m_logic->buttonsEnabled());
}

void FennartDialog::command(int id)
{
    for (const TaskButton& b : kTaskButtons)
        if (b.id == id) {
            m_logic->press(b.type, m_channel->text().toStdString(), m_dialString->text().toStdString());
            return;
        }
    if (id == kOk) // Enter presses the default button
        return;
    SampleDialog::command(id);
}

} // namespace fennart
