#include "tsp/tsdi/EventRules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "tsp/tsdi/Channel.h"

using namespace tsp::tsdi;
using ::testing::ElementsAreArray;

namespace {

std::vector<uint8_t> bytesOf(const Packet& packet) { return {packet.bytes().begin(), packet.bytes().end()}; }

} // namespace

TEST(EventRules, TheNativeEventsAsPackets)
{
    struct Case {
        uint16_t integration;
        uint16_t code;
        uint16_t datum;
        std::vector<uint8_t> packet;
    };
    const Case cases[] = {
        {1, 407, 0x0302, {1, 5, 1, 0x02, 0x03}},
        {1, 408, 0x0201, {1, 5, 2, 0x01, 0x02}},
        {1, 409, 0, {1, 3, 3}},
        {1, 400, 0x0512, {1, 6, 4, 1, 0x12, 0x05}},
        {1, 403, 0x0512, {1, 6, 4, 4, 0x12, 0x05}},
        {4, 403, 0x0512, {1, 6, 4, 4, 0x12, 0}},
        {2, 406, 0x4A4A, {1, 6, 4, 7, 0x4A, 0}},
        {1, 16, 1, {1, 3, 5}},
        {1, 16, 0, {1, 3, 6}},
        {1, 410, 0x1234, {1, 4, 7, 0x34}},
        {1, 114, 0, {1, 4, 8, 1}},
        {1, 30, 0, {1, 4, 8, 2}},
        {1, 24, 0, {1, 4, 8, 3}},
        {1, 14, 0, {1, 4, 9, 1}},
        {1, 15, 0, {1, 4, 9, 0}},
        {1, 25, 0, {1, 3, 10}},
        {1, 29, 0, {1, 3, 11}},
        {1, 51, 0, {1, 4, 12, 1}},
        {1, 50, 0, {1, 4, 12, 0}},
        {2, 411, 0xA53C, {1, 6, 13, 0x3C, 0x0A, 0x05}},
        {1, 412, 0x0102, {1, 6, 14, 1, 0x02, 0x01}},
        {4, 427, 0x0102, {1, 6, 14, 16, 0x02, 0}},
        {1, 415, 0xFFFF, {1, 4, 15, 4}},
    };
    for (const Case& c : cases) {
        const EventTranslation t = translateEvent(c.integration, {}, c.code, c.datum);
        ASSERT_EQ(t.action, EventAction::Send) << c.code;
        EXPECT_THAT(bytesOf(t.packet), ElementsAreArray(c.packet)) << c.code << " on " << c.integration;
    }
    for (uint16_t code : {0, 13, 17, 399, 428, 1000})
        EXPECT_EQ(translateEvent(1, {}, code, 0).action, EventAction::Unexpected) << code;
}

TEST(EventRules, DropRulesInTheirOrder)
{
    struct Case {
        EventFlags flags;
        uint16_t code;
        EventAction action;
    };
    const Case cases[] = {
        // The stop's off-hook is seen even on a blocked channel.
        {{true, false, true}, 15, EventAction::OffHookSeen},
        {{true, false, true}, 114, EventAction::OffHookSeen},
        {{true, true, false}, 14, EventAction::Ignored},
        {{false, true, false}, 114, EventAction::Ignored},
        {{false, true, false}, 15, EventAction::Send},
        {{false, false, true}, 14, EventAction::Blocked},
        {{false, false, true}, 400, EventAction::Blocked},
        {{false, false, true}, 1000, EventAction::Blocked},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translateEvent(1, c.flags, c.code, 0).action, c.action) << c.code;
}

TEST(EventRules, CallAppearanceKeyCheck)
{
    struct Case {
        uint16_t integration;
        uint16_t datum;
        bool appearance;
    };
    const Case cases[] = {
        {1, 0x11, false}, {3, 0x11, false},
        {2, 0x5B, false}, {2, 0x4A, true}, {2, 0x00, true},
        {4, 0x00, false}, {4, 0x01, true}, {4, 0x0C, true}, {4, 0x0D, false},
        {5, 0x10, false}, {5, 0x11, true}, {5, 0x0F, true}, {5, 0x800F, true}, {5, 0x53, false},
        {6, 0x16, false}, {6, 0x17, true}, {6, 0x401D, true}, {6, 0x1E, false},
        {7, 0x1000, true}, {7, 0x1017, true}, {7, 0x1018, false}, {7, 0x0010, false}, {7, 0x5002, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isCallAppearanceKey(c.integration, c.datum), c.appearance)
            << c.integration << " datum " << c.datum;
}

TEST(EventRules, PacketView)
{
    const uint8_t good[] = {1, 4, 9, 0, 0xEE};
    auto packet = Packet::parse(good);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->length(), 4);
    EXPECT_THAT(std::vector<uint8_t>(packet->data().begin(), packet->data().end()), ElementsAreArray({0}));
    const std::vector<std::vector<uint8_t>> bad = {{}, {1, 3}, {1, 2, 0}, {1, 7, 0, 0, 0, 0, 0}, {1, 5, 1, 0}};
    for (const auto& bytes : bad)
        EXPECT_FALSE(Packet::parse(bytes)) << bytes.size();
    EXPECT_STREQ(packetName(Packet(1, 16, {})), "UNKNOWN CC EVENT CODE");
    EXPECT_STREQ(packetName(Packet(2, 17, {0x35})), "TSDI_DTMF");
    EXPECT_STREQ(packetName(Packet(2, 22, {0})), "UNKNOWN DSP EVENT CODE");
    EXPECT_STREQ(packetName(Packet(3, 1, {})), "UNKNOWN EVENT TYPE");
}
