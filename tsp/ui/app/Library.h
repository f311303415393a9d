#pragma once

// The library-wide state of QLTSPUI: what the boards reported at the first call (line count and
// PBX integration), the working configuration the sheet edits, the records handed out to
// callers, and the window shell through which every box, dialog and sheet is shown.
//
// Nothing is done at load: the first call of any export takes the state (never under the
// loader). The working configuration, its DSP kind and its flags are guarded by one mutex,
// since configuration functions may be called from any thread; the windows themselves run on
// the calling thread, one window tree at a time.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tsp/provider/config/DevConfig.h"

namespace tsp::ui {

class Shell;

// The native-API calls of the first use, replaceable by tests: the result codes (101 success),
// the channel count and the board's integration.
struct NativeApi {
    std::function<int(uint32_t* channels)> sysReset;
    std::function<int(uint16_t* integration)> switchInfo;
};

class Library {
public:
    static Library& instance();

    // Takes the load state once (the first call of any export).
    void ensureLoaded();
    uint32_t lineCount();
    uint32_t integration();

    // The working configuration; hold lock() around every use.
    std::recursive_mutex& lock() { return m_lock; }
    provider::CDevConfig& config() { return m_config; }
    // The working configuration learns its kind and flags from a record's version word: kind
    // 2 when the word has the extension bit, else 1; the word becomes its flags when it fits.
    void takeVersionWord(uint32_t word);

    // Records handed to callers, tracked so that DestroyCfg releases only what it gave out.
    void* handOut(std::vector<uint8_t> record);
    // The bytes of a record handed out (null when the pointer is not one).
    std::vector<uint8_t>* handedOut(const void* record);
    // Releases a record handed out or the working configuration's; false for any other pointer.
    bool release(const void* record);

    bool hasShell() const;
    // Only behind an open WindowGate.
    Shell& shell();
    void setShell(Shell* shell) { m_shell = shell; }

    // One window tree at a time: false (and nothing taken) while another is up.
    bool enterWindows();
    void leaveWindows();

    // The client library whose provider list providerInstall reads.
    std::string tapiLibrary() const { return m_tapiLibrary; }

    // For tests: the native API of the next load, forgetting the state taken.
    void resetForTest(NativeApi api, std::string tapiLibrary = "tapi32.dll");

private:
    Library();

    std::mutex m_loadLock;
    bool m_loaded = false;
    NativeApi m_api;
    uint32_t m_lineCount = 0;
    uint32_t m_integration = 0;

    std::recursive_mutex m_lock;
    provider::CDevConfig m_config;
    std::map<const void*, std::unique_ptr<std::vector<uint8_t>>> m_records;

    Shell* m_shell = nullptr;
    std::mutex m_windowLock;
    bool m_windowsUp = false;
    std::string m_tapiLibrary = "tapi32.dll";
};

// Runs an export's body: nothing thrown leaves the library (memory running out answers
// `fallback`, as any other failure would).
template<typename R, typename F>
R guardedExport(R fallback, F&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// The debug-output line of a library that cannot show a window.
void reportNoWindow(const std::string& reason);

// RAII for Library::enterWindows: `entered` false when another window tree is up.
class WindowTree {
public:
    WindowTree() : m_entered(Library::instance().enterWindows()) {}
    ~WindowTree()
    {
        if (m_entered)
            Library::instance().leaveWindows();
    }
    WindowTree(const WindowTree&) = delete;
    WindowTree& operator=(const WindowTree&) = delete;
    bool entered() const { return m_entered; }

private:
    bool m_entered;
};

// Asks the shell whether windows can be shown on this thread now, and takes the window tree;
// false after the debug-output line when not.
class WindowGate {
public:
    WindowGate();
    bool open() const { return m_open; }

private:
    WindowTree m_tree;
    bool m_open = false;
};

} // namespace tsp::ui
