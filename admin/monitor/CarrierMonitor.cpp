/*
 * Polls the port status of each present board on its own worker thread and hands state changes to
 * whoever calls takeChanges. create builds the panels and starts the workers, which wait until
 * startPolling releases them; shutdown, also run by the destructor, stops and joins them. Workers
 * and reader share only per-port atomics: a state and a changed flag.
 */
#include "admin/monitor/CarrierMonitor.h"

#include "platform/base/Wait.h"

#include <algorithm>
#include <system_error>

namespace admin::monitor {

namespace {
constexpr uint32_t kStatusInService = 1;
constexpr uint32_t kStatusOffHook = 2;
} // namespace

PortState portStateOf(uint32_t result, uint32_t status)
{
    // The result is tested first because status means nothing after a failed read.
    if (result != KWX_SUCCESS)
        return PortState::NotRead;
    if (status == kStatusInService)
        return PortState::InService;
    if (status == kStatusOffHook)
        return PortState::OffHook;
    return PortState::NoCarrier;
}

CarrierMonitor::CarrierMonitor(KwxDevice& device, ThreadStarter starter)
    : m_device(device), m_starter(std::move(starter))
{
    if (!m_starter)
        m_starter = [](std::function<void()> body) { return std::thread(std::move(body)); };
    // Manual reset keeps each event set, so one set() reaches all the workers, including one that
    // starts waiting later.
    m_go = platform::base::Event::create(platform::base::ResetMode::Manual, false).value();
    m_stop = platform::base::Event::create(platform::base::ResetMode::Manual, false).value();
}

CarrierMonitor::~CarrierMonitor()
{
    shutdown();
}

int CarrierMonitor::width() const
{
    return std::max(kPanelWidth * static_cast<int>(m_panels.size()) + 30, kMinimumWidth);
}

void CarrierMonitor::create()
{
    const uint32_t count = std::min<uint32_t>(m_device.KWX_ConfigGetNumDevices(), KWX_MAX_BOARDS);
    for (uint32_t i = 0; i < count; ++i) {
        auto panel = std::make_unique<Panel>();
        panel->index = i;
        KWX_DevStatus status{};
        if (m_device.KWX_ConfigGetDevStatus(i, &status) == KWX_SUCCESS) {
            panel->serial = status.serialNumber;
            // The panel has 16 cells whatever the board says.
            panel->ports = std::min<uint32_t>(status.numberOfPorts, KWX_MAX_PORTS);
            panel->present = status.present != 0;
        }
        panel->caption = std::to_string(i) + "-" + m_device.KWX_SerialNumberToString(panel->serial);
        for (uint32_t port = 0; port < KWX_MAX_PORTS; ++port) {
            uint32_t channel = 0;
            if (m_device.KWX_ConfigGetChannelMap(i, port, &channel) != KWX_SUCCESS)
                channel = 0;
            panel->channels[port] = channel;
            panel->state[port].store(static_cast<uint8_t>(PortState::NotRead), std::memory_order_relaxed);
            // Flags start raised, so the first takeChanges reports every port of the panel, even
            // on a board that is never polled.
            panel->changed[port].store(true, std::memory_order_relaxed);
        }
        m_panels.push_back(std::move(panel));
    }
    for (auto& panel : m_panels) {
        // A board that is not in the machine, or has no ports, has nothing to poll.
        if (!panel->present || panel->ports == 0)
            continue;
        // The panel is owned through a unique_ptr, so this address holds even if m_panels moves
        // its elements.
        Panel* target = panel.get();
        try {
            m_workers.push_back(m_starter([this, target] { poll(*target); }));
            panel->polled = true;
        } catch (const std::system_error&) {
            // A thread that can't start costs only this board its polling; the loop goes on to the
            // rest.
            panel->threadFailed = true;
        }
    }
}

void CarrierMonitor::startPolling()
{
    m_go->set();
}

void CarrierMonitor::shutdown()
{
    m_stopping.store(true, std::memory_order_release);
    // Wakes workers still waiting for the start or between polls, so the joins need not sit out an
    // interval.
    m_stop->set();
    for (auto& worker : m_workers)
        if (worker.joinable())
            worker.join();
    m_workers.clear();
}

void CarrierMonitor::poll(Panel& panel)
{
    using platform::base::kInfinite;
    using platform::base::waitAny;
    if (waitAny({m_stop, m_go}, kInfinite).index == 0)
        return;
    uint32_t port = 0;
    while (!m_stopping.load(std::memory_order_acquire)) {
        uint32_t status = 0;
        const uint32_t result = m_device.KWX_ConfigGetPortStatus(panel.index, port, &status);
        const auto state = static_cast<uint8_t>(portStateOf(result, status));
        if (panel.state[port].load(std::memory_order_relaxed) != state) {
            panel.state[port].store(state, std::memory_order_release);
            panel.changed[port].store(true, std::memory_order_release);
        }
        if (platform::base::waitOne(m_stop, kPollIntervalMs).signalled())
            return;
        // One port is read per interval, then the next: with 4 ports the order is 0, 1, 2, 3, 0.
        port = port + 1 < panel.ports ? port + 1 : 0;
    }
}

std::vector<CarrierMonitor::Change> CarrierMonitor::takeChanges()
{
    std::vector<Change> changes;
    for (size_t i = 0; i < m_panels.size(); ++i) {
        Panel& panel = *m_panels[i];
        for (uint32_t port = 0; port < panel.ports; ++port) {
            // The flag is cleared before the state is read, while poll stores the state before
            // raising it. A change landing in between may be reported twice but is not lost.
            if (!panel.changed[port].exchange(false, std::memory_order_acq_rel))
                continue;
            changes.push_back({i, port, static_cast<PortState>(panel.state[port].load(std::memory_order_acquire))});
        }
    }
    return changes;
}

} // namespace admin::monitor
