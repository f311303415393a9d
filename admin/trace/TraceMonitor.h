#pragma once

// The trace monitor's main window without its widgets: the order of start-up and shutdown, the
// provider masks and their grid, Record and Display, and the log settings' Change.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "admin/trace/DebugOutputCapture.h"
#include "admin/trace/LogRecorder.h"
#include "admin/trace/MaskGrid.h"
#include "admin/trace/TraceMasks.h"
#include "admin/trace/TraceSettings.h"
#include "platform/ui/Post.h"
#include "platform/ui/Services.h"

namespace admin::trace {

inline constexpr const char* kNoItemsCaption = "No Items Selected";
inline constexpr const char* kNoItemsText = "Select one or more items from the list and try again";
inline constexpr const char* kUntrustedFormat = "%llu lines from untrusted writers were not captured.";

// The link to the service provider's masks. Without one, a change shows at once.
class ProviderLink {
public:
    virtual ~ProviderLink() = default;
    virtual size_t lineCount() const = 0;
    // Sends the masks; a successful reply later asks for the grid to be refreshed.
    virtual void send(const MaskConfig& masks) = 0;
};

// The boards' side of the trace: their masks and the workers that re-emit their trace events.
class BoardTraceSide {
public:
    virtual ~BoardTraceSide() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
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
    };

    TraceMonitor(SettingsStore& store, LogFileSystem& files, platform::ui::Services services, Window window,
                 DebugOutputCapture::OpenReader openReader = [] { return platform::debugout::Reader::open(); });
    ~TraceMonitor();

    void setOwner(platform::ui::Owner owner);
    void setLink(ProviderLink* link) { m_link = link; }
    void setBoardSide(BoardTraceSide* side) { m_boards = side; }

    // The settings read, the grid set up, the board side started.
    void startUp();
    // The capture stopped (the log flushed and closed), the board side stopped.
    void shutdown();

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
    ProviderLink* m_link = nullptr;
    BoardTraceSide* m_boards = nullptr;
    bool m_shutDown = false;
};

} // namespace admin::trace
