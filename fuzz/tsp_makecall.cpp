// Any destination and LINECALLPARAMS block through lineMakeCall on the generic set, then a script
// of what the set and the board may do while the request runs (the appearance lights, dial tone,
// dial completion or failure, busy, carrier loss and return, time passing), each followed by a
// pass of the request pump. The block is copied with the size it claims (cut to the input's, as
// TAPI guarantees it holds that many bytes) and the bytes past it are poisoned. hsk's functions
// answer success.
//
// Input: byte 0 destination length (255: none), byte 1 script length, the destination (one
// character per byte), the script, then the block (none when empty).

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/base/Clock.h"
#include "tests/support/tsp/GenericSetLine.h"
#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/tsdi/tsdi.h"

using namespace tsp::provider;

namespace {

namespace base = platform::base;

// Time moves when the script says so, and a wait (the hang-up sequence's) ends at once, the clock
// moving on to its deadline.
class ManualClock : public base::Clock {
public:
    int64_t steadyNs() const override { return m_now.load(); }
    bool runsInRealTime() const override { return false; }
    void addSleeper(base::ClockSleeper& sleeper) override
    {
        int64_t now = m_now.load();
        while (now < sleeper.deadlineNs && !m_now.compare_exchange_weak(now, sleeper.deadlineNs)) {
        }
        const uint64_t one = 1;
        (void)!::write(sleeper.wakeFd, &one, sizeof one);
    }
    void removeSleeper(base::ClockSleeper&) override {}
    base::Status scheduleTimer(const std::shared_ptr<base::WaitableTimer>&, int64_t, int64_t, uint64_t) override
    {
        return {};
    }
    void unscheduleTimer(base::WaitableTimer&) override {}
    void advanceMs(int64_t ms) { m_now += ms * base::kNsPerMs; }

private:
    std::atomic<int64_t> m_now{int64_t{3600} * 1000 * base::kNsPerMs};
};

ChannelRecord rec(uint32_t code, uint32_t v1 = 0)
{
    return ChannelRecord{code, v1, 0, 0, 0, 0, 0};
}

struct World {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<CHardwareInstance> channel;
    std::unique_ptr<tests::support::GenericSetLine> line;

    World()
    {
        base::installClock(clock);
        setenv("QLPC_WAVE", "fake", 1);
        tsdi_channel_info_tag record{};
        const std::u16string integration = u"Lucen84";
        std::copy(integration.begin(), integration.end(), record.szIntegration);
        channel = std::make_unique<CHardwareInstance>(record, TSDI_DSP_CORVANE);
        line = std::make_unique<tests::support::GenericSetLine>(channel.get(), u"fuzz", std::make_unique<VPhone>());
        line->SetSwitchType(u"Lucent Definity G3 Series", u"8434");
        line->Init(u"Lucent Definity G3 Series", u"8434");
        if (!line->GetConfig())
            abort();
    }

    void reset()
    {
        line->DeleteAllRequests();
        std::lock_guard lock(line->Mutex());
        line->SetSelectedCall(nullptr);
        while (CTSPCall* call = line->GetNextCall(nullptr))
            line->RemoveCall(call);
        for (DWORD b = 0; b < line->GetNumButtons(); ++b)
            line->GetVPhone()->SetLampMode(b, PHONELAMPMODE_OFF, 0);
        line->callControlEvent(rec(TSDI_CARRIER_LINE, 1), 1);
        line->SetPendingErrorTone(line::kErrorToneNone);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 2)
        return 0;
    world.reset();
    const size_t destLength = data[0] == 255 ? 0 : data[0];
    const bool hasDest = data[0] != 255;
    size_t scriptLength = data[1];
    data += 2;
    size -= 2;
    if (destLength > size)
        return 0;
    std::u16string dest(data, data + destLength);
    data += destLength;
    size -= destLength;
    scriptLength = std::min(scriptLength, size);
    const std::vector<uint8_t> script(data, data + scriptLength);
    data += scriptLength;
    size -= scriptLength;

    std::vector<uint64_t> storage((std::max(size, sizeof(LINECALLPARAMS)) + 16) / 8 + 1, 0);
    auto* block = reinterpret_cast<uint8_t*>(storage.data());
    LINECALLPARAMS* params = nullptr;
    if (size >= sizeof(DWORD)) {
        std::memcpy(block, data, size);
        params = reinterpret_cast<LINECALLPARAMS*>(block);
        if (params->dwTotalSize > size)
            params->dwTotalSize = static_cast<DWORD>(size);
        // (The size word itself is always there, whatever it claims.)
        const size_t held = std::max<size_t>(params->dwTotalSize, sizeof(DWORD));
        std::memset(block + held, 0xA5, storage.size() * 8 - held);
    }

    HDRVCALL hd = nullptr;
    const LONG result =
        world.line->TSP_lineMakeCall(1, reinterpret_cast<HTAPICALL>(uintptr_t{0x100}), &hd, hasDest ? dest.c_str() : nullptr,
                                     0, params);
    if (result != 1) {
        // Refused: no call is left behind and nothing is queued.
        if (world.line->GetNumCalls() != 0 || world.line->GetRequestCount() != 0)
            abort();
        return 0;
    }
    // TAPI's block is not read after the entry.
    if (params)
        std::memset(block, 0x5A, storage.size() * 8);
    auto* call = reinterpret_cast<CTSPCall*>(hd);
    for (uint8_t op : script) {
        {
            std::lock_guard lock(world.line->Mutex());
            const bool known = world.line->HasCall(call);
            switch (op % 8) {
            case 0: break;
            case 1:
                if (known && call->GetButtonID() >= 0)
                    world.line->GetVPhone()->SetLampMode(static_cast<DWORD>(call->GetButtonID()),
                                                         (op & 0x10) ? PHONELAMPMODE_STEADY : PHONELAMPMODE_OFF, 0);
                break;
            case 2:
                if (known)
                    call->SetState(LINECALLSTATE_DIALTONE, 0);
                break;
            case 3: world.line->callControlEvent(rec((op & 0x10) ? TSDI_FAILURE_EVENT : TSDI_DIAL_COMPLETE, TSDI_FAIL_DIAL), 1); break;
            case 4: world.line->dspEvent(rec(op >> 3), 1); break;
            case 5: world.line->callControlEvent(rec(TSDI_CARRIER_LINE, (op >> 4) & 1), 1); break;
            case 6: world.clock->advanceMs(int64_t{op >> 3} * 500); break;
            case 7:
                if (known)
                    dynamic_cast<CCall*>(call)->SetProgressPending(false);
                break;
            }
        }
        world.line->PumpAndCollect();
    }
    // The request ends whatever the set did once its longest wait has passed.
    for (int i = 0; i < 512 && world.line->GetRequestCount() != 0; ++i) {
        world.clock->advanceMs(60000);
        world.line->callControlEvent(rec(TSDI_DIAL_COMPLETE), 0);
        if (CTSPCall* selected = world.line->GetSelectedCall())
            if (auto* c = dynamic_cast<CCall*>(selected))
                c->SetProgressPending(false);
        world.line->PumpAndCollect();
    }
    if (CAsyncRequest* left = world.line->GetRequestAt(0)) {
        std::fprintf(stderr, "request type %u left at step %u (spare %u)\n", left->GetType(), left->GetState(),
                     left->GetSpare(0));
        abort();
    }
    return 0;
}
