#pragma once

// The configuration manager's dialogs: the device dialog (a board's index, timing and bus
// termination), the question about unsaved changes, and the progress window of a service start.

#include "admin/config/ConfigManager.h"

#include "platform/ui/Dialog.h"

class QCheckBox;
class QComboBox;
class QProgressBar;

namespace platform::ui {
class Ticker;
}

namespace admin::config {

class DeviceConfigDialog final : public platform::ui::Dialog {
    Q_OBJECT
public:
    // `confirmReorder` asks before the index moves away from the device's own.
    DeviceConfigDialog(const DeviceDialogState& state, std::function<bool()> confirmReorder,
                       QWidget* parent = nullptr);

    int selectedIndex() const;
    uint32_t selectedTiming() const;
    bool terminate() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void indexChosen(int item);

    int m_ownIndex;
    std::function<bool()> m_confirmReorder;
    QComboBox* m_index = nullptr;
    QComboBox* m_timing = nullptr;
    QCheckBox* m_terminate = nullptr;
};

class UnsavedChangesDialog final : public platform::ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kYes = 6;
    static constexpr int kNo = 7;
    static constexpr int kCancel = 2;

    explicit UnsavedChangesDialog(QWidget* parent = nullptr);
    void command(int id) override;
};

// "Service Startup In Progress": a bar that moves while the board-load service starts. It ends
// by itself, with 1, when the last status the window's poll read is stopped, running or not
// available; it cannot be cancelled (the load goes on whatever the window does).
class ServiceStartForm final : public platform::ui::Dialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Service Startup In Progress";
    static constexpr int kBarMaximum = 65;
    static constexpr int kTickMs = 100;
    static constexpr int kOffsetX = 72;
    static constexpr int kOffsetY = 94;

    // `lastStatus` gives the main window's last status; with `manualTicks` the ticker is never
    // enabled (tests fire it).
    ServiceStartForm(std::function<int()> lastStatus, bool manualTicks, QWidget* parent);
    ~ServiceStartForm() override;

    void command(int id) override;
    platform::ui::Ticker& ticker() { return *m_ticker; }
    int position() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void tick();

    std::function<int()> m_lastStatus;
    bool m_manualTicks;
    bool m_finishing = false;
    QProgressBar* m_bar = nullptr;
    platform::ui::Ticker* m_ticker = nullptr;
};

} // namespace admin::config
