#include <gtest/gtest.h>

#include "platform/eventlog/StringList.h"

namespace platform::eventlog {
namespace {

TEST(StringList, GoldenBytes)
{
    const std::vector<uint8_t> golden = {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 'h', 'i',
                                         0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(encodeStrings({"hi", ""}), golden);
    auto decoded = decodeStrings(golden);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), (std::vector<std::string>{"hi", ""}));
    EXPECT_EQ(encodeStrings({}).size(), 4u);
}

TEST(StringList, RejectsDamagedBytes)
{
    auto good = encodeStrings({"abc", "de"});
    std::vector<std::vector<uint8_t>> damaged = {
        {},                                         // no count
        {good.begin(), good.end() - 1},             // truncated string
        {good.begin(), good.begin() + 6},           // truncated length
        {0xFF, 0xFF, 0xFF, 0xFF},                   // more strings than an entry holds
        {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}, // length past the end
    };
    auto trailing = good;
    trailing.push_back(0);
    damaged.push_back(trailing);
    for (size_t i = 0; i < damaged.size(); ++i)
        EXPECT_EQ(decodeStrings(damaged[i]).error(), base::ErrorCode::InvalidData) << i;
}

} // namespace
} // namespace platform::eventlog
