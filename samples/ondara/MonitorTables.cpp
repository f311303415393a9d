#include "samples/ondara/MonitorTables.h"

#include "api/qlpcapi.h"

#include <cstdio>

namespace ondara {

namespace {

constexpr const char* kOn = "On";
constexpr const char* kOff = "Off";
constexpr const char* kActive = "Active";
constexpr const char* kInactive = "Inactive";

constexpr EventEntry kEvents[] = {
    {QL_CHAN_REL, "QL_CHAN_REL"},
    {QL_CHAN_REL_FAIL, "QL_CHAN_REL_FAIL"},
    {QL_DROP_OK, "QL_DROP_OK", kOn, kInactive},
    {QL_DROP_FAIL, "QL_DROP_FAIL"},
    {QL_ON_HK_STATE, "QL_ON_HK_STATE", kOn},
    {QL_OFF_HK_STATE, "QL_OFF_HK_STATE", kOff},
    {QL_DISP_STABLE, "QL_DISP_STABLE", nullptr, nullptr, false, true},
    {QL_DISP_TIMEOUT, "QL_DISP_TIMEOUT"},
    {QL_LIGHT_CHANGE, "QL_LIGHT_CHANGE"},
    {QL_RING_DETECTED, "QL_RING_DETECTED"},
    {QL_DIAL_OK, "QL_DIAL_OK", nullptr, kActive},
    {QL_DIAL_FAIL, "QL_DIAL_FAIL", nullptr, kInactive},
    {QL_LC_OFF, "QL_LC_OFF"},
    {QL_LC_ON, "QL_LC_ON"},
    {QL_LIGHT_DARK, "QL_LIGHT_DARK"},
    {QL_LIGHT_STEADY, "QL_LIGHT_STEADY"},
    {QL_LIGHT_FLASH, "QL_LIGHT_FLASH"},
    {QL_LIGHT_WINK, "QL_LIGHT_WINK"},
    {QL_LIGHT_BLINK, "QL_LIGHT_BLINK"},
    {QL_LOSS_CARRIER, "QL_LOSS_CARRIER"},
    {QL_GAIN_CARRIER, "QL_GAIN_CARRIER"},
    {QL_CLEAR_DISPLAY, "QL_CLEAR_DISPLAY"},
    {QL_WAIT_DISP_OK, "QL_WAIT_DISP_OK"},
    {QL_WAIT_DISP_TIMEOUT, "QL_WAIT_DISP_TIMEOUT"},
    {QL_MISC_LIGHT_CHANGE, "QL_MISC_LIGHT_CHANGE"},
    {KWX_PHONE_HOOK_OFF, "KWX_PHONE_HOOK_OFF", kOff},
    {KWX_PHONE_HOOK_ON, "KWX_PHONE_HOOK_ON", kOn, nullptr, true},
    {KWX_VOICE_ACTIVE, "KWX_VOICE_ACTIVE", nullptr, kActive},
    {KWX_VOICE_INACTIVE, "KWX_VOICE_INACTIVE", nullptr, kInactive, true},
};

std::string printed(const char* format, unsigned channel)
{
    char line[96];
    std::snprintf(line, sizeof line, format, channel);
    return line;
}

} // namespace

std::optional<std::string> resultLine(int result, unsigned channel)
{
    switch (result) {
    case QL_OK:
    case QL_QUEUE_EMPTY: return std::nullopt;
    case QL_BD_FAIL: return printed("QL_BD_FAIL return: chan = %u", channel);
    case QL_NO_DRVR: return printed("QL_NO_DRVR return: chan = %u", channel);
    case QL_SYS_STOPPED: return printed("QL_SYS_STOPPED return: chan = %u", channel);
    case QL_NO_BOARD: return printed("QL_NO_BOARD return: chan = %u", channel);
    case QL_STOP: return printed("QL_STOP return: chan = %u", channel);
    case QL_CHANNEL_BUSY: return printed("QL_CHANNEL_BUSY return: chan = %u", channel);
    default: return printed("UNKNOWN return: chan = %u", channel);
    }
}

const EventEntry* findEvent(uint32_t code)
{
    for (const EventEntry& entry : kEvents)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

std::string eventLine(uint32_t code, unsigned channel)
{
    char line[128];
    if (const EventEntry* entry = findEvent(code))
        std::snprintf(line, sizeof line, "%s event: chan = %u", entry->name, channel);
    else
        std::snprintf(line, sizeof line, "Unhandled event: chan = %u  event %x", channel, code);
    return line;
}

} // namespace ondara
