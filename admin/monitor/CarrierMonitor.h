#pragma once

// The carrier monitor's logic, without a window: one panel per configured board (by logical
// number), one poll worker per present board that reads its ports' status one after the other
// every 100 ms, and the changes the window repaints every 250 ms.
//
// A worker writes only its panel's states and changed flags and the window only exchanges the
// flags, so both are atomics: the flag is exchanged first and the state read after it, so a
// change made between the two is painted at the next tick and never lost.

#include "admin/common/KwxDevice.h"

#include "platform/base/Event.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace admin::monitor {

// A port's state, from KWX_ConfigGetPortStatus.
enum class PortState : uint8_t {
    NotRead = 0,   // not read yet, or the call failed: blue, white text
    InService = 1, // 101 and status 1: button face, window text
    NoCarrier = 2, // 101 and any other status: red, white text
    OffHook = 3,   // 101 and status 2: yellow, window text
};

PortState portStateOf(uint32_t result, uint32_t status);

constexpr int kPanelWidth = 80;
constexpr int kMinimumWidth = 280;
constexpr int kClientHeight = 460;
constexpr uint32_t kPollIntervalMs = 100;
constexpr int kRepaintIntervalMs = 250;

struct Panel {
    uint32_t index = 0;  // the board's logical number
    uint32_t serial = 0;
    uint32_t ports = 0;  // clamped to 16
    bool present = false;
    std::string caption; // "%d-%s": number and serial text
    std::array<uint32_t, KWX_MAX_PORTS> channels{};
    std::array<std::atomic<uint8_t>, KWX_MAX_PORTS> state{};
    std::array<std::atomic<bool>, KWX_MAX_PORTS> changed{};
    bool polled = false;       // a worker polls it
    bool threadFailed = false; // its worker could not be started
};

class CarrierMonitor {
public:
    // Starts a worker thread; tests inject one that fails. A failure throws std::system_error.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    explicit CarrierMonitor(KwxDevice& device, ThreadStarter starter = {});
    ~CarrierMonitor();
    CarrierMonitor(const CarrierMonitor&) = delete;
    CarrierMonitor& operator=(const CarrierMonitor&) = delete;

    // Reads the boards and makes the panels, each present board's worker held at the start gate.
    void create();
    // Lets every worker start polling (the window is laid out).
    void startPolling();
    // Stops every worker and waits until each has ended (a call in progress ends first).
    void shutdown();

    size_t panelCount() const { return m_panels.size(); }
    const Panel& panel(size_t i) const { return *m_panels[i]; }
    // The client area: 80 per board + 30, at least 280, by 460.
    int width() const;
    int height() const { return kClientHeight; }

    struct Change {
        size_t panel;
        uint32_t port;
        PortState state;
    };
    // The ports to repaint since the last call, with their states now.
    std::vector<Change> takeChanges();

private:
    void poll(Panel& panel);

    KwxDevice& m_device;
    ThreadStarter m_starter;
    std::vector<std::unique_ptr<Panel>> m_panels;
    std::vector<std::thread> m_workers;
    std::shared_ptr<platform::base::Event> m_go;
    std::shared_ptr<platform::base::Event> m_stop;
    std::atomic<bool> m_stopping{false};
};

} // namespace admin::monitor
