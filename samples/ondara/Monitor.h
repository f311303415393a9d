#pragma once

// Ondara's logic without widgets: the native-API system started, the line-terminal (KWMR)
// channels found, both bearers of each port routed to a voice device over the voice bus, one
// monitor thread per port listing its events and keeping its hook and voice state, and one
// bearer's audio played through the audio transfer.
//
// Threads: everything here runs on the dialog's thread except callControlMain, which runs on each
// port's monitor thread. A monitor never touches the screen: it posts every list line, label text
// and display text (and the stop of the playing row) to the dialog's thread, so Start and Stop
// run there one at a time and the dialog, while it waits for a monitor, keeps serving what the
// monitors post (a monitor never waits for the dialog). Every wait for a monitor has a limit.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Event.h"
#include "platform/ui/Post.h"
#include "platform/ui/Services.h"
#include "samples/common/VoiceCalls.h"

namespace ondara {

inline constexpr int kRows = 16;
inline constexpr uint16_t kPbxBearer = 0;
inline constexpr uint16_t kSetBearer = 3;
inline constexpr uint32_t kProductKwmr = 0x3100;
inline constexpr uint32_t kBufferCount = 10;
inline constexpr uint32_t kBufferSize = 1024;
inline constexpr uint32_t kEventWaitMs = 1000;
inline constexpr uint32_t kAllDetections = 0x7FF;
inline constexpr uint32_t kPhoneSetDetections = 3;
inline constexpr uint32_t kPhoneSetApp = 0xFFFF;
inline constexpr std::chrono::milliseconds kStartWait{10000};
// A monitor ends within one event wait of the stop flag; past this it is cut short by closing
// its channel (which ends a waiting ql_get_event) before it is joined.
inline constexpr std::chrono::milliseconds kEndWait{5000};

inline constexpr const char* kOn = "On";
inline constexpr const char* kOff = "Off";
inline constexpr const char* kActive = "Active";
inline constexpr const char* kInactive = "Inactive";

// "pvxxB%dC%d" of voice device i: board i / 4 + 1, channel i % 4 + 1.
std::string voiceDeviceName(int device);
// The wave-in device that carries a voice device's audio: "Corvane Wave[<device>]".
std::string waveInName(const std::string& voiceDevice);

// The wave side: the lookup and the output list of the audio transfer, and the transfer itself.
struct AudioCalls {
    std::function<int(const std::string& name)> findWaveIn;
    std::function<std::vector<std::string>()> outputDevices;
    // 1 when audio flows, else 0.
    std::function<int(int waveIn, int waveOut, uint32_t count, uint32_t size)> start;
    std::function<void()> stop;
};

// What the dialog shows. Changed on the dialog's thread only.
struct MonitorScreen {
    std::vector<std::string> events;       // list 1021, appended
    std::string display;                   // "Raw Display" 1025
    std::array<std::string, kRows> hook;   // as in the resource until the row is started
    std::array<std::string, kRows> voice;
    std::vector<std::string> outputs;      // list 1103
    int output = -1;                       // its selection
    int selection = 0;                     // the radios: row * 2, + 1 for the SET bearer
    bool startEnabled = false;
    bool stopEnabled = false;

    MonitorScreen()
    {
        hook.fill(kOff);
        voice.fill(kInactive);
    }
};

// Waits on the dialog's thread until `done` holds, serving what was posted; whether it held.
using Waiter = std::function<bool(const std::function<bool()>& done, std::chrono::milliseconds timeout)>;

class Monitor {
public:
    struct Environment {
        samples::VoiceCalls voice;
        platform::ui::MessageService& messages;
        platform::ui::Post post;
        Waiter wait;
        AudioCalls audio;
    };

    struct MonitoredPort {
        int channel = -1;
        int pbxWaveIn = -1;
        int setWaveIn = -1;
        int routed = 0;
    };

    explicit Monitor(Environment environment);
    // Ends monitors still running (as Done does, without the release).
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // The window boxes are shown over, and what runs after every change of the screen.
    void setOwner(platform::ui::Owner owner) { m_owner = owner; }
    void setChanged(std::function<void()> changed) { m_changed = std::move(changed); }

    // The dialog's start. False when a bearer could not be routed: its box was shown, the monitors
    // started so far have ended and the system is released; the dialog ends with 0.
    bool start();

    // The native-API system; the channel count, or 0 (with its box).
    unsigned StartQLSystem();
    bool IsChannelKWMR(unsigned channel);
    // 1 when the voice device listens to the bearer's transmit slot, else 0.
    int RouteSCBus(const std::string& device, unsigned channel, uint16_t bearer);

    // Start (1101), Stop (1102), a radio pressed, the output list's choice, Done (1).
    void Start();
    void Stop();
    void selectBearer(int selection);
    void selectOutput(int index);
    void Done();

    const MonitorScreen& screen() const { return m_screen; }
    const MonitoredPort& port(int row) const { return m_ports[static_cast<size_t>(row)].port; }
    int portCount() const { return m_portCount; }
    unsigned channelCount() const { return m_channelCount; }
    bool playing() const { return m_playing; }
    int playingRow() const { return m_playingRow; }
    // Monitor threads not yet joined.
    size_t monitorsLeft() const;

private:
    struct Thread {
        std::atomic<bool> ended{false};
        std::jthread thread;
    };
    struct Row {
        MonitoredPort port;
        std::unique_ptr<Thread> monitor;
    };

    bool routeBearer(int row, int device, uint16_t bearer, const char* bearerName, int& waveIn);
    void startPortMonitor(int row);
    void callControlMain(int row);
    void checkResult(int result, unsigned channel);
    void handleEvent(int row, uint32_t code);
    // Sets the stop flag and joins every monitor; `serveWindow`: waits serving what they post.
    void stopMonitors(bool serveWindow);
    // Runs `work` on the dialog's thread, unless this object is gone by then.
    void post(std::function<void()> work);
    void changed();
    void box(const std::string& text, const std::string& caption, platform::ui::Icon icon);

    Environment m_env;
    platform::ui::Owner m_owner = nullptr;
    std::function<void()> m_changed;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    MonitorScreen m_screen;
    std::array<Row, kRows> m_ports;
    int m_portCount = 0;
    unsigned m_channelCount = 0;
    bool m_playing = false;
    int m_playingRow = -1;
    int m_playingSelection = 0;

    std::atomic<bool> m_started{false};
    std::atomic<bool> m_stop{false};
    // Set with the stop flag: ends a monitor's pause after an error at once.
    std::shared_ptr<platform::base::Event> m_wake;
};

} // namespace ondara
