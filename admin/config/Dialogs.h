#pragma once

// The configuration manager's two dialogs: the device dialog (a board's index, timing and bus
// termination) and the question about unsaved changes when the window closes.

#include "admin/config/ConfigManager.h"

#include "platform/ui/Dialog.h"

class QCheckBox;
class QComboBox;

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

} // namespace admin::config
