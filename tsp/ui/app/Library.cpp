/*
 * Keeps the state the exports share: what the boards reported, the working configuration, the
 * records handed to callers and the mark that windows are up. Board state is read on first need
 * and then kept, while records are found again by the address of their bytes. Three separate locks
 * guard the board state, the configuration with its records, and the window mark. Code that shows
 * windows opens a WindowGate first, which makes sure there is a usable shell.
 */
#include "tsp/ui/app/Library.h"

#include "api/qlpcapi.h"
#include "platform/debugout/DebugOutput.h"
#include "tsp/ui/sheet/Shell.h"

namespace tsp::ui {

using namespace provider::devconfig;

namespace {

constexpr UINT_T kIntegrationBoard = 0;

// Wraps the two board calls as replaceable functions, so that resetForTest can put others in their
// place.
NativeApi realNativeApi()
{
    return NativeApi{
        [](uint32_t* channels) {
            UINT_T unused = 0, count = 0;
            const int result = ql_sys_reset(QL_SYSTEM_MODE, &unused, &count);
            *channels = count;
            return result;
        },
        [](uint16_t* integration) {
            // Zeroed first, so a call that fills in nothing yields integration 0, which
            // ensureLoaded does not accept.
            QL_SWITCH_INFO info{};
            const int result = ql_get_switch_info(kIntegrationBoard, &info);
            *integration = info.integration_type;
            return result;
        },
    };
}

Shell* (*g_defaultShell)() = nullptr;

} // namespace

Shell::~Shell() = default;

void registerDefaultShell(Shell* (*provider)())
{
    g_defaultShell = provider;
}

Library& Library::instance()
{
    // Kept to the process's end: a dialog's code may still be on a stack when the host exits.
    static Library* library = new Library();
    return *library;
}

// The working configuration of a library that knows no record yet: no block, DSP kind 0,
// flags 1.
Library::Library() : m_api(realNativeApi()), m_config(0, 0, kVersion1, [](const std::string& line) {
    platform::debugout::write("QLTSPUI: " + line);
}) {}

void Library::ensureLoaded()
{
    std::lock_guard guard(m_loadLock);
    if (m_loaded)
        return;
    // Set before the boards are asked, so a failed attempt is not repeated either.
    m_loaded = true;
    // The boards' state is taken once and never refreshed (nor released: releasing would close
    // the channels of the process).
    uint32_t channels = 0;
    if (!m_api.sysReset || m_api.sysReset(&channels) != QL_OK)
        return;
    // Only the low 16 bits count: 0x10018 gives 24 lines. The count stands even if the switch
    // query below fails.
    m_lineCount = channels & 0xFFFF;
    uint16_t integration = 0;
    if (m_api.switchInfo && m_api.switchInfo(&integration) == QL_OK && integration >= 1 &&
        integration <= kLastIntegration)
        m_integration = integration;
}

uint32_t Library::lineCount()
{
    ensureLoaded();
    // Locked only after ensureLoaded has let go of the same lock.
    std::lock_guard guard(m_loadLock);
    return m_lineCount;
}

uint32_t Library::integration()
{
    ensureLoaded();
    std::lock_guard guard(m_loadLock);
    return m_integration;
}

void Library::takeVersionWord(uint32_t word)
{
    std::lock_guard guard(m_lock);
    // The kind must come first, because SelectVersion refuses every word while the kind is 0.
    m_config.SetDspKind((word & kExtensionBit) ? kDspKindOutside : kDspKindVoiceBoards);
    (void)m_config.SelectVersion(word);
}

void* Library::handOut(std::vector<uint8_t> record)
{
    std::lock_guard guard(m_lock);
    // The vector sits behind a pointer, so its bytes stay at the address the caller holds while
    // the map changes.
    auto held = std::make_unique<std::vector<uint8_t>>(std::move(record));
    void* at = held->data();
    m_records[at] = std::move(held);
    return at;
}

// Matches only the exact address handOut returned. The lock covers the lookup alone, so the result
// is good until that record is released.
std::vector<uint8_t>* Library::handedOut(const void* record)
{
    std::lock_guard guard(m_lock);
    auto it = m_records.find(record);
    return it == m_records.end() ? nullptr : it->second.get();
}

// A record belongs either to the working configuration or to the map, and both are tried. An
// unknown or already released address returns false and changes nothing.
bool Library::release(const void* record)
{
    if (!record)
        return false;
    std::lock_guard guard(m_lock);
    if (m_config.HasBlock() && m_config.Block().data() == record) {
        // The working configuration lets go: lists dropped unpacked, block released.
        (void)m_config.SetBlock({});
        return true;
    }
    return m_records.erase(record) != 0;
}

bool Library::hasShell() const
{
    return m_shell || g_defaultShell;
}

Shell& Library::shell()
{
    if (m_shell)
        return *m_shell;
    // Called without a test, so hasShell() must have been true; WindowGate checks that.
    return *g_defaultShell();
}

bool Library::enterWindows()
{
    std::lock_guard guard(m_windowLock);
    // A mark and not a count: a second entry is refused even on the same thread, and only a caller
    // that got true may call leaveWindows.
    if (m_windowsUp)
        return false;
    m_windowsUp = true;
    return true;
}

void Library::leaveWindows()
{
    std::lock_guard guard(m_windowLock);
    m_windowsUp = false;
}

void Library::resetForTest(NativeApi api, std::string tapiLibrary)
{
    {
        // Released before the other lock is taken, so the two are never held together.
        std::lock_guard guard(m_loadLock);
        m_api = std::move(api);
        m_loaded = false;
        m_lineCount = 0;
        m_integration = 0;
    }
    std::lock_guard guard(m_lock);
    (void)m_config.SetBlock({});
    m_config.SetDspKind(0);
    m_records.clear();
    m_tapiLibrary = std::move(tapiLibrary);
    // The flags back to 1, as at load (SelectVersion refuses every word while the kind is 0).
    m_config.SetDspKind(kDspKindVoiceBoards);
    (void)m_config.SelectVersion(kVersion1);
    m_config.SetDspKind(0);
}

void reportNoWindow(const std::string& reason)
{
    platform::debugout::write("QLTSPUI: no window can be shown: " + reason);
}

WindowGate::WindowGate()
{
    // The order matters: the tree is claimed first, then a shell is known to exist before
    // prepare() is called on it. The gate opens only when all three steps pass.
    if (!m_tree.entered()) {
        reportNoWindow("busy");
        return;
    }
    if (!Library::instance().hasShell()) {
        reportNoWindow("no window shell");
        return;
    }
    if (auto refusal = Library::instance().shell().prepare()) {
        reportNoWindow(*refusal);
        return;
    }
    m_open = true;
}

} // namespace tsp::ui
