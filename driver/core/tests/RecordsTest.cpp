// The records of the request contract and the board's record header: sizes and exact bytes.

#include <gtest/gtest.h>

#include "driver/core/HostInterface.h"
#include "driver/include/TovexIoctl.h"

using namespace driver;
using driver::core::tovex_h2b_command_tag;

using Bytes = std::vector<uint8_t>;

TEST(TovexRecords, CodesFollowTheDeviceTypeAndFunction)
{
    EXPECT_EQ(IOCTL_TOVEX_GET_REVISION, 0xC0DE2004u);
    EXPECT_EQ(IOCTL_TOVEX_SEND_COMMAND, 0xC0DE203Cu);
    EXPECT_EQ(IOCTL_TOVEX_GET_SUBSYSTEMID, 0xC0DE2068u);
    EXPECT_EQ(IOCTL_TOVEX_TEST2, 0xC0DE2184u);
    EXPECT_EQ(IOCTL_TOVEX_FLUSH_RECORD_QUEUE, 0xC0DE2214u);
}

TEST(TovexRecords, GoldenBytes)
{
    EXPECT_EQ(TOVEX_COMMAND({1, 0xFFFF, 0x0066, 2, {0xAA, 0xBB}}).encode(),
              (Bytes{0x01, 0x00, 0xFF, 0xFF, 0x66, 0x00, 0x02, 0x00, 0xAA, 0xBB}));
    EXPECT_EQ(TOVEX_RESPONSE({0x0065, 1, {0x7E}}).encode(), (Bytes{0x65, 0x00, 0x01, 0x00, 0x7E}));
    const auto event = TOVEX_EVENT{0x1234, 0xBEEF, 0}.encode();
    EXPECT_EQ(Bytes(event.begin(), event.end()), (Bytes{0x34, 0x12, 0xEF, 0xBE, 0, 0, 0, 0}));
    EXPECT_EQ(TOVEX_BOARD_STATE({3, 0x01020304}).encode(), (Bytes{3, 0, 0, 0, 4, 3, 2, 1}));
    EXPECT_EQ(TOVEX_INIT_EVENT({0x80000005, 1, 2}).encode(), (Bytes{5, 0, 0, 0x80, 1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(TOVEX_MEM_XFER({0x40000, 2, {9, 8}}).encode(), (Bytes{0, 0, 4, 0, 2, 0, 0, 0, 9, 8}));
    EXPECT_EQ(TOVEX_FLASH_XFER({3, 0x10, 1, {0x5A}}).encode(),
              (Bytes{3, 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0, 0x5A}));
    const auto tag = tovex_h2b_command_tag{5, 0xFFFF, 0x0102, 7, 0x0A0B0C0D, 2}.encode();
    EXPECT_EQ(Bytes(tag.begin(), tag.end()),
              (Bytes{5, 0, 0xFF, 0xFF, 2, 1, 7, 0, 0x0D, 0x0C, 0x0B, 0x0A, 2, 0, 0, 0}));

    TOVEX_TRACE_EVENT trace;
    trace.code = 0x0201;
    trace.length = 3;
    trace.data[0] = 'a';
    trace.data[95] = 'z';
    const auto traceBytes = trace.encode();
    ASSERT_EQ(traceBytes.size(), 100u);
    EXPECT_EQ(traceBytes[0], 0x01);
    EXPECT_EQ(traceBytes[2], 3);
    EXPECT_EQ(traceBytes[4], 'a');
    EXPECT_EQ(traceBytes[99], 'z');

    TOVEX_CONFIG_INFO config;
    config.words = {16, 1, 6, 3, 4, 5, 6, 7};
    const Bytes configBytes = config.encode();
    ASSERT_EQ(configBytes.size(), 32u);
    EXPECT_EQ(configBytes[8], 6);
    EXPECT_EQ(configBytes[28], 7);
}

TEST(TovexRecords, SizesAndRoundTrips)
{
    EXPECT_EQ(TOVEX_EVENT::kSize, 8u);
    EXPECT_EQ(TOVEX_TRACE_EVENT::kSize, 100u);
    EXPECT_EQ(TOVEX_BOARD_STATE::kSize, 8u);
    EXPECT_EQ(TOVEX_INIT_EVENT::kSize, 12u);
    EXPECT_EQ(TOVEX_CONFIG_INFO::kSize, 32u);
    EXPECT_EQ(tovex_h2b_command_tag::kSize, 16u);

    TOVEX_COMMAND command;
    ASSERT_TRUE(TOVEX_COMMAND::decode(TOVEX_COMMAND({2, 16, 61, 3, {1, 2, 3}}).encode(), command));
    EXPECT_EQ(command.kind, 2);
    EXPECT_EQ(command.channel, 16);
    EXPECT_EQ(command.data, (Bytes{1, 2, 3}));
    // A header that claims more data than the buffer holds keeps what there is.
    ASSERT_TRUE(TOVEX_COMMAND::decode(Bytes{1, 0, 0, 0, 1, 0, 50, 0, 7}, command));
    EXPECT_EQ(command.length, 50);
    EXPECT_EQ(command.data, (Bytes{7}));
    EXPECT_FALSE(TOVEX_COMMAND::decode(Bytes{1, 0, 0}, command));

    TOVEX_RESPONSE response;
    EXPECT_FALSE(TOVEX_RESPONSE::decode(Bytes{0, 0, 5, 0, 1}, response)); // length beyond the bytes
    TOVEX_INIT_EVENT init;
    ASSERT_TRUE(TOVEX_INIT_EVENT::decode(TOVEX_INIT_EVENT({1, 2, 3}).encode(), init));
    EXPECT_EQ(init, (TOVEX_INIT_EVENT{1, 2, 3}));
    const auto tagBytes = tovex_h2b_command_tag{3, 4, 5, 6, 7, 8}.encode();
    EXPECT_EQ(tovex_h2b_command_tag::decode(tagBytes), (tovex_h2b_command_tag{3, 4, 5, 6, 7, 8}));
}
