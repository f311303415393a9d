#pragma once

// The configuration manager's main window: the tool bar, the service status panel and the
// message line, the groups "System Setup and Status" and "Version", the device list and the
// menus. Every command goes to the ConfigManager; the window then redraws itself from it.

#include "admin/config/ConfigManager.h"
#include "admin/config/Report.h"
#include "admin/config/ServicePanel.h"

#include "platform/ui/Form.h"
#include "platform/ui/Services.h"
#include "platform/ui/UiPost.h"

class QAction;
class QCheckBox;
class QLabel;
class QToolButton;

namespace platform::ui {
class DropList;
class ReportList;
class Ticker;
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
    ServicePanel& servicePanel() { return m_service; }
    ConfigReport& report() { return m_report; }
    // Redraws every control from the manager.
    void refresh();

    // The service poll's ticker (100 ms, running from the window's creation).
    platform::ui::Ticker& pollTicker() { return *m_poll; }
    // Tests: neither the poll nor the progress window's ticker runs by itself; the test fires
    // them (pollTicker().fireForTest(), ServiceStartForm::ticker()).
    void setManualTicks(bool manual);

    // The installed event viewer, else the one on the PATH.
    std::string eventViewer() const;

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
    void pollService();
    void showServiceState();
    void startService();
    void stopService();
    void openEventViewer();

    platform::ui::Services m_services;
    ConfigManager m_manager;
    platform::ui::UiPost m_post;
    ServicePanel m_service;
    ConfigReport m_report;
    platform::ui::Ticker* m_poll = nullptr;
    bool m_manualTicks = false;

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
    QAction* m_startItem = nullptr;
    QAction* m_stopItem = nullptr;
    QAction* m_save = nullptr;
    QAction* m_undo = nullptr;
    bool m_refreshing = false;
};

} // namespace admin::config
