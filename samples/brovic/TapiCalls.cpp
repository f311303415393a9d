/*
 * Reaches the telephony client library at run time instead of linking it, so the program starts
 * even where the library is absent. Every line function takes the same path: the method asks for
 * its address through a slot of its own, the first such request loads the library, and the method
 * then calls the address or returns an error value. Messages come the other way, from the library
 * into one plain function that passes them to the handler stored by lineInitialize. That handler
 * is shared by the whole process under a mutex, while the slots belong to each binding.
 * lineInitialize has to come first, since the other calls work on the handles it leads to.
 */
#include "samples/brovic/TapiCalls.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/DynamicLibrary.h"

namespace brovic {

namespace {

// The client's own prototypes (the records and constants come from the system's header; no
// function of it is linked).
using LineCallback = void (*)(DWORD, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR);
using InitializeFn = LONG(HLINEAPP*, HINSTANCE, LineCallback, LPCSTR, DWORD*);
using ShutdownFn = LONG(HLINEAPP);
using NegotiateFn = LONG(HLINEAPP, DWORD, DWORD, DWORD, DWORD*, LINEEXTENSIONID*);
using DevCapsFn = LONG(HLINEAPP, DWORD, DWORD, DWORD, LINEDEVCAPS*);
using OpenFn = LONG(HLINEAPP, DWORD, HLINE*, DWORD, DWORD, DWORD_PTR, DWORD, DWORD, LINECALLPARAMS*);
using CloseFn = LONG(HLINE);
using GetIdFn = LONG(HLINE, DWORD, HCALL, DWORD, VARSTRING*, LPCSTR);
using MakeCallFn = LONG(HLINE, HCALL*, LPCSTR, DWORD, LINECALLPARAMS*);
using DialFn = LONG(HCALL, LPCSTR, DWORD);
using UserInfoFn = LONG(HCALL, LPCSTR, DWORD);
using CallFn = LONG(HCALL);
using CallStatusFn = LONG(HCALL, LINECALLSTATUS*);
using CallInfoFn = LONG(HCALL, LINECALLINFO*);
using FdFn = int(HLINEAPP);
using DispatchFn = LONG(HLINEAPP);

// Guards g_handler, because lineInitialize may replace it while a message is being delivered on
// another thread.
std::mutex g_handlerLock;
// A global, since the library takes a bare function pointer that cannot carry an object. A
// lineInitialize through a second binding replaces it for the first one too. It stays set after
// lineShutdown, so whatever the handler captures must outlive the last message.
LineMessageHandler g_handler;

void lineCallback(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)
{
    // Copied under the lock and called outside it. A handler that called lineInitialize would
    // otherwise lock the same non-recursive mutex twice on its own thread, and the copy keeps the
    // function alive if it is replaced during the call.
    LineMessageHandler handler;
    {
        std::lock_guard lock(g_handlerLock);
        handler = g_handler;
    }
    // With an empty handler the message is dropped; calling an empty std::function would throw.
    if (handler)
        handler(device, message, instance, p1, p2, p3);
}

// The client library is never unloaded: its reader and callback threads and its connection live to
// the process's end, and unloading it would pull their code away from under them. A binding that
// goes leaves its reference here.
void keepLoaded(platform::base::DynamicLibrary library)
{
    static std::mutex lock;
    // Allocated and never deleted: a plain static vector would be destroyed at exit and would
    // release the libraries while their threads may still run.
    static auto* kept = new std::vector<platform::base::DynamicLibrary>();
    std::lock_guard guard(lock);
    kept->push_back(std::move(library));
}

// The slots and the load flag have no lock, so calls on one object must not overlap between
// threads.
class Tapi32 final : public TapiCalls {
public:
    ~Tapi32() override
    {
        // False when no function was ever called or when the load failed; there is then nothing to
        // keep.
        if (m_library.isLoaded())
            keepLoaded(std::move(m_library));
    }

    LONG lineInitialize(HLINEAPP* app, LineMessageHandler handler, const char* appName, DWORD* devices) override
    {
        auto* fn = bound<InitializeFn>(m_initialize, "lineInitialize");
        // Tested before the handler is stored, so a failed binding leaves the handler of an
        // earlier lineInitialize in place.
        if (!fn)
            return LINEERR_OPERATIONUNAVAIL;
        {
            // Stored before the library is called, so that a message arriving before fn returns
            // already finds its handler. If fn fails, the new handler stays.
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
    LONG lineNegotiateAPIVersion(HLINEAPP app, DWORD device, DWORD low, DWORD high, DWORD* version,
                                 LINEEXTENSIONID* extension) override
    {
        auto* fn = bound<NegotiateFn>(m_negotiate, "lineNegotiateAPIVersion");
        return fn ? fn(app, device, low, high, version, extension) : LINEERR_OPERATIONUNAVAIL;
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
        // The interface offers no call parameters, so the function gets null for them.
        return fn ? fn(app, device, line, version, extVersion, instance, privileges, mediaModes, nullptr)
                  : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineClose(HLINE line) override
    {
        auto* fn = bound<CloseFn>(m_close, "lineClose");
        return fn ? fn(line) : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineGetID(HLINE line, DWORD address, HCALL call, DWORD select, VARSTRING* id, const char* cls) override
    {
        auto* fn = bound<GetIdFn>(m_getId, "lineGetID");
        return fn ? fn(line, address, call, select, id, cls) : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineMakeCall(HLINE line, HCALL* call, const char* number, DWORD country) override
    {
        auto* fn = bound<MakeCallFn>(m_makeCall, "lineMakeCall");
        // Null call parameters ask for the default kind of call. As with the other asynchronous
        // line functions, a positive result is only a request id, and the outcome follows in a
        // LINE_REPLY message.
        return fn ? fn(line, call, number, country, nullptr) : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineDial(HCALL call, const char* number, DWORD country) override
    {
        auto* fn = bound<DialFn>(m_dial, "lineDial");
        return fn ? fn(call, number, country) : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineAnswer(HCALL call) override
    {
        auto* fn = bound<UserInfoFn>(m_answer, "lineAnswer");
        // The null and the 0 mean that no user-to-user information goes with the answer; lineDrop
        // does the same.
        return fn ? fn(call, nullptr, 0) : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineDrop(HCALL call) override
    {
        auto* fn = bound<UserInfoFn>(m_drop, "lineDrop");
        return fn ? fn(call, nullptr, 0) : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineHold(HCALL call) override
    {
        auto* fn = bound<CallFn>(m_hold, "lineHold");
        return fn ? fn(call) : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineUnhold(HCALL call) override
    {
        auto* fn = bound<CallFn>(m_unhold, "lineUnhold");
        return fn ? fn(call) : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineBlindTransfer(HCALL call, const char* number, DWORD country) override
    {
        auto* fn = bound<DialFn>(m_transfer, "lineBlindTransfer");
        return fn ? fn(call, number, country) : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineGetCallStatus(HCALL call, LINECALLSTATUS* status) override
    {
        auto* fn = bound<CallStatusFn>(m_status, "lineGetCallStatus");
        return fn ? fn(call, status) : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineGetCallInfo(HCALL call, LINECALLINFO* info) override
    {
        auto* fn = bound<CallInfoFn>(m_info, "lineGetCallInfo");
        return fn ? fn(call, info) : LINEERR_OPERATIONUNAVAIL;
    }
    LONG lineDeallocateCall(HCALL call) override
    {
        auto* fn = bound<CallFn>(m_deallocate, "lineDeallocateCall");
        return fn ? fn(call) : LINEERR_OPERATIONUNAVAIL;
    }
    int callbackFd(HLINEAPP app) override
    {
        auto* fn = bound<FdFn>(m_fd, "tapiCallbackFd");
        // The result is a descriptor and not an error code, so a missing function answers -1, the
        // value for no descriptor.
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

    // Returns the address of `name` as an Fn, or null. On the first lineOpen, m_open is nullopt,
    // so the name is looked up and the result stored; the second lineOpen returns the stored
    // address at once. The cast is unchecked, so Fn has to match the library's real signature, and
    // a slot must go with one name only.
    template<typename Fn>
    Fn* bound(Slot& slot, const char* name)
    {
        if (!slot) {
            if (!m_loadTried) {
                // Set before the outcome is known, so that after a failed load the other slots do
                // not try again.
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
            // Assigning a null pointer still fills the optional. The slot then holds nullptr and
            // not nullopt, which is how a missing function is remembered.
            slot = address;
        }
        return reinterpret_cast<Fn*>(*slot);
    }

    bool m_loadTried = false;
    platform::base::DynamicLibrary m_library;
    Slot m_initialize, m_shutdown, m_negotiate, m_devCaps, m_open, m_close, m_getId, m_makeCall, m_dial, m_answer,
        m_drop, m_hold, m_unhold, m_transfer, m_status, m_info, m_deallocate, m_fd, m_dispatch;
};

} // namespace

// Loads nothing yet, so a missing library shows only in the result of the first line function
// called.
std::unique_ptr<TapiCalls> bindTapi32()
{
    return std::make_unique<Tapi32>();
}

} // namespace brovic
