#pragma once

// The Mitel SX line's tests on the family tests' fixture: hsk's fake with three "MitelSX"
// channels on the "Superset 430" set, a provider that builds one CMitelSX per channel. Board
// events are handed to the line as the channel's sync queue does; lamp events first store their
// mode in the virtual phone, as the call-control handler does (the pump is the test's to run).

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/pbx/frame/tests/FamilyFixture.h"
#include "tsp/provider/pbx/mitel/MitelSX.h"
#include "tsp/provider/pbx/mitel/MitelTables.h"

namespace tsp::provider::pbx::mitel::testing {

using namespace tsp::provider::pbx::testing;

constexpr size_t kChannels = 3;
// CDevConfig::UseDefault's number of the Mitel integration.
constexpr DWORD kDefaultRecord = 4;

// Button ids of the keys the tests use.
constexpr DWORD kLA0 = kFirstAppearanceRow;     // "100", primary
constexpr DWORD kLA1 = kFirstAppearanceRow + 1;
constexpr DWORD kHoldKey = 16;
constexpr DWORD kSuperkey = 15;
constexpr DWORD kMessageKey = 12;

class MitelSXTest : public FamilyTest<CMitelSX> {
protected:
    using Family = FamilyTest<CMitelSX>;

    static FamilyChannels channels(uint32_t dspKind, std::u16string_view phone)
    {
        return {u"Mitel SX-2000S", std::u16string(phone), u"MitelSX", kChannels, dspKind};
    }
    // The channels on `phone`, the provider started, line 0 opened (unless `open` is false).
    void start(uint32_t dspKind = TSDI_DSP_CORVANE, std::u16string_view phone = u"Superset 430", bool openLine = true)
    {
        Family::start(channels(dspKind, phone), openLine);
    }
    // The provider started and line 0 opened without its channel: the test plays the channel
    // thread (the pump, the lamps, dial tone, dial completion).
    void startWithoutChannel() { Family::startWithoutChannel(channels(TSDI_DSP_CORVANE, u"Superset 430")); }

    // The default Mitel record of DSP kind 1 with extra keys (board button, function,
    // number), stored for line 0.
    static void storeRecord(std::initializer_list<RecordKey> keys, uint32_t ringsReported = 0)
    {
        Family::storeRecord(kDefaultRecord, keys, false,
                            [&](CDevConfig& config) { config.SetWord(devconfig::kRingsReported, ringsReported); });
    }

    // A lamp event as the channel delivers it, without a pass of the pump.
    void lamp(DWORD button, DWORD mode) { Family::lamp(button, mode, false); }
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
    // The set's screen: four rows, each blank-padded to 40 columns.
    static std::string screen(const std::string& row1, const std::string& row2 = "", const std::string& row3 = "",
                              const std::string& row4 = "")
    {
        std::string text;
        for (const std::string* r : {&row1, &row2, &row3, &row4}) {
            std::string row = *r;
            row.resize(40, ' ');
            text += row;
        }
        return text;
    }
    // The screen shown on the virtual phone, then the line's display handling.
    void show(const std::string& row1, const std::string& row2 = "", const std::string& row3 = "", bool parse = true)
    {
        line().GetVPhone()->SetDisplay(NarrowToWide(screen(row1, row2, row3)));
        if (parse)
            line().OnNewDisplay();
    }
    // A soft key of `function` shown at `position` (-1: it went away), as the board reports it.
    void softkey(uint32_t function, int32_t position)
    {
        if (position < 0)
            event(TSDI_SK_DISABLE, {function});
        else
            event(TSDI_SK_ENABLE, {function, static_cast<uint32_t>(position) & 0xFF,
                                         static_cast<uint32_t>(position) >> 8});
    }
};

} // namespace tsp::provider::pbx::mitel::testing
