// The bytes that cross processes: the status file's record and the control socket's frames.

#include <gtest/gtest.h>

#include "platform/service/ControlFrame.h"
#include "platform/service/StatusRecord.h"

using platform::base::ErrorCode;
using namespace platform::service;

namespace {

// Pins the byte layout of the status record and the control frames, which separate processes must
// agree on. The sample record built here is encoded, compared with literal bytes and decoded
// again, and then serves as the good input that the damage cases alter one at a time. The control
// frames get the same treatment: exact bytes, a round trip, and refusal of bad input.
StatusRecord sampleRecord()
{
    StatusRecord record;
    record.writer = RecordWriter::Service;
    record.status = {serviceType::OwnProcess, ServiceState::Running, accepts::Stop, 0, 0, 2, 3000};
    // Process and group differ, so swapping the two fields would show in the bytes.
    record.processId = 0x1234;
    record.processGroup = 0x1230;
    // The empty second argument must survive as a bare length of zero.
    record.startArguments = {"ab", ""};
    return record;
}

TEST(RecordTest, StatusRecordHasItsSizeAndBytes)
{
    StatusRecord empty;
    EXPECT_EQ(encodeStatusRecord(empty).size(), kStatusRecordFixedBytes);
    // Numbers are little-endian: the wait hint 3000 is 0x0BB8 and is stored as B8 0B. The six full
    // rows make 48 fixed bytes; the arguments follow, each a 4-byte length and then its text
    // without a terminating zero.
    const std::vector<uint8_t> expected{
        0x51, 0x53, 0x56, 0x53, 0x01, 0x00, 0x02, 0x00, // magic, version, writer
        0x10, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, // type, state
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // accepted, win32 exit
        0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, // specific exit, checkpoint
        0xB8, 0x0B, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00, // wait hint, process
        0x30, 0x12, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, // group, argument count
        0x02, 0x00, 0x00, 0x00, 'a',  'b',  0x00, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(encodeStatusRecord(sampleRecord()), expected);
    auto decoded = decodeStatusRecord(expected);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, sampleRecord());
}

TEST(RecordTest, DamagedStatusRecordsAreRefused)
{
    const std::vector<uint8_t> good = encodeStatusRecord(sampleRecord());
    // Works on a fresh copy, so one case's damage does not carry over to the next.
    auto damaged = [&](size_t offset, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[offset] = value;
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Offsets follow the layout above: 4 is the version, 6 the writer, 12 the state, 44 the
    // argument count and 48 the first argument's length. States 0 and 8 lie just outside the valid
    // 1 to 7. A count or length of 255 promises more than the bytes hold and must be refused.
    const Case cases[] = {
        {"empty", {}},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"trailing byte", [&] { auto b = good; b.push_back(0); return b; }()},
        {"magic", damaged(0, 0)},
        {"version", damaged(4, 9)},
        {"writer", damaged(6, 7)},
        {"state 0", damaged(12, 0)},
        {"state 8", damaged(12, 8)},
        {"argument count beyond the data", damaged(44, 0xFF)},
        {"argument length beyond the data", damaged(48, 0xFF)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeStatusRecord(c.bytes).error(), ErrorCode::InvalidData) << c.what;
}

TEST(RecordTest, ControlFramesHaveTheirBytes)
{
    const std::vector<uint8_t> request{0x51, 0x53, 0x56, 0x43, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(encodeControlRequest(static_cast<uint32_t>(Control::Stop)), request);
    EXPECT_EQ(decodeControlRequest(request).valueOr(0), 1u);
    EXPECT_EQ(decodeControlRequest(std::vector<uint8_t>(request.begin(), request.end() - 1)).error(),
              ErrorCode::InvalidData);

    ControlReply reply{ErrorCode::InvalidServiceControl, {serviceType::OwnProcess, ServiceState::StopPending, 0, 0, 0, 1, 2000}};
    const std::vector<uint8_t> bytes = encodeControlReply(reply);
    // Stops the test on a wrong size, before the next check takes the first 12 bytes.
    ASSERT_EQ(bytes.size(), kControlReplyBytes);
    // After four magic bytes comes the error, 1052 or 0x041C stored as 1C 04, and then the status,
    // beginning with the service type.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
              (std::vector<uint8_t>{0x51, 0x53, 0x56, 0x52, 0x1C, 0x04, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}));
    auto decoded = decodeControlReply(bytes);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, reply);
    std::vector<uint8_t> badState = bytes;
    // The status starts at byte 8 with the 4-byte type, so byte 12 is the low byte of the state,
    // and 9 is no state.
    badState[12] = 9;
    EXPECT_EQ(decodeControlReply(badState).error(), ErrorCode::InvalidData);
}

} // namespace
