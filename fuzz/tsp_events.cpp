// Sequences of class-1 (call-control) and class-2 (DSP) event records with any code and values
// through both of the line's handlers, and the records they pass on through the generic set's
// or the Lucent set's lamp handler (the Lucent line with its appearance watch on or off), on a
// line holding calls in every state with one of them selected. The
// hang-up sequence's second passes at once on a clock that skips its waits. hsk's functions
// answer success; the display read returns input bytes.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/Clock.h"
#include "tests/support/tsp/GenericSetLine.h"
#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/pbx/lucent/ATT7400.h"
#include "tsp/tsdi/tsdi.h"

using namespace tsp::provider;

// The display bytes TSDI_GetDisplay hands out (tsp_tsdi_stubs.cpp).
extern std::vector<uint8_t> g_tsdiDisplay;

namespace {

namespace base = platform::base;

// Every wait ends at once, the clock moving on to its deadline.
class SkippingClock : public base::Clock {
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

private:
    std::atomic<int64_t> m_now{int64_t{3600} * 1000 * base::kNsPerMs};
};

constexpr DWORD kStates[] = {
    LINECALLSTATE_OFFERING,   LINECALLSTATE_ACCEPTED,     LINECALLSTATE_DIALTONE,      LINECALLSTATE_DIALING,
    LINECALLSTATE_RINGBACK,   LINECALLSTATE_BUSY,         LINECALLSTATE_SPECIALINFO,   LINECALLSTATE_CONNECTED,
    LINECALLSTATE_PROCEEDING, LINECALLSTATE_ONHOLD,       LINECALLSTATE_CONFERENCED,   LINECALLSTATE_ONHOLDPENDCONF,
    LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_DISCONNECTED, LINECALLSTATE_UNKNOWN, LINECALLSTATE_IDLE,
};

// A line of the chosen class on a channel of its own.
struct World {
    std::unique_ptr<CHardwareInstance> channel;
    std::unique_ptr<CLineDevice> line;

    explicit World(bool lucent)
    {
        base::installClock(std::make_shared<SkippingClock>());
        setenv("QLPC_WAVE", "fake", 1);
        tsdi_channel_info_tag record{};
        record.dwChannelIndex = lucent ? 1 : 0;
        const std::u16string integration = u"Lucen84";
        std::copy(integration.begin(), integration.end(), record.szIntegration);
        channel = std::make_unique<CHardwareInstance>(record, TSDI_DSP_CORVANE);
        if (lucent)
            line = pbx::lucent::CATT7400::Create(channel.get(), u"fuzz", std::make_unique<VPhone>());
        else
            line = std::make_unique<tests::support::GenericSetLine>(channel.get(), u"fuzz", std::make_unique<VPhone>());
        line->SetSwitchType(u"Lucent Definity G3 Series", u"8434");
        line->Init(u"Lucent Definity G3 Series", u"8434");
        if (!line->GetConfig())
            abort();
    }

    // A fresh set of calls, one per state on the appearances, the chosen one selected; a Lucent
    // line's watch started for a queued request when `watch`.
    void resetCalls(uint8_t selected, bool watch)
    {
        std::lock_guard lock(line->Mutex());
        line->DeleteAllRequests();
        while (CTSPCall* call = line->GetNextCall(nullptr))
            line->RemoveCall(call);
        CTSPCall* chosen = nullptr;
        int i = 0;
        for (DWORD state : kStates) {
            const int button = 17 + (i % 10);
            auto* call = new CCall(line.get(), nullptr, line->GetButtonAddressID(button), button);
            line->AddCall(call);
            call->SetOrigin(i % 2 ? LINECALLORIGIN_OUTBOUND : LINECALLORIGIN_INBOUND);
            call->SetState(state, 0);
            if (i == selected % 17)
                chosen = call;
            ++i;
        }
        line->SetSelectedCall(chosen);
        if (auto* lucent = dynamic_cast<pbx::lucent::CATT7400*>(line.get())) {
            lucent->StopWatch();
            if (watch) {
                auto request = std::make_unique<CAsyncRequest>(REQUEST_SETUPTRANSFER, 1, false);
                CAsyncRequest* raw = request.get();
                if (line->QueueRequest(request))
                    lucent->StartWatch(raw);
            }
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World generic(false);
    static World lucent(true);
    if (size < 1)
        return 0;
    // Bits 5 and 6 of the first byte: the Lucent line, its watch on.
    World& world = (data[0] & 0x20) ? lucent : generic;
    world.resetCalls(data[0] & 0x1F, (data[0] & 0x40) != 0);
    ++data;
    --size;
    // The display the set shows: up to 200 input bytes at the end of the input.
    const size_t displayBytes = size > 200 ? 200 : size / 2;
    g_tsdiDisplay.assign(data + size - displayBytes, data + size);
    size -= displayBytes;
    // Records of 6 bytes: class, code, three values, count.
    for (size_t at = 0; at + 6 <= size; at += 6) {
        ChannelRecord record{data[at + 1], data[at + 2], data[at + 3], data[at + 4], 0, 0, 0};
        const uint32_t count = data[at + 5] % 7;
        if (data[at] & 1) {
            world.line->dspEvent(record, count);
        } else if (world.line->callControlEvent(record, count)) {
            world.line->onLineEvent(record, count);
        }
        if (data[at] & 2)
            world.line->newDisplay();
        (void)world.line->toneMonitoringMasks();
    }
    // Every call left is one of the line's, in a state TAPI knows.
    std::lock_guard lock(world.line->Mutex());
    for (CTSPCall* call = world.line->GetNextCall(nullptr); call; call = world.line->GetNextCall(call))
        if (call->GetCallState() == 0 || (call->GetCallState() & ~0xFFFFu))
            abort();
    return 0;
}
