// Board-event records and soft-key changes through a Mitel Superset 430 line: soft keys shown
// and gone (any function, any position), lamp changes (raw lamp id and mode), voice state and
// screens of any length up to 200 bytes, on a line holding calls in every state on its two line
// appearances, one of them selected, a transfer party saved or not (so that Back to Held going
// away reaches the bail decisions, their digits read from the set's screen). Records go through
// the line's call-control handler first, as the channel thread runs them. A tracked soft key's
// position is the one the last change gave it; every call left is in a state TAPI knows.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/skipping_clock.h"
#include "platform/base/Clock.h"
#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/mitel/MitelSX.h"
#include "tsp/provider/pbx/mitel/MitelTables.h"
#include "tsp/tsdi/tsdi.h"

using namespace tsp::provider;
using tsp::provider::pbx::mitel::CMitelSX;

// The display bytes TSDI_GetDisplay hands out (tsp_tsdi_stubs.cpp).
extern std::vector<uint8_t> g_tsdiDisplay;

namespace {

namespace base = platform::base;
namespace mitel = tsp::provider::pbx::mitel;

using fuzz_support::SkippingClock;

constexpr DWORD kStates[] = {
    LINECALLSTATE_OFFERING,   LINECALLSTATE_ACCEPTED,     LINECALLSTATE_DIALTONE,      LINECALLSTATE_DIALING,
    LINECALLSTATE_RINGBACK,   LINECALLSTATE_BUSY,         LINECALLSTATE_SPECIALINFO,   LINECALLSTATE_CONNECTED,
    LINECALLSTATE_PROCEEDING, LINECALLSTATE_ONHOLD,       LINECALLSTATE_CONFERENCED,   LINECALLSTATE_ONHOLDPENDCONF,
    LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_DISCONNECTED, LINECALLSTATE_UNKNOWN, LINECALLSTATE_IDLE,
};

// The set's lamps (line appearances 1-12, Message, Microphone) and two it does not have.
constexpr uint16_t kLamps[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                               0x09, 0x0A, 0x0B, 0x0C, 0xFF, 0xFE, 0x00, 0x1234};
constexpr uint8_t kModes[] = {1, 2, 4, 8, 16, 32, 64, 128};
// The soft-key functions the line keeps, and two it does not.
constexpr uint8_t kFunctions[] = {2, 3, 4, 5, 13, 16, 14, 11, 1, 9};

constexpr int kLA0 = static_cast<int>(mitel::kFirstAppearanceRow);
constexpr int kLA1 = kLA0 + 1;

struct World {
    std::unique_ptr<CHardwareInstance> channel;
    std::unique_ptr<CMitelSX> line;

    World()
    {
        base::installClock(std::make_shared<SkippingClock>());
        setenv("QLPC_WAVE", "fake", 1);
        tsdi_channel_info_tag record{};
        const std::u16string integration = u"MitelSX";
        std::copy(integration.begin(), integration.end(), record.szIntegration);
        channel = std::make_unique<CHardwareInstance>(record, TSDI_DSP_CORVANE);
        line = std::make_unique<CMitelSX>(channel.get(), u"fuzz", std::make_unique<VPhone>());
        line->SetSwitchType(u"Mitel SX-2000S", u"Superset 430");
        line->Init(u"Mitel SX-2000S", u"Superset 430");
        line->SetupConfigurableParameters();
        if (!line->GetConfig() || line->GetNumButtons() == 0)
            abort();
    }

    CCall* add(int button, DWORD state)
    {
        auto* call = new CCall(line.get(), nullptr, 0, button);
        line->AddCall(call);
        call->SetState(state, 0);
        return call;
    }

    // A fresh set of calls: one per state on the two appearances, a consultation on the held
    // call's appearance or a conference of two, the chosen call selected.
    void resetCalls(uint8_t shape)
    {
        std::lock_guard lock(line->Mutex());
        while (CTSPCall* call = line->GetNextCall(nullptr))
            line->RemoveCall(call);
        CTSPCall* chosen = nullptr;
        int i = 0;
        for (DWORD state : kStates) {
            CCall* call = add(i % 2 ? kLA1 : kLA0, state);
            call->SetOrigin(i % 2 ? LINECALLORIGIN_OUTBOUND : LINECALLORIGIN_INTERNAL);
            if (i == (shape >> 4))
                chosen = call;
            ++i;
        }
        if (shape & 2) {
            add(kLA0, LINECALLSTATE_ONHOLDPENDTRANSFER);
            chosen = add(kLA0, LINECALLSTATE_CONNECTED);
        }
        if (shape & 4) {
            CCall* conference = add(kLA0, LINECALLSTATE_CONNECTED);
            conference->SetConferenceCall(conference);
            add(kLA0, LINECALLSTATE_CONFERENCED)->SetConferenceCall(conference);
            CCall* consult = add(kLA0, LINECALLSTATE_CONNECTED);
            consult->SetConferenceCall(conference);
            line->SetBaseCall(conference);
            chosen = shape & 8 ? consult : conference;
        }
        line->SetSelectedCall(chosen);
    }
};

bool tracked(DWORD function)
{
    return std::find(std::begin(mitel::kTrackedSoftkeys), std::end(mitel::kTrackedSoftkeys), function)
           != std::end(mitel::kTrackedSoftkeys);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 2)
        return 0;
    world.resetCalls(data[0]);
    // The transfer party: up to 7 digits, or none.
    std::u16string party;
    for (uint8_t i = 0; i < data[1] % 8; ++i)
        party.push_back(static_cast<char16_t>(u'0' + (data[1] + i) % 10));
    world.line->SetTransferParty(party);
    data += 2;
    size -= 2;
    std::map<DWORD, int32_t> expected;
    // Each record: a kind byte, two bytes, and for a screen that many bytes more.
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t kind = data[at] % 6;
        const uint8_t a = data[at + 1], b = data[at + 2];
        at += 3;
        ChannelRecord record{};
        uint32_t count = 0;
        if (kind == 0) {
            // Shown: the board's position word, as hsk sends it (low byte, high byte).
            const DWORD function = data[at - 3] & 0x80 ? a : kFunctions[a % 10];
            record = {TSDI_SK_ENABLE, function, b, static_cast<uint32_t>(data[at - 3] >> 4 & 1), 0, 0, 0};
            count = 3;
            if (tracked(function))
                expected[function] = static_cast<int32_t>(record[2] + 256 * record[3]);
        } else if (kind == 1) {
            const DWORD function = kFunctions[a % 10];
            record = {TSDI_SK_DISABLE, function, 0, 0, 0, 0, 0};
            count = 1;
            if (tracked(function))
                expected[function] = -1;
        } else if (kind == 2) {
            const uint16_t raw = a & 0x80 ? static_cast<uint16_t>(a << 8 | b) : kLamps[a % 16];
            record = {TSDI_LAMP_RAW, kModes[b % 8], static_cast<uint32_t>(raw & 0xFF),
                      static_cast<uint32_t>(raw >> 8), 0, 0, 0};
            count = 3;
        } else if (kind == 3) {
            record = {TSDI_VOICE_STATE, a, b, 0, 0, 0, 0};
            count = 2;
        } else {
            // A screen: the virtual phone's (kind 4) or the set's as the channel reads it (5).
            const size_t length = std::min<size_t>({a, 200, size - at});
            if (kind == 4) {
                std::u16string text;
                for (size_t i = 0; i < length; ++i)
                    text.push_back(static_cast<char16_t>(data[at + i]));
                world.line->GetVPhone()->SetDisplay(text);
                world.line->OnNewDisplay();
            } else {
                g_tsdiDisplay.assign(data + at, data + at + length);
            }
            at += length;
            continue;
        }
        if (world.line->callControlEvent(record, count))
            world.line->onLineEvent(record, count);
        // Now and then straight to the soft-key handler, with a position no board sends.
        if (b & 0x40) {
            const DWORD function = kFunctions[b % 10];
            const int32_t position = static_cast<int32_t>(static_cast<uint32_t>(a) << 24 | b);
            world.line->SoftkeyChanged(function, position);
            if (tracked(function))
                expected[function] = position;
        }
    }
    for (const auto& [function, position] : expected)
        if (world.line->SoftkeyPosition(function) != position)
            abort();
    std::lock_guard lock(world.line->Mutex());
    for (CTSPCall* call = world.line->GetNextCall(nullptr); call; call = world.line->GetNextCall(call))
        if (call->GetCallState() == 0 || (call->GetCallState() & ~0xFFFFu))
            abort();
    return 0;
}
