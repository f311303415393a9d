// Board-event records and screens through an NEC Dterm line: lamp changes (raw lamp id and mode),
// voice state and display texts of any length up to 200 bytes, with a station number from the
// input, on a line holding calls in every state the display tracking reads (held pending
// transfer on the first call's appearance or not, a conference or not). Lamp and voice records
// go through the line's call-control handler first, as the channel thread runs them. Every call
// the class remembers is reached only through the live-call registry.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/skipping_clock.h"
#include "platform/base/Clock.h"
#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/nec/NECdt.h"
#include "tsp/tsdi/tsdi.h"

using namespace tsp::provider;
using tsp::provider::pbx::nec::CNECdt;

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

// The lamps of the layout, so that most records reach a handler.
constexpr uint16_t kLamps[] = {0x1000, 0x1001, 0x1002, 0x1017, 0x5001, 0x5002, 0x5003, 0x5005,
                               0x5006, 0x5007, 0x5008, 0x5009, 0x0000, 0x1018, 0x5004, 0xFFFF};
constexpr uint8_t kModes[] = {1, 2, 4, 8, 16, 32, 64, 128};

constexpr int kLF1 = 12;
constexpr int kTransferKey = 36;
constexpr int kConferenceKey = 38;

struct World {
    std::unique_ptr<CHardwareInstance> channel;
    std::unique_ptr<CNECdt> line;

    World()
    {
        base::installClock(std::make_shared<SkippingClock>());
        setenv("QLPC_WAVE", "fake", 1);
        tsdi_channel_info_tag record{};
        const std::u16string integration = u"NEC";
        std::copy(integration.begin(), integration.end(), record.szIntegration);
        channel = std::make_unique<CHardwareInstance>(record, TSDI_DSP_CORVANE);
        line = std::make_unique<CNECdt>(channel.get(), u"fuzz", std::make_unique<VPhone>());
        line->SetSwitchType(u"NEC NEAX2400", u"Dterm Series III");
        line->Init(u"NEC NEAX2400", u"Dterm Series III");
        line->SetupConfigurableParameters();
        if (!line->GetConfig() || line->GetNumButtons() != 69)
            abort();
    }

    CCall* add(int button, DWORD state, const char16_t* caller)
    {
        auto* call = new CCall(line.get(), nullptr, 0, button);
        line->AddCall(call);
        call->SetState(state, 0);
        if (caller)
            call->SetCallerID(caller, 0);
        return call;
    }

    // A fresh set of calls: one per state on the line keys, a transfer in set-up (the first call
    // held pending on LF1) or a conference on LF1 with a party on the Conference key.
    void resetCalls(uint8_t shape)
    {
        std::lock_guard lock(line->Mutex());
        while (CTSPCall* call = line->GetNextCall(nullptr))
            line->RemoveCall(call);
        CTSPCall* chosen = nullptr;
        int i = 0;
        for (DWORD state : kStates) {
            CCall* call = add(kLF1 + 1 + (i % 8), state, i % 3 ? u"3201" : nullptr);
            call->SetOrigin(i % 2 ? LINECALLORIGIN_OUTBOUND : LINECALLORIGIN_INTERNAL);
            if (i == (shape >> 4))
                chosen = call;
            ++i;
        }
        line->SetFirstCallButton(shape & 1 ? kLF1 : -1);
        if (shape & 2) {
            add(kLF1, LINECALLSTATE_ONHOLDPENDTRANSFER, u"3201");
            chosen = add(kTransferKey, kStates[(shape >> 4) % 16], u"4567");
        }
        if (shape & 4) {
            CCall* conference = add(kLF1, LINECALLSTATE_CONNECTED, nullptr);
            conference->SetConferenceCall(conference);
            add(kLF1, LINECALLSTATE_CONFERENCED, u"3201")->SetConferenceCall(conference);
            add(kConferenceKey, LINECALLSTATE_CONFERENCED, u"4567")->SetConferenceCall(conference);
            line->SetBaseCall(conference);
            chosen = conference;
        }
        line->Appearances().SetLastBridgedCall(shape & 8 ? line->GetNextCall(nullptr) : nullptr);
        line->SetSelectedCall(chosen);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 3)
        return 0;
    world.resetCalls(data[0]);
    // The station: up to 7 digits.
    std::u16string station;
    for (uint8_t i = 0; i < data[1] % 8; ++i)
        station.push_back(static_cast<char16_t>(u'0' + (data[2] + i) % 10));
    world.line->SetStationText(station);
    data += 3;
    size -= 3;
    // Each record: a kind byte, then a lamp (lamp, mode), a voice state (device, state) or a
    // screen (length, that many bytes, at most 200).
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t kind = data[at] % 4;
        const uint8_t a = data[at + 1], b = data[at + 2];
        at += 3;
        if (kind == 0) {
            const uint16_t raw = a & 0x80 ? static_cast<uint16_t>(a << 8 | b) : kLamps[a % 16];
            ChannelRecord record{TSDI_LAMP_RAW, kModes[b % 8], static_cast<uint32_t>(raw & 0xFF),
                                 static_cast<uint32_t>(raw >> 8), 0, 0, 0};
            if (world.line->callControlEvent(record, 3))
                world.line->onLineEvent(record, 3);
        } else if (kind == 1) {
            ChannelRecord record{TSDI_VOICE_STATE, a, b, 0, 0, 0, 0};
            if (world.line->callControlEvent(record, 2))
                world.line->onLineEvent(record, 2);
        } else if (kind == 2) {
            const size_t length = std::min<size_t>({a, 200, size - at});
            std::u16string text;
            for (size_t i = 0; i < length; ++i)
                text.push_back(static_cast<char16_t>(data[at + i]));
            at += length;
            world.line->GetVPhone()->SetDisplay(text);
            world.line->OnNewDisplay();
        } else {
            // The display as the channel reads it from the set.
            const size_t length = std::min<size_t>({a, 200, size - at});
            g_tsdiDisplay.assign(data + at, data + at + length);
            at += length;
            world.line->newDisplay();
        }
        if (b & 0x40) {
            std::lock_guard lock(world.line->Mutex());
            if (CTSPCall* call = world.line->GetNextCall(nullptr))
                world.line->RefreshCallInfo(call);
        }
    }
    std::lock_guard lock(world.line->Mutex());
    for (CTSPCall* call = world.line->GetNextCall(nullptr); call; call = world.line->GetNextCall(call))
        if (call->GetCallState() == 0 || (call->GetCallState() & ~0xFFFFu))
            abort();
    return 0;
}
