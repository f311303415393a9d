// Board-event records and screens through a ROLM RolmPhone 400 line: the first bytes choose the
// switch variant, the rule file the engine holds (each shipped file, or none) and the calls on
// the line (one per state on the line keys, a consultation with the held call parked on the
// Connect key, a conference, a waiting call on Connect); then lamp changes (raw lamp id and mode,
// the call-waiting lamp 0x5B among them, and the Connect key, whose lamp the layout leaves out),
// voice states, channel information and display texts of up to 200 bytes. Lamp, voice and
// channel-information records go through the line's call-control handler first, as the channel
// thread runs them. Every call the class remembers is reached only through the live-call registry.

#include <unistd.h>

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
#include "tsp/provider/pbx/rolm/RLM8000.h"
#include "tsp/tsdi/tsdi.h"
#include "tsp/vorka/Vorka.h"

using namespace tsp::provider;
using namespace tsp::provider::pbx::rolm;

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

// Lamps of the layout (LF9, LF8, the message key, Conference, call waiting, volume) and others.
constexpr uint8_t kLamps[] = {0x4A, 0x49, 0x61, 0x59, 0x5B, 0x5B, 0x63, 0x53,
                              0x54, 0x55, 0x5C, 0x40, 0x00, 0x4C, 0x65, 0xFF};
constexpr uint8_t kModes[] = {1, 2, 4, 8, 16, 32, 64, 128};
constexpr const char* kRuleFiles[] = {"rolm8004.cfg", "rolm9005.cfg", "rolm9006.cfg", nullptr};
constexpr const char16_t* kSwitches[] = {u"Rolm 8000 Series", u"Rolm 9751 Series (9005 and earlier)",
                                         u"Rolm 9751 Series (9006 and later)"};

constexpr int kLF9 = 20;
constexpr int kConnectKey = 48;

struct World {
    std::unique_ptr<CHardwareInstance> channel;
    std::unique_ptr<CRLM8000> line;
    int rules = -1;       // the rule file the engine holds (3: none), -1 unknown
    std::string ruleDir;

    World()
    {
        base::installClock(std::make_shared<SkippingClock>());
        setenv("QLPC_WAVE", "fake", 1);
        // The channel information reads the variant's file from the install root: none there, so
        // a read leaves the engine without rules.
        setenv("QLPCPATH", "/nonexistent-qlpc-root", 1);
        ruleDir = std::string(QLPC_SOURCE_DIR) + "/tsp/provider/pbx/rolm/rules/";
        tsdi_channel_info_tag record{};
        const std::u16string integration = u"RLM8000";
        std::copy(integration.begin(), integration.end(), record.szIntegration);
        channel = std::make_unique<CHardwareInstance>(record, TSDI_DSP_CORVANE);
        line = std::make_unique<CRLM8000>(channel.get(), u"fuzz", std::make_unique<VPhone>());
        line->SetSwitchType(kSwitches[0], u"400");
        line->Init(kSwitches[0], u"400");
        line->SetupConfigurableParameters();
        if (!line->GetConfig() || line->GetNumButtons() != 53 || line->ConnectButton() != kConnectKey)
            abort();
    }

    void loadRules(int which)
    {
        if (which == rules)
            return;
        const std::string path = kRuleFiles[which] ? ruleDir + kRuleFiles[which] : ruleDir + "absent.cfg";
        const int16_t status = VORKA_read_config(path.c_str(), 0);
        if ((status == 0) != (kRuleFiles[which] != nullptr))
            abort();
        rules = which;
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

    // A fresh set of calls: one per state on the line keys; a consultation (the held call on
    // Connect, the consultation on LF9); a conference on LF9; a waiting call on Connect.
    void resetCalls(uint8_t shape)
    {
        std::lock_guard lock(line->Mutex());
        while (CTSPCall* call = line->GetNextCall(nullptr))
            line->RemoveCall(call);
        CTSPCall* chosen = nullptr;
        int i = 0;
        for (DWORD state : kStates) {
            CCall* call = add(kLF9 + 1 + (i % 8), state, i % 3 ? u"3201" : nullptr);
            call->SetOrigin(i % 2 ? LINECALLORIGIN_OUTBOUND : LINECALLORIGIN_INTERNAL);
            if (i == (shape >> 4))
                chosen = call;
            ++i;
        }
        line->SetConsultationButton(shape & 1 ? kLF9 : -1);
        if (shape & 2) {
            add(kConnectKey, LINECALLSTATE_ONHOLDPENDTRANSFER, u"3201");
            chosen = add(kLF9, kStates[(shape >> 4) % 16], u"4567");
        }
        if (shape & 4) {
            CCall* conference = add(kLF9, LINECALLSTATE_CONNECTED, nullptr);
            conference->SetConferenceCall(conference);
            add(kLF9, LINECALLSTATE_CONFERENCED, u"3201")->SetConferenceCall(conference);
            add(shape & 2 ? kConnectKey : kLF9, LINECALLSTATE_CONFERENCED, u"4567")->SetConferenceCall(conference);
            chosen = conference;
        }
        if (shape & 8)
            add(kConnectKey, LINECALLSTATE_OFFERING, nullptr);
        line->Appearances().SetLastBridgedCall(shape & 8 ? line->GetNextCall(nullptr) : nullptr);
        line->SetCallWaitingWinkMark(shape & 0x80);
        line->SetSelectedCall(chosen);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 3)
        return 0;
    // The variant by the switch name, as the provider sets it before the channel tells it.
    world.line->SetSwitchType(kSwitches[data[1] % 3], u"400");
    world.loadRules((data[1] >> 2) % 4);
    world.resetCalls(data[0]);
    std::u16string station;
    for (uint8_t i = 0; i < data[2] % 8; ++i)
        station.push_back(static_cast<char16_t>(u'0' + (data[2] + i) % 10));
    world.line->SetStationText(station);
    data += 3;
    size -= 3;
    // Each record: a kind byte and two value bytes, then for a screen that many bytes (at most
    // 200).
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t kind = data[at] % 6;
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
            // The Connect key has no lamp in the layout: its handler is reached as a configured
            // lamp would reach it, the set's lamp first.
            const DWORD mode = kModes[b % 8];
            world.line->GetVPhone()->SetLampMode(kConnectKey, mode, 0);
            std::lock_guard lock(world.line->Mutex());
            world.line->EventLampStatus(kConnectKey, mode);
        } else if (kind == 3) {
            ChannelRecord record{TSDI_CHAN_INFO, a, static_cast<uint32_t>(b & 0x0F), static_cast<uint32_t>(b >> 4),
                                 0, 0, 0};
            if (world.line->callControlEvent(record, 3))
                world.line->onLineEvent(record, 3);
            world.rules = -1; // a read may have replaced the engine's table
        } else if (kind == 4) {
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
