// The pure rules of the line events: the tone-monitoring masks, the display rows and the dial
// time-out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tapi/Constants.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/Display.h"
#include "tsp/provider/line/ToneMasks.h"

namespace tsp::provider {
namespace {

struct MaskCase {
    const char* name;
    ToneMonitoringInputs call;
    uint32_t progress;
    uint32_t tones;
};

constexpr DWORD kAllMedia = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE |
                            LINEMEDIAMODE_DATAMODEM | LINEMEDIAMODE_G3FAX;

TEST(ToneMonitoringMasks, ByStateAndWhatIsMonitored)
{
    const std::vector<MaskCase> cases = {
        {"dial tone", {LINECALLSTATE_DIALTONE, 0, false, false, false, kAllMedia, false}, 0x66, 0},
        {"dialing", {LINECALLSTATE_DIALING, 0, false, false, false, kAllMedia, false}, 0x101, 0},
        {"unknown", {LINECALLSTATE_UNKNOWN, 0, false, false, false, 0, false}, 0x101, 0},
        {"ringback, no media", {LINECALLSTATE_RINGBACK, 0, false, false, false, 0, false}, 0x200, 0},
        {"ringback, all media", {LINECALLSTATE_RINGBACK, 0, false, false, false, kAllMedia, false},
         0x200 | 0x10 | 0x4000, 2 | 8},
        {"ringback, fax only", {LINECALLSTATE_RINGBACK, 0, false, false, false, LINEMEDIAMODE_G3FAX, false},
         0x4200, 0},
        {"busy", {LINECALLSTATE_BUSY, 0, false, false, false, kAllMedia, false}, 4, 0},
        {"connected inbound with fax", {LINECALLSTATE_CONNECTED, LINECALLORIGIN_INBOUND, false, false, false,
                                        LINEMEDIAMODE_G3FAX, false}, 0x11903 | 8, 0},
        {"connected after a fax tone", {LINECALLSTATE_CONNECTED, LINECALLORIGIN_INBOUND, false, false, false,
                                        LINEMEDIAMODE_G3FAX, true}, 0x11903, 0},
        {"connected outbound", {LINECALLSTATE_CONNECTED, LINECALLORIGIN_OUTBOUND, false, false, false,
                                LINEMEDIAMODE_G3FAX, false}, 0x11903, 0},
        {"connected internal, no fax monitored", {LINECALLSTATE_CONNECTED, LINECALLORIGIN_INTERNAL, false, false,
                                                  false, LINEMEDIAMODE_INTERACTIVEVOICE, false}, 0x11903, 0},
        {"proceeding, voice", {LINECALLSTATE_PROCEEDING, 0, false, false, false, LINEMEDIAMODE_INTERACTIVEVOICE,
                               false}, 0x367, 2},
        {"proceeding, modem", {LINECALLSTATE_PROCEEDING, 0, false, false, false, LINEMEDIAMODE_DATAMODEM, false},
         0x377, 0},
        {"offering", {LINECALLSTATE_OFFERING, 0, false, false, false, kAllMedia, false}, 0, 0},
        {"idle with digits monitored", {LINECALLSTATE_IDLE, 0, true, false, false, kAllMedia, false}, 0, 1},
        {"connected, gathering and silence", {LINECALLSTATE_CONNECTED, LINECALLORIGIN_OUTBOUND, false, true, true,
                                              0, false}, 0x11903, 1 | 4},
        {"dial tone, silence", {LINECALLSTATE_DIALTONE, 0, false, false, true, 0, false}, 0x66, 4},
    };
    for (const auto& c : cases) {
        const auto masks = ToneMonitoringMasks(c.call);
        EXPECT_EQ(masks.first, c.progress) << c.name;
        EXPECT_EQ(masks.second, c.tones) << c.name;
    }
}

TEST(DisplayRows, TheStrideRule)
{
    const std::string abc48 = "ABCDEFGHIJKLMNOPQRSTUVWXabcdefghijklmnopqrstuvwx";
    // 48 characters on 2 x 24: rows from 0 and 24.
    EXPECT_EQ(DisplayRowsText(abc48, 2, 24), u"ABCDEFGHIJKLMNOPQRSTUVWXabcdefghijklmnopqrstuvwx");
    // 30 characters: rows from 0 and 15, each 24 long or up to the end.
    const std::string thirty = abc48.substr(0, 30);
    EXPECT_EQ(DisplayRowsText(thirty, 2, 24), u"ABCDEFGHIJKLMNOPQRSTUVWXPQRSTUVWXabcdef");
    // One row: the text cut to the columns.
    EXPECT_EQ(DisplayRowsText(abc48, 1, 40), u"ABCDEFGHIJKLMNOPQRSTUVWXabcdefghijklmnop");
    EXPECT_EQ(DisplayRowsText("", 2, 24), u"");
    EXPECT_EQ(DisplayRowsText(abc48, 0, 24), u"");
    EXPECT_EQ(DisplayRowsText(abc48, 2, 0), u"");
    // A geometry of more rows than the buffer holds bytes stops at the buffer.
    EXPECT_EQ(DisplayRowsText("AB", 0xFFFFFFFF, 0xFFFFFFFF).size(), 200u * 2);
    // Bytes above 0x7F become the character of that value.
    EXPECT_EQ(DisplayRowsText("\xE9t\xE9", 1, 24), u"\u00E9t\u00E9");
}

TEST(DisplayBuffer, TheTextAfterTheHeaderUpToItsEnd)
{
    std::string buffer(200, '\0');
    buffer[0] = 0x12;
    buffer[1] = 0x34;
    buffer.replace(2, 5, "HELLO");
    EXPECT_EQ(DisplayBufferText(buffer.data(), buffer.size()), "HELLO");
    // No NUL in the 200 bytes: the 198 text bytes, nothing past the buffer.
    const std::string full(200, 'X');
    EXPECT_EQ(DisplayBufferText(full.data(), full.size()), std::string(198, 'X'));
    EXPECT_EQ(DisplayBufferText(full.data(), 1), "");
    EXPECT_EQ(DisplayBufferText(nullptr, 200), "");
}

TEST(DialTimeout, DigitsPausesAndTheBounds)
{
    struct Case {
        const char16_t* digits;
        DWORD pause, duration, inter;
        int n, c;
        int64_t computed;
        DWORD timeout;
    };
    const std::u16string forty(40, u'7');
    const std::vector<Case> cases = {
        {u"12345", 200, 10, 10, 5, 0, 2900, 10000},
        {forty.c_str(), 200, 20, 20, 40, 0, 17800, 17800},
        // Commas only: no gap between digits is counted for a text without digits.
        {u",", 200, 10, 10, 0, 1, 4000, 10000},
        {u",,,,,,,,,,", 200, 10, 10, 0, 10, 22000, 22000},
        {u"", 200, 10, 10, 0, 0, 2000, 10000},
        // Only digits and commas count.
        {u"9,W55#*", 100, 10, 10, 3, 1, 200 + 1000 + 300 + 2000, 10000},
        // Far past 32 bits: the time-out stops at the largest.
        {u"1,1", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 2, 1, 4 * 42949672950LL + 2000, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        const DialTimeout t = ComputeDialTimeout(c.digits, c.pause, c.duration, c.inter);
        EXPECT_EQ(t.digits, c.n);
        EXPECT_EQ(t.pauses, c.c);
        EXPECT_EQ(t.computedMs, c.computed);
        EXPECT_EQ(t.timeoutMs, c.timeout);
    }
}

} // namespace
} // namespace tsp::provider
