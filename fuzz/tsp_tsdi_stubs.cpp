// hsk's TSDI_ functions for the provider's fuzz targets that build line devices: every request
// succeeds at once, no channel starts, and the display read hands out g_tsdiDisplay.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tsp/tsdi/tsdi.h"

std::vector<uint8_t> g_tsdiDisplay;

extern "C" {
uint32_t TSDI_StartSystem(uint16_t* n, uint32_t* dsp) noexcept
{
    if (n)
        *n = 1;
    if (dsp)
        *dsp = TSDI_DSP_CORVANE;
    return 0;
}
uint32_t TSDI_StopSystem(void) noexcept { return 0; }
uint32_t TSDI_GetChanInfo(uint32_t, tsdi_channel_info_tag*) noexcept { return 1; }
uint32_t TSDI_StartChannel(uint32_t) noexcept { return 1; }
uint32_t TSDI_StopChannel(uint32_t) noexcept { return 0; }
uint32_t TSDI_BlockEvents(uint32_t, int32_t) noexcept { return 0; }
uint32_t TSDI_PressButton(uint32_t, uint32_t) noexcept { return 0; }
uint32_t TSDI_PressSoftKeyButton(uint32_t, uint32_t, uint32_t) noexcept { return 0; }
uint32_t TSDI_SetHookState(uint32_t, uint32_t) noexcept { return 0; }
uint32_t TSDI_Query(uint32_t, uint32_t, void*) noexcept { return 0; }
uint32_t TSDI_Dial(uint32_t, const char*) noexcept { return 0; }
uint32_t TSDI_GetDisplay(uint32_t, char* buffer, uint32_t len) noexcept
{
    std::memset(buffer, 0, len);
    // An empty display may have no buffer at all.
    if (!g_tsdiDisplay.empty())
        std::memcpy(buffer, g_tsdiDisplay.data(), std::min<size_t>(len, g_tsdiDisplay.size()));
    return 0;
}
uint32_t TSDI_SetMessageWaiting(uint32_t, uint32_t, const char16_t*, uint32_t) noexcept { return 0; }
uint32_t TSDI_ConfigTimeslot(uint32_t, uint32_t, uint32_t*) noexcept { return 1; }
uint32_t TSDI_SetParm(uint32_t, uint32_t, void* value) noexcept
{
    // Every value is read as the provider's hsk reads it (a word, or the MWI record).
    volatile uint32_t word = 0;
    if (value)
        std::memcpy(const_cast<uint32_t*>(&word), value, sizeof word);
    return 0;
}
uint32_t TSDI_DSPDial(uint32_t, const char*) noexcept { return 0; }
uint32_t TSDI_DSPCpDetectEnable(uint32_t, uint32_t, uint32_t) noexcept { return 0; }
uint32_t TSDI_DSPSetTone(uint32_t, uint32_t, const tsdi_tone_info_tag*) noexcept { return 0; }
uint32_t TSDI_DSPSetBeep(uint32_t, const tsdi_beep_info_tag*) noexcept { return 0; }
uint32_t TSDI_DSPGenerateTone(uint32_t, uint32_t, uint32_t) noexcept { return 0; }
uint32_t TSDI_DSPGenerateBeep(uint32_t, uint32_t) noexcept { return 0; }
uint32_t TSDI_SetDebugState(const int32_t*, int32_t) noexcept { return 0; }
uint32_t TSDI_SetDebugStateEx(const uint32_t*, uint32_t) noexcept { return 0; }
uint32_t TSDI_SetLineBaseID(uint32_t) noexcept { return 0; }
}

