#include "samples/common/VoiceCalls.h"

#include <dlfcn.h>

#include "platform/base/DynamicLibrary.h"

namespace samples {

using platform::base::DynamicLibrary;

struct VoiceLibraries::Loaded {
    DynamicLibrary voice;
    DynamicLibrary events;
};

namespace {

// The library stays in the process until it ends, as a linked one would: the voice client and its
// reader thread live in the voice libraries, and the program's last calls may still be answered
// while this object goes.
DynamicLibrary loadOrNothing(const std::string& name)
{
    auto loaded = DynamicLibrary::load(name);
    if (!loaded.ok())
        return DynamicLibrary{};
    ::dlopen(loaded.value().path().c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return std::move(loaded.value());
}

// The library's function by its name, else the stub.
template<typename Function, typename Stub>
std::function<Function> bind(const DynamicLibrary& library, const char* name, Stub stub, int& bound)
{
    if (library.isLoaded()) {
        auto found = library.function<Function>(name);
        if (found.ok() && found.value()) {
            ++bound;
            return found.value();
        }
    }
    return stub;
}

} // namespace

VoiceLibraries::VoiceLibraries() : VoiceLibraries(Names{}) {}

VoiceLibraries::VoiceLibraries(Names names) : m_loaded(std::make_unique<Loaded>())
{
    m_loaded->voice = loadOrNothing(names.voice);
    m_loaded->events = loadOrNothing(names.events);
    const DynamicLibrary& voice = m_loaded->voice;
    const DynamicLibrary& events = m_loaded->events;

    auto noSlots = [](int, PV_TSINFO*) { return -1; };
    auto noListen = [](int, const PV_TSINFO*) { return -1; };
    auto noUnlisten = [](int) { return -1; };
    auto noText = [](int) -> const char* { return ""; };

    m_calls.pv_open = bind<int(const char*, int)>(voice, "pv_open", [](const char*, int) { return -1; }, m_bound);
    m_calls.pv_close = bind<int(int)>(voice, "pv_close", [](int) { return -1; }, m_bound);
    m_calls.pv_getxmitslot = bind<int(int, PV_TSINFO*)>(voice, "pv_getxmitslot", noSlots, m_bound);
    m_calls.pv_listen = bind<int(int, const PV_TSINFO*)>(voice, "pv_listen", noListen, m_bound);
    m_calls.pv_unlisten = bind<int(int)>(voice, "pv_unlisten", noUnlisten, m_bound);
    m_calls.ux_getxmitslot = bind<int(int, PV_TSINFO*)>(voice, "ux_getxmitslot", noSlots, m_bound);
    m_calls.ux_listen = bind<int(int, const PV_TSINFO*)>(voice, "ux_listen", noListen, m_bound);
    m_calls.ux_unlisten = bind<int(int)>(voice, "ux_unlisten", noUnlisten, m_bound);
    m_calls.ATKQ_NAMEP = bind<const char*(int)>(events, "ATKQ_NAMEP", noText, m_bound);
    m_calls.ATKQ_ERRTEXTP = bind<const char*(int)>(events, "ATKQ_ERRTEXTP", noText, m_bound);
}

VoiceLibraries::~VoiceLibraries() = default;

bool VoiceLibraries::voiceLoaded() const { return m_loaded->voice.isLoaded(); }
bool VoiceLibraries::eventsLoaded() const { return m_loaded->events.isLoaded(); }

} // namespace samples
