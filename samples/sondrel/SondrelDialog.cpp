#include "samples/sondrel/SondrelDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/base/Error.h"
#include "platform/base/Format.h"
#include "platform/ui/Widgets.h"
#include "samples/sondrel/ApiTests.h"
#include "samples/sondrel/ParametersDialog.h"

namespace sondrel {

namespace {

constexpr int kListWidth = 200;
constexpr const char* kStartText = "Start Channels";
constexpr const char* kStopText = "Stop Channels";
constexpr const char* kRunMacroText = "R&un Macro";
constexpr const char* kStopMacroText = "St&op Macro";
constexpr const char* kMacroFilter = "Macro Files (*.mac)|*.mac|All Files (*.*)|*.*||";
constexpr const char* kLogFilter = "Text|*.txt|All|*.*||";

} // namespace

samples::ShellSettings sondrelShell()
{
    samples::ShellSettings shell;
    shell.usage = "usage: Sondrel\n  Tries every native-API call by hand or from macro files, and shows every started\n"
                  "  channel's events.";
    shell.title = "Sondrel";
    shell.aboutEntry = "&About Sondrel...";
    shell.aboutCaption = "About KWX/KWMR Sondrel";
    shell.versionLine = "Sondrel Version 1.1.1";
    shell.programIcon = ":/icon/128";
    shell.aboutIcon = ":/icon/131";
    return shell;
}

SondrelDialog::SondrelDialog(platform::ui::Services services, QWidget* parent)
    : SampleDialog(QStringLiteral("KWX(tm)/KWMR(tm) API Test Application"), sondrelShell(), parent),
      m_services(services), m_post(this), m_channels(m_log, [this](const std::function<bool()>& done) { wait(done); })
{
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    auto* layout = new QGridLayout(this);

    m_list = new platform::ui::ReportList({QStringLiteral("Functions")}, this);
    platform::ui::setControlId(m_list, kList);
    m_list->header()->resizeSection(0, kListWidth);
    for (const auto& test : apiTests())
        m_list->addRow({QString::fromUtf8(test.name)});
    m_list->setFixedWidth(kListWidth + 24);
    layout->addWidget(m_list, 0, 0, 2, 1);

    m_edit = new QPlainTextEdit(this);
    platform::ui::setControlId(m_edit, kLog);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edit->setMaximumBlockCount(static_cast<int>(ExerciserLog::kKeptLines));
    m_edit->setMinimumSize(420, 320);
    layout->addWidget(m_edit, 0, 1);

    m_prototype = new QLabel(this);
    platform::ui::setControlId(m_prototype, kPrototype);
    m_prototype->setWordWrap(true);
    m_prototype->setMinimumHeight(2 * m_prototype->fontMetrics().lineSpacing());
    layout->addWidget(m_prototype, 1, 1);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(addButton(kDefaults, QStringLiteral("&Defaults")));
    m_channelsButton = addButton(kChannels, QString::fromUtf8(kStartText));
    buttons->addWidget(m_channelsButton);
    m_macroButton = addButton(kMacro, QStringLiteral("&R&un Macro"));
    buttons->addWidget(m_macroButton);
    buttons->addWidget(addButton(kHelp, QStringLiteral("&Help")));
    buttons->addWidget(addButton(kSave, QStringLiteral("&Save")));
    buttons->addWidget(addButton(kClear, QStringLiteral("C&lear")));
    buttons->addStretch();
    buttons->addWidget(addButton(kCancel, QStringLiteral("&Exit")));
    layout->addLayout(buttons, 0, 2, 2, 1);

    connect(m_list, &QTreeWidget::itemSelectionChanged, this, platform::ui::guarded([this] {
                const int row = m_list->selectedRow();
                if (row >= 0 && static_cast<size_t>(row) < apiTests().size())
                    m_prototype->setText(QString::fromUtf8(apiTests()[static_cast<size_t>(row)].prototype));
            }));
    connect(m_list, &platform::ui::ReportList::rowDoubleClicked, this,
            platform::ui::guarded([this](int row) { runTest(row); }));

    m_log.bind(m_post.post(), [this](const std::vector<std::string>& lines) {
        for (const auto& line : lines)
            m_edit->appendPlainText(QString::fromStdString(line));
    });
}

SondrelDialog::~SondrelDialog()
{
    shutDown();
}

std::string SondrelDialog::helpFile()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto folder = error ? std::filesystem::path(".") : program.parent_path();
    return (folder / ".." / "Help" / "Sondrel.hlp").lexically_normal().string();
}

void SondrelDialog::wait(const std::function<bool()>& done)
{
    // The window's thread waits for a worker only here: posted log lines are served meanwhile.
    while (!platform::ui::waitWhilePumping(done, std::chrono::milliseconds(10))) {
    }
}

void SondrelDialog::command(int id)
{
    switch (id) {
    case kDefaults: {
        ParametersDialog dialog(m_defaults.table(), this);
        dialog.exec();
        return;
    }
    case kChannels: toggleChannels(); return;
    case kMacro: toggleMacro(); return;
    case kHelp: m_services.help.showContents(this, helpFile()); return;
    case kSave: save(); return;
    case kClear:
        m_log.clear();
        m_edit->clear();
        return;
    default: SampleDialog::command(id); return;
    }
}

void SondrelDialog::done(int result)
{
    shutDown();
    SampleDialog::done(result);
}

void SondrelDialog::shutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // The macro first (it may be using the channels), without a word; then the channels.
    if (m_macroRunning)
        stopMacro();
    if (m_channels.running())
        m_channels.stop();
}

void SondrelDialog::runTest(int row)
{
    if (row < 0 || static_cast<size_t>(row) >= apiTests().size())
        return;
    const ApiTest& test = apiTests()[static_cast<size_t>(row)];
    ParamTable table = test.table(m_defaults);
    if (!test.parameters.empty()) {
        ParametersDialog dialog(table, this);
        if (dialog.exec() != kOk)
            return;
    }
    m_log.appendVerbatim(test.name);
    m_log.appendLines(test.run(test.arguments(table), Mode::Interactive).lines());
}

void SondrelDialog::toggleChannels()
{
    if (m_channels.running()) {
        m_channelsButton->setText(QString::fromUtf8(kStartText));
        m_channels.stop();
    } else {
        m_channelsButton->setText(QString::fromUtf8(kStopText));
        m_channels.start();
    }
}

void SondrelDialog::toggleMacro()
{
    if (m_macroRunning) {
        m_log.append("Stopped by user.");
        stopMacro();
        return;
    }
    if (m_channels.running()) {
        m_channelsButton->setText(QString::fromUtf8(kStartText));
        m_channels.stop();
    }
    platform::ui::FileRequest request;
    request.caption = "Open";
    request.fileName = "default.mac";
    request.filter = kMacroFilter;
    const auto path = m_services.files.open(this, request);
    if (!path)
        return;
    // The runner tells the window of its end from its own thread. A runner the user stopped
    // posts its end too, and that post may still be queued when the next macro starts: it
    // stops only the run it came from.
    const uint64_t run = ++m_macroRun;
    auto runner = std::make_unique<MacroRunner>(m_log, [post = m_post.post(), this, run] {
        post([this, run] {
            if (m_macroRunning && m_macroRun == run)
                stopMacro();
        });
    });
    if (!runner->open(*path))
        return; // the failed runner goes with this scope
    m_runner = std::move(runner);
    m_macroRunning = true;
    m_macroButton->setText(QString::fromUtf8(kStopMacroText));
    m_list->setEnabled(false);
    m_channelsButton->setEnabled(false);
}

void SondrelDialog::stopMacro()
{
    m_macroRunning = false;
    if (m_runner)
        m_runner->stop([this](const std::function<bool()>& done) { wait(done); });
    m_macroButton->setText(QString::fromUtf8(kRunMacroText));
    m_list->setEnabled(true);
    m_channelsButton->setEnabled(true);
    m_runner.reset();
}

void SondrelDialog::save()
{
    if (m_log.empty())
        return;
    platform::ui::FileRequest request;
    request.caption = "Save As";
    request.fileName = "log.txt";
    request.filter = kLogFilter;
    request.defaultExtension = "txt";
    request.mustExist = false;
    const auto path = m_services.files.save(this, request);
    if (!path)
        return;
    const std::string text = m_log.text();
    errno = 0;
    FILE* file = std::fopen(path->c_str(), "wb");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int error = errno;
    if (file && std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        const std::string reason =
            platform::base::systemMessage(platform::base::errorFromErrno(error ? error : EIO));
        m_services.messages.show(this, platform::base::formatText("Cannot write %s: %s", *path, reason), "Save",
                                 platform::ui::Icon::Warning, platform::ui::Buttons::Ok);
    }
}

} // namespace sondrel
