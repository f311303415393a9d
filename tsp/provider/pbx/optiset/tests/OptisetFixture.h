#pragma once

// The Optiset line's tests on the family tests' fixture: hsk's fake with three "Optiset"
// channels on the "Advance Plus" set (or another model), a provider that builds one COptiset per
// channel. Most tests open line 0 without its channel and play the channel thread themselves:
// lamp events store their mode in the virtual phone first, as the call-control handler does, and
// the pump runs before the line hears of the event.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/pbx/frame/tests/FamilyFixture.h"
#include "tsp/provider/pbx/optiset/Optiset.h"
#include "tsp/provider/pbx/optiset/OptisetTables.h"

namespace tsp::provider::pbx::optiset::testing {

using namespace tsp::provider::pbx::testing;

constexpr size_t kChannels = 3;
// CDevConfig::UseDefault's number of the Optiset integration.
constexpr DWORD kDefaultRecord = 6;

// Line/Feature key k is button 11 + k; the default record programs LF1 "100", LF9 Hold, LF10
// Connect, LF11 Transfer, LF12 Conference.
constexpr DWORD lf(DWORD k) { return kFirstLineFeatureRow - 1 + k; }
constexpr DWORD kLF1 = lf(1);
constexpr DWORD kLF2 = lf(2);
constexpr DWORD kHoldKey = lf(9);
constexpr DWORD kConnectKey = lf(10);
constexpr DWORD kTransferKey = lf(11);
constexpr DWORD kConferenceKey = lf(12);

class OptisetTest : public FamilyTest<COptiset> {
protected:
    using Family = FamilyTest<COptiset>;

    static FamilyChannels channels(std::u16string_view phone)
    {
        return {u"Siemems Hicom 300 E", std::u16string(phone), u"Optiset", kChannels, TSDI_DSP_CORVANE};
    }
    void start(std::u16string_view phone = u"Advance Plus", bool openLine = true)
    {
        Family::start(channels(phone), openLine);
    }
    // Line 0 opened without its channel: the test plays the channel thread.
    void startWithoutChannel(std::u16string_view phone = u"Advance Plus") { Family::startWithoutChannel(channels(phone)); }

    // The default Optiset record (or, `bare`, one without keys) with extra keys (board button,
    // function, number), stored for line 0; `station`: the line's own number.
    static void storeRecord(std::initializer_list<RecordKey> keys, uint32_t ringsReported = 0, bool bare = false,
                            std::u16string_view station = {})
    {
        Family::storeRecord(kDefaultRecord, keys, bare, [&](CDevConfig& config) {
            config.SetWord(devconfig::kRingsReported, ringsReported);
            if (!station.empty())
                config.SetText(devconfig::kStation, devconfig::kStationChars, devconfig::kStationWriteChars, station);
        });
    }

    // The set's screen: two rows, each blank-padded to 24 columns.
    static std::string screen(const std::string& row1, const std::string& row2 = "")
    {
        std::string a = row1, b = row2;
        a.resize(24, ' ');
        b.resize(24, ' ');
        return a + b;
    }
    // An answered call on LF1: connected, selected, its lamp steady.
    CCall* connected(DWORD button = kLF1) { return Family::connected(button); }
};

} // namespace tsp::provider::pbx::optiset::testing
