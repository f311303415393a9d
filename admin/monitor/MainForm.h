#pragma once

// The carrier monitor's window: a column panel per board inside a scroll area of the Part's
// fixed size, repainted every 250 ms from the monitor's changes.

#include "admin/monitor/CarrierMonitor.h"

#include "platform/ui/Form.h"
#include "platform/ui/Services.h"

#include <memory>
#include <vector>

class QGroupBox;
class QLabel;
class QScrollArea;

namespace platform::ui {
class Ticker;
}

namespace admin::monitor {

class MainForm final : public platform::ui::Form {
    Q_OBJECT
public:
    MainForm(KwxDevice& device, platform::ui::Services services, CarrierMonitor::ThreadStarter starter = {},
             QWidget* parent = nullptr);
    ~MainForm() override;

    CarrierMonitor& monitor() { return m_monitor; }
    // Paints what changed (the 250 ms tick; tests call it directly).
    void repaintChanges();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct PanelCells {
        QGroupBox* frame = nullptr;
        std::vector<QLabel*> ports;
        std::vector<QLabel*> channels;
    };
    void makePanel(size_t i, QWidget* canvas);
    void paintPort(size_t panel, uint32_t port, PortState state);

    platform::ui::Services m_services;
    CarrierMonitor m_monitor;
    QScrollArea* m_scroll = nullptr;
    std::vector<PanelCells> m_cells;
    platform::ui::Ticker* m_ticker = nullptr;
    bool m_shutDown = false;
};

} // namespace admin::monitor
