#pragma once

// DSP kind 2: the channel does no tone work itself but serves the pipe "\\.\pipe\LinePipe<line>"
// to the outside signal-detection process. Detection requests go to the process as 6-byte
// messages; its 4-byte signal events come back as class-2 packets. One thread per channel does
// all the pipe's I/O, its completion routines running inside that thread's alertable wait.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Event.h"
#include "platform/base/Format.h"
#include "platform/base/Thread.h"
#include "platform/pipe/NamedPipe.h"
#include "tsp/tsdi/Dsp.h"
#include "tsp/tsdi/SignalDetect.h"

namespace tsp::tsdi {

class NortelDSP final : public DSP {
public:
    struct Hooks {
        // A general trace line of the channel.
        std::function<void(const std::string&)> trace;
    };

    // Who besides this user may open the pipe: the group's members (this process's own group when
    // none is named). A configured name that names no group fails the pipe's creation.
    struct PipeGroup {
        std::optional<gid_t> gid;
        std::string unknownName;
    };

    // `lineId` is the line base + the channel index.
    NortelDSP(uint16_t channel, uint32_t lineId, SendPipe sendPipe, Hooks hooks, PipeGroup group = {});
    ~NortelDSP() override;

    bool startFailed() const override { return m_failed; }

    uint32_t dial(const char* digits) override;
    uint32_t setParm(uint32_t parm, void* value) override;
    uint32_t SetTone(uint32_t type, const tsdi_tone_info_tag* tone) override;
    uint32_t SetBeep(const tsdi_beep_info_tag* beep) override;
    uint32_t GenerateTone(uint32_t type, uint32_t data) override;
    uint32_t GenerateBeep(uint32_t duration) override;
    uint32_t CpDetectEnable(uint32_t dwFreqEnable, uint32_t dwToneEnable) override;

    static std::string pipeName(uint32_t lineId);

private:
    using Message = std::array<uint8_t, kRequestLength>;
    struct PendingWrite {
        Message bytes{};
        platform::pipe::Overlapped overlapped;
    };

    template<typename... Ts>
    void trace(std::string_view format, const Ts&... args) const
    {
        if (m_hooks.trace)
            m_hooks.trace(platform::base::formatText(format, args...));
    }

    bool queueRequest(const Message& message);
    uint32_t threadMain();
    void startConnect();
    void onConnected();
    void startRead();
    void onRead(platform::base::ErrorCode status, uint32_t bytes);
    void sendRequest(const Message& internal);

    const uint16_t m_channel;
    const Hooks m_hooks;
    bool m_failed = true;

    // Set by the provider's thread, read by the pipe thread.
    std::atomic<uint16_t> m_ringCount{4};
    std::atomic<uint32_t> m_cpTime{4000};

    std::shared_ptr<platform::pipe::NamedPipe> m_pipe;
    std::shared_ptr<platform::base::Event> m_connectEvent; // manual, initially set
    std::shared_ptr<platform::base::Event> m_requestEvent; // auto
    std::shared_ptr<platform::base::Event> m_started;
    std::mutex m_requestLock;
    std::deque<Message> m_requests;
    std::shared_ptr<platform::base::Thread> m_thread;

    // The pipe thread's own.
    std::unique_ptr<platform::pipe::Overlapped> m_connectOverlapped;
    platform::pipe::Overlapped m_readOverlapped;
    std::array<uint8_t, kEventLength> m_event{};
    std::list<PendingWrite> m_writes; // each keeps its bytes until its routine ran
    PendingTimeout m_reason = PendingTimeout::None;
    bool m_connected = false;
    bool m_connectPending = false;
    bool m_stopping = false;
};

} // namespace tsp::tsdi
