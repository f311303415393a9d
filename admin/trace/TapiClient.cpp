#include "admin/trace/TapiClient.h"

#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/DynamicLibrary.h"

namespace admin::trace {

namespace {

// The client's own prototypes (the records and constants come from the system's header; no
// function of it is linked).
using LineCallback = void (*)(DWORD, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR);
using InitializeFn = LONG(HLINEAPP*, HINSTANCE, LineCallback, LPCSTR, DWORD*);
using ShutdownFn = LONG(HLINEAPP);
using DevCapsFn = LONG(HLINEAPP, DWORD, DWORD, DWORD, LINEDEVCAPS*);
using OpenFn = LONG(HLINEAPP, DWORD, HLINE*, DWORD, DWORD, DWORD_PTR, DWORD, DWORD, LINECALLPARAMS*);
using CloseFn = LONG(HLINE);
using DevSpecificFn = LONG(HLINE, DWORD, HCALL, LPVOID, DWORD);
using FdFn = int(HLINEAPP);
using DispatchFn = LONG(HLINEAPP);

std::mutex g_handlerLock;
LineMessageHandler g_handler;

void lineCallback(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)
{
    LineMessageHandler handler;
    {
        std::lock_guard lock(g_handlerLock);
        handler = g_handler;
    }
    if (handler)
        handler(device, message, instance, p1, p2, p3);
}

// The client library is never unloaded: its reader thread and its connection live to the
// process's end, and unloading it would pull their code away from under them.
void keepLoaded(platform::base::DynamicLibrary library)
{
    static std::mutex lock;
    static auto* kept = new std::vector<platform::base::DynamicLibrary>();
    std::lock_guard guard(lock);
    kept->push_back(std::move(library));
}

class Tapi32 final : public TapiClient {
public:
    ~Tapi32() override
    {
        {
            std::lock_guard lock(g_handlerLock);
            g_handler = nullptr;
        }
        if (m_library.isLoaded())
            keepLoaded(std::move(m_library));
    }

    LONG lineInitialize(HLINEAPP* app, LineMessageHandler handler, const char* appName, DWORD* devices) override
    {
        auto* fn = bound<InitializeFn>(m_initialize, "lineInitialize");
        if (!fn)
            return LINEERR_OPERATIONUNAVAIL;
        {
            std::lock_guard lock(g_handlerLock);
            g_handler = std::move(handler);
        }
        return fn(app, nullptr, &lineCallback, appName, devices);
    }
    LONG lineShutdown(HLINEAPP app) override
    {
        auto* fn = bound<ShutdownFn>(m_shutdown, "lineShutdown");
        return fn ? fn(app) : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineGetDevCaps(HLINEAPP app, DWORD device, DWORD version, DWORD extVersion, LINEDEVCAPS* caps) override
    {
        auto* fn = bound<DevCapsFn>(m_devCaps, "lineGetDevCaps");
        return fn ? fn(app, device, version, extVersion, caps) : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineOpen(HLINEAPP app, DWORD device, HLINE* line, DWORD version, DWORD extVersion, DWORD_PTR instance,
                  DWORD privileges, DWORD mediaModes) override
    {
        auto* fn = bound<OpenFn>(m_open, "lineOpen");
        return fn ? fn(app, device, line, version, extVersion, instance, privileges, mediaModes, nullptr)
                  : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineClose(HLINE line) override
    {
        auto* fn = bound<CloseFn>(m_close, "lineClose");
        return fn ? fn(line) : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineDevSpecific(HLINE line, DWORD address, HCALL call, void* params, DWORD size) override
    {
        auto* fn = bound<DevSpecificFn>(m_devSpecific, "lineDevSpecific");
        return fn ? fn(line, address, call, params, size) : LINEERR_OPERATIONUNAVAIL;
    }
    int callbackFd(HLINEAPP app) override
    {
        auto* fn = bound<FdFn>(m_fd, "tapiCallbackFd");
        return fn ? fn(app) : -1;
    }
    LONG dispatchCallbacks(HLINEAPP app) override
    {
        auto* fn = bound<DispatchFn>(m_dispatch, "tapiDispatchCallbacks");
        return fn ? fn(app) : LINEERR_OPERATIONUNAVAIL;
    }

private:
    // A function's binding: not tried yet (nullopt), missing (nullptr) or its address.
    using Slot = std::optional<void*>;

    template<typename Fn>
    Fn* bound(Slot& slot, const char* name)
    {
        std::lock_guard guard(m_bindLock);
        if (!slot) {
            if (!m_loadTried) {
                m_loadTried = true;
                auto library = platform::base::DynamicLibrary::load("TAPI32.DLL");
                if (library.ok())
                    m_library = std::move(library.value());
            }
            void* address = nullptr;
            if (m_library.isLoaded()) {
                auto symbol = m_library.symbol(name);
                if (symbol.ok())
                    address = symbol.value();
            }
            slot = address;
        }
        return reinterpret_cast<Fn*>(*slot);
    }

    // The set-up runs on a worker, the rest on the window's thread.
    std::mutex m_bindLock;
    bool m_loadTried = false;
    platform::base::DynamicLibrary m_library;
    Slot m_initialize, m_shutdown, m_devCaps, m_open, m_close, m_devSpecific, m_fd, m_dispatch;
};

} // namespace

std::unique_ptr<TapiClient> bindTapi32()
{
    return std::make_unique<Tapi32>();
}

} // namespace admin::trace
