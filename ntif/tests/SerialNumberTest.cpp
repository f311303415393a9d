// The serial text both ways, and board key names.

#include <gtest/gtest.h>

#include "ntif/SerialNumber.h"
#include "ntif/tests/NtifFixture.h"

using namespace ntif;

namespace {

TEST(SerialNumberTest, TextsRoundTripIncludingNumbersOfSevenDigits)
{
    struct Case {
        uint32_t serial;
        const char* text;
    };
    for (const Case c : {Case{0x02312345, "AC074565"}, Case{0x00000005, "00000005"}, Case{0x34000000, "Z0000000"},
                         Case{(1u << 25) | (2u << 20) | 1'000'000u, "AB1000000"},
                         Case{(26u << 25) | (26u << 20) | 0xFFFFF, "ZZ1048575"}}) {
        EXPECT_EQ(serialText(c.serial), c.text);
        EXPECT_EQ(parseSerialText(c.text), c.serial) << c.text;
        EXPECT_EQ(parseBoardKeyName(std::string("Board 0") + c.text), c.serial);
    }
    EXPECT_EQ(boardKeyName(0x02312345), "Board 0AC074565");
}

TEST(SerialNumberTest, TextsOfAnyOtherShapeAreRefused)
{
    for (const char* text : {"", "AC07456", "AC0745650000", "aC074565", "A1074565", "[C074565", "AC07456X", "AC 74565",
                             "AB1048576", "AC-74565", "AC0074565", "AC0999999"})
        EXPECT_FALSE(parseSerialText(text).has_value()) << text;
    for (const char* name : {"Board AC074565", "Board0AC074565", "Boards 0AC074565", "Other", "Board 0"})
        EXPECT_FALSE(parseBoardKeyName(name).has_value()) << name;
    EXPECT_EQ(parseBoardKeyName("board 0AC074565"), 0x02312345u);
}

// A board whose number needs seven digits is found again under its own key, not taken for a new
// board at every enumeration.
class SerialKeyTest : public tests::ntif::NtifTest {};

TEST_F(SerialKeyTest, ABoardWithASevenDigitNumberIsFoundAgainByItsKey)
{
    const uint32_t serial = (1u << 25) | (2u << 20) | 1'000'001u;
    boards({{serial, 8}});
    start();
    EXPECT_EQ(lib().newBoards(), 1u);
    ASSERT_TRUE(configurationKey().openSubKey("Board 0AB1000001").ok());
    ASSERT_EQ(lib().configSetChannelMap(0, 0, 5), 101u);
    EXPECT_EQ(lib().configGetNumDevices(), 1u);
    EXPECT_EQ(lib().newBoards(), 1u);
    EXPECT_EQ(configurationKey().subKeyNames()->size(), 1u);
    EXPECT_EQ(lib().table()[0].present, 1u);
    uint32_t channel = 0;
    EXPECT_EQ(lib().configGetChannelMap(0, 0, &channel), 101u);
    EXPECT_EQ(channel, 5u);
}

} // namespace
