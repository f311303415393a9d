// Sequences of class-1 (call-control) and class-2 (DSP) event records with any code and values
// through both of the line's handlers, and the records they pass on through the generic set's
// lamp handler, on a generic line holding calls in every state with one of them selected; or
// (the first byte's top bit) the same through a Meridian 1 line, whose records come requeued as
// the channel's sync queue hands them on, with idle ticks and its display timer firing; or (bit 6)
// through a Lucent line, its appearance watch on or off (bit 5). The
// hang-up sequence's second passes at once on a clock that skips its waits. hsk's functions
// answer success; the display read returns input bytes.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/skipping_clock.h"
#include "platform/base/Clock.h"
#include "tests/support/tsp/GenericSetLine.h"
#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/pbx/lucent/ATT7400.h"
#include "tsp/provider/pbx/nortel/NorM1.h"
#include "tsp/tsdi/tsdi.h"

using namespace tsp::provider;

// The display bytes TSDI_GetDisplay hands out (tsp_tsdi_stubs.cpp).
extern std::vector<uint8_t> g_tsdiDisplay;

namespace {

namespace base = platform::base;

using fuzz_support::SkippingClock;

constexpr DWORD kStates[] = {
    LINECALLSTATE_OFFERING,   LINECALLSTATE_ACCEPTED,     LINECALLSTATE_DIALTONE,      LINECALLSTATE_DIALING,
    LINECALLSTATE_RINGBACK,   LINECALLSTATE_BUSY,         LINECALLSTATE_SPECIALINFO,   LINECALLSTATE_CONNECTED,
    LINECALLSTATE_PROCEEDING, LINECALLSTATE_ONHOLD,       LINECALLSTATE_CONFERENCED,   LINECALLSTATE_ONHOLDPENDCONF,
    LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_DISCONNECTED, LINECALLSTATE_UNKNOWN, LINECALLSTATE_IDLE,
};

template<typename Line>
struct World {
    std::unique_ptr<CHardwareInstance> channel;
    std::unique_ptr<Line> line;

    World(std::u16string_view integration, uint32_t dspKind, const std::u16string& switchName,
          const std::u16string& model)
    {
        static const bool once = [] {
            base::installClock(std::make_shared<SkippingClock>());
            setenv("QLPC_WAVE", "fake", 1);
            return true;
        }();
        (void)once;
        tsdi_channel_info_tag record{};
        std::copy(integration.begin(), integration.end(), record.szIntegration);
        channel = std::make_unique<CHardwareInstance>(record, dspKind);
        line = std::make_unique<Line>(channel.get(), u"fuzz", std::make_unique<VPhone>());
        line->SetSwitchType(switchName, model);
        line->Init(switchName, model);
        if (!line->GetConfig())
            abort();
    }

    // A fresh set of calls, one per state on the appearances, the chosen one selected.
    void resetCalls(uint8_t selected)
    {
        std::lock_guard lock(line->Mutex());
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
    }
};

} // namespace

using GenericWorld = World<tests::support::GenericSetLine>;
using NortelWorld = World<pbx::nortel::CNorM1>;
using LucentWorld = World<pbx::lucent::CATT7400>;

// The Lucent line's appearance watch, started for a queued request (that no pump runs) or not.
void setWatch(LucentWorld& world, bool on)
{
    std::lock_guard lock(world.line->Mutex());
    world.line->DeleteAllRequests();
    world.line->StopWatch();
    if (!on)
        return;
    auto request = std::make_unique<CAsyncRequest>(REQUEST_SETUPTRANSFER, 1, false);
    CAsyncRequest* raw = request.get();
    if (world.line->QueueRequest(request))
        world.line->StartWatch(raw);
}

// The Meridian 1 line: every record is requeued as the sync queue does, and the idle tick and
// the display timer come between them.
void runNortel(NortelWorld& world, const uint8_t* data, size_t size)
{
    for (size_t at = 0; at + 6 <= size; at += 6) {
        ChannelRecord record{data[at + 1], data[at + 2], data[at + 3], data[at + 4], 0, 0, 0};
        const uint32_t count = data[at + 5] % 7;
        if (data[at] & 1)
            world.line->dspEvent(record, count);
        else if (world.line->callControlEvent(record, count))
            world.line->onLineEvent(record, count);
        if (data[at] & 2)
            world.line->newDisplay();
        if (data[at] & 4) {
            ChannelRecord tick{channel::kNortelTickCode};
            world.line->onLineEvent(tick, 0);
        }
        if (data[at] & 8)
            world.line->DisplayTimerProc();
    }
}

// A line whose records reach it as the channel thread hands them on.
template<typename Line>
int runLine(World<Line>& world, const uint8_t* data, size_t size)
{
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GenericWorld generic(u"Lucen84", TSDI_DSP_CORVANE, u"Lucent Definity G3 Series", u"8434");
    static NortelWorld nortel(u"NorM1", TSDI_DSP_NORTEL, u"Nortel Meridian 1", u"2616");
    static LucentWorld lucent(u"Lucen84", TSDI_DSP_CORVANE, u"Lucent Definity G3 Series", u"8434");
    if (size < 1)
        return 0;
    if (data[0] & 0x80) {
        nortel.resetCalls(data[0]);
        const size_t displayBytes = size - 1 > 200 ? 200 : (size - 1) / 2;
        g_tsdiDisplay.assign(data + size - displayBytes, data + size);
        runNortel(nortel, data + 1, size - 1 - displayBytes);
        std::lock_guard lock(nortel.line->Mutex());
        for (CTSPCall* call = nortel.line->GetNextCall(nullptr); call; call = nortel.line->GetNextCall(call))
            if (call->GetCallState() == 0 || (call->GetCallState() & ~0xFFFFu))
                abort();
        return 0;
    }
    if (data[0] & 0x40) {
        lucent.resetCalls(data[0]);
        setWatch(lucent, (data[0] & 0x20) != 0);
        return runLine(lucent, data, size);
    }
    generic.resetCalls(data[0]);
    return runLine(generic, data, size);
}
