#pragma once

// The voice-board functions the voice-bus samples (Korvath, Ondara) call, bound by name from the
// voice library ("LIBPVXMT.DLL") and its run-time library ("LIBSKQMT.DLL") when the program starts. A library that is missing, or
// a name it lacks, leaves a stub that fails: pv_open and the slot calls answer -1, the texts are
// empty. Tests fill the table with fakes of their own.

#include <functional>
#include <memory>
#include <string>

#include "platform/voice/VoiceLibrary.h"

namespace samples {

struct VoiceCalls {
    std::function<int(const char* name, int flags)> pv_open;
    std::function<int(int dev)> pv_close;
    std::function<int(int dev, PV_TSINFO* info)> pv_getxmitslot;
    std::function<int(int dev, const PV_TSINFO* info)> pv_listen;
    std::function<int(int dev)> pv_unlisten;
    std::function<int(int dev, PV_TSINFO* info)> ux_getxmitslot;
    std::function<int(int dev, const PV_TSINFO* info)> ux_listen;
    std::function<int(int dev)> ux_unlisten;
    std::function<const char*(int dev)> ATKQ_NAMEP;
    std::function<const char*(int dev)> ATKQ_ERRTEXTP;
};

// The two libraries, loaded for the rest of the process, and the table over them.
class VoiceLibraries {
public:
    struct Names {
        std::string voice = "LIBPVXMT.DLL";
        std::string events = "LIBSKQMT.DLL";
    };

    VoiceLibraries();
    explicit VoiceLibraries(Names names);
    ~VoiceLibraries();
    VoiceLibraries(const VoiceLibraries&) = delete;
    VoiceLibraries& operator=(const VoiceLibraries&) = delete;

    bool voiceLoaded() const;
    bool eventsLoaded() const;
    // How many of the ten functions were found (the others are stubs).
    int boundCount() const { return m_bound; }
    const VoiceCalls& calls() const { return m_calls; }

private:
    struct Loaded;
    std::unique_ptr<Loaded> m_loaded;
    VoiceCalls m_calls;
    int m_bound = 0;
};

} // namespace samples
