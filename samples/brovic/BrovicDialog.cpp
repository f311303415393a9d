/*
 * Builds the telephony window and ties it to the line logic in both directions. A button click
 * becomes a control id, command() turns the id into a call on LineClient, and the client reports
 * back through its change callback, which redraws the controls from its view. Line messages take a
 * second path: a descriptor becomes readable, dispatch() runs the callbacks, and the client
 * updates its view. start() has to succeed before the list is filled, and both ways out stop the
 * descriptor before the client shuts down.
 */
#include "samples/brovic/BrovicDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>

#include "platform/ui/DescriptorNotifier.h"
#include "platform/ui/Widgets.h"

namespace brovic {

samples::ShellSettings brovicShell()
{
    samples::ShellSettings shell;
    shell.usage = "usage: Brovic\n  Places, answers, holds, transfers and drops calls on a telephony line as an\n"
                  "  ordinary telephony application.";
    shell.title = "Brovic";
    shell.aboutEntry = ""; // no about box
    shell.programIcon = ":/icon/128";
    return shell;
}

namespace {

// Inside a QDialog, push buttons are auto-default, so Enter could click one of them. Clearing both
// flags keeps Enter in the number field from placing or dropping a call.
QPushButton* button(QWidget* parent, int id, const char* text)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    platform::ui::setControlId(b, id);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

BrovicDialog::BrovicDialog(platform::ui::Services services, std::unique_ptr<TapiCalls> tapi, QWidget* parent)
    : SampleDialog(QStringLiteral("Brovic"), brovicShell(), parent), m_services(services), m_tapi(std::move(tapi))
{
    // The client keeps a reference to *m_tapi and calls it while shutting down, so m_tapi is
    // declared before m_client and is destroyed after it.
    m_client = std::make_unique<LineClient>(*m_tapi, m_services.messages, this);
    // The wave devices report on this thread: their windows are descriptors in its loop, and
    // what must wait until a message has returned is posted to the application.
    m_waveOwner = std::make_unique<WaveOwner>(
        [](int fd, std::function<void()> onReady) -> std::shared_ptr<void> {
            return std::make_shared<platform::ui::DescriptorNotifier>(fd, std::move(onReady));
        },
        [](std::function<void()> work) {
            // The application object is the context, not the dialog: Qt discards a queued call
            // when its context object is destroyed, so work posted here doesn't depend on the
            // dialog still existing.
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
        });
    m_client->setWave(m_services.files, *m_waveOwner);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Line Device:"), this), 0, 0);
    m_lines = new QComboBox(this);
    platform::ui::setControlId(m_lines, kLines);
    m_lines->setMinimumWidth(220);
    layout->addWidget(m_lines, 0, 1, 1, 2);
    m_open = button(this, kOpen, "Open Line");
    layout->addWidget(m_open, 0, 3);

    m_number = new QLineEdit(this);
    platform::ui::setControlId(m_number, kNumber);
    layout->addWidget(m_number, 1, 0, 1, 2);
    m_dial = button(this, kDial, "&Dial");
    m_answer = button(this, kAnswer, "&Answer");
    m_drop = button(this, kDrop, "D&rop");
    m_hold = button(this, kHold, "&Hold");
    m_transfer = button(this, kTransfer, "&Transfer");
    m_playWave = button(this, kPlayWave, "&Play Wave");
    m_setMwi = button(this, kSetMwi, "&Set MWI");
    m_clearMwi = button(this, kClearMwi, "&Clear MWI");
    layout->addWidget(m_dial, 1, 2);
    layout->addWidget(m_answer, 1, 3);
    layout->addWidget(m_drop, 2, 0);
    layout->addWidget(m_hold, 2, 1);
    layout->addWidget(m_transfer, 2, 2);
    layout->addWidget(m_playWave, 2, 3);
    layout->addWidget(m_setMwi, 3, 2);
    layout->addWidget(m_clearMwi, 3, 3);

    layout->addWidget(new QLabel(QStringLiteral("Call ID:"), this), 4, 0);
    m_callId = new QLabel(QStringLiteral("Unknown"), this);
    platform::ui::setControlId(m_callId, kCallId);
    layout->addWidget(m_callId, 4, 1, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("State:"), this), 5, 0);
    m_state = new QLabel(QStringLiteral("Idle"), this);
    platform::ui::setControlId(m_state, kState);
    layout->addWidget(m_state, 5, 1, 1, 3);

    const std::pair<QPushButton*, int> buttons[] = {{m_open, kOpen},         {m_dial, kDial},
                                                    {m_answer, kAnswer},     {m_drop, kDrop},
                                                    {m_hold, kHold},         {m_transfer, kTransfer},
                                                    {m_playWave, kPlayWave}, {m_setMwi, kSetMwi},
                                                    {m_clearMwi, kClearMwi}};
    // The init-capture copies the id, since a structured binding can't be captured by name in
    // C++17.
    for (const auto& [b, id] : buttons)
        connect(b, &QPushButton::clicked, this, [this, id = id] { command(id); });
    // activated fires for a user's choice only, so the setCurrentIndex call in start() doesn't
    // come back here as a selection.
    connect(m_lines, qOverload<int>(&QComboBox::activated), this, [this](int index) { m_client->select(index); });
    m_client->setOnChanged([this] { showView(m_client->view()); });
}

BrovicDialog::~BrovicDialog()
{
    // The notifier goes first, so no line message is dispatched into a client that is shutting
    // down. After done() has run, both steps find nothing left to do.
    m_notifier.reset();
    m_client->shutDown();
}

bool BrovicDialog::start()
{
    if (!m_client->start()) {
        // The box has been shown: the window goes as soon as its loop runs.
        QMetaObject::invokeMethod(this, [this] { finish(kCancel); }, Qt::QueuedConnection);
        return false;
    }
    // The descriptor belongs to the application handle, which exists only once the client has
    // started. A negative value means there is nothing to watch, and no notifier is made.
    const int fd = m_tapi->callbackFd(m_client->application());
    if (fd >= 0)
        m_notifier = std::make_unique<platform::ui::DescriptorNotifier>(fd, [this] { dispatch(); });
    // showView() doesn't fill the list, so the names are loaded here. They are added in the view's
    // order, which makes a combo box index equal to the client's list position.
    m_lines->clear();
    for (const auto& name : m_client->view().names)
        m_lines->addItem(QString::fromStdString(name));
    m_lines->setCurrentIndex(m_client->view().selected);
    m_number->setText(QStringLiteral("100"));
    showView(m_client->view());
    m_open->setFocus();
    return true;
}

// Runs the waiting line callbacks on the window's thread. They reach LineClient::message, whose
// change callback may call showView() before this returns, so the widgets need no locking.
void BrovicDialog::dispatch()
{
    m_tapi->dispatchCallbacks(m_client->application());
}

void BrovicDialog::showView(const LineView& view)
{
    m_open->setText(view.lineOpen ? QStringLiteral("Close Line") : QStringLiteral("Open Line"));
    // The choice is locked while a line is open, because the selected position then names the open
    // device.
    m_lines->setEnabled(!view.lineOpen);
    m_dial->setEnabled(view.dial);
    m_answer->setEnabled(view.answer);
    m_drop->setEnabled(view.drop);
    m_hold->setEnabled(view.hold);
    m_hold->setText(view.unholdCaption ? QStringLiteral("&Unhold") : QStringLiteral("&Hold"));
    m_transfer->setEnabled(view.transfer);
    m_playWave->setEnabled(view.playWave);
    m_setMwi->setVisible(view.mwiShown);
    m_clearMwi->setVisible(view.mwiShown);
    m_setMwi->setEnabled(view.mwiEnabled);
    m_clearMwi->setEnabled(view.mwiEnabled);
    m_state->setText(QString::fromStdString(view.state));
    m_callId->setText(QString::fromStdString(view.number));
}

void BrovicDialog::command(int id)
{
    const std::string number = m_number->text().toStdString();
    switch (id) {
    case kOk: // Enter does nothing
        return;
    case kCancel:
        done(kCancel);
        return;
    case kOpen:
        // Takes over the index the list shows now, so opening doesn't depend on an earlier
        // activated signal. When the click closes a line, select() ignores the call, since a line
        // is open.
        m_client->select(m_lines->currentIndex());
        m_client->openOrClose();
        return;
    case kDial: m_client->dial(number); return;
    case kAnswer: m_client->answer(); return;
    case kDrop: m_client->drop(); return;
    case kHold: m_client->holdOrUnhold(); return;
    case kTransfer: m_client->transfer(number); return;
    case kPlayWave: m_client->playWave(); return;
    case kSetMwi:
    case kClearMwi:
        return;
    default:
        SampleDialog::command(id);
    }
}

void BrovicDialog::done(int result)
{
    // Same order as in the destructor. Here it runs while the window still exists, so the line is
    // released when the dialog ends and not only when the object is deleted.
    m_notifier.reset();
    m_client->shutDown();
    SampleDialog::done(result);
}

} // namespace brovic
