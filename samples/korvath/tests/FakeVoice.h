/*
 * Stands in for the voice library: calls() gives a table whose open, slot, listen and unlisten
 * functions write a line to one shared log and then answer. The functions hold this, so the object
 * must outlive the table and stay at its address. The log's length also makes the handles, so
 * clearing it restarts their numbering.
 */
#pragma once

#include <string>
#include <vector>

#include "samples/korvath/VoiceCalls.h"

namespace korvath::testing {

// Voice devices that record opens, slot reads and listens; every device transmits on 1000 + its
// handle (voice) or 2000 + its handle (analog interface).
struct FakeVoice {
    std::vector<std::string> log;
    bool failListen = false;
    std::vector<std::string> failingOpens;

    VoiceCalls calls()
    {
        VoiceCalls c;
        c.pv_open = [this](const char* name, int flags) {
            log.push_back(std::string("pv_open ") + name + " " + std::to_string(flags));
            for (const auto& failing : failingOpens)
                if (failing == name)
                    return -1;
            // The open is already logged, so the first one gives 41. An open, a listen and a
            // second open give 43 for the last.
            return 40 + static_cast<int>(log.size());
        };
        c.pv_getxmitslot = [this](int dev, PV_TSINFO* info) { return slot("pv_getxmitslot", dev, info, 1000); };
        c.ux_getxmitslot = [this](int dev, PV_TSINFO* info) { return slot("ux_getxmitslot", dev, info, 2000); };
        c.pv_listen = [this](int dev, const PV_TSINFO* info) { return listen("pv_listen", dev, info); };
        c.ux_listen = [this](int dev, const PV_TSINFO* info) { return listen("ux_listen", dev, info); };
        c.pv_unlisten = [this](int dev) { return unlisten("pv_unlisten", dev); };
        c.ux_unlisten = [this](int dev) { return unlisten("ux_unlisten", dev); };
        c.ATKQ_NAMEP = [](int) { return "pvxxB1C1"; };
        c.ATKQ_ERRTEXTP = [](int) { return "refused"; };
        return c;
    }

    int slot(const char* name, int dev, PV_TSINFO* info, uint32_t base)
    {
        log.push_back(std::string(name) + " " + std::to_string(dev));
        // A rejected call has been logged by now, so the log shows attempts as well as successes.
        if (!info || info->ts_count < 1 || !info->ts_slots)
            return -1;
        // Handle 41 gives slot 1041 as a voice device and 2041 as an analog one.
        info->ts_slots[0] = base + static_cast<uint32_t>(dev);
        return 0;
    }
    int listen(const char* name, int dev, const PV_TSINFO* info)
    {
        // The slot heard ends the line, as in "pv_listen 41 77"; a null or empty info gives "-".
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

} // namespace korvath::testing
