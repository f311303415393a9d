#pragma once

// Ondara's window (dialog 102): the telephony events of every port, the raw display, one row per
// port with its PBX and SET radios and its hook and voice state, the audio output device and
// Start, Stop and Done. The Monitor holds the logic; the window shows its screen after every
// change and hands it the user's choices.

#include <array>
#include <memory>

#include "platform/ui/Services.h"
#include "platform/ui/UiPost.h"
#include "samples/common/DialogProgram.h"
#include "samples/common/VoiceCalls.h"
#include "samples/ondara/Monitor.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace ondara {

samples::ShellSettings ondaraShell();

class OndaraDialog final : public samples::SampleDialog {
    Q_OBJECT
public:
    static constexpr int kDone = 1;
    static constexpr int kEvents = 1021;
    static constexpr int kDisplay = 1025;
    static constexpr int kDisplayGroup = 1040;
    static constexpr int kFirstRadio = 1067; // 1067 + 2k PBX, 1068 + 2k SET
    static constexpr int kOutput = 1103;
    static constexpr int kStart = 1101;
    static constexpr int kStop = 1102;

    static int hookLabelId(int row);
    static int voiceLabelId(int row);
    static int radioId(int selection) { return kFirstRadio + selection; }

    OndaraDialog(platform::ui::Services services, samples::VoiceCalls voice, AudioCalls audio,
                 QWidget* parent = nullptr);
    ~OndaraDialog() override;

    // The dialog's start (the ports found, routed and monitored). False when a bearer could not
    // be routed: the box was shown, the monitors have ended and the system is released; the
    // modal run then ends at once with 0.
    bool start();
    int exec() override;
    void command(int id) override;

    Monitor& monitor() { return *m_monitor; }

private:
    void refresh();
    // Done's steps, then the modal run ends with `result`.
    void endDialog(int result);

    platform::ui::Services m_services;
    platform::ui::UiPost m_post;
    std::unique_ptr<Monitor> m_monitor;
    bool m_startFailed = false;
    bool m_refreshing = false;

    QListWidget* m_events = nullptr;
    QLabel* m_display = nullptr;
    QButtonGroup* m_radios = nullptr;
    std::array<QRadioButton*, 2 * kRows> m_radio{};
    std::array<QLabel*, kRows> m_hook{};
    std::array<QLabel*, kRows> m_voice{};
    QComboBox* m_output = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
};

} // namespace ondara
