#pragma once

// The trace monitor's main window without its widgets: the order of start-up and shutdown, the
// provider masks and their grid with the debug link that sends them, the boards' trace side,
// Record and Display, and the log settings' Change.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "admin/trace/BoardTrace.h"
#include "admin/trace/DebugOutputCapture.h"
#include "admin/trace/LogRecorder.h"
#include "admin/trace/MaskGrid.h"
#include "admin/trace/TapiDebugLink.h"
#include "admin/trace/TraceMasks.h"
#include "admin/trace/TraceSettings.h"
#include "platform/ui/Post.h"
#include "platform/ui/Services.h"

namespace admin::trace {

inline constexpr const char* kNoItemsCaption = "No Items Selected";
inline constexpr const char* kNoItemsText = "Select one or more items from the list and try again";
inline constexpr const char* kUntrustedFormat = "%llu lines from untrusted writers were not captured.";

// What the monitor drives besides the capture; each may be missing (no boards side, no
// telephony).
struct MonitorSides {
    KwxDevice* device = nullptr;
    NativeTraceApi* api = nullptr;
    TapiDebugLink::ClientFactory tapi;
};

class TraceMonitor {
public:
    struct Window {
        platform::ui::Post post;
        platform::ui::Owner owner = nullptr;
        std::function<void()> beep;
        std::function<void()> refreshGrid;
        std::function<void()> recordCleared;
        std::function<void()> drainDisplay;
        std::function<void(uint64_t untrusted)> status;
        // The link's wait cursor, and the watch of its callback descriptor.
        std::function<void(bool wait)> cursor;
        std::function<void(int fd)> watch;
        // Waits (serving the window) until the condition holds.
        TapiDebugLink::Waiter wait;
        // Closes the output window (shutdown's third step).
        std::function<void()> closeConsole;
    };

    using Sides = MonitorSides;

    TraceMonitor(SettingsStore& store, LogFileSystem& files, platform::ui::Services services, Window window,
                 DebugOutputCapture::OpenReader openReader = [] { return platform::debugout::Reader::open(); },
                 MonitorSides sides = MonitorSides());
    // Shuts down, then saves "config" when Init TAPI loaded it.
    ~TraceMonitor();

    void setOwner(platform::ui::Owner owner);

    // Board discovery and the first apply, the settings read, the grid set up, the board
    // workers started.
    void startUp();
    // The board masks off and the native API released (waited), the link closed, the output
    // window closed, the capture stopped (the log flushed and closed), the board workers joined.
    void shutdown();

    // Init TAPI: the link set up; when a line opened, "config" loaded, the grid set up anew and
    // the masks sent.
    void initTapi();
    TapiDebugLink& link() { return m_link; }
    BoardTrace* boards() { return m_boards.get(); }
    bool masksLoaded() const { return m_masksLoaded; }

    MaskGrid& grid() { return m_grid; }
    MaskConfig& masks() { return m_masks; }
    TraceSettings& settings() { return m_settings; }
    TraceValues& values() { return m_values; }
    DebugOutputCapture& capture() { return m_capture; }

    // Edit 1015: the base path and "N.txt".
    std::string logFileText() const { return m_values.logPath() + "N.txt"; }
    static std::string statusText(uint64_t untrusted);

    void toggle(GridCell cell);
    // Debug On / Off; a box when nothing is selected.
    void debug(const CellSet& selected, bool on);
    // The box's new state in, the state it must show out.
    bool record(bool on);
    bool display(bool on);
    // After the log file settings were confirmed.
    void settingsChanged();

private:
    void send();

    TraceValues m_values;
    platform::ui::Services m_services;
    Window m_window;
    TraceSettings m_settings;
    MaskConfig m_masks = filledMaskConfig(kTspMaskUnloaded);
    MaskGrid m_grid;
    DebugOutputCapture m_capture;
    std::unique_ptr<BoardTrace> m_boards;
    TapiDebugLink m_link;
    bool m_masksLoaded = false;
    bool m_shutDown = false;
};

} // namespace admin::trace
