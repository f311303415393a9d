#pragma once

// The device interface's module state and its 24 operations, one for each TSDI_ export
// (Exports.cpp forwards to the process's one instance; the unit tests build their own over a
// scripted native API).
//
// The channel table holds shared entries under a shared mutex: an operation on a channel copies
// its entry under the shared lock, so a channel stop (which takes the entry out under the
// exclusive lock, then runs the stop sequence) never frees an object another thread is inside.
// The system start and stop run while no channel request does (the provider's start-up and
// shutdown), as do TSDI_SetLineBaseID and the channel starts.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "tsp/tsdi/Channel.h"
#include "tsp/tsdi/Dsp.h"
#include "tsp/tsdi/NativeApi.h"
#include "tsp/tsdi/Trace.h"
#include "tsp/tsdi/tsdi.h"

namespace tsp::tsdi {

class Module {
public:
    // `dspSystem`: the module-wide side of DSP kind 1 (none: kind 1 binds and keeps nothing).
    Module(std::shared_ptr<NativeApi> api, DspFactory dspFactory = {}, std::shared_ptr<DspSystem> dspSystem = {});
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    Trace& trace() { return m_trace; }

    uint32_t StartSystem(uint16_t* pNumOfChannels, uint32_t* lpdwDSP);
    uint32_t StopSystem();
    uint32_t GetChanInfo(uint32_t channel, tsdi_channel_info_tag* pchan_info);
    uint32_t StartChannel(uint32_t channel);
    uint32_t StopChannel(uint32_t channel);
    uint32_t BlockEvents(uint32_t channel, int32_t mode);
    uint32_t PressButton(uint32_t channel, uint32_t dwButton);
    uint32_t PressSoftKeyButton(uint32_t channel, uint32_t dwButtonID, uint32_t dwSoftKey);
    uint32_t SetHookState(uint32_t channel, uint32_t dwState);
    uint32_t Query(uint32_t channel, uint32_t dwEvent, void* pdata);
    uint32_t Dial(uint32_t channel, const char* pDialStr);
    uint32_t GetDisplay(uint32_t channel, char* buffer, uint32_t len);
    uint32_t SetMessageWaiting(uint32_t channel, uint32_t dwButton, const char16_t* ext, uint32_t state);
    uint32_t ConfigTimeslot(uint32_t channel, uint32_t op, uint32_t* dwTimeSlot);
    uint32_t SetParm(uint32_t channel, uint32_t dwParm, void* pdwValue);
    uint32_t DSPDial(uint32_t channel, const char* pDialStr);
    uint32_t DSPCpDetectEnable(uint32_t channel, uint32_t dwFreqEnable, uint32_t dwToneEnable);
    uint32_t DSPSetTone(uint32_t channel, uint32_t dwType, const tsdi_tone_info_tag* pToneInfo);
    uint32_t DSPSetBeep(uint32_t channel, const tsdi_beep_info_tag* pBeepInfo);
    uint32_t DSPGenerateTone(uint32_t channel, uint32_t dwType, uint32_t dwData);
    uint32_t DSPGenerateBeep(uint32_t channel, uint32_t dwDuration);
    uint32_t SetDebugState(const int32_t* values, int32_t global);
    uint32_t SetDebugStateEx(const uint32_t* masks, uint32_t global);
    uint32_t SetLineBaseID(uint32_t baseID);

    // The library leaves the process: the stop without carrier checks, hook changes or waits for
    // the threads' signs, each event thread still joined.
    void detach();

    bool started() const;
    uint16_t channelCount() const { return m_channelCount.load(); }

private:
    // The common frame: channel in range, then the named null arguments, then the system and
    // channel states. Gives the channel, or null after tracing why not.
    struct Argument {
        const char* name;
        const void* pointer;
    };
    std::shared_ptr<CHANNEL> channelFor(const char* function, uint32_t channel,
                                        std::initializer_list<Argument> arguments = {});
    void stopChannels();
    // Stops the voice boards and unbinds the voice-board software, as far as the start made them.
    // False when the boards' stop failed.
    bool stopDspLayer();

    Trace m_trace;
    const std::shared_ptr<NativeApi> m_api;
    const DspFactory m_dspFactory;
    const std::shared_ptr<DspSystem> m_dspSystem;

    mutable std::shared_mutex m_tableLock;
    bool m_started = false; // the channel table exists
    std::vector<std::shared_ptr<CHANNEL>> m_channels;

    std::atomic<uint16_t> m_channelCount{0};
    std::atomic<bool> m_detaching{false};
    // What the start made, so that a stop undoes exactly that once.
    bool m_nativeStarted = false;
    bool m_dspBound = false;
    bool m_dspStarted = false;
    ChannelConfig m_config;
    tsdi_channel_info_tag m_template{};
};

} // namespace tsp::tsdi
