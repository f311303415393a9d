#pragma once

// CHANNEL: one emulated set as hsk drives it (native channel number = index + 1). start() brings
// the set up in a known hook state with its detection armed, makes the channel's event pipe, its
// two named events and its event thread; stop() undoes whatever start() made, and joins the event
// thread before anything it uses is closed. The requests turn TSDI_ calls into native calls.
//
// Threads: the requests run on the provider's threads, the event thread beside them; the pipe is
// written under the pipe mutex, paced by the data-read event. A request racing stop() finds the
// native channel closed or the pipe gone and fails; nothing it uses is freed under it, since
// every caller holds the object by a shared reference.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/base/Event.h"
#include "platform/base/Semaphore.h"
#include "platform/base/Thread.h"
#include "platform/pipe/NamedPipe.h"
#include "tsp/tsdi/Dsp.h"
#include "tsp/tsdi/EventRules.h"
#include "tsp/tsdi/NativeApi.h"
#include "tsp/tsdi/Packet.h"
#include "tsp/tsdi/Trace.h"

namespace tsp::tsdi {

// What every channel takes from the started system.
struct ChannelConfig {
    std::shared_ptr<NativeApi> api;
    Trace* trace = nullptr;
    const std::atomic<bool>* detaching = nullptr;
    uint16_t integration = 0;
    uint8_t displayRows = 2;
    uint8_t lastColumn = 29;
    uint32_t startParameter = 100;
    uint32_t detectMask = 27;
    uint32_t rawDetectMask = 0x2BFF;
    uint32_t dspKind = TSDI_DSP_CORVANE;
    DspFactory dspFactory;
};

// Whether a raw lamp-off datum is the first call appearance settling after the start's on hook.
bool isCallAppearanceKey(uint16_t integration, uint16_t datum);

class CHANNEL {
public:
    static constexpr uint32_t kHookWaitMs = 5000;
    static constexpr uint32_t kThreadWaitMs = 5000;
    static constexpr uint32_t kOffHookPollMs = 100;
    static constexpr uint32_t kOffHookPolls = 50;
    static constexpr uint32_t kRetryWaitMs = 100;

    CHANNEL(uint16_t index, ChannelConfig config);
    ~CHANNEL();
    CHANNEL(const CHANNEL&) = delete;
    CHANNEL& operator=(const CHANNEL&) = delete;

    // The start sequence; false when it failed (stop() then undoes what it made).
    bool start();
    // Blocks the channel and marks it closing, so that events go nowhere and a write waiting for
    // a reader that is gone gives up; then the stop sequence. Runs once; later calls do nothing.
    void stop();

    bool startFailed() const { return m_startFailed.load(); }
    uint16_t lastResult() const { return m_lastResult.load(); }
    uint16_t index() const { return m_index; }
    void setBlockMode(int32_t mode) { m_blockMode.store(mode); }

    uint32_t pressButton(uint32_t dwButton);
    uint32_t pressSoftKeyButton(uint32_t dwButtonID, uint32_t dwSoftKey);
    uint32_t setHookState(uint32_t dwState);
    uint32_t query(uint32_t dwEvent, void* pdata);
    uint32_t dial(const char* pDialStr);
    uint32_t getDisplay(char* buffer, uint32_t len);
    uint32_t setMessageWaiting(uint32_t dwButton, const char16_t* ext, uint32_t state);
    uint32_t configTimeslot(uint32_t op, uint32_t* pdwTimeSlot);
    uint32_t setParm(uint32_t dwParm, void* pdwValue);

    uint32_t dspDial(const char* digits);
    uint32_t dspSetTone(uint32_t type, const tsdi_tone_info_tag* tone);
    uint32_t dspSetBeep(const tsdi_beep_info_tag* beep);
    uint32_t dspGenerateTone(uint32_t type, uint32_t data);
    uint32_t dspGenerateBeep(uint32_t duration);
    uint32_t dspCpDetectEnable(uint32_t dwFreqEnable, uint32_t dwToneEnable);

    // Writes one packet: 0 written, 1 failed.
    uint32_t sendPipe(const Packet& packet);

private:
    uint32_t channelNumber() const { return m_index + 1u; }
    const char* errorText(uint16_t result) const;
    bool ok(uint16_t result);
    template<typename... Ts>
    void trace(std::string_view format, const Ts&... args) const
    {
        m_config.trace->line(m_index, format, args...);
    }
    bool detaching() const { return m_config.detaching && m_config.detaching->load(); }

    bool startSequence();
    bool waitOffHook();
    bool waitSettled();
    bool makePipeObjects();
    uint32_t eventThread();
    void handleEvent(uint16_t code, uint16_t datum);
    uint32_t sendEvent(const Packet& packet);
    std::shared_ptr<DSP> dsp() const;

    const uint16_t m_index;
    const ChannelConfig m_config;

    std::atomic<bool> m_startFailed{true};
    std::atomic<uint16_t> m_lastResult{QL_OK};
    std::atomic<int32_t> m_blockMode{1};
    std::atomic<bool> m_offHookAwaited{false};
    std::atomic<bool> m_onHookIgnored{false};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_stopped{false};
    // Set with the closing flag (ends a write waiting for a reader that is gone) and once the
    // native channel is closed (ends the event thread's pause between failed waits).
    std::shared_ptr<platform::base::Event> m_closingEvent;
    std::shared_ptr<platform::base::Event> m_closedEvent;
    // Set by the event thread when it has seen the stop's off-hook (or its failure).
    std::shared_ptr<platform::base::Event> m_offHookSeen;

    std::mutex m_pipeMutex; // the writers of the pipe, and the pipe objects' lifetime
    std::shared_ptr<platform::pipe::NamedPipe> m_pipe;
    std::shared_ptr<platform::base::Event> m_dataAvailable;
    std::shared_ptr<platform::base::Event> m_dataRead;
    std::shared_ptr<platform::base::Semaphore> m_startSemaphore;
    std::shared_ptr<platform::base::Thread> m_thread;

    mutable std::mutex m_dspLock;
    std::shared_ptr<DSP> m_dsp;
};

} // namespace tsp::tsdi
