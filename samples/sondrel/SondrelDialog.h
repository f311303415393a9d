#pragma once

// Sondrel's window (dialog 102): the list of native-API tests, their prototype, the log, the
// channel monitors and the macro runner. The logic lives in the Qt-free classes beside this;
// the window binds them to its controls, found by their ids.

#include <cstdint>
#include <memory>

#include "platform/ui/Services.h"
#include "platform/ui/UiPost.h"
#include "samples/common/DialogProgram.h"
#include "samples/sondrel/ChannelMonitors.h"
#include "samples/sondrel/ExerciserLog.h"
#include "samples/sondrel/Macro.h"
#include "samples/sondrel/Parameters.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace platform::ui {
class ReportList;
}

namespace sondrel {

// The shell's settings of the program.
samples::ShellSettings sondrelShell();

class SondrelDialog final : public samples::SampleDialog {
    Q_OBJECT
public:
    static constexpr int kLog = 1001;
    static constexpr int kList = 1002;
    static constexpr int kDefaults = 1005;
    static constexpr int kSave = 1006;
    static constexpr int kClear = 1007;
    static constexpr int kChannels = 1008;
    static constexpr int kPrototype = 1011;
    static constexpr int kMacro = 1012;
    static constexpr int kHelp = 1013;

    explicit SondrelDialog(platform::ui::Services services, QWidget* parent = nullptr);
    ~SondrelDialog() override;

    void command(int id) override;
    void done(int result) override;

    ExerciserLog& log() { return m_log; }
    Defaults& defaults() { return m_defaults; }
    bool macroRunning() const { return m_macroRunning; }
    // The help file the Help button opens: "..\Help\Sondrel.hlp" from the program's folder.
    static std::string helpFile();

private:
    void runTest(int row);
    void toggleChannels();
    void toggleMacro();
    void stopMacro();
    void save();
    void shutDown();
    void wait(const std::function<bool()>& done);

    platform::ui::Services m_services;
    platform::ui::UiPost m_post;
    ExerciserLog m_log;
    Defaults m_defaults;
    ChannelMonitors m_channels;
    std::unique_ptr<MacroRunner> m_runner;
    bool m_macroRunning = false;
    uint64_t m_macroRun = 0; // which macro run is the current one
    bool m_shutDown = false;

    platform::ui::ReportList* m_list = nullptr;
    QPlainTextEdit* m_edit = nullptr;
    QLabel* m_prototype = nullptr;
    QPushButton* m_channelsButton = nullptr;
    QPushButton* m_macroButton = nullptr;
};

} // namespace sondrel
