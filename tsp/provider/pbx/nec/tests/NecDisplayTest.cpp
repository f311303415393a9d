// The NEC caller-identification grammar over the golden screens of station 100: trunk and forward
// tags, the right-aligned calling number and its limits, the time-of-day screen's row-2 number,
// the redirecting number and the station's own number.

#include <gtest/gtest.h>

#include <string>

#include "platform/tapi/Tspi.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/pbx/nec/NECdt.h"

namespace {

using tsp::provider::NarrowToWide;
using tsp::provider::WideToNarrow;
using tsp::provider::pbx::nec::ParseNecDisplay;

struct Screen {
    const char* id;
    const char* row1;
    const char* row2;
    const char* caller;
    const char* redirecting;
    DWORD reason;
    DWORD origin;
};

std::u16string rows(const char* row1, const char* row2)
{
    std::string text(row1);
    text.resize(20, ' ');
    std::string second(row2);
    second.resize(20, ' ');
    return NarrowToWide(text + second);
}

TEST(NecDisplayGrammar, GoldenScreensOfStation100)
{
    const Screen screens[] = {
        {"N1", "  DDD 4567   5551234", "", "5551234", "", 1, 4},
        {"N2", "  FDA 4567   5551234", "", "5551234", "4567", 8, 2},
        {"N3", "  FDB 4567   5551234", "", "5551234", "4567", 2, 2},
        {"N4", "  FDN 4567   5551234", "", "5551234", "4567", 4, 2},
        {"N5", "  FX            3201", "", "3201", "", 1, 4},
        {"N6", "  WATS          3201", "", "3201", "", 1, 4},
        {"N7", "  TIE           3201", "", "3201", "", 1, 4},
        {"N8", "  FDA 100    5551234", "", "5551234", "", 8, 2},
        {"N9", "                3201", "", "3201", "", 1, 2},
        {"N10", "    JOHN SMITH      ", "10:15 AM        3201", "3201", "", 1, 2},
        {"N11", "             5551234", "10:15 PM        32A1", "5551234", "", 1, 2},
        {"N12", "             5551234", "10:15 PM        3201", "3201", "", 1, 2},
        // The number must end at 11-19: one ending at 10 is not looked at.
        {"N13", "    5551234         ", "", "", "", 1, 2},
        {"N14", " 5551234567890123456", "", "5551234567890123456", "", 1, 2},
        // Position 0 is never part of the number.
        {"N15", "55512345678901234567", "", "5512345678901234567", "", 1, 2},
        {"N16", "                   5", "", "", "", 1, 2},
        {"N17", "             *12#345", "", "*12#345", "", 1, 2},
        {"N18", "  FDA   4567 5551234", "", "5551234", "4567", 8, 2},
        {"N19", "  FDA 4      5551234", "", "5551234", "", 8, 2},
        // A trunk tag needs its blank: "DDDX" is no trunk.
        {"trunk", "  DDDX          3201", "", "3201", "", 1, 2},
        // The simulated PBX's internal screen: the time on row 1, the number alone on row 2.
        {"row 2 alone", "  9:41 AM JOHN SMITH", "3201", "3201", "", 1, 2},
        // The time-of-day screen with a blank row 2 keeps row 1's number.
        {"PM blank", "  PM         5551234", "", "5551234", "", 1, 2},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.id);
        const auto parse = ParseNecDisplay(rows(s.row1, s.row2), u"100");
        ASSERT_TRUE(parse.parsed);
        EXPECT_EQ(WideToNarrow(parse.callingParty), s.caller);
        EXPECT_EQ(WideToNarrow(parse.redirectingParty), s.redirecting);
        EXPECT_EQ(parse.reason, s.reason);
        EXPECT_EQ(parse.origin, s.origin);
    }
    EXPECT_TRUE(ParseNecDisplay(rows("  FDA 100    5551234", ""), u"100").primaryDnDropped);
}

TEST(NecDisplayGrammar, BlankOrShortTextsAreSafe)
{
    // N20: an empty or all-blank display is not parsed.
    EXPECT_FALSE(ParseNecDisplay(u"", u"100").parsed);
    EXPECT_FALSE(ParseNecDisplay(std::u16string(40, u' '), u"100").parsed);
    // Texts shorter than the two rows read as blanks past their end; longer ones past row 2
    // are not read.
    EXPECT_EQ(WideToNarrow(ParseNecDisplay(u"  FDA 4567   555", u"100").callingParty), "555");
    EXPECT_EQ(WideToNarrow(ParseNecDisplay(u"  FDA 4567   555", u"100").redirectingParty), "4567");
    EXPECT_EQ(WideToNarrow(ParseNecDisplay(u"  FDA 45", u"100").redirectingParty), "45");
    std::u16string longText = rows("             5551234", "");
    longText += u" 10:15 PM 3201";
    EXPECT_EQ(WideToNarrow(ParseNecDisplay(longText, u"100").callingParty), "5551234");
}

} // namespace
