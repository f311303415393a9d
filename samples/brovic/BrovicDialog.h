#pragma once

// Brovic's window (dialog 102): the line list, Open/Close Line, the number, the call buttons,
// the state and the other party's number. LineClient holds the logic; the window shows its view
// and hears the line messages through the client library's descriptor on its own thread.

#include <memory>

#include "platform/ui/Services.h"
#include "samples/brovic/LineClient.h"
#include "samples/brovic/TapiCalls.h"
#include "samples/common/DialogProgram.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace platform::ui {
class DescriptorNotifier;
}

namespace brovic {

samples::ShellSettings brovicShell();

class BrovicDialog final : public samples::SampleDialog {
    Q_OBJECT
public:
    static constexpr int kDial = 1000;
    static constexpr int kNumber = 1001;
    static constexpr int kCallId = 1004;
    static constexpr int kState = 1006;
    static constexpr int kAnswer = 1007;
    static constexpr int kDrop = 1008;
    static constexpr int kHold = 1013;
    static constexpr int kLines = 1016;
    static constexpr int kOpen = 1017;
    static constexpr int kPlayWave = 1018;
    static constexpr int kTransfer = 1021;
    static constexpr int kSetMwi = 1022;
    static constexpr int kClearMwi = 1023;

    BrovicDialog(platform::ui::Services services, std::unique_ptr<TapiCalls> tapi, QWidget* parent = nullptr);
    ~BrovicDialog() override;

    // Starts TAPI: false when the window is to close (the box has been shown).
    bool start();
    void command(int id) override;
    void done(int result) override;

    LineClient& client() { return *m_client; }
    // The owner of Play Wave's devices and of the waves that delete themselves.
    WaveOwner& waveOwner() { return *m_waveOwner; }

private:
    void showView(const LineView& view);
    void dispatch();

    platform::ui::Services m_services;
    std::unique_ptr<TapiCalls> m_tapi;
    std::unique_ptr<LineClient> m_client;
    std::unique_ptr<platform::ui::DescriptorNotifier> m_notifier;
    std::unique_ptr<WaveOwner> m_waveOwner;

    QComboBox* m_lines = nullptr;
    QLineEdit* m_number = nullptr;
    QLabel* m_callId = nullptr;
    QLabel* m_state = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_dial = nullptr;
    QPushButton* m_answer = nullptr;
    QPushButton* m_drop = nullptr;
    QPushButton* m_hold = nullptr;
    QPushButton* m_transfer = nullptr;
    QPushButton* m_playWave = nullptr;
    QPushButton* m_setMwi = nullptr;
    QPushButton* m_clearMwi = nullptr;
};

} // namespace brovic
