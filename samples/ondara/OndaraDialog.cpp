#include "samples/ondara/OndaraDialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/Widgets.h"

namespace ondara {

samples::ShellSettings ondaraShell()
{
    samples::ShellSettings shell;
    shell.usage = "usage: Ondara\n  Monitors the ports of the line-terminal (KWMR) boards and plays the audio of one\n"
                  "  bearer of a port on an audio output device.";
    shell.title = "Ondara";
    shell.aboutEntry = "&About Ondara...";
    shell.aboutCaption = "About Ondara";
    shell.versionLine = "Ondara Version 1.1.1";
    shell.programIcon = ":/icon/128";
    shell.aboutIcon = ":/icon/128";
    return shell;
}

namespace {

// The label ids of rows 0..7 and 8..15 as the dialog's resource numbers them.
constexpr std::array<int, kRows> kHookIds = {1026, 1027, 1028, 1029, 1030, 1031, 1033, 1032,
                                             1046, 1047, 1048, 1049, 1050, 1051, 1053, 1052};
constexpr std::array<int, kRows> kVoiceIds = {1034, 1035, 1036, 1037, 1038, 1039, 1042, 1043,
                                              1054, 1055, 1056, 1057, 1058, 1059, 1060, 1061};

} // namespace

int OndaraDialog::hookLabelId(int row) { return kHookIds[static_cast<size_t>(row)]; }
int OndaraDialog::voiceLabelId(int row) { return kVoiceIds[static_cast<size_t>(row)]; }

OndaraDialog::OndaraDialog(platform::ui::Services services, samples::VoiceCalls voice, AudioCalls audio,
                           QWidget* parent)
    : SampleDialog(QStringLiteral("KWMR(tm) Wave Test Application"), ondaraShell(), parent), m_services(services),
      m_post(this)
{
    auto* layout = new QGridLayout(this);

    auto* eventsGroup = new QGroupBox(QStringLiteral("Telephony Events"), this);
    auto* eventsLayout = new QVBoxLayout(eventsGroup);
    m_events = new QListWidget(eventsGroup);
    platform::ui::setControlId(m_events, kEvents);
    m_events->setMinimumWidth(320);
    eventsLayout->addWidget(m_events);
    layout->addWidget(eventsGroup, 0, 0);

    auto* displayGroup = new QGroupBox(QStringLiteral("Raw Display"), this);
    platform::ui::setControlId(displayGroup, kDisplayGroup);
    auto* displayLayout = new QVBoxLayout(displayGroup);
    m_display = new QLabel(displayGroup);
    platform::ui::setControlId(m_display, kDisplay);
    m_display->setMinimumWidth(320);
    m_display->setWordWrap(true);
    displayLayout->addWidget(m_display);
    layout->addWidget(displayGroup, 1, 0);

    auto* ports = new QGridLayout;
    ports->addWidget(new QLabel(QStringLiteral("PBX"), this), 0, 1);
    ports->addWidget(new QLabel(QStringLiteral("SET"), this), 0, 2);
    ports->addWidget(new QLabel(QStringLiteral("Hook"), this), 0, 3);
    ports->addWidget(new QLabel(QStringLiteral("Voice"), this), 0, 4);
    // One group of 32 radios, row by row: PBX then SET.
    m_radios = new QButtonGroup(this);
    m_radios->setExclusive(true);
    for (int k = 0; k < kRows; ++k) {
        ports->addWidget(new QLabel(QStringLiteral("Port %1").arg(k), this), k + 1, 0);
        for (int bearer = 0; bearer < 2; ++bearer) {
            const int selection = 2 * k + bearer;
            auto* radio = new QRadioButton(this);
            platform::ui::setControlId(radio, radioId(selection));
            m_radios->addButton(radio, selection);
            m_radio[static_cast<size_t>(selection)] = radio;
            ports->addWidget(radio, k + 1, 1 + bearer);
        }
        m_hook[static_cast<size_t>(k)] = new QLabel(QStringLiteral("Off"), this);
        platform::ui::setControlId(m_hook[static_cast<size_t>(k)], hookLabelId(k));
        ports->addWidget(m_hook[static_cast<size_t>(k)], k + 1, 3);
        m_voice[static_cast<size_t>(k)] = new QLabel(QStringLiteral("Inactive"), this);
        platform::ui::setControlId(m_voice[static_cast<size_t>(k)], voiceLabelId(k));
        ports->addWidget(m_voice[static_cast<size_t>(k)], k + 1, 4);
    }
    connect(m_radios, &QButtonGroup::idClicked, this, [this](int selection) {
        if (!m_refreshing)
            m_monitor->selectBearer(selection);
    });
    layout->addLayout(ports, 0, 1, 2, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Audio Ouput Device:"), this));
    m_output = new QComboBox(this);
    m_output->setEditable(true);
    m_output->setMinimumWidth(220);
    platform::ui::setControlId(m_output, kOutput);
    connect(m_output, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_refreshing)
            m_monitor->selectOutput(index);
    });
    bottom->addWidget(m_output, 1);
    m_startButton = addButton(kStart, QStringLiteral("Start"));
    m_stopButton = addButton(kStop, QStringLiteral("Stop"));
    bottom->addWidget(m_startButton);
    bottom->addWidget(m_stopButton);
    bottom->addWidget(addButton(kDone, QStringLiteral("Done"), true));
    layout->addLayout(bottom, 2, 0, 1, 2);

    m_monitor = std::make_unique<Monitor>(Monitor::Environment{
        std::move(voice), m_services.messages, m_post.post(),
        [](const std::function<bool()>& ended, std::chrono::milliseconds timeout) {
            return platform::ui::waitWhilePumping(ended, timeout);
        },
        std::move(audio)});
    m_monitor->setOwner(this);
    m_monitor->setChanged([this] { refresh(); });
    refresh();
}

OndaraDialog::~OndaraDialog()
{
    // The monitors end before the widgets they report to.
    m_monitor.reset();
}

bool OndaraDialog::start()
{
    m_startFailed = !m_monitor->start();
    return !m_startFailed;
}

int OndaraDialog::exec()
{
    if (m_startFailed)
        return 0;
    return SampleDialog::exec();
}

void OndaraDialog::refresh()
{
    m_refreshing = true;
    const MonitorScreen& screen = m_monitor->screen();
    if (static_cast<size_t>(m_events->count()) > screen.events.size())
        m_events->clear();
    for (auto i = static_cast<size_t>(m_events->count()); i < screen.events.size(); ++i)
        m_events->addItem(QString::fromStdString(screen.events[i]));
    if (m_events->count() > 0)
        m_events->scrollToBottom();
    m_display->setText(QString::fromStdString(screen.display));
    for (size_t k = 0; k < kRows; ++k) {
        m_hook[k]->setText(QString::fromStdString(screen.hook[k]));
        m_voice[k]->setText(QString::fromStdString(screen.voice[k]));
    }
    // Rows without a port cannot be chosen.
    for (size_t s = 0; s < m_radio.size(); ++s)
        m_radio[s]->setEnabled(static_cast<int>(s / 2) < m_monitor->portCount());
    if (screen.selection >= 0 && screen.selection < static_cast<int>(m_radio.size()))
        m_radio[static_cast<size_t>(screen.selection)]->setChecked(true);

    QStringList outputs;
    for (const auto& name : screen.outputs)
        outputs << QString::fromStdString(name);
    QStringList shown;
    for (int i = 0; i < m_output->count(); ++i)
        shown << m_output->itemText(i);
    if (shown != outputs) {
        m_output->clear();
        m_output->addItems(outputs);
    }
    if (m_output->currentIndex() != screen.output)
        m_output->setCurrentIndex(screen.output);
    m_startButton->setEnabled(screen.startEnabled);
    m_stopButton->setEnabled(screen.stopEnabled);
    m_refreshing = false;
}

void OndaraDialog::endDialog(int result)
{
    m_monitor->Done();
    finish(result);
}

void OndaraDialog::command(int id)
{
    switch (id) {
    case kStart:
        // A name typed into the box that is no device's is no destination.
        m_monitor->selectOutput(m_output->findText(m_output->currentText()));
        m_monitor->Start();
        return;
    case kStop: m_monitor->Stop(); return;
    case kOk:
    case kCancel: endDialog(id); return;
    default: SampleDialog::command(id);
    }
}

} // namespace ondara
