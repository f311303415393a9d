#pragma once

// The configuration manager's main window: the tool bar, the service status panel and the
// message line, the groups "System Setup and Status" and "Version", the device list and the
// menus. Every command goes to the ConfigManager; the window then redraws itself from it.

#include "admin/config/ConfigManager.h"

#include "platform/ui/Form.h"
#include "platform/ui/Services.h"

class QAction;
class QCheckBox;
class QLabel;
class QToolButton;

namespace platform::ui {
class DropList;
class ReportList;
} // namespace platform::ui

namespace admin::config {

class AllForm final : public platform::ui::Form {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "KWX(tm)/KWMR(tm) Configuration";

    AllForm(KwxDevice& device, platform::ui::Services services, Environment environment = Environment::system(),
            QWidget* parent = nullptr);
    ~AllForm() override;

    ConfigManager& manager() { return m_manager; }
    // Redraws every control from the manager.
    void refresh();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    QWidget* buildSystemGroup();
    QWidget* buildVersionGroup();
    void applyAdministratorRule();
    void fillReferenceList();
    void openDevice(int row);
    void keyUp(int key);
    void showAbout();
    void showHelp();
    int askUnsaved();
    // Runs a command of the manager, then redraws.
    void run(const std::function<void()>& command);

    platform::ui::Services m_services;
    ConfigManager m_manager;

    QToolButton* m_print = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_start = nullptr;
    QLabel* m_serviceStatus = nullptr;
    QLabel* m_message = nullptr;
    platform::ui::DropList* m_busType = nullptr;
    platform::ui::DropList* m_busSpeed = nullptr;
    platform::ui::DropList* m_reference = nullptr;
    QCheckBox* m_pcm = nullptr;
    QCheckBox* m_abort = nullptr;
    QCheckBox* m_autoMaster = nullptr;
    QLabel* m_switch = nullptr;
    QLabel* m_sdk = nullptr;
    QLabel* m_driver = nullptr;
    QLabel* m_loader = nullptr;
    QLabel* m_tsp = nullptr;
    platform::ui::ReportList* m_devices = nullptr;
    QAction* m_save = nullptr;
    QAction* m_undo = nullptr;
    bool m_refreshing = false;
};

} // namespace admin::config
