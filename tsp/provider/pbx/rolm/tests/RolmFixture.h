#pragma once

// The ROLM class's tests on the family fixture (FamilyFixture.h): RolmPhone 400 lines on FakeTsdi
// channels (integration "RLM8000", the class's default line record: LF9 an appearance of "100",
// Conference LF25, message waiting LF35, Hold, Connect and Transfer on the feature keys), with
// helpers that put lamps, hook state and screens on the line's virtual phone as the channel
// thread does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/pbx/frame/tests/FamilyFixture.h"
#include "tsp/provider/pbx/rolm/RLM8000.h"

namespace rolmtest {

using namespace tsp::provider;
using namespace tsp::provider::pbx;
using namespace tsp::provider::pbx::rolm;

constexpr size_t kChannels = 1;
constexpr int kLF8 = 19;
constexpr int kLF9 = 20;
constexpr int kConferenceKey = 36;
constexpr int kMwiKey = 46;
constexpr int kHoldKey = 47;
constexpr int kConnectKey = 48;
constexpr int kTransferKey = 49;
constexpr int kCallWaiting = 52;

class RolmTest : public tsp::provider::pbx::testing::FamilyTest<CRLM8000> {
protected:
    std::unique_ptr<CLineDevice> makeLine(CHardwareInstance* channel, std::u16string name) override
    {
        return CRLM8000::Create(channel, std::move(name), std::make_unique<VPhone>());
    }
    // The provider started over the channels' records; no line is opened.
    void start(std::u16string_view sw = u"Rolm 8000 Series", std::u16string_view phone = u"400")
    {
        FamilyTest::start({std::u16string(sw), std::u16string(phone), u"RLM8000", kChannels}, false);
    }
    VPhone& phone() const { return *line().GetVPhone(); }

    // A lamp change as the channel thread delivers it: the virtual phone first, then the class
    // (no pump in between, unlike the family fixture's).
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
    // The screen as two rows of 30 characters.
    static std::u16string screen(const char* row1, const char* row2 = "")
    {
        std::string a(row1), b(row2);
        a.resize(30, ' ');
        b.resize(30, ' ');
        return NarrowToWide(a + b);
    }
    void display(const std::u16string& text)
    {
        phone().SetDisplay(text);
        line().OnNewDisplay();
    }
    // A call on a button in a state, added to the line.
    // The call is on the station's address (0) unless the button has an address of its own.
    CCall* addCall(int button, DWORD state, DWORD mode = 0, const char16_t* caller = nullptr)
    {
        CTSPButton* key = line().GetButton(static_cast<DWORD>(button));
        const DWORD address = key && key->GetAddressID() < line().GetNumAddresses() ? key->GetAddressID() : 0;
        auto* call = new CCall(&line(), nullptr, address, button);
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

} // namespace rolmtest
