#pragma once

// Fennart's window (dialog 102): the channel, the dial string, the output box and the six task
// buttons. FennartLogic holds the logic and the tasks; the window shows its view.

#include "platform/ui/Services.h"
#include "platform/ui/UiPost.h"
#include "samples/common/DialogProgram.h"
#include "samples/fennart/FennartLogic.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace fennart {

samples::ShellSettings fennartShell();

class FennartDialog final : public samples::SampleDialog {
    Q_OBJECT
public:
    static constexpr int kChannel = 1000;
    static constexpr int kDial = 1001;
    static constexpr int kOutput = 1003;
    static constexpr int kDialString = 1004;
    static constexpr int kDrop = 1006;
    static constexpr int kAnswerInbound = 1007;
    static constexpr int kTransfer = 1008;
    static constexpr int kSetMwi = 1009;
    static constexpr int kClearMwi = 1010;

    explicit FennartDialog(platform::ui::Services services, QWidget* parent = nullptr);
    ~FennartDialog() override;

    // The dialog opens: the welcome text and the dial string.
    void opened();
    void command(int id) override;
    FennartLogic& logic() { return *m_logic; }

private:
    void showView();

    platform::ui::Services m_services;
    platform::ui::UiPost m_post;
    std::unique_ptr<FennartLogic> m_logic;
    QLineEdit* m_channel = nullptr;
    QLineEdit* m_dialString = nullptr;
    QPlainTextEdit* m_output = nullptr;
    QPushButton* m_buttons[6] = {};
};

} // namespace fennart
