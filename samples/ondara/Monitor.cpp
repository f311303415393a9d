#include "samples/ondara/Monitor.h"

#include "api/qlpcapi.h"
#include "platform/base/Clock.h"
#include "platform/base/Format.h"
#include "platform/base/Wait.h"
#include "platform/debugout/DebugOutput.h"
#include "samples/ondara/MonitorTables.h"
#include "samples/ondara/RawDisplay.h"

namespace ondara {

namespace base = platform::base;
namespace ui = platform::ui;

namespace {

constexpr int kDevicesPerBoard = 4;
constexpr std::chrono::milliseconds kPoll{10};

template<typename... Ts>
void debug(const char* format, const Ts&... args)
{
    platform::debugout::write(base::formatText(format, args...));
}

} // namespace

std::string voiceDeviceName(int device)
{
    return base::formatText("pvxxB%dC%d", device / kDevicesPerBoard + 1, device % kDevicesPerBoard + 1);
}

std::string waveInName(const std::string& voiceDevice) { return "Corvane Wave[" + voiceDevice + "]"; }

Monitor::Monitor(Environment environment)
    : m_env(std::move(environment)), m_wake(base::Event::create(base::ResetMode::Manual, false).value())
{
}

Monitor::~Monitor()
{
    *m_alive = false;
    // Nothing posted runs any more, so the wait need not serve the window.
    stopMonitors(false);
}

void Monitor::post(std::function<void()> work)
{
    m_env.post([alive = std::weak_ptr<bool>(m_alive), work = std::move(work)] {
        const auto living = alive.lock();
        if (living && *living)
            work();
    });
}

void Monitor::changed()
{
    if (m_changed)
        m_changed();
}

void Monitor::box(const std::string& text, const std::string& caption, ui::Icon icon)
{
    m_env.messages.show(m_owner, text, caption, icon, ui::Buttons::Ok);
}

size_t Monitor::monitorsLeft() const
{
    size_t left = 0;
    for (const Row& row : m_ports)
        left += row.monitor ? 1 : 0;
    return left;
}

unsigned Monitor::StartQLSystem()
{
    UINT_T unused = 0;
    UINT_T count = 0;
    if (ql_sys_reset(QL_SYSTEM_MODE, &unused, &count) == QL_OK)
        return count & 0xFFFFu; // a 16-bit count
    box("Did not detect any devices", "KWMR", ui::Icon::Error);
    debug("StartQLSystem: ql_sys_reset failed\n");
    return 0;
}

bool Monitor::IsChannelKWMR(unsigned channel)
{
    if (ql_init_chan(channel) != QL_OK) {
        box(base::formatText("ql_init_chan(%u) Failed", channel), "KWMR", ui::Icon::Error);
        debug("IsChannelKWMR: ql_init_chan failed\n");
        return false;
    }
    bool kwmr = false;
    KWX_CHANNEL_INFO info{};
    if (kwx_get_channel_info(channel, &info) == QL_OK) {
        kwmr = info.product_id == kProductKwmr;
    } else {
        // The program's own text, although the call is kwx_get_channel_info.
        box(base::formatText("ql_get_channel_info(%u) Failed", channel), "KWMR", ui::Icon::Error);
        debug("IsChannelKWMR: ql_get_channel_info failed\n");
    }
    if (ql_close_chan(channel) != QL_OK) {
        box(base::formatText("ql_close_chan(%u) Failed", channel), "KWMR", ui::Icon::Error);
        debug("IsChannelKWMR: ql_close_chan failed\n");
    }
    return kwmr;
}

int Monitor::RouteSCBus(const std::string& device, unsigned channel, uint16_t bearer)
{
    const int voice = m_env.voice.pv_open(device.c_str(), 0);
    if (voice < 0) {
        debug("RouteSCBus::getRouteInfo: failed pv_open\n");
        return 0;
    }
    int routed = 0;
    if (ql_init_chan(channel) != QL_OK) {
        debug("RouteSCBus: ql_init_chan failed\n");
    } else {
        uint32_t slot = 0;
        QL_SC_TSINFO slots{1, &slot};
        const QL_RETURN_STATUS_T result = ql_getxmitslot(channel, &slots, bearer);
        const bool haveSlot = result == QL_OK;
        if (!haveSlot)
            debug("RouteSCBus: %d: ql_getxmitslot ERROR: %s\n", static_cast<int>(channel), ql_get_err_str(result));
        if (ql_close_chan(channel) != QL_OK)
            debug("RouteSCBus: ql_close_chan failed\n");
        if (haveSlot) {
            const PV_TSINFO listened{1, &slot};
            if (m_env.voice.pv_listen(voice, &listened) == -1)
                debug("routeChannel: %s: Cannot pv_listen %d ERROR: %s\n", m_env.voice.ATKQ_NAMEP(voice),
                      static_cast<int>(slot), m_env.voice.ATKQ_ERRTEXTP(voice));
            else
                routed = 1;
        }
    }
    m_env.voice.pv_close(voice);
    return routed;
}

bool Monitor::routeBearer(int row, int device, uint16_t bearer, const char* bearerName, int& waveIn)
{
    Row& entry = m_ports[static_cast<size_t>(row)];
    const std::string name = voiceDeviceName(device);
    entry.port.routed = RouteSCBus(name, static_cast<unsigned>(entry.port.channel), bearer);
    const int found = m_env.audio.findWaveIn(waveInName(name));
    if (found < 0 || !entry.port.routed) {
        box(base::formatText("SCBus Route Failed: check driver status.\nDevice: %s  Port: %d  BearerChan: %s", name,
                             entry.port.channel, bearerName),
            "", ui::Icon::None);
        return false;
    }
    waveIn = found;
    return true;
}

bool Monitor::start()
{
    m_screen.events.clear();
    changed();
    m_channelCount = StartQLSystem();
    for (unsigned c = 1; c <= m_channelCount && m_portCount < kRows; ++c)
        if (IsChannelKWMR(c))
            m_ports[static_cast<size_t>(m_portCount++)].port.channel = static_cast<int>(c);

    for (int k = 0; k < m_portCount; ++k) {
        MonitoredPort& port = m_ports[static_cast<size_t>(k)].port;
        if (!routeBearer(k, k, kPbxBearer, "PBX", port.pbxWaveIn) ||
            !routeBearer(k, m_portCount + k, kSetBearer, "Set", port.setWaveIn)) {
            // The rows started so far must not outlive the dialog, nor the system stay started.
            Done();
            return false;
        }
        m_screen.hook[static_cast<size_t>(k)] = kOn;
        m_screen.voice[static_cast<size_t>(k)] = kInactive;
        changed();
        startPortMonitor(k);
    }

    m_playing = false;
    m_playingRow = -1;
    m_screen.selection = 0;
    m_screen.outputs = m_env.audio.outputDevices();
    m_screen.output = m_screen.outputs.empty() ? -1 : 0;
    // Without a port there is no bearer to play.
    m_screen.startEnabled = m_portCount > 0;
    m_screen.stopEnabled = false;
    changed();
    return true;
}

void Monitor::startPortMonitor(int row)
{
    m_stop = false;
    m_started = false;
    m_wake->reset();
    Row& entry = m_ports[static_cast<size_t>(row)];
    entry.monitor = std::make_unique<Thread>();
    Thread& monitor = *entry.monitor;
    monitor.thread = std::jthread([this, row, &monitor] {
        callControlMain(row);
        monitor.ended = true;
    });
    // One monitor at a time: the next starts once this one has opened its channel (a monitor
    // that could not open it has ended, and is not waited for).
    m_env.wait([this, &monitor] { return m_started.load() || monitor.ended.load(); }, kStartWait);
    if (!m_started)
        debug("monitors %u failed to start\n", static_cast<unsigned>(row));
}

void Monitor::callControlMain(int row)
{
    const auto channel = static_cast<unsigned>(m_ports[static_cast<size_t>(row)].port.channel);
    if (ql_init_chan(channel) != QL_OK) {
        debug("\ncallControlMain return: chan %u start failed\n", channel);
        return;
    }
    m_started = true;
    debug("\ncallControlMain: port monitor %u started\n", channel);
    if (ql_set_detect_mask(channel, kAllDetections, 0) != QL_OK)
        debug("callControlMain: ql_set_detect_mask on chan %u app %d failed\n", channel, 0);
    if (ql_set_detect_mask(channel, kPhoneSetDetections, kPhoneSetApp) != QL_OK)
        debug("callControlMain: ql_set_detect_mask on chan %u failed\n", channel);

    while (!m_stop) {
        const int64_t asked = base::steadyMs();
        USHORT_T code = 0;
        USHORT_T datum = 0;
        const QL_RETURN_STATUS_T result = ql_get_event(channel, &code, &datum, kEventWaitMs);
        checkResult(result, channel);
        if (result == QL_OK) {
            handleEvent(row, code);
        } else if (result != QL_QUEUE_EMPTY && !m_stop) {
            // A channel that fails at once (closed by another program) is asked again only
            // after the rest of the event wait: one line a second, not a flood.
            const int64_t left = asked + kEventWaitMs - base::steadyMs();
            if (left > 0)
                (void)base::waitOne(m_wake, static_cast<uint32_t>(left));
        }
    }
    ql_close_chan(channel);
    debug("callControlMain: port monitor %u ended\n", channel);
}

void Monitor::checkResult(int result, unsigned channel)
{
    auto line = resultLine(result, channel);
    if (!line)
        return;
    debug("\n%s", *line);
    post([this, line = std::move(*line)] {
        m_screen.events.push_back(line);
        changed();
    });
}

void Monitor::handleEvent(int row, uint32_t code)
{
    const auto channel = static_cast<unsigned>(m_ports[static_cast<size_t>(row)].port.channel);
    const EventEntry* entry = findEvent(code);
    std::string line = eventLine(code, channel);
    if (entry)
        debug("\n%s", line);
    post([this, row, entry, line = std::move(line)] {
        const auto r = static_cast<size_t>(row);
        if (entry && entry->stopsPlaying && m_playing && m_playingRow == row)
            Stop();
        if (entry && entry->hook)
            m_screen.hook[r] = entry->hook;
        if (entry && entry->voice)
            m_screen.voice[r] = entry->voice;
        m_screen.events.push_back(line);
        changed();
    });
    if (entry && entry->readsDisplay) {
        QL_DISPLAY display{};
        if (ql_get_display(channel, 0, &display) == QL_OK) {
            post([this, text = rawDisplayText(display)] {
                m_screen.display = text;
                changed();
            });
        }
    }
}

void Monitor::Start()
{
    const int selection = m_screen.selection;
    m_screen.startEnabled = false;
    m_screen.stopEnabled = true;
    changed();
    if (m_screen.output < 0) {
        box("Please Specify Destination of Audio Output", "", ui::Icon::None);
        return;
    }
    const int row = selection / 2;
    const MonitoredPort& port = m_ports[static_cast<size_t>(row)].port;
    const int waveIn = (selection % 2) ? port.setWaveIn : port.pbxWaveIn;
    if (waveIn < 0 || m_env.audio.start(waveIn, m_screen.output, kBufferCount, kBufferSize) != 1) {
        // Not as if it played: the box, and the buttons back.
        box("Could not start the audio transfer.", "", ui::Icon::None);
        m_screen.startEnabled = true;
        m_screen.stopEnabled = false;
        changed();
        return;
    }
    m_playing = true;
    m_playingRow = row;
    m_playingSelection = selection;
}

void Monitor::Stop()
{
    m_screen.startEnabled = true;
    m_screen.stopEnabled = false;
    m_env.audio.stop();
    m_playing = false;
    changed();
}

void Monitor::selectBearer(int selection)
{
    const int row = selection / 2;
    if (m_playing)
        m_screen.selection = m_playingSelection;
    else if (selection >= 0 && row < m_portCount)
        m_screen.selection = selection;
    changed();
}

void Monitor::selectOutput(int index)
{
    m_screen.output = index >= 0 && index < static_cast<int>(m_screen.outputs.size()) ? index : -1;
}

void Monitor::Done()
{
    Stop();
    stopMonitors(true);
    ql_sys_release();
}

void Monitor::stopMonitors(bool serveWindow)
{
    m_stop = true;
    m_wake->set();
    const auto allEnded = [this] {
        for (const Row& row : m_ports)
            if (row.monitor && !row.monitor->ended)
                return false;
        return true;
    };
    bool ended = allEnded();
    if (!ended && serveWindow) {
        ended = m_env.wait(allEnded, kEndWait);
    } else if (!ended) {
        // Real time: the window is going, and this must end whatever clock the process runs on.
        const auto deadline = std::chrono::steady_clock::now() + kEndWait;
        while (!(ended = allEnded()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kPoll);
    }
    if (!ended) {
        // A monitor still inside a call: closing its channel ends a waiting ql_get_event.
        for (const Row& row : m_ports)
            if (row.monitor && !row.monitor->ended)
                ql_close_chan(static_cast<UINT_T>(row.port.channel));
    }
    for (Row& row : m_ports) {
        if (row.monitor && row.monitor->thread.joinable())
            row.monitor->thread.join();
        row.monitor.reset();
    }
}

} // namespace ondara
