#include "samples/ondara/RawDisplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using ondara::rawDisplayText;

namespace {

QL_DISPLAY displayOf(const std::string& first, const std::string& second)
{
    QL_DISPLAY display;
    std::memset(&display, 0, sizeof display);
    std::memcpy(display.row[0], first.data(), std::min(first.size(), sizeof display.row[0]));
    std::memcpy(display.row[1], second.data(), std::min(second.size(), sizeof display.row[1]));
    return display;
}

} // namespace

TEST(RawDisplayTest, EachRowUpToItsZeroAndNeverPastItsFortyCharacters)
{
    const std::string full(40, 'A');
    const std::string other(40, 'B');
    struct Case {
        std::string first, second, text;
    };
    const Case cases[] = {
        {"Hello", "World", "HelloWorld"},
        {"", "", ""},
        {"", "second", "second"},
        {full, "x", full + "x"},
        {full, other, full + other},
        {std::string("ab\0cd", 5), "ef", "abef"},
    };
    for (const Case& c : cases) {
        const QL_DISPLAY display = displayOf(c.first, c.second);
        EXPECT_EQ(rawDisplayText(display), c.text) << c.first << "|" << c.second;
    }
}

TEST(RawDisplayTest, AFullSecondRowStopsAtTheRecordsEnd)
{
    // The record sits right before other bytes that have no zero either: nothing of them shows.
    struct {
        QL_DISPLAY display;
        char after[16];
    } packed;
    std::memset(&packed, 'Z', sizeof packed);
    std::memset(packed.display.row[0], 'A', 40);
    std::memset(packed.display.row[1], 'B', 40);
    EXPECT_EQ(rawDisplayText(packed.display), std::string(40, 'A') + std::string(40, 'B'));
}
