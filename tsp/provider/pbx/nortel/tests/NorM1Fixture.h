#pragma once

// The Meridian 1 line's tests: hsk's fake with three "NorM1" channels on the "2616" set (stations
// 4000, 4001, 4002 in the simulated PBX's numbering; the lines' own records say "100" unless a
// test stores another), a provider that builds one CNorM1 per channel, TAPI's callbacks, the test
// clock and every trace switch on (the family tests' fixture, FamilyFixture.h). Board events are
// handed to the line as the channel's sync queue does; lamp events first store their mode in the
// virtual phone, as the call-control handler does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tsp/provider/pbx/frame/tests/FamilyFixture.h"
#include "tsp/provider/pbx/nortel/NorM1.h"
#include "tsp/provider/pbx/nortel/NortelTables.h"

namespace tsp::provider::pbx::nortel::testing {

using pbx::testing::FamilyChannels;
using pbx::testing::FamilyTest;
using pbx::testing::tapiCallHandle;
using pbx::testing::traceSwitches;

constexpr size_t kChannels = 3;

// Button ids of the default record's keys and of the keys the tests configure.
constexpr DWORD kFB0 = kFirstFeatureRow;           // DN "100", primary
constexpr DWORD kFB1 = kFirstFeatureRow + 1;       // a second DN (board button 1)
constexpr DWORD kFB15 = kFirstFeatureRow + 15;     // Call Transfer
constexpr DWORD kFB16 = kFirstFeatureRow + 16;     // Conference (board button 15)
constexpr DWORD kFB17 = kFirstFeatureRow + 17;     // Display (board button 16)
constexpr DWORD kHoldKey = 12;
constexpr DWORD kReleaseKey = 13;
constexpr DWORD kMessageKey = 14;

// A CNorM1 whose display timer can be made to fail.
class TestNorM1 : public CNorM1 {
public:
    using CNorM1::CNorM1;
    bool failArm = false;
    bool failCancel = false;

protected:
    bool ArmDisplayTimer(platform::base::WaitableTimer& timer, DWORD& error) override
    {
        if (failArm) {
            error = 0x57;
            return false;
        }
        return CNorM1::ArmDisplayTimer(timer, error);
    }
    bool CancelDisplayTimer(platform::base::WaitableTimer& timer, DWORD& error) override
    {
        if (failCancel) {
            error = 0x6;
            return false;
        }
        return CNorM1::CancelDisplayTimer(timer, error);
    }
};

class NorM1Test : public FamilyTest<TestNorM1> {
protected:
    using Base = FamilyTest<TestNorM1>;

    static FamilyChannels channels(uint32_t dspKind = TSDI_DSP_CORVANE, std::u16string_view phone = u"2616")
    {
        return FamilyChannels{u"Nortel Meridian 1", std::u16string(phone), u"NorM1", kChannels, dspKind};
    }
    // The channels on `phone`, the provider started, line 0 opened (unless `open` is false).
    void start(uint32_t dspKind = TSDI_DSP_CORVANE, std::u16string_view phone = u"2616", bool openLine = true)
    {
        Base::start(channels(dspKind, phone), openLine);
    }
    // The provider started and line 0 opened without its channel: the test plays the channel
    // thread (the pump, the lamps, dial tone, dial completion).
    void startWithoutChannel() { Base::startWithoutChannel(channels()); }

    // The default Meridian 1 record of DSP kind 1 with extra keys (board button, function,
    // number) and the rings reported, stored for line 0.
    static void storeRecord(std::initializer_list<RecordKey> keys, uint32_t ringsReported = 0)
    {
        Base::storeRecord(3, keys, false,
                          [&](CDevConfig& config) { config.SetWord(devconfig::kRingsReported, ringsReported); });
    }

    // A lamp event as the channel delivers it, without a pass of the pump before it.
    void lamp(DWORD button, DWORD mode) { Base::lamp(button, mode, false); }
    void event(uint32_t code, std::initializer_list<uint32_t> values = {})
    {
        ChannelRecord record{};
        record[0] = code;
        size_t i = 1;
        for (uint32_t v : values)
            record[i++] = v;
        line().OnLineEvent(record, static_cast<uint32_t>(values.size()));
    }
    void tick() { event(275); }
    void hook(bool offHook)
    {
        line().GetVPhone()->SetHookSwitchMode(PHONEHOOKSWITCHDEV_SPEAKER,
                                              offHook ? PHONEHOOKSWITCHMODE_MICSPEAKER : PHONEHOOKSWITCHMODE_ONHOOK);
    }
    // The display as the set shows it (row 1 padded to 24 columns, then row 2), then the line's
    // display handling.
    void show(const std::string& row1, const std::string& row2, bool parse = true)
    {
        std::string text = row1;
        text.resize(24, ' ');
        text += row2;
        text.resize(48, ' ');
        line().GetVPhone()->SetDisplay(NarrowToWide(text));
        if (parse)
            line().OnNewDisplay();
    }
};

} // namespace tsp::provider::pbx::nortel::testing
