#pragma once

#include <map>
#include <string>
#include <vector>

#include "samples/common/VoiceCalls.h"

namespace samples::testing {

// Voice devices for the voice-bus samples' tests: they record opens, closes, slot reads and
// listens; every device transmits on 1000 + its handle (voice) or 2000 + its handle (analog
// interface) and is named as it was opened. Used from one thread.
struct FakeVoice {
    std::vector<std::string> log;
    bool failListen = false;
    std::vector<std::string> failingOpens;
    std::map<int, std::string> names;

    VoiceCalls calls()
    {
        VoiceCalls c;
        c.pv_open = [this](const char* name, int flags) {
            log.push_back(std::string("pv_open ") + name + " " + std::to_string(flags));
            for (const auto& failing : failingOpens)
                if (failing == name)
                    return -1;
            const int handle = 40 + static_cast<int>(log.size());
            names[handle] = name;
            return handle;
        };
        c.pv_close = [this](int dev) {
            log.push_back("pv_close " + std::to_string(dev));
            return 0;
        };
        c.pv_getxmitslot = [this](int dev, PV_TSINFO* info) { return slot("pv_getxmitslot", dev, info, 1000); };
        c.ux_getxmitslot = [this](int dev, PV_TSINFO* info) { return slot("ux_getxmitslot", dev, info, 2000); };
        c.pv_listen = [this](int dev, const PV_TSINFO* info) { return listen("pv_listen", dev, info); };
        c.ux_listen = [this](int dev, const PV_TSINFO* info) { return listen("ux_listen", dev, info); };
        c.pv_unlisten = [this](int dev) { return unlisten("pv_unlisten", dev); };
        c.ux_unlisten = [this](int dev) { return unlisten("ux_unlisten", dev); };
        c.ATKQ_NAMEP = [this](int dev) {
            const auto named = names.find(dev);
            return named == names.end() ? "pvxxB1C1" : named->second.c_str();
        };
        c.ATKQ_ERRTEXTP = [](int) { return "refused"; };
        return c;
    }

    int slot(const char* name, int dev, PV_TSINFO* info, uint32_t base)
    {
        log.push_back(std::string(name) + " " + std::to_string(dev));
        if (!info || info->ts_count < 1 || !info->ts_slots)
            return -1;
        info->ts_slots[0] = base + static_cast<uint32_t>(dev);
        return 0;
    }
    int listen(const char* name, int dev, const PV_TSINFO* info)
    {
        log.push_back(std::string(name) + " " + std::to_string(dev) + " " +
                      (info && info->ts_count ? std::to_string(info->ts_slots[0]) : "-"));
        return failListen ? -1 : 0;
    }
    int unlisten(const char* name, int dev)
    {
        log.push_back(std::string(name) + " " + std::to_string(dev));
        return 0;
    }
};

} // namespace samples::testing
