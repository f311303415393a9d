// Screens of any text through an Optiset line and its grammar: a shape byte (the model: 2 x 24 or
// one without a display; which call is selected; the Connect key holding a call pending
// transfer), a station of up to 7 digits, then screens of 0-220 bytes (each byte a character, as
// the board's 8-bit text arrives) handed to OnNewDisplay, and to ParseDisplay through
// RefreshCallInfo, on a line holding calls in every state. GetParty and the grammar run on each
// text too: a party is dialable and within its limits, a parsed screen's reason is 1, 2, 4 or 8
// and its origin 2 or 4, and nothing is read outside the text (ASan).

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/skipping_clock.h"
#include "platform/base/Clock.h"
#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/pbx/optiset/Optiset.h"
#include "tsp/provider/pbx/optiset/OptisetDisplay.h"
#include "tsp/tsdi/tsdi.h"

using namespace tsp::provider;
using namespace tsp::provider::pbx::optiset;

namespace {

namespace base = platform::base;

constexpr DWORD kStates[] = {
    LINECALLSTATE_OFFERING,   LINECALLSTATE_ACCEPTED,     LINECALLSTATE_DIALTONE,      LINECALLSTATE_DIALING,
    LINECALLSTATE_RINGBACK,   LINECALLSTATE_BUSY,         LINECALLSTATE_SPECIALINFO,   LINECALLSTATE_CONNECTED,
    LINECALLSTATE_PROCEEDING, LINECALLSTATE_ONHOLD,       LINECALLSTATE_CONFERENCED,   LINECALLSTATE_ONHOLDPENDCONF,
    LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_DISCONNECTED, LINECALLSTATE_UNKNOWN, LINECALLSTATE_IDLE,
};
constexpr int kLF1 = 12;
constexpr int kConnectKey = 21;
constexpr size_t kMaxText = 220;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool dialable(const std::u16string& s)
{
    for (char16_t c : s)
        if (!((c >= u'0' && c <= u'9') || c == u'#' || c == u'*'))
            return false;
    return true;
}

struct Line {
    std::unique_ptr<CHardwareInstance> channel;
    std::unique_ptr<COptiset> line;

    explicit Line(const std::u16string& model)
    {
        tsdi_channel_info_tag record{};
        const std::u16string integration = u"Optiset";
        std::copy(integration.begin(), integration.end(), record.szIntegration);
        channel = std::make_unique<CHardwareInstance>(record, TSDI_DSP_CORVANE);
        line = std::make_unique<COptiset>(channel.get(), u"fuzz", std::make_unique<VPhone>());
        line->SetSwitchType(u"Siemems Hicom 300 E", model);
        line->Init(u"Siemems Hicom 300 E", model);
        line->SetupConfigurableParameters();
        if (!line->GetConfig() || line->GetNumButtons() != kLayoutRows)
            abort();
    }

    // One call per state on the Line/Feature keys, the chosen one selected; with `pending`, a
    // call held pending transfer on the Connect key.
    void resetCalls(uint8_t shape)
    {
        std::lock_guard lock(line->Mutex());
        while (CTSPCall* call = line->GetNextCall(nullptr))
            line->RemoveCall(call);
        CTSPCall* chosen = nullptr;
        int i = 0;
        for (DWORD state : kStates) {
            auto* call = new CCall(line.get(), nullptr, 0, kLF1 + (i % 8));
            line->AddCall(call);
            call->SetState(state, 0);
            call->SetOrigin(i % 2 ? LINECALLORIGIN_OUTBOUND : LINECALLORIGIN_INTERNAL);
            if (i % 3 == 0)
                call->SetCallerID(u"3201", 0);
            if (i == (shape >> 4))
                chosen = call;
            ++i;
        }
        if (shape & 2) {
            auto* held = new CCall(line.get(), nullptr, 0, kConnectKey);
            line->AddCall(held);
            held->SetState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0);
        }
        line->SetSelectedCall(shape & 4 ? nullptr : chosen);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool clockInstalled = [] {
        base::installClock(std::make_shared<fuzz_support::SkippingClock>());
        setenv("QLPC_WAVE", "fake", 1);
        return true;
    }();
    (void)clockInstalled;
    static Line advance(u"Advance Plus");
    static Line basic(u"Basic");
    if (size < 3)
        return 0;
    Line& world = data[0] & 1 ? basic : advance;
    world.resetCalls(data[0]);
    std::u16string station;
    for (uint8_t i = 0; i < data[1] % 8; ++i)
        station.push_back(static_cast<char16_t>(u'0' + (data[2] + i) % 10));
    world.line->SetStationText(station);
    data += 3;
    size -= 3;
    // Each screen: a length byte (scaled to 0-220), then that many bytes.
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>({static_cast<size_t>(data[at]) * kMaxText / 255, kMaxText, size - at - 1});
        ++at;
        std::u16string text;
        for (size_t i = 0; i < length; ++i)
            text.push_back(static_cast<char16_t>(data[at + i]));
        at += length;

        world.line->GetVPhone()->SetDisplay(text);
        world.line->OnNewDisplay();
        {
            std::lock_guard lock(world.line->Mutex());
            for (CTSPCall* call = world.line->GetNextCall(nullptr); call; call = world.line->GetNextCall(call)) {
                call->SetDisplay(text);
                world.line->RefreshCallInfo(call);
                check(dialable(call->GetCallerID()) || call->GetCallerID() == u"3201");
            }
        }

        const OptisetScreen s = ParseOptisetScreen(text, 24, station);
        check(dialable(s.calling) && s.calling.size() <= kLongestParty);
        check(dialable(s.redirecting) && s.redirecting.size() <= kLongestParty);
        if (s.parsed) {
            check(s.reason == 1 || s.reason == 2 || s.reason == 4 || s.reason == 8);
            check(s.origin == LINECALLORIGIN_INTERNAL || s.origin == LINECALLORIGIN_EXTERNAL);
            check(s.row1.size() == 24 && s.row2.size() == 24);
        }
        bool trunk = false;
        const size_t word = length % 5, shortest = length % 4, longest = length % 30;
        const std::u16string party = GetParty(text, word, shortest, longest, length & 1, trunk);
        check(dialable(party) && party.size() <= longest && (party.empty() || party.size() >= shortest));
        check(!(trunk && !party.empty()));
    }
    return 0;
}
