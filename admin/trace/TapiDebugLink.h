#pragma once

// The trace monitor's link to the service provider: one line of the provider opened as a plain
// telephony client, and the provider masks sent to it as the 2060-byte device-specific debug
// block. Only one request is in flight; the grid is refreshed after a successful reply.
//
// Init runs lineInitialize, the scan of the line devices and lineOpen on a worker (the first
// open of a provider line starts its channel, which takes seconds) while the window waits,
// pumping. Messages are dispatched on the window's thread (the window watches the client's
// callback descriptor), so the reply handler and the sends never run at once, and a reply never
// comes before the lineDevSpecific that returned its id has returned.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "admin/trace/TapiClient.h"
#include "admin/trace/TraceMasks.h"
#include "platform/ui/Services.h"

namespace admin::trace {

inline constexpr const char* kTapiAppName = "Quillan Debug";
inline constexpr const char* kProviderWord = "Quillan";
inline constexpr const char* kQuillanCaption = "Quillan";
inline constexpr const char* kTapiStartFailed = "TAPI could not be started (0x%08X).";
inline constexpr const char* kNoQuillanLines = "TAPI did not detect any Quillan devices";
inline constexpr const char* kTapiOpenFailed = "TAPI could not open the line (0x%08X).";
inline constexpr const char* kIncompatibleText =
    "This debug application is not compatible with the TSP installed on this system.";
inline constexpr const char* kIncompatibleCaption = "Output Toggling Disabled";

inline constexpr DWORD kLinkApiVersion = 0x00020000;
inline constexpr size_t kDevCapsFirstSize = 352;
// A provider that asks for more than this is not believed: the first answer is used as it is.
inline constexpr size_t kDevCapsMaxSize = 1024 * 1024;

// The debug block: the extended debug command, a word per line (line 96's place carries the
// engineering mask: the provider's system switch), the engineering mask again, then 1.
inline constexpr uint32_t kDebugBlockCommand = 0x00080101;
inline constexpr size_t kDebugBlockSize = 2060;
inline constexpr size_t kDebugBlockLines = 4;
inline constexpr size_t kSystemSwitchLine = 96;
inline constexpr size_t kDebugBlockEngineering = 2052;
inline constexpr size_t kDebugBlockEnd = 2056;
inline constexpr uint32_t kDebugBlockEndValue = 1;

// The line name of a LINEDEVCAPS record as filled: empty unless its offset and size lie within
// the filled bytes (the used size, within the buffer); up to its first NUL.
std::string lineNameOf(std::span<const uint8_t> caps);
std::vector<uint8_t> debugBlock(const MaskConfig& masks);

class TapiDebugLink {
public:
    using ClientFactory = std::function<std::unique_ptr<TapiClient>()>;
    using Waiter = std::function<void(const std::function<bool()>& done)>;

    struct Window {
        std::function<void()> beep;
        std::function<void()> refreshGrid;
        std::function<void(bool wait)> cursor;
        // Watch this callback descriptor on the window's thread and call dispatch() when it is
        // readable; -1 stops watching.
        std::function<void(int fd)> watch;
    };

    TapiDebugLink(ClientFactory factory, platform::ui::MessageService& messages, Window window);
    ~TapiDebugLink();
    TapiDebugLink(const TapiDebugLink&) = delete;
    TapiDebugLink& operator=(const TapiDebugLink&) = delete;

    // The whole set-up (an earlier one closed first); true when a line is open, so the masks
    // are to be loaded and sent. `wait` returns once `done` holds.
    bool init(const Waiter& wait);
    size_t lineCount() const { return m_devices.size(); }
    const std::vector<DWORD>& devices() const { return m_devices; }
    bool lineOpen() const { return m_line != 0; }
    bool pending() const { return m_pending.has_value(); }
    HLINEAPP application() const { return m_app; }

    // After every change of the grid.
    void send(const MaskConfig& masks);
    // The client's messages (on the window's thread).
    void onMessage(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3);
    // The callback descriptor was readable.
    void dispatch();
    void close();

private:
    struct Outcome;
    void runSetUp(Outcome& outcome);
    void replied(LONG result);
    void box(const std::string& text, const char* caption);

    ClientFactory m_factory;
    platform::ui::MessageService& m_messages;
    Window m_window;
    std::unique_ptr<TapiClient> m_client;
    HLINEAPP m_app = 0;
    HLINE m_line = 0;
    std::vector<DWORD> m_devices;
    std::optional<LONG> m_pending;
};

} // namespace admin::trace
