#pragma once

// A scripted telephony client for the trace monitor's debug link: line devices with names and
// the sizes their records claim, the results of lineInitialize, lineOpen and lineDevSpecific,
// every call logged and every block kept; the test delivers the replies through the handler.
// lineOpen may be held until the test releases it (Init's wait). Calls come from the set-up
// worker and the window's thread, never at once.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "admin/trace/TapiClient.h"

namespace admin::trace::testing {

struct FakeDevice {
    std::string name;
    // What the record claims: the needed size (0: what the name needs), and a name offset that
    // lies past the filled bytes.
    uint32_t needed = 0;
    bool offsetPastFill = false;
};

class FakeTapi final : public TapiClient {
public:
    std::vector<FakeDevice> devices;
    LONG initResult = 0;
    LONG openResult = 0;
    std::vector<LONG> devSpecificResults; // in turn; past the end: the next request id
    std::vector<std::string> calls;
    std::vector<std::vector<uint8_t>> blocks;
    LineMessageHandler handler;
    HLINEAPP nextApp = 0x100;
    HLINE nextLine = 0x200;
    LONG nextRequest = 0x10;
    std::atomic<bool> holdOpen{false};

    LONG lineInitialize(HLINEAPP* app, LineMessageHandler h, const char* appName, DWORD* count) override
    {
        calls.push_back(std::string("lineInitialize(") + appName + ")");
        if (initResult != 0)
            return initResult;
        handler = std::move(h);
        *app = ++nextApp;
        *count = static_cast<DWORD>(devices.size());
        return 0;
    }
    LONG lineShutdown(HLINEAPP app) override
    {
        calls.push_back("lineShutdown(" + std::to_string(app) + ")");
        return 0;
    }
    LONG lineGetDevCaps(HLINEAPP, DWORD device, DWORD version, DWORD, LINEDEVCAPS* caps) override
    {
        const uint32_t total = caps->dwTotalSize;
        calls.push_back("lineGetDevCaps(" + std::to_string(device) + "," + std::to_string(version) + "," +
                        std::to_string(total) + ")");
        const FakeDevice& d = devices.at(device);
        const uint32_t fixed = sizeof(LINEDEVCAPS);
        const uint32_t needed = d.needed ? d.needed : fixed + static_cast<uint32_t>(d.name.size()) + 1;
        caps->dwNeededSize = needed;
        if (total < needed) {
            caps->dwUsedSize = fixed;
            return 0;
        }
        auto* bytes = reinterpret_cast<uint8_t*>(caps);
        const uint32_t at = needed - static_cast<uint32_t>(d.name.size()) - 1;
        std::memcpy(bytes + at, d.name.c_str(), d.name.size() + 1);
        caps->dwLineNameOffset = d.offsetPastFill ? at + 4 : at;
        caps->dwLineNameSize = static_cast<DWORD>(d.name.size()) + 1;
        caps->dwUsedSize = needed;
        return 0;
    }
    LONG lineOpen(HLINEAPP, DWORD device, HLINE* line, DWORD version, DWORD ext, DWORD_PTR instance,
                  DWORD privileges, DWORD media) override
    {
        while (holdOpen.load())
            std::this_thread::yield();
        calls.push_back("lineOpen(" + std::to_string(device) + "," + std::to_string(version) + "," +
                        std::to_string(ext) + "," + std::to_string(instance) + "," + std::to_string(privileges) +
                        "," + std::to_string(media) + ")");
        if (openResult != 0)
            return openResult;
        *line = ++nextLine;
        return 0;
    }
    LONG lineClose(HLINE line) override
    {
        calls.push_back("lineClose(" + std::to_string(line) + ")");
        return 0;
    }
    LONG lineDevSpecific(HLINE line, DWORD, HCALL, void* params, DWORD size) override
    {
        calls.push_back("lineDevSpecific(" + std::to_string(line) + "," + std::to_string(size) + ")");
        const auto* bytes = static_cast<const uint8_t*>(params);
        blocks.emplace_back(bytes, bytes + size);
        if (!devSpecificResults.empty()) {
            const LONG result = devSpecificResults.front();
            devSpecificResults.erase(devSpecificResults.begin());
            return result;
        }
        return ++nextRequest;
    }
    int callbackFd(HLINEAPP) override { return 42; }
    LONG dispatchCallbacks(HLINEAPP) override { return 0; }

    void reply(LONG request, LONG result) { handler(0, LINE_REPLY, 0, DWORD(request), DWORD(result), 0); }
    size_t count(const std::string& prefix) const
    {
        return static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
                                                 [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
};

inline void fiveDevices(FakeTapi& t)
{
    t.devices = {{"Other line"}, {"Quillan 2000 (0)"}, {"Modem"}, {"Quillan 2000 (1)"}, {"Quillan 2000 (2)"}};
}

} // namespace admin::trace::testing
