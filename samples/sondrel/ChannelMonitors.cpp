#include "samples/sondrel/ChannelMonitors.h"

#include "api/qlpcapi.h"
#include "platform/base/Wait.h"

namespace sondrel {

ChannelMonitors::ChannelMonitors(ExerciserLog& log, Waiter wait) : m_log(log), m_wait(std::move(wait)) {}

ChannelMonitors::~ChannelMonitors()
{
    for (auto& monitor : m_monitors)
        end(*monitor);
}

void ChannelMonitors::end(Monitor& monitor)
{
    monitor.keepRunning = false;
    monitor.wake->set();
    if (monitor.worker.joinable())
        monitor.worker.join();
}

std::vector<uint32_t> ChannelMonitors::monitoredChannels() const
{
    std::vector<uint32_t> channels;
    for (const auto& monitor : m_monitors)
        channels.push_back(monitor->channel);
    return channels;
}

void ChannelMonitors::work(Monitor& monitor, ExerciserLog& log)
{
    log.append("Event Thread Started for channel %d", monitor.channel);
    monitor.started = true; // after its line: the next channel's lines follow it
    while (monitor.keepRunning) {
        USHORT_T code = 0;
        USHORT_T datum = 0;
        const QL_RETURN_STATUS_T result = ql_get_event(monitor.channel, &code, &datum, kPollMs);
        if (result == QL_OK)
            log.append(" %d %04d %s", monitor.channel, datum, ql_get_evt_str(code));
        else if (result != QL_QUEUE_EMPTY && monitor.keepRunning)
            (void)platform::base::waitOne(monitor.wake, kPollMs); // a stop ends the period at once
    }
    log.append("Event Thread Exiting for channel %d", monitor.channel);
    monitor.ended = true;
}

void ChannelMonitors::start()
{
    m_log.append("ql_sys_reset");
    UINT_T unused = 0;
    UINT_T count = 0;
    QL_RETURN_STATUS_T result = ql_sys_reset(QL_SYSTEM_MODE, &unused, &count);
    m_log.append("-->%s", ql_get_err_mnemonic(result));
    const uint32_t channels = count & 0xFFFFu;
    if (result == QL_OK) {
        m_log.append("-->NumChannels %d", channels);
        for (uint32_t i = 1; i <= channels && result == QL_OK; ++i) {
            m_log.append("ql_init_chan %ld", i);
            result = ql_init_chan(i);
            m_log.append("-->%s", ql_get_err_mnemonic(result));
            if (result != QL_OK)
                break;
            auto monitor = std::make_unique<Monitor>();
            monitor->channel = i;
            monitor->wake = platform::base::Event::create(platform::base::ResetMode::Manual, false).value();
            Monitor& running = *monitor;
            m_monitors.push_back(std::move(monitor));
            running.worker = std::jthread([&running, this] { work(running, m_log); });
            // Each worker has said it started before the next channel is opened.
            m_wait([&running] { return running.started.load(); });
        }
        m_channelCount = static_cast<int>(channels);
    }
    // Also after a failed start: the next press only releases the system.
    m_running = true;
}

void ChannelMonitors::stop()
{
    while (!m_monitors.empty()) {
        std::unique_ptr<Monitor> monitor = std::move(m_monitors.front());
        m_monitors.erase(m_monitors.begin());
        m_log.append("ql_close_chan %ld", monitor->channel);
        const QL_RETURN_STATUS_T closed = ql_close_chan(monitor->channel);
        m_log.append("-->%s", ql_get_err_mnemonic(closed));
        // Asked to end only now, so its last line follows the close's in the log.
        monitor->keepRunning = false;
        monitor->wake->set();
        Monitor& ending = *monitor;
        m_wait([&ending] { return ending.ended.load(); });
        end(*monitor);
    }
    m_log.append("ql_sys_release");
    m_log.append("-->%s", ql_get_err_mnemonic(ql_sys_release()));
    m_running = false;
}

} // namespace sondrel
