#pragma once

// The tone and call-progress layer of a channel: the maker's voice boards (kind 1) or the outside
// signal-detection process (kind 2). The channel forwards the TSDI_DSP requests and the DSP half
// of its parameters to it; the DSP writes its results as class-2 packets through the channel's
// pipe. A channel without a DSP object fails those requests.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "tsp/tsdi/Packet.h"
#include "tsp/tsdi/tsdi.h"

namespace tsp::tsdi {

class DSP {
public:
    // The channel's sendPipe: 0 written, 1 failed.
    using SendPipe = std::function<uint32_t(const Packet&)>;

    explicit DSP(SendPipe sendPipe) : m_sendPipe(std::move(sendPipe)) {}
    virtual ~DSP() = default;
    DSP(const DSP&) = delete;
    DSP& operator=(const DSP&) = delete;

    // True when the object could not be made whole; the channel's start then fails.
    virtual bool startFailed() const { return false; }

    // The route between the line channel and the DSP's voice device (kind 1): made at the
    // channel's start, removed at its stop; 0 done, -1 failed. Kinds without one do nothing.
    virtual int routeChannel() { return 0; }
    virtual int unrouteChannel() { return 0; }
    // True when the object must not be destroyed while the library leaves the process (what it
    // calls is finalised first); the channel then leaves it to the process's end.
    virtual bool leftAtProcessExit() const { return false; }

    // Each returns 0 on success, 1 on failure.
    virtual uint32_t dial(const char* digits) = 0;
    virtual uint32_t setParm(uint32_t parm, void* value) = 0;
    virtual uint32_t SetTone(uint32_t type, const tsdi_tone_info_tag* tone) = 0;
    virtual uint32_t SetBeep(const tsdi_beep_info_tag* beep) = 0;
    virtual uint32_t GenerateTone(uint32_t type, uint32_t data) = 0;
    virtual uint32_t GenerateBeep(uint32_t duration) = 0;
    virtual uint32_t CpDetectEnable(uint32_t dwFreqEnable, uint32_t dwToneEnable) = 0;

    // The class-2 packet 2, 4, code, data.
    uint32_t sendDspEvent(uint8_t code, uint8_t data) { return m_sendPipe(Packet(TSDI_DSP_EVENT, code, {data})); }

    // The channel tells its DSP when it drops events; the DSP's own thread asks before it sends.
    void setBlockedQuery(std::function<bool()> blocked)
    {
        std::lock_guard lock(m_blockedLock);
        m_blocked = std::move(blocked);
    }
    bool channelBlocked() const
    {
        std::lock_guard lock(m_blockedLock);
        return m_blocked && m_blocked();
    }

private:
    SendPipe m_sendPipe;
    mutable std::mutex m_blockedLock;
    std::function<bool()> m_blocked;
};

// Keeps an object alive to the process's end (reachable, never destroyed): what threads blocked in
// a library that is finalised first still use.
void keepToProcessEnd(std::shared_ptr<void> object);

// Makes the DSP object of a channel at the end of its start (null: the channel has none; the
// start goes on). `kind` is the system's DSP kind, `channel` the channel index.
using DspFactory = std::function<std::unique_ptr<DSP>(uint32_t kind, uint16_t channel, uint16_t integration,
                                                      DSP::SendPipe sendPipe)>;

// The module-wide side of DSP kind 1: the voice-board software bound at the system start (and
// unbound at its stop), and the voice boards' state (DSP::Initialize / DSP::Shutdown).
class DspSystem {
public:
    enum class Binding { Bound, NoEventLibrary, NoVoiceLibrary };

    virtual ~DspSystem() = default;
    // Binds the event library, then the voice library.
    virtual Binding bind() = 0;
    // Unbinds the event library, then the voice library.
    virtual void unbind() = 0;
    virtual bool initialize(uint16_t channels) = 0;
    virtual bool shutdown() = 0;
};

} // namespace tsp::tsdi
