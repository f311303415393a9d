#include "tsp/tsdi/VoiceBinding.h"

#include "platform/base/VersionInfo.h"
#include "tsp/tsdi/Dsp.h"

namespace tsp::tsdi {

namespace base = platform::base;

namespace {

// The voice library up to this version (major << 16 | minor) is the old, single-threaded one;
// a library without a version block counts as this.
constexpr uint32_t kLastOldVersion = 0x4000A;
constexpr uint32_t kMultithreadedNames = 1;
// The event library's parameter that an old-style bind clears on device 0.
constexpr unsigned long kEventParmThreading = 5;

// The calling thread's failure of a stub (0: its last call reached a library).
thread_local long t_stubError = 0;

const char* stubText(long error)
{
    switch (error) {
    case kVoiceStubError: return "voice library not loaded";
    case kEventStubError: return "event library not loaded";
    default: return "";
    }
}

enum class Stub { Function, Attribute, LastError, Text, Pointer };

template<typename R>
R stubResult(Stub kind, long error)
{
    switch (kind) {
    case Stub::LastError: return static_cast<R>(kEventStubError);
    case Stub::Attribute: t_stubError = error; return static_cast<R>(0);
    default: t_stubError = error; return static_cast<R>(-1);
    }
}

const char* textStub(long error)
{
    t_stubError = error;
    return "";
}

void* pointerStub(long error)
{
    t_stubError = error;
    return nullptr;
}

// Each stub as a plain function of the library's own type.
#define HSK_STUB_Function(result, error) return stubResult<result>(Stub::Function, error);
#define HSK_STUB_Attribute(result, error) return stubResult<result>(Stub::Attribute, error);
#define HSK_STUB_LastError(result, error) return stubResult<result>(Stub::LastError, error);
#define HSK_STUB_Text(result, error) return textStub(error);
#define HSK_STUB_Pointer(result, error) return pointerStub(error);

#define HSK_VOICE_STUB(result, name, parameters, arguments, stub) \
    result voiceStub_##name parameters { HSK_STUB_##stub(result, kVoiceStubError) }
#define HSK_EVENT_STUB(result, name, parameters, arguments, stub) \
    result eventStub_##name parameters { HSK_STUB_##stub(result, kEventStubError) }
HSK_VOICE_CALLS(HSK_VOICE_STUB)
HSK_EVENT_CALLS(HSK_EVENT_STUB)
#undef HSK_VOICE_STUB
#undef HSK_EVENT_STUB

template<typename T>
void bindEntry(const base::DynamicLibrary& library, const char* name, T& entry)
{
    auto address = library.symbol(name);
    if (address.ok() && *address)
        entry = reinterpret_cast<T>(*address);
}

std::optional<uint32_t> fileVersion(const std::string& name)
{
    // The file the load opens: a library name resolves in the library folder; a path is itself.
    const std::string path = name.find('/') != std::string::npos ? name : base::DynamicLibrary::resolve(name);
    if (path.empty())
        return std::nullopt;
    auto info = base::VersionInfo::readFile(path);
    if (!info.ok())
        return std::nullopt;
    auto fixed = info->fixedVersion();
    if (!fixed)
        return std::nullopt;
    return fixed->fileVersionMS;
}

} // namespace

std::string chooseVoiceLibrary(uint32_t flags, std::optional<uint32_t> multithreadedVersion)
{
    const VoiceBinding::Names names;
    if (flags & kMultithreadedNames)
        return names.voice;
    return multithreadedVersion.value_or(kLastOldVersion) <= kLastOldVersion ? names.voiceOld : names.voice;
}

std::string chooseEventLibrary(uint32_t flags)
{
    const VoiceBinding::Names names;
    return (flags & kMultithreadedNames) ? names.events : names.eventsOld;
}

VoiceBinding::VoiceEntries VoiceBinding::voiceStubs()
{
    VoiceEntries entries{};
#define HSK_SET_STUB(result, name, parameters, arguments, stub) entries.name = voiceStub_##name;
    HSK_VOICE_CALLS(HSK_SET_STUB)
#undef HSK_SET_STUB
    return entries;
}

VoiceBinding::EventEntries VoiceBinding::eventStubs()
{
    EventEntries entries{};
#define HSK_SET_STUB(result, name, parameters, arguments, stub) entries.name = eventStub_##name;
    HSK_EVENT_CALLS(HSK_SET_STUB)
#undef HSK_SET_STUB
    return entries;
}

VoiceBinding::VoiceBinding() : VoiceBinding(Names{}) {}

VoiceBinding::VoiceBinding(Names names)
    : m_names(std::move(names)), m_voice(voiceStubs()), m_events(eventStubs())
{
}

VoiceBinding::~VoiceBinding()
{
    // Still bound: the process is ending without a system stop, and channels' threads may be in
    // the libraries. They stay loaded to the process's end.
    if (m_eventLibrary.isLoaded())
        keepToProcessEnd(std::make_shared<base::DynamicLibrary>(std::move(m_eventLibrary)));
    if (m_voiceLibrary.isLoaded())
        keepToProcessEnd(std::make_shared<base::DynamicLibrary>(std::move(m_voiceLibrary)));
}

int VoiceBinding::pv_libinit(uint32_t flags)
{
    if (m_voiceLibrary.isLoaded())
        return -1;
    if (flags & kMultithreadedNames)
        m_voiceName = m_names.voice;
    else
        m_voiceName = fileVersion(m_names.voice).value_or(kLastOldVersion) <= kLastOldVersion ? m_names.voiceOld
                                                                                              : m_names.voice;
    auto library = base::DynamicLibrary::load(m_voiceName);
    if (!library.ok())
        return 0;
    m_voiceLibrary = std::move(*library);
#define HSK_BIND(result, name, parameters, arguments, stub) bindEntry(m_voiceLibrary, #name, m_voice.name);
    HSK_VOICE_CALLS(HSK_BIND)
#undef HSK_BIND
    return 0;
}

void VoiceBinding::pv_libuninit()
{
    m_voice = voiceStubs();
    m_voiceLibrary.unload();
}

int VoiceBinding::kq_libinit(uint32_t flags)
{
    if (m_eventLibrary.isLoaded())
        return -1;
    m_eventsName = (flags & kMultithreadedNames) ? m_names.events : m_names.eventsOld;
    auto library = base::DynamicLibrary::load(m_eventsName);
    if (!library.ok())
        return 0;
    m_eventLibrary = std::move(*library);
#define HSK_BIND(result, name, parameters, arguments, stub) bindEntry(m_eventLibrary, #name, m_events.name);
    HSK_EVENT_CALLS(HSK_BIND)
#undef HSK_BIND
    if (!(flags & kMultithreadedNames)) {
        const long zero = 0;
        (void)kq_setparm(0, kEventParmThreading, &zero);
    }
    return 0;
}

void VoiceBinding::kq_libuninit()
{
    m_events = eventStubs();
    m_eventLibrary.unload();
}

// Each call clears the thread's stub error first: a stub sets it again.
#define HSK_FORWARD(result, name, parameters, arguments, table)  \
    result VoiceBinding::name parameters                          \
    {                                                             \
        t_stubError = 0;                                          \
        return table.name arguments;                              \
    }
#define HSK_FORWARD_VOICE(result, name, parameters, arguments, stub) HSK_FORWARD(result, name, parameters, arguments, m_voice)
#define HSK_FORWARD_EVENT(result, name, parameters, arguments, stub) HSK_FORWARD(result, name, parameters, arguments, m_events)

// The building calls: the library builds a template in one shared place, so each build takes the
// library mutex (recursive: a caller holds it across a build and the pv_addtone that adds it).
#define HSK_LOCKED(result, name, parameters, arguments)          \
    result VoiceBinding::name parameters                          \
    {                                                             \
        std::lock_guard lock(m_libraryMutex);                     \
        t_stubError = 0;                                          \
        return m_voice.name arguments;                            \
    }

#define HSK_FORWARD_VOICE_UNLOCKED(result, name, parameters, arguments, stub)                                       \
    HSK_FORWARD_VOICE_SELECT_##name(result, name, parameters, arguments)

// Every voice call but the five building ones is a plain forward.
#define HSK_FORWARD_VOICE_SELECT_pv_blddtcad(result, name, parameters, arguments) HSK_LOCKED(result, name, parameters, arguments)
#define HSK_FORWARD_VOICE_SELECT_pv_bldstcad(result, name, parameters, arguments) HSK_LOCKED(result, name, parameters, arguments)
#define HSK_FORWARD_VOICE_SELECT_pv_bldtngen(result, name, parameters, arguments) HSK_LOCKED(result, name, parameters, arguments)
#define HSK_FORWARD_VOICE_SELECT_pv_addtone(result, name, parameters, arguments) HSK_LOCKED(result, name, parameters, arguments)
#define HSK_FORWARD_VOICE_SELECT_pv_initcallp(result, name, parameters, arguments) HSK_LOCKED(result, name, parameters, arguments)
#define HSK_PLAIN(result, name, parameters, arguments) HSK_FORWARD(result, name, parameters, arguments, m_voice)
#define HSK_FORWARD_VOICE_SELECT_pv_open HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_close HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_setparm HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_setevtmsk HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_clrdigbuf HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_deltones HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_enbtone HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_distone HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_chgfreq HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_chgdur HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_chgrepcnt HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_dial HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_stopch HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_playtone HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_clrcap HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_getxmitslot HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_listen HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_pv_unlisten HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ux_getxmitslot HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ux_listen HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ux_unlisten HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ATPV_LINEST HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ATPV_CPTERM HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ATPV_CONNTYPE HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ATPV_CRTNID HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ATPV_CPERROR HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ATPV_FRQHZ HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ATPV_FRQHZ2 HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ATPV_FRQHZ3 HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ATPV_FRQDUR HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ATPV_FRQDUR2 HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ATPV_FRQDUR3 HSK_PLAIN
#define HSK_FORWARD_VOICE_SELECT_ATPV_TERMMSK HSK_PLAIN

HSK_VOICE_CALLS(HSK_FORWARD_VOICE_UNLOCKED)
HSK_EVENT_CALLS(HSK_FORWARD_EVENT)

long VoiceBinding::lastError(int dev)
{
    if (t_stubError != 0)
        return t_stubError;
    return m_events.ATKQ_LASTERR(dev);
}

const char* VoiceBinding::lastErrorText(int dev)
{
    if (t_stubError != 0)
        return stubText(t_stubError);
    const char* text = m_events.ATKQ_ERRTEXTP(dev);
    return text ? text : "";
}

} // namespace tsp::tsdi
