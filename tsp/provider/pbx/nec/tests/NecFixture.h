#pragma once

// The NEC Dterm line's tests on the frame's family fixture: one FakeTsdi channel of "NEC
// NEAX2400" with the integration "NEC" (the class's default line record: LF1 an appearance of
// "100", message waiting on LF5 and off LF6), its line not opened unless a test asks, with helpers
// that put lamps, hook state and screens on the line's virtual phone as the channel thread does.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/pbx/frame/tests/FamilyFixture.h"
#include "tsp/provider/pbx/nec/NECdt.h"

namespace nectest {

using namespace tsp::provider;
using namespace tsp::provider::pbx;
using namespace tsp::provider::pbx::nec;

constexpr int kLF1 = 12;
constexpr int kLF2 = 13;
constexpr int kMwiKey = 44;

class NecTest : public tsp::provider::pbx::testing::FamilyTest<CNECdt> {
protected:
    std::unique_ptr<CLineDevice> makeLine(CHardwareInstance* channel, std::u16string name) override
    {
        return CNECdt::Create(channel, std::move(name), std::make_unique<VPhone>());
    }
    void start(std::u16string_view phone = u"Dterm Series III")
    {
        FamilyTest::start({u"NEC NEAX2400", std::u16string(phone), u"NEC", 1}, false);
    }
    VPhone& phone() const { return *line().GetVPhone(); }

    // A lamp change as the channel thread delivers it: the virtual phone first, then the class.
    void lamp(int button, DWORD mode)
    {
        phone().SetLampMode(static_cast<DWORD>(button), mode, 0);
        const LONG raw = line().GetButtonLampID(static_cast<DWORD>(button), 0);
        ChannelRecord record{TSDI_LAMP_RAW, mode, static_cast<uint32_t>(raw) & 0xFF,
                             (static_cast<uint32_t>(raw) >> 8) & 0xFF};
        line().OnLineEvent(record, 3);
    }
    void offHook(bool off)
    {
        phone().SetHookSwitchMode(PHONEHOOKSWITCHDEV_SPEAKER,
                                  off ? PHONEHOOKSWITCHMODE_MICSPEAKER : PHONEHOOKSWITCHMODE_ONHOOK);
    }
    // The screen as two rows of 20 characters.
    static std::u16string screen(const char* row1, const char* row2 = "")
    {
        std::string a(row1), b(row2);
        a.resize(20, ' ');
        b.resize(20, ' ');
        return NarrowToWide(a + b);
    }
    void display(const std::u16string& text)
    {
        phone().SetDisplay(text);
        line().OnNewDisplay();
    }
    // The line opened to `tapi` without its channel thread: the test plays the channel.
    void openLine()
    {
        HDRVLINE handle = nullptr;
        ASSERT_EQ(line().CTSPLineDevice::TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent()), 0);
    }
    // The states TAPI was told of for a call, in order.
    std::vector<DWORD> postedStates(const CTSPCall* call) const
    {
        std::vector<DWORD> out;
        for (const auto& e : tapi.events(LINE_CALLSTATE))
            if (e.htCall == call->GetTapiCall())
                out.push_back(static_cast<DWORD>(e.p1));
        return out;
    }
    // A call on a button in a state, added to the line.
    // The call is on the station's address (0) unless the button has an address of its own.
    CCall* addCall(int button, DWORD state, DWORD mode = 0, const char16_t* caller = nullptr)
    {
        CTSPButton* key = line().GetButton(static_cast<DWORD>(button));
        const DWORD address = key && key->GetAddressID() < line().GetNumAddresses() ? key->GetAddressID() : 0;
        auto* call = new CCall(&line(), nextTapiCall(), address, button);
        line().AddCall(call);
        call->SetState(state, mode);
        if (caller)
            call->SetCallerID(caller, 0);
        return call;
    }
    std::vector<CTSPCall*> callsOn(int button) const
    {
        std::vector<CTSPCall*> out;
        for (CTSPCall* c = line().GetNextCall(nullptr); c; c = line().GetNextCall(c))
            if (c->GetButtonID() == button)
                out.push_back(c);
        return out;
    }
    std::vector<CTSPCall*> liveCallsOn(int button) const
    {
        std::vector<CTSPCall*> out;
        for (CTSPCall* c : callsOn(button))
            if (c->GetCallState() != LINECALLSTATE_IDLE)
                out.push_back(c);
        return out;
    }
};

} // namespace nectest
