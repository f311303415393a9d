// The device socket's frames byte for byte, their limits, and the NTSTATUS to Win32 error table.

#include <gtest/gtest.h>

#include "platform/device/DeviceError.h"
#include "platform/device/Frames.h"

using namespace platform;
using namespace platform::device;
using base::ErrorCode;

namespace {

std::vector<uint8_t> encode(const Frame& frame)
{
    auto bytes = encodeFrame(frame);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? bytes.value() : std::vector<uint8_t>{};
}

TEST(DeviceFramesTest, GoldenBytes)
{
    const uint8_t input[] = {0xAA, 0xBB};
    struct Case {
        const char* what;
        Frame frame;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"hello", HelloFrame{1, 0x01020304}, {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01}},
        {"open",
         OpenFrame{0x11, "\\\\.\\T"},
         {0x02, 0x00, 0x00, 0x00, 0x11, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00, '\\', '\\', '.', '\\', 'T'}},
        {"opened",
         OpenedFrame{0x11, 0xC0000034, 0x0203},
         {0x03, 0x00, 0x00, 0x00, 0x11, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x00, 0x00, 0xC0, 0x03, 0x02, 0, 0, 0, 0, 0, 0}},
        {"ioctl",
         IoctlFrame{2, 3, 4, 0xC0DE203C, 104, input, false},
         {0x04, 0x00, 0x00, 0x00, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,
          0x3C, 0x20, 0xDE, 0xC0, 104, 0, 0, 0, 2, 0, 0, 0, 0xAA, 0xBB}},
        {"internal ioctl",
         IoctlFrame{2, 3, 4, 0xC0DE2200, 0, {}, true},
         {0x05, 0x00, 0x00, 0x00, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,
          0x00, 0x22, 0xDE, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"read",
         ReadFrame{5, 6, 7, 15, 0x8000},
         {0x06, 0x00, 0x00, 0x00, 5, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0,
          15, 0, 0, 0, 0x00, 0x80, 0, 0}},
        {"write",
         WriteFrame{5, 6, 7, 1, input},
         {0x07, 0x00, 0x00, 0x00, 5, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0,
          1, 0, 0, 0, 2, 0, 0, 0, 0xAA, 0xBB}},
        {"cancel", CancelFrame{9}, {0x08, 0x00, 0x00, 0x00, 9, 0, 0, 0, 0, 0, 0, 0}},
        {"cancel thread",
         CancelThreadFrame{1, 0x1234},
         {0x09, 0x00, 0x00, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0}},
        {"close", CloseFrame{1}, {0x0A, 0x00, 0x00, 0x00, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"closed", ClosedFrame{1, 0}, {0x0B, 0x00, 0x00, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"completed",
         CompletedFrame{8, 0x00000000, 6, input},
         {0x0C, 0x00, 0x00, 0x00, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
          0xAA, 0xBB}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.frame), c.bytes) << c.what;
        auto decoded = decodeFrame(c.bytes);
        ASSERT_TRUE(decoded.ok()) << c.what;
        EXPECT_EQ(encode(decoded.value()), c.bytes) << c.what;
    }
}

TEST(DeviceFramesTest, Sizes)
{
    EXPECT_EQ(encode(HelloFrame{}).size(), kFrameHeadBytes + 8);
    EXPECT_EQ(encode(OpenedFrame{}).size(), kFrameHeadBytes + 20);
    EXPECT_EQ(encode(IoctlFrame{}).size(), kFrameHeadBytes + 36);
    EXPECT_EQ(encode(CompletedFrame{}).size(), kFrameHeadBytes + 24);
    // The largest frames stay within the limit both sides receive into.
    const std::vector<uint8_t> largest(kMaxTransferBytes);
    EXPECT_LE(encode(IoctlFrame{1, 1, 1, 1, kMaxTransferBytes, largest, false}).size(), kMaxFrameBytes);
    EXPECT_LE(encode(WriteFrame{1, 1, 1, 1, largest}).size(), kMaxFrameBytes);
    EXPECT_LE(encode(CompletedFrame{1, 0, 0, largest}).size(), kMaxFrameBytes);
}

TEST(DeviceFramesTest, LimitsAreCheckedBothWays)
{
    const std::vector<uint8_t> tooLarge(kMaxTransferBytes + 1);
    EXPECT_EQ(encodeFrame(IoctlFrame{1, 1, 1, 1, 0, tooLarge, false}).error(), ErrorCode::InvalidParameter);
    EXPECT_EQ(encodeFrame(IoctlFrame{1, 1, 1, 1, kMaxTransferBytes + 1, {}, false}).error(),
              ErrorCode::InvalidParameter);
    EXPECT_EQ(encodeFrame(ReadFrame{1, 1, 1, 1, kMaxTransferBytes + 1}).error(), ErrorCode::InvalidParameter);
    EXPECT_EQ(encodeFrame(WriteFrame{1, 1, 1, 1, tooLarge}).error(), ErrorCode::InvalidParameter);
    EXPECT_EQ(encodeFrame(CompletedFrame{1, 0, 0, tooLarge}).error(), ErrorCode::InvalidParameter);
    const std::string longName(kMaxNameBytes + 1, 'x');
    EXPECT_EQ(encodeFrame(OpenFrame{1, longName}).error(), ErrorCode::InvalidParameter);

    const std::vector<uint8_t> completed = encode(CompletedFrame{8, 0, 2, std::vector<uint8_t>{1, 2}});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    auto with = [&](size_t at, uint8_t value) {
        auto bytes = completed;
        bytes[at] = value;
        return bytes;
    };
    ASSERT_EQ(completed.size(), kFrameHeadBytes + 26);
    const std::vector<uint8_t> cut(completed.begin(), completed.begin() + kFrameHeadBytes + 25);
    auto longer = completed;
    longer.push_back(0);
    const Case cases[] = {
        {"empty", {}},
        {"head only, short", {0x0C, 0x00, 0x00}},
        {"type zero", with(0, 0)},
        {"type past the last", with(0, 13)},
        {"reserved", with(3, 1)},
        {"output length past the bytes", with(24, 3)},
        {"output length past the limit", with(26, 0x10)},
        {"one byte short", cut},
        {"one byte over", longer},
        {"name length past the limit", {0x02, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01}},
        {"larger than any frame", std::vector<uint8_t>(kMaxFrameBytes + 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeFrame(c.bytes).error(), ErrorCode::InvalidData) << c.what;

    auto read = encode(ReadFrame{1, 1, 1, 1, kMaxTransferBytes});
    read[32] = 0xFF;
    read[33] = 0xFF;
    EXPECT_EQ(decodeFrame(read).error(), ErrorCode::InvalidData);
}

TEST(DeviceErrorTest, NtStatusMapsToWin32Error)
{
    using namespace platform::kernel;
    struct Case {
        NtStatus status;
        ErrorCode error;
    };
    const Case cases[] = {
        {STATUS_SUCCESS, ErrorCode::Success},
        {STATUS_PENDING, ErrorCode::IoPending},
        {STATUS_CANCELLED, ErrorCode::OperationAborted},
        {STATUS_DEVICE_BUSY, ErrorCode::Busy},
        {STATUS_ACCESS_DENIED, ErrorCode::AccessDenied},
        {STATUS_INVALID_PARAMETER, ErrorCode::InvalidParameter},
        {STATUS_BUFFER_TOO_SMALL, ErrorCode::InsufficientBuffer},
        {STATUS_BUFFER_OVERFLOW, ErrorCode::MoreData},
        {STATUS_NO_SUCH_DEVICE, ErrorCode::FileNotFound},
        {STATUS_OBJECT_NAME_NOT_FOUND, ErrorCode::FileNotFound},
        {STATUS_DEVICE_DOES_NOT_EXIST, ErrorCode::DeviceNotConnected},
        {STATUS_DEVICE_NOT_READY, ErrorCode::NotReady},
        {STATUS_NOT_IMPLEMENTED, ErrorCode::InvalidFunction},
        {STATUS_UNSUCCESSFUL, ErrorCode::GenFailure},
        {0x40000001, ErrorCode::Success}, // informational
        {0x80001234, ErrorCode::GenFailure},
        {0xC0FFFFFF, ErrorCode::GenFailure},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorFromNtStatus(c.status), c.error) << std::hex << c.status;
}

} // namespace
