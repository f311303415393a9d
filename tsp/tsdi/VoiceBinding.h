#pragma once

// The voice-board software bound at run time, so that hsk loads on machines without it: the voice
// library ("LIBPVXMT.DLL", or "LIBPVXX.DLL" for an old one) and its event library ("LIBSKQMT.DLL"
// or "LIBSKQ.DLL"). Every entry of the two tables starts as a stub that fails, and stays one when
// the library is missing or lacks the name. A stub's failure is the calling thread's own last
// error of the binding (15 for the voice library, 9 for the event library), which lastError()
// gives in place of the library's.
//
// Binding and unbinding happen at the system's start and stop, while no channel runs; the calls
// themselves may come from any thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/DynamicLibrary.h"
#include "tsp/tsdi/VoiceApi.h"

namespace tsp::tsdi {

// The last errors of a stub.
constexpr long kVoiceStubError = 15;
constexpr long kEventStubError = 9;

// The voice library a bind with `flags` uses: with bit 0 set the multithreaded one; else by the
// file version of the multithreaded one (major << 16 | minor; none: 0x4000A), up to 0x4000A the
// old one.
std::string chooseVoiceLibrary(uint32_t flags, std::optional<uint32_t> multithreadedVersion);
std::string chooseEventLibrary(uint32_t flags);

class VoiceBinding final : public VoiceApi {
public:
    // The libraries' system names; tests give paths of libraries of their own.
    struct Names {
        std::string voice = "LIBPVXMT.DLL";
        std::string voiceOld = "LIBPVXX.DLL";
        std::string events = "LIBSKQMT.DLL";
        std::string eventsOld = "LIBSKQ.DLL";
    };

    VoiceBinding();
    explicit VoiceBinding(Names names);
    ~VoiceBinding() override;

    // -1 when already bound; else 0, whether the library loaded or not.
    int pv_libinit(uint32_t flags);
    void pv_libuninit();
    int kq_libinit(uint32_t flags);
    void kq_libuninit();

    bool voiceBound() const { return m_voiceLibrary.isLoaded(); }
    bool eventsBound() const { return m_eventLibrary.isLoaded(); }
    const std::string& voiceName() const { return m_voiceName; }
    const std::string& eventsName() const { return m_eventsName; }

#define HSK_OVERRIDE_CALL(result, name, parameters, arguments, stub) result name parameters override;
    HSK_VOICE_CALLS(HSK_OVERRIDE_CALL)
    HSK_EVENT_CALLS(HSK_OVERRIDE_CALL)
#undef HSK_OVERRIDE_CALL

    std::recursive_mutex& libraryMutex() override { return m_libraryMutex; }
    long lastError(int dev) override;
    const char* lastErrorText(int dev) override;

    // The entry points of both tables, by name: the stub or the library's function.
    struct VoiceEntries {
#define HSK_ENTRY(result, name, parameters, arguments, stub) result(*name) parameters;
        HSK_VOICE_CALLS(HSK_ENTRY)
#undef HSK_ENTRY
    };
    struct EventEntries {
#define HSK_ENTRY(result, name, parameters, arguments, stub) result(*name) parameters;
        HSK_EVENT_CALLS(HSK_ENTRY)
#undef HSK_ENTRY
    };
    static VoiceEntries voiceStubs();
    static EventEntries eventStubs();
    const VoiceEntries& voiceEntries() const { return m_voice; }
    const EventEntries& eventEntries() const { return m_events; }

private:
    const Names m_names;
    platform::base::DynamicLibrary m_voiceLibrary;
    platform::base::DynamicLibrary m_eventLibrary;
    std::string m_voiceName;
    std::string m_eventsName;
    VoiceEntries m_voice;
    EventEntries m_events;
    std::recursive_mutex m_libraryMutex;
};

} // namespace tsp::tsdi
