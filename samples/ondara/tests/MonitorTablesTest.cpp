#include "samples/ondara/MonitorTables.h"

#include "api/qlpcapi.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ondara;

TEST(MonitorTablesTest, ResultLines)
{
    EXPECT_FALSE(resultLine(QL_OK, 17));
    EXPECT_FALSE(resultLine(QL_QUEUE_EMPTY, 17));
    struct Case {
        int result;
        const char* line;
    };
    for (const Case c : {Case{QL_BD_FAIL, "QL_BD_FAIL return: chan = 17"},
                         Case{QL_NO_DRVR, "QL_NO_DRVR return: chan = 17"},
                         Case{QL_SYS_STOPPED, "QL_SYS_STOPPED return: chan = 17"},
                         Case{QL_NO_BOARD, "QL_NO_BOARD return: chan = 17"},
                         Case{QL_STOP, "QL_STOP return: chan = 17"},
                         Case{QL_CHANNEL_BUSY, "QL_CHANNEL_BUSY return: chan = 17"},
                         Case{QL_BAD_CHAN, "UNKNOWN return: chan = 17"},
                         Case{-1, "UNKNOWN return: chan = 17"}}) {
        const auto line = resultLine(c.result, 17);
        ASSERT_TRUE(line) << c.result;
        EXPECT_EQ(*line, c.line);
    }
}

TEST(MonitorTablesTest, EveryHandledCodeWithItsLabelsAndUnknownCodesInHex)
{
    struct Case {
        uint32_t code;
        const char* name;
        const char* hook;
        const char* voice;
        bool stops, display;
    };
    const Case cases[] = {
        {6, "QL_CHAN_REL", nullptr, nullptr, false, false},
        {7, "QL_CHAN_REL_FAIL", nullptr, nullptr, false, false},
        {8, "QL_DROP_OK", "On", "Inactive", false, false},
        {9, "QL_DROP_FAIL", nullptr, nullptr, false, false},
        {14, "QL_ON_HK_STATE", "On", nullptr, false, false},
        {15, "QL_OFF_HK_STATE", "Off", nullptr, false, false},
        {16, "QL_DISP_STABLE", nullptr, nullptr, false, true},
        {17, "QL_DISP_TIMEOUT", nullptr, nullptr, false, false},
        {20, "QL_LIGHT_CHANGE", nullptr, nullptr, false, false},
        {28, "QL_RING_DETECTED", nullptr, nullptr, false, false},
        {29, "QL_DIAL_OK", nullptr, "Active", false, false},
        {30, "QL_DIAL_FAIL", nullptr, "Inactive", false, false},
        {31, "QL_LC_OFF", nullptr, nullptr, false, false},
        {32, "QL_LC_ON", nullptr, nullptr, false, false},
        {37, "QL_LIGHT_DARK", nullptr, nullptr, false, false},
        {38, "QL_LIGHT_STEADY", nullptr, nullptr, false, false},
        {39, "QL_LIGHT_FLASH", nullptr, nullptr, false, false},
        {40, "QL_LIGHT_WINK", nullptr, nullptr, false, false},
        {41, "QL_LIGHT_BLINK", nullptr, nullptr, false, false},
        {50, "QL_LOSS_CARRIER", nullptr, nullptr, false, false},
        {51, "QL_GAIN_CARRIER", nullptr, nullptr, false, false},
        {52, "QL_CLEAR_DISPLAY", nullptr, nullptr, false, false},
        {54, "QL_WAIT_DISP_OK", nullptr, nullptr, false, false},
        {55, "QL_WAIT_DISP_TIMEOUT", nullptr, nullptr, false, false},
        {56, "QL_MISC_LIGHT_CHANGE", nullptr, nullptr, false, false},
        {500, "KWX_PHONE_HOOK_OFF", "Off", nullptr, false, false},
        {501, "KWX_PHONE_HOOK_ON", "On", nullptr, true, false},
        {502, "KWX_VOICE_ACTIVE", nullptr, "Active", false, false},
        {503, "KWX_VOICE_INACTIVE", nullptr, "Inactive", true, false},
    };
    auto same = [](const char* a, const char* b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); };
    for (const Case& c : cases) {
        const EventEntry* entry = findEvent(c.code);
        ASSERT_NE(entry, nullptr) << c.code;
        EXPECT_STREQ(entry->name, c.name);
        EXPECT_TRUE(same(entry->hook, c.hook)) << c.code;
        EXPECT_TRUE(same(entry->voice, c.voice)) << c.code;
        EXPECT_EQ(entry->stopsPlaying, c.stops) << c.code;
        EXPECT_EQ(entry->readsDisplay, c.display) << c.code;
        EXPECT_EQ(eventLine(c.code, 17), std::string(c.name) + " event: chan = 17");
    }
    for (uint32_t code : {1u, 18u, 33u, 36u, 42u, 53u, 504u, 0xABCDu})
        EXPECT_EQ(findEvent(code), nullptr) << code;
    EXPECT_EQ(eventLine(18, 17), "Unhandled event: chan = 17  event 12");
    EXPECT_EQ(eventLine(0xABCD, 3), "Unhandled event: chan = 3  event abcd");
}
