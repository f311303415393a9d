// The 24 TSDI_ exports over the process's one module. The module is made when the library is
// loaded (the process attach) and stopped when it is unloaded (the process detach), before the
// native API it uses, which the loader finalises after this library.

#include <memory>

#include "tsp/tsdi/Module.h"
#include "tsp/tsdi/NativeApi.h"
#include "tsp/tsdi/SystemDsp.h"
#include "tsp/tsdi/tsdi.h"

// C linkage keeps the names unmangled for callers that look them up by name, and default
// visibility keeps them exported even when the library is built with hidden symbols.
#define TSDI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using tsp::tsdi::Module;

// Owns the voice-board layer and the module for as long as the library is loaded, and ties the
// module's detach() to the end of that time.
class LoadedModule {
public:
    // The lambda reads m_module when it is called, not when it is made, because m_module is still
    // unconstructed while m_dsp is being built. It must therefore not be called before the module
    // exists. The module in turn needs the finished m_dsp for its factory.
    LoadedModule()
        : m_dsp(std::make_shared<tsp::tsdi::SystemDsp>([this]() -> tsp::tsdi::Trace& { return m_module->trace(); },
                                                       tsp::tsdi::realNativeApi())),
          m_module(std::make_unique<Module>(tsp::tsdi::realNativeApi(), m_dsp->factory(), m_dsp))
    {
        m_module->trace().line(tsp::tsdi::Trace::kModule, "DllMain() DLL_PROCESS_ATTACH");
    }
    ~LoadedModule()
    {
        // A destructor is noexcept by default, so an exception leaving it would end the process
        // during unload; it is dropped here instead.
        try {
            m_module->detach();
        } catch (...) {
        }
    }
    Module& module() { return *m_module; }

private:
    // The order of these two members matters: m_dsp is initialised first because m_module's
    // initialiser uses it, and it is destroyed after m_module.
    std::shared_ptr<tsp::tsdi::SystemDsp> m_dsp;
    std::unique_ptr<Module> m_module;
};

LoadedModule g_loaded;

// Runs one call against the module and turns an exception into TSDI_FAILURE, since none may cross
// the C boundary. The lambdas may capture by reference because they finish before this returns.
template<typename F>
uint32_t guarded(F&& call) noexcept
{
    try {
        return call(g_loaded.module());
    } catch (...) {
        return TSDI_FAILURE;
    }
}

} // namespace

// Null output pointers are passed on as they are; the module traces and refuses them. Both are
// written only when the start succeeds.
TSDI_EXPORT uint32_t TSDI_StartSystem(uint16_t* pNumOfChannels, uint32_t* lpdwDSP) noexcept
{
    return guarded([&](Module& m) { return m.StartSystem(pNumOfChannels, lpdwDSP); });
}

TSDI_EXPORT uint32_t TSDI_StopSystem(void) noexcept
{
    return guarded([&](Module& m) { return m.StopSystem(); });
}

// Works for a channel that is not started, as long as the system is.
TSDI_EXPORT uint32_t TSDI_GetChanInfo(uint32_t channel, tsdi_channel_info_tag* pchan_info) noexcept
{
    return guarded([&](Module& m) { return m.GetChanInfo(channel, pchan_info); });
}

TSDI_EXPORT uint32_t TSDI_StartChannel(uint32_t channel) noexcept
{
    return guarded([&](Module& m) { return m.StartChannel(channel); });
}

TSDI_EXPORT uint32_t TSDI_StopChannel(uint32_t channel) noexcept
{
    return guarded([&](Module& m) { return m.StopChannel(channel); });
}

TSDI_EXPORT uint32_t TSDI_BlockEvents(uint32_t channel, int32_t mode) noexcept
{
    return guarded([&](Module& m) { return m.BlockEvents(channel, mode); });
}

TSDI_EXPORT uint32_t TSDI_PressButton(uint32_t channel, uint32_t dwButton) noexcept
{
    return guarded([&](Module& m) { return m.PressButton(channel, dwButton); });
}

TSDI_EXPORT uint32_t TSDI_PressSoftKeyButton(uint32_t channel, uint32_t dwButtonID, uint32_t dwSoftKey) noexcept
{
    return guarded([&](Module& m) { return m.PressSoftKeyButton(channel, dwButtonID, dwSoftKey); });
}

TSDI_EXPORT uint32_t TSDI_SetHookState(uint32_t channel, uint32_t dwState) noexcept
{
    return guarded([&](Module& m) { return m.SetHookState(channel, dwState); });
}

// Besides success and plain failure this can return TSDI_NO_CARRIER, which the module lets through
// unchanged.
TSDI_EXPORT uint32_t TSDI_Query(uint32_t channel, uint32_t dwEvent, void* pdata) noexcept
{
    return guarded([&](Module& m) { return m.Query(channel, dwEvent, pdata); });
}

TSDI_EXPORT uint32_t TSDI_Dial(uint32_t channel, const char* pDialStr) noexcept
{
    return guarded([&](Module& m) { return m.Dial(channel, pDialStr); });
}

TSDI_EXPORT uint32_t TSDI_GetDisplay(uint32_t channel, char* buffer, uint32_t len) noexcept
{
    return guarded([&](Module& m) { return m.GetDisplay(channel, buffer, len); });
}

TSDI_EXPORT uint32_t TSDI_SetMessageWaiting(uint32_t channel, uint32_t dwButton, const char16_t* ext,
                                            uint32_t state) noexcept
{
    return guarded([&](Module& m) { return m.SetMessageWaiting(channel, dwButton, ext, state); });
}

// The timeslot word is read for the trace whatever the operation is, so it must be readable and
// initialised even for TSDI_GET_XMIT.
TSDI_EXPORT uint32_t TSDI_ConfigTimeslot(uint32_t channel, uint32_t op, uint32_t* dwTimeSlot) noexcept
{
    return guarded([&](Module& m) { return m.ConfigTimeslot(channel, op, dwTimeSlot); });
}

TSDI_EXPORT uint32_t TSDI_SetParm(uint32_t channel, uint32_t dwParm, void* pdwValue) noexcept
{
    return guarded([&](Module& m) { return m.SetParm(channel, dwParm, pdwValue); });
}

// Unlike TSDI_Dial, a null string is accepted here and handed on to the channel.
TSDI_EXPORT uint32_t TSDI_DSPDial(uint32_t channel, const char* pDialStr) noexcept
{
    return guarded([&](Module& m) { return m.DSPDial(channel, pDialStr); });
}

TSDI_EXPORT uint32_t TSDI_DSPCpDetectEnable(uint32_t channel, uint32_t dwFreqEnable, uint32_t dwToneEnable) noexcept
{
    return guarded([&](Module& m) { return m.DSPCpDetectEnable(channel, dwFreqEnable, dwToneEnable); });
}

TSDI_EXPORT uint32_t TSDI_DSPSetTone(uint32_t channel, uint32_t dwType, const tsdi_tone_info_tag* pToneInfo) noexcept
{
    return guarded([&](Module& m) { return m.DSPSetTone(channel, dwType, pToneInfo); });
}

TSDI_EXPORT uint32_t TSDI_DSPSetBeep(uint32_t channel, const tsdi_beep_info_tag* pBeepInfo) noexcept
{
    return guarded([&](Module& m) { return m.DSPSetBeep(channel, pBeepInfo); });
}

TSDI_EXPORT uint32_t TSDI_DSPGenerateTone(uint32_t channel, uint32_t dwType, uint32_t dwData) noexcept
{
    return guarded([&](Module& m) { return m.DSPGenerateTone(channel, dwType, dwData); });
}

TSDI_EXPORT uint32_t TSDI_DSPGenerateBeep(uint32_t channel, uint32_t dwDuration) noexcept
{
    return guarded([&](Module& m) { return m.DSPGenerateBeep(channel, dwDuration); });
}

// Usable before TSDI_StartSystem, since it touches the trace switches and no channel. The array
// must hold TSDI_DEBUG_CHANNELS values; no length is passed to check it against.
TSDI_EXPORT uint32_t TSDI_SetDebugState(const int32_t* values, int32_t global) noexcept
{
    return guarded([&](Module& m) { return m.SetDebugState(values, global); });
}

TSDI_EXPORT uint32_t TSDI_SetDebugStateEx(const uint32_t* masks, uint32_t global) noexcept
{
    return guarded([&](Module& m) { return m.SetDebugStateEx(masks, global); });
}

// Refused until the system has started, unlike the two debug calls above.
TSDI_EXPORT uint32_t TSDI_SetLineBaseID(uint32_t baseID) noexcept
{
    return guarded([&](Module& m) { return m.SetLineBaseID(baseID); });
}
