#pragma once

// CMitelSX's feature checks and step machines on the test clock, the test playing the channel
// thread (the pump, the soft keys, lamps and dial tone the machines wait for).

#include <chrono>
#include <future>
#include <thread>

#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/pbx/mitel/tests/MitelSXFixture.h"

namespace tsp::provider::pbx::mitel::testing {

constexpr DRV_REQUESTID kRequest = 7;

using Presses = std::vector<std::pair<uint32_t, uint32_t>>;

class MitelFeaturesTest : public MitelSXTest {
protected:
    // A soft key as the channel thread sees it, without the screen read of a disable.
    void shown(DWORD function, int32_t position) { line().SoftkeyChanged(function, position); }
    // An answered call on `button`: connected, selected, its lamp steady.
    CCall* connected(DWORD button = kLA0) { return Family::connected(button); }
    std::vector<LONG> replies(DRV_REQUESTID id = kRequest) const { return Family::replies(id); }
    static Presses softPresses()
    {
        Presses out;
        for (const auto& c : tests::support::FakeTsdi::instance().calls("TSDI_PressSoftKeyButton"))
            out.emplace_back(c.args.at(0), c.args.at(1));
        return out;
    }
    // Setup transfer of `call` up to its completion; the consultation call.
    CTSPCall* setupTransfer(CCall* call)
    {
        HDRVCALL hd = nullptr;
        EXPECT_EQ(line().TSP_lineSetupTransfer(kRequest, call, nextTapiCall(), &hd, nullptr),
                  static_cast<LONG>(kRequest));
        pump();
        shown(kSkTransConf, -1);
        shown(kSkBackToHeld, 0x26);
        pump();
        dialTone();
        pump();
        return reinterpret_cast<CTSPCall*>(hd);
    }

    // Waits (bounded in real time) until a thread this test drives is asleep on the test clock,
    // besides the waits that were there before (the provider's own threads).
    bool asleep()
    {
        return clock->waitForSleepers(m_baseSleepers + 1);
    }
    void countSleepers() { m_baseSleepers = clock->sleeperCount(); }
    // Waits (bounded in real time) until the trace holds `text`.
    bool waitLogged(const std::string& text)
    {
        for (int i = 0; i < 5000; ++i) {
            if (logged(text))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    size_t m_baseSleepers = 0;
};

} // namespace tsp::provider::pbx::mitel::testing
