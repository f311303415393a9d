/*
 * Builds the main window, turns what the user does into calls on the manager and repaints the
 * controls from it. An edit goes through run(), which calls m_manager and then refresh(), so the
 * widgets keep no settings of their own. The service takes a second path: m_poll ticks
 * pollService(), m_service works out the state and showServiceState() draws it. The flag
 * m_refreshing keeps a repaint from being taken for a command. The constructor depends on its
 * order: controls first, then the administrator rule, the first load and repaint, and the poll
 * last.
 */
#include "admin/config/AllForm.h"

#include "admin/config/Dialogs.h"
#include "admin/config/Glyphs.h"

#include "platform/base/Error.h"
#include "platform/base/Format.h"
#include "platform/ui/AboutBox.h"
#include "platform/ui/Application.h"
#include "platform/ui/Widgets.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QFontMetrics>
#include <QPrinter>
#include <QToolButton>
#include <QVBoxLayout>

#include <unistd.h>

#include "platform/ui/QtServices.h"

namespace admin::config {

namespace ui = platform::ui;

namespace {

constexpr const char* kAboutCaption = "About KWX/KWMR Configuration";
constexpr const char* kProductLine = "KWX/KWMR Configuration";
constexpr const char* kStopped = "Stopped";
constexpr int kStatusPanelWidth = 110;
constexpr int kMessageWidth = 470;
constexpr int kListHeight = 190;
constexpr int kPollMs = 100;
constexpr const char* kStartFailure = "Service start failure. Open Event Viewer for failure details?";
constexpr const char* kStartFailureCaption = "Service Error";
constexpr const char* kViewerFailed = "The event viewer could not be started: %s";
constexpr const char* kViewerProgram = "eventvwr";
// A stop waits inside the library for the service and its dependents (at most about a minute).
constexpr auto kStopWait = std::chrono::seconds(75);

// Black leaves the switch and shares the last return, so a value outside the enumeration also
// gives black and each path returns a colour.
ui::Colour colourOf(StatusColour colour)
{
    switch (colour) {
    case StatusColour::Red: return ui::Colour::red();
    case StatusColour::Yellow: return ui::Colour::yellow();
    case StatusColour::Green: return ui::Colour::rgb(0, 128, 0);
    case StatusColour::Blue: return ui::Colour::blue();
    case StatusColour::Black: break;
    }
    return ui::Colour::black();
}

// The print font measured on the printer as it stands before the print dialog.
ReportMetrics measureOnPrinter(const ui::FontChoice& font)
{
    // The font is measured against a high resolution printer and not the screen, so the line
    // height and printer.height() are in the same device units and can be divided into lines per
    // page.
    QPrinter printer(QPrinter::HighResolution);
    const QFontMetrics metrics(ui::toQFont(font), &printer);
    // The taller of the font's nominal height and the box around the sizer text counts. With 40
    // and 44, a line takes 44 plus kLineSpacing.
    const int height = std::max(metrics.height(), metrics.boundingRect(ReportLayout::kSizerText).height());
    return ReportMetrics{height + ReportLayout::kLineSpacing, printer.height()};
}

QStringList toQt(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const std::string& text : texts)
        list << QString::fromStdString(text);
    return list;
}

// An index of -1 leaves the combo without a current item. Clearing and filling also move the
// current index, so a caller that does not want the change signals has to block them, as
// fillReferenceList() does.
void setItems(QComboBox* combo, const std::vector<std::string>& items, int selected)
{
    combo->clear();
    combo->addItems(toQt(items));
    combo->setCurrentIndex(selected);
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The suffix keeps the label's object name apart from that of its control: "Voice Bus Type
    // caption" stands beside "Voice Bus Type".
    label->setObjectName(text + " caption");
    return label;
}

} // namespace

// The members are built in the order the header declares them, and m_manager has to come before
// m_service and m_report, which both take something from it. The callback handed to m_service
// draws on widgets that the body creates, so it must not run before they exist.
AllForm::AllForm(KwxDevice& device, ui::Services services, Environment environment, QWidget* parent)
    : ui::Form(QString::fromLatin1(kCaption), parent), m_services(services),
      m_manager(device, services, std::move(environment)), m_post(this),
      m_service(device, m_manager.administrator(), m_post.post(), services.messages, [this] { showServiceState(); }),
      m_report(m_manager, services.print, measureOnPrinter)
{
    // Set before initSystem() below, which may show its notice about invalid devices while this
    // constructor is still running and needs the owner for it.
    m_manager.setOwner(this);
    m_service.setOwner(this);
    setWindowIcon(glyphs::program());

    m_print = addToolButton(glyphs::printer(), "Print Configuration", [this] { m_report.print(this); });
    m_stop = addToolButton(glyphs::stopService(), "Stop Service", [this] { stopService(); });
    m_start = addToolButton(glyphs::startService(), "Start Service", [this] { startService(); });
    addToolButton(glyphs::about(), "About Tovex", [this] { showAbout(); });
    // The service commands are set by the first poll.
    m_stop->setEnabled(false);
    m_start->setEnabled(false);
    // Has to come before applyAdministratorRule(), which uses m_save and m_undo without a null
    // check.
    buildMenus();

    auto* client = new QWidget(this);
    client->setObjectName("Client");
    auto* column = new QVBoxLayout(client);

    auto* statusLine = new QHBoxLayout;
    statusLine->addWidget(new QLabel("Service Status:", client));
    m_serviceStatus = ui::makeSunkenPanel("Service Status", client);
    m_serviceStatus->setText(kStopped);
    m_serviceStatus->setFixedWidth(kStatusPanelWidth);
    statusLine->addWidget(m_serviceStatus);
    statusLine->addStretch();
    m_message = new QLabel(client);
    m_message->setObjectName("Message");
    m_message->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_message->setMinimumWidth(kMessageWidth);
    ui::setForeground(m_message, ui::Colour::red());
    statusLine->addWidget(m_message);
    column->addLayout(statusLine);

    auto* groups = new QHBoxLayout;
    groups->addWidget(buildSystemGroup());
    groups->addWidget(buildVersionGroup());
    column->addLayout(groups);

    QStringList headers = toQt(deviceColumns());
    m_devices = new ui::ReportList(headers, client);
    m_devices->setObjectName("Devices");
    m_devices->setToolTip("Double-click the device to configure.");
    m_devices->setMinimumHeight(kListHeight);
    connect(m_devices, &ui::ReportList::rowDoubleClicked, this, ui::guarded([this](int row) { openDevice(row); }));
    connect(m_devices, &ui::ReportList::keyUp, this, ui::guarded([this](int key) { keyUp(key); }));
    column->addWidget(m_devices);
    setCentralWidget(client);

    setHelpHandler([this] { showHelp(); });
    // Every control the rule disables has been created by now. The refresh() that follows does not
    // undo it, because it tests administrator() again before it enables Undo.
    applyAdministratorRule();

    (void)m_manager.initSystem();
    // The first load comes before this first repaint, so the window opens with the stored values
    // and not with the placeholders.
    refresh();
    setFixedBorder();

    // Started last, because a tick writes to the status panel and to both pairs of service
    // commands.
    m_poll = new ui::Ticker([this] { pollService(); }, this);
    m_poll->setInterval(kPollMs);
    m_poll->setEnabled(true);
}

AllForm::~AllForm() = default;

void AllForm::buildMenus()
{
    QMenu* file = menu("&File");
    // The result can be dropped: save() shows its own failures, and the refresh() inside run()
    // shows the restart notice after a success.
    m_save = addItem(file, "&Save", [this] { run([this] { (void)m_manager.save(); }); });
    addItem(file, "&Print...", [this] { m_report.print(this); });
    addItem(file, "Print Pre&view", [] {})->setEnabled(false);
    addItem(file, "P&rint Setup...", [this] { m_report.setup(this); });
    addItem(file, "Printer Font...", [this] { m_report.chooseFont(this); });
    file->addSeparator();
    addItem(file, "E&xit", [this] { close(); });

    QMenu* edit = menu("&Edit");
    m_undo = addItem(edit, "Undo System Changes", [this] { run([this] { m_manager.undo(); }); });
    // Tested again as the menu opens, so the state of Undo does not rest on when the last
    // refresh() ran.
    connect(edit, &QMenu::aboutToShow, this,
            ui::guarded([this] { m_undo->setEnabled(m_manager.administrator() && m_manager.unsaved()); }));

    QMenu* service = menu("&Service");
    m_startItem = addItem(service, "&Start", [this] { startService(); });
    m_stopItem = addItem(service, "S&top", [this] { stopService(); });
    m_startItem->setEnabled(false);
    m_stopItem->setEnabled(false);
    service->menuAction()->setObjectName("Service");

    QMenu* help = menu("&Help");
    addItem(help, "&Help Topics", [this] { showHelp(); });
    addItem(help, "About...", [this] { showAbout(); });
}

QWidget* AllForm::buildSystemGroup()
{
    auto* group = new QGroupBox("System Setup and Status");
    group->setObjectName("System Setup and Status");
    auto* grid = new QGridLayout(group);

    m_busType = new ui::DropList(group);
    m_busType->setObjectName("Voice Bus Type");
    m_busType->setToolTip("Select the voice bus type.");
    m_busType->addItems(toQt(busTypeItems()));
    // The activated signal comes from a user's choice and not from setCurrentIndex(), so refresh()
    // cannot set off a command here. It also comes when the same item is picked again, and the
    // manager then counts the settings as unsaved.
    connect(m_busType, &QComboBox::activated, this,
            ui::guarded([this](int item) { run([this, item] { m_manager.chooseBusType(item); }); }));

    m_busSpeed = new ui::DropList(group);
    m_busSpeed->setObjectName("Voice Bus Speed");
    m_busSpeed->setToolTip("Select the voice bus speed.");
    m_busSpeed->addItems(toQt(busSpeedItems()));
    connect(m_busSpeed, &QComboBox::activated, this,
            ui::guarded([this](int item) { run([this, item] { m_manager.chooseBusSpeed(item); }); }));

    m_reference = new ui::DropList(group);
    m_reference->setObjectName("Reference Master");
    m_reference->setToolTip("Select the backup master reference board.");
    // The list is what the devices' timing allows at the moment it opens.
    connect(m_reference, &ui::DropList::aboutToDropDown, this, ui::guarded([this] {
                m_manager.rebuildReferenceList();
                fillReferenceList();
            }));
    // The item is a position in the list and not a board number. With boards 0 and 2 as Slave and
    // board 1 as Master the list is None, 0, 2, so item 1 means board 0. The combo must therefore
    // show the same list the manager holds.
    connect(m_reference, &QComboBox::activated, this,
            ui::guarded([this](int item) { run([this, item] { m_manager.chooseReference(item); }); }));

    // The outer captures by reference last only while this function builds the group. The
    // connected handler lives on, so it takes change by value. The clicked signal, unlike toggled,
    // does not come from the setChecked() calls in refresh().
    auto checkBox = [&](const QString& text, const QString& hint, std::function<void(bool)> change) {
        auto* box = new QCheckBox(text, group);
        box->setObjectName(ui::controlName(text));
        box->setToolTip(hint);
        ui::setCaptionLeft(box);
        connect(box, &QCheckBox::clicked, this,
                ui::guarded([this, change = std::move(change)](bool on) { run([&] { change(on); }); }));
        return box;
    };
    m_pcm = checkBox("PCM Translation            ", "Check to select alaw voice bus.",
                     [this](bool on) { m_manager.setPcmTranslation(on); });
    m_abort = checkBox("Abort Load On Error", "Check to abort device load on any errors.",
                       [this](bool on) { m_manager.setAbortLoadOnError(on); });
    m_autoMaster = checkBox("Auto Master Select", "Check to auto-select KWX as voice bus master.",
                            [this](bool on) { m_manager.setAutoMasterSelect(on); });

    grid->addWidget(caption("Voice Bus Type", group), 0, 0);
    grid->addWidget(m_busType, 0, 1);
    grid->addWidget(caption("Voice Bus Speed", group), 1, 0);
    grid->addWidget(m_busSpeed, 1, 1);
    grid->addWidget(caption("Reference Master", group), 2, 0);
    grid->addWidget(m_reference, 2, 1);
    grid->addWidget(m_pcm, 0, 2, Qt::AlignRight);
    grid->addWidget(m_abort, 1, 2, Qt::AlignRight);
    grid->addWidget(m_autoMaster, 2, 2, Qt::AlignRight);
    return group;
}

QWidget* AllForm::buildVersionGroup()
{
    auto* group = new QGroupBox("Version");
    group->setObjectName("Version");
    group->setToolTip("Software version information.");
    auto* grid = new QGridLayout(group);
    int row = 0;
    // The row counter is captured by reference and moves on with each call, so the order of the
    // calls below is the order on the screen.
    auto pair = [&](const QString& label, const QString& name) {
        // Stands until refresh() puts in the manager's texts.
        auto* value = new QLabel("Unknown", group);
        value->setObjectName(name);
        grid->addWidget(caption(label, group), row, 0);
        grid->addWidget(value, row, 1);
        ++row;
        return value;
    };
    m_switch = pair("Switch:", "Switch");
    m_sdk = pair("SDK:", "SDK");
    m_driver = pair("Driver:", "Driver");
    m_loader = pair("Loader:", "Loader");
    m_tsp = pair("TSP:", "TSP");
    grid->setColumnStretch(1, 1);
    return group;
}

void AllForm::applyAdministratorRule()
{
    // The rule works one way: it disables and nothing here enables again. With the device list
    // off, neither a double click nor the Delete key reaches a command. Start and Stop are not in
    // this list, because m_service was given the administrator flag and decides on them.
    if (m_manager.administrator())
        return;
    for (QWidget* control : std::initializer_list<QWidget*>{m_devices, m_abort, m_autoMaster, m_pcm, m_busType,
                                                             m_busSpeed, m_reference})
        control->setEnabled(false);
    m_save->setEnabled(false);
    m_undo->setEnabled(false);
}

void AllForm::fillReferenceList()
{
    // The earlier blocking state is put back instead of a plain false, so a caller that already
    // blocks the signals keeps them blocked.
    const bool was = m_reference->blockSignals(true);
    setItems(m_reference, m_manager.referenceItems(), m_manager.referenceSelection());
    m_reference->blockSignals(was);
}

void AllForm::refresh()
{
    // While this is set run() returns at once. A control that fired a command during the repaint
    // would otherwise change the manager and start a second refresh() inside this one.
    m_refreshing = true;
    // The casts give both elements one type, without which the braced list could not be deduced.
    for (QComboBox* combo : {static_cast<QComboBox*>(m_busType), static_cast<QComboBox*>(m_busSpeed)})
        combo->blockSignals(true);
    m_busType->setCurrentIndex(m_manager.busTypeItem());
    // The speed is itself the item number, which works because the manager keeps it within
    // busSpeedItems().
    m_busSpeed->setCurrentIndex(static_cast<int>(m_manager.busSpeed()));
    m_busType->blockSignals(false);
    m_busSpeed->blockSignals(false);
    // The combo shows the reference master in effect, which a timing change can end.
    m_manager.rebuildReferenceList();
    fillReferenceList();
    m_pcm->setChecked(m_manager.pcmTranslation());
    m_abort->setChecked(m_manager.abortLoadOnError());
    m_autoMaster->setChecked(m_manager.autoMasterSelect());

    const VersionTexts& versions = m_manager.versions();
    m_switch->setText(QString::fromStdString(versions.switchText));
    m_sdk->setText(QString::fromStdString(versions.sdk));
    m_driver->setText(QString::fromStdString(versions.driver));
    m_loader->setText(QString::fromStdString(versions.loader));
    m_tsp->setText(QString::fromStdString(versions.tsp));
    m_message->setText(m_manager.restartNotice() ? QString::fromLatin1(ConfigManager::kRestartNotice) : QString());

    // Clearing the rows loses the selection, so it is kept as a row number and not as a board.
    // After a re-order the same row is selected, whichever board is in it now. If row 2 of three
    // was removed, 2 is no longer below the row count and nothing is selected.
    const int selected = m_devices->selectedRow();
    m_devices->clearRows();
    for (int index = 0; index < m_manager.deviceCount(); ++index) {
        const int row = m_devices->addRow(toQt(m_manager.rowTexts(index)));
        // The mark that the notice about invalid devices tells the user to look for.
        if (!m_manager.device(index).present)
            m_devices->setStateImage(row, glyphs::exclamation());
    }
    if (selected >= 0 && selected < m_devices->rowCount())
        m_devices->selectRow(selected);
    m_devices->fitColumns();

    m_undo->setEnabled(m_manager.administrator() && m_manager.unsaved());
    // The application's help file is the one the last load found.
    if (auto* application = ui::Application::instance())
        application->setHelpFile(m_manager.helpFile());
    m_refreshing = false;
}

// Every edit of the settings should come through here, or the window goes on showing the old
// values. The redraw also follows a command that failed, since the manager may have changed part
// of its state. An exception from the command skips the redraw and goes on to the caller.
void AllForm::run(const std::function<void()>& command)
{
    if (m_refreshing)
        return;
    command();
    refresh();
}


void AllForm::setManualTicks(bool manual)
{
    m_manualTicks = manual;
    // Going back to automatic ticks restarts the poll only if the service panel still wants it;
    // one that has given up polling stays off. The flag is also kept for the progress window of
    // startService().
    m_poll->setEnabled(!manual && m_service.polling());
}

void AllForm::pollService()
{
    // The notice is taken back in two places: in the manager, so the next refresh() does not bring
    // it back, and in the label, because no refresh() follows here.
    if (m_service.poll()) {
        m_manager.clearRestartNotice();
        m_message->clear();
    }
    showServiceState();
    // A service manager that did not answer is not asked again in this run.
    if (!m_service.polling())
        m_poll->setEnabled(false);
}

// Called from the poll, from the start and stop commands and from the callback given to m_service.
// Button and menu item always get the same value, which startService() and stopService() rely on
// when they test the button alone.
void AllForm::showServiceState()
{
    const StatusView& view = m_service.view();
    m_serviceStatus->setText(QString::fromStdString(view.text));
    ui::setForeground(m_serviceStatus, colourOf(view.colour));
    m_start->setEnabled(m_service.startEnabled());
    m_startItem->setEnabled(m_service.startEnabled());
    m_stop->setEnabled(m_service.stopEnabled());
    m_stopItem->setEnabled(m_service.stopEnabled());
}

void AllForm::startService()
{
    // The button is the gate for the menu item as well.
    if (!m_start->isEnabled())
        return;
    if (m_manager.unsaved()) {
        // Yes saves and then starts, No starts with the edits still pending, and Cancel or a
        // dialog closed without an answer starts nothing.
        const int answer = askUnsaved();
        if (answer == ui::Answer::Yes)
            run([this] { (void)m_manager.save(); });
        else if (answer != ui::Answer::No)
            return;
    }
    m_service.start();
    showServiceState();
    {
        // exec() holds this method until the window closes, while events go on being handled. The
        // block ends the window's life before a message box can follow.
        ServiceStartForm progress([this] { return m_service.lastStatus(); }, m_manualTicks, this);
        (void)progress.exec();
    }
    // The state is asked for afresh, since the progress window may close before the service has
    // settled.
    switch (m_service.getServiceStatus()) {
    // The reload brings in what the boards report now that the service runs. It also drops edits
    // that were left unsaved with No above.
    case service::kRunning: run([this] { (void)m_manager.initSystem(); }); break;
    case service::kStopped:
        if (m_services.messages.show(this, kStartFailure, kStartFailureCaption, ui::Icon::Error, ui::Buttons::YesNo)
            == ui::Answer::Yes)
            openEventViewer();
        break;
    default: break; // still on its way: the poll shows how it goes
    }
}

std::string AllForm::eventViewer() const
{
    const std::string installed = m_manager.installRoot() + "/bin/" + kViewerProgram;
    // An empty root, as after a load that found no configuration key, would turn the path into
    // /bin/eventvwr, so it is ruled out first. With the root /opt/qlpc the file tried is
    // /opt/qlpc/bin/eventvwr.
    if (!m_manager.installRoot().empty() && ::access(installed.c_str(), X_OK) == 0)
        return installed;
    return kViewerProgram;
}

void AllForm::openEventViewer()
{
    const auto started = m_services.processes.startDetached(eventViewer(), {});
    if (!started.ok())
        (void)m_services.messages.show(
            this, platform::base::formatText(kViewerFailed, platform::base::systemMessage(started.error())),
            kStartFailureCaption, ui::Icon::Error, ui::Buttons::Ok);
}

void AllForm::stopService()
{
    if (!m_stop->isEnabled())
        return;
    // The stop may still be on its way when this returns; closeEvent() waits for it.
    if (m_service.beginStop())
        showServiceState();
}

void AllForm::openDevice(int row)
{
    // The manager's device table is indexed by row, so a row outside it ends here.
    if (row < 0 || row >= m_manager.deviceCount())
        return;
    const DeviceDialogState state = m_manager.deviceDialog(row);
    int newIndex = row;
    uint32_t newTiming = state.timing;
    bool terminate = state.terminate;
    {
        // The dialog gets the question as a callback, so a re-order can be confirmed or refused
        // while the dialog is still open.
        DeviceConfigDialog dialog(state, [this] { return m_manager.confirmReorder(); }, this);
        if (dialog.exec() != ui::Dialog::kOk)
            return;
        // Taken before the dialog goes.
        newIndex = dialog.selectedIndex();
        newTiming = dialog.selectedTiming();
        terminate = dialog.terminate();
    }
    // Applied after the dialog is gone, because this can save, reload all boards and show messages
    // of its own. The captures by reference hold, as run() calls the command before it returns.
    run([&] { m_manager.applyDeviceDialog(row, newIndex, newTiming, terminate); });
}

void AllForm::keyUp(int key)
{
    if (key != Qt::Key_Delete)
        return;
    const int row = m_devices->selectedRow();
    // The row may be -1 with nothing selected. removeDevice() turns that away, and also a board
    // that is present, so Delete does nothing to a working board.
    run([&] { m_manager.removeDevice(row); });
}

void AllForm::showAbout()
{
    ui::AboutBox box(kAboutCaption, glyphs::program(),
                     {kProductLine, QString("Version %1").arg(QString::fromStdString(ui::AboutBox::fileVersion()))},
                     this);
    (void)box.exec();
}

void AllForm::showHelp()
{
    m_services.help.showContents(this, m_manager.helpFile());
}

// The result is compared with ui::Answer, here in startService() and in the manager's
// closeQuery().
int AllForm::askUnsaved()
{
    UnsavedChangesDialog dialog(this);
    return dialog.exec();
}

void AllForm::closeEvent(QCloseEvent* event)
{
    // A stop on its way ends before the window does.
    if (m_service.stopping())
        (void)ui::waitWhilePumping([this] { return !m_service.stopping(); }, kStopWait);
    bool close = true;
    // The question is passed as a function, so the dialog appears only if there are unsaved edits.
    ui::guarded([&] { close = m_manager.closeQuery([this] { return askUnsaved(); }); })();
    // The window may stay open after a save that failed or a Cancel, so it is brought up to date
    // before the decision is carried out.
    refresh();
    if (close)
        ui::Form::closeEvent(event);
    else
        event->ignore();
}

} // namespace admin::config
