#pragma once

// The Lucent line device's tests on the family tests' fixture (FamilyFixture.h): hsk's fake with
// two channels of a Lucent set, and a provider that makes a CATT7400 per channel as the
// product's does. Line 0 is opened to TAPI without starting its channel, so the handlers and the
// pump run on the test's thread alone.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/pbx/frame/tests/FamilyFixture.h"
#include "tsp/provider/pbx/lucent/ATT7400.h"
#include "tsp/vorka/Vorka.h"

namespace tsp::provider::pbx::lucent::testing {

using pbx::testing::FamilyChannels;
using pbx::testing::FamilyTest;

constexpr size_t kChannels = 2;
constexpr int kCA1 = 17, kCA2 = 18, kCA3 = 19;

inline ChannelRecord rec(uint32_t code, uint32_t v1 = 0, uint32_t v2 = 0, uint32_t v3 = 0)
{
    return ChannelRecord{code, v1, v2, v3, 0, 0, 0};
}

class LucentTest : public FamilyTest<CATT7400> {
protected:
    using Base = FamilyTest<CATT7400>;

    void SetUp() override
    {
        Base::SetUp();
        vorka::resetForTests();
    }
    void TearDown() override
    {
        Base::TearDown();
        vorka::resetForTests();
    }
    std::unique_ptr<CLineDevice> makeLine(CHardwareInstance* channel, std::u16string name) override
    {
        return CATT7400::Create(channel, std::move(name), std::make_unique<VPhone>());
    }

    // Every channel a Lucent set of `phone`; line 0 opened to TAPI without starting its channel,
    // so the handlers run on the test's thread alone.
    void start(std::u16string_view phone = u"7434D", bool open = true)
    {
        Base::start(FamilyChannels{u"Lucent Definity G3 Series", std::u16string(phone),
                                   phone == u"8434" ? u"Lucen84" : u"Lucen74", kChannels, TSDI_DSP_CORVANE},
                    false);
        if (open) {
            HDRVLINE handle = nullptr;
            ASSERT_EQ(line().CTSPLineDevice::TSP_lineOpen(tapi.line(), &handle, TSPI_VERSION, tapi.lineEvent()), 0);
        }
    }

    // A lamp change as the call-control handler passes it: the virtual phone takes the mode,
    // then the class sees the raw record.
    // With m_pumpFirst the request pump runs between the two, as on the channel thread.
    void lamp(DWORD raw, DWORD mode)
    {
        const LONG answer = line().GetLampID_TSP(raw);
        ASSERT_NE(answer, -1) << std::hex << raw;
        const DWORD button = static_cast<DWORD>(answer) & ~kSecondLampBit;
        const DWORD which = (static_cast<DWORD>(answer) & kSecondLampBit) ? 1 : 0;
        setLamp(button, mode, which);
        if (m_pumpFirst)
            pump();
        line().OnLineEvent(rec(TSDI_LAMP_RAW, mode, raw & 0xFF, raw >> 8), 3);
    }
    VPhone& phone() const { return *line().GetVPhone(); }
    // Both lamps of appearance k (1-based) from their raw ids.
    static DWORD statusLamp(int button) { return 0x800D + 2 * (button - 16); }
    static DWORD inUseLamp(int button) { return 0x800C + 2 * (button - 16); }

    CCall* addCall(DWORD state, int button = kCA1, bool select = true, DWORD origin = LINECALLORIGIN_INBOUND)
    {
        return Base::addCall(static_cast<DWORD>(button), state, 0, select, origin);
    }
    std::vector<CTSPCall*> callsOn(int button) const
    {
        std::vector<CTSPCall*> out;
        for (CTSPCall* c = line().GetNextCall(nullptr); c; c = line().GetNextCall(c))
            if (c->GetButtonID() == button)
                out.push_back(c);
        return out;
    }

    bool m_pumpFirst = false;
};

} // namespace tsp::provider::pbx::lucent::testing
