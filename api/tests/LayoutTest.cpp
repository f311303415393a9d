// The records of the public header: the sizes its static_asserts do not hold, and the offsets
// the board's answers fill.

#include <gtest/gtest.h>

#include <cstddef>

#include "api/Answers.h"
#include "api/qlpcapi.h"

namespace api::tests {
namespace {

// The header's static_asserts hold the sizes of the caller-owned records; these are the others.
TEST(Layout, RecordSizes)
{
    EXPECT_EQ(sizeof(KWX_CHANNEL_INFO), 4u);
    EXPECT_EQ(sizeof(KWX_DEVICE_INFO), 4u);
    EXPECT_EQ(sizeof(KWX_PHONE_STATE), 4u);
    EXPECT_EQ(sizeof(KWX_VOICE_STATE), 4u);
    // A call's result has only 16 bits, while the UINT_T values handed around it have 32, so a
    // status code must fit in two bytes.
    EXPECT_EQ(sizeof(QL_RETURN_STATUS_T), 2u);
    EXPECT_EQ(sizeof(UINT_T), 4u);
    // On 64-bit Linux a plain long takes eight bytes. These two must stay at four there, or each
    // record that uses them shifts.
    EXPECT_EQ(sizeof(ULONG_T), 4u);
    EXPECT_EQ(sizeof(LONG_T), 4u);
}

TEST(Layout, FieldOffsets)
{
    EXPECT_EQ(offsetof(QL_CPID, called_number), 20u);
    EXPECT_EQ(offsetof(QL_CPID, reason), 44u);
    // The character fields follow one another without padding, hence the odd offsets: 1 + 12 = 13,
    // 13 + 12 = 25, 25 + 25 = 50.
    EXPECT_EQ(offsetof(QL_CPID_EX, int_called), 1u);
    EXPECT_EQ(offsetof(QL_CPID_EX, int_calling), 13u);
    EXPECT_EQ(offsetof(QL_CPID_EX, ext_called), 25u);
    EXPECT_EQ(offsetof(QL_CPID_EX, ext_calling), 50u);
    EXPECT_EQ(offsetof(QL_CPID_EX, trunk_group), 75u);
    EXPECT_EQ(offsetof(QL_CPID_EX, trunk_member), 85u);
    EXPECT_EQ(offsetof(QL_CPID_EX, reason), 95u);
    EXPECT_EQ(offsetof(QL_CPID_PARMS, leading_dn), 6u);
    EXPECT_EQ(offsetof(QL_CPID_PARMS, mwi_on), 26u);
    EXPECT_EQ(offsetof(QL_CPID_PARMS, mwi_off), 36u);
    EXPECT_EQ(offsetof(QL_DISPLAY, row), 4u);
    EXPECT_EQ(offsetof(QL_DISPLAY_EX, row), 4u);
    // The character takes one byte and three bytes of padding follow, so that the 32-bit value
    // starts on a multiple of four.
    EXPECT_EQ(offsetof(QL_PARM_RECORD, character), 4u);
    EXPECT_EQ(offsetof(QL_PARM_RECORD, value), 8u);
    EXPECT_EQ(offsetof(QL_FW_INFO, basesys_version), 4u);
    EXPECT_EQ(offsetof(QL_FW_INFO, lca_version), 64u);
}

TEST(Layout, ParameterRecordGoldenBytes)
{
    uint8_t bytes[sizeof(QL_PARM_RECORD)];
    encodeParmRecord(parmRecord(1, 0x0201, 'c', 0xA1B2C3D4), bytes);
    // Numbers go low byte first: 0x0201 becomes 01 02, and the padding after 'c' must be zero.
    const uint8_t golden[] = {0x01, 0x00, 0x01, 0x02, 'c', 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1};
    EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), std::begin(golden)));
}

TEST(Layout, ShortAnswersReadAsZeros)
{
    const uint8_t shortAnswer[] = {0x78, 0x56};
    const QL_FW_INFO info = decodeFirmwareInfo(shortAnswer);
    EXPECT_EQ(info.boot_version, 0u);
    // A 16-bit read at offset 1 needs bytes 1 and 2. Byte 2 is absent, so the whole result is 0,
    // not 0x56.
    EXPECT_EQ(answerU16(shortAnswer, 1), 0u);
    EXPECT_EQ(answerU16(shortAnswer, 0), 0x5678u);
    QL_DISPLAY_EX display{};
    EXPECT_EQ(takeDisplayHalf(display, 0, shortAnswer), 82u);
    // The returned offset moves on by 82 even when the answer holds no text, and stops at 164, the
    // end of both halves.
    EXPECT_EQ(takeDisplayHalf(display, 82, shortAnswer), 164u);
    EXPECT_EQ(takeDisplayHalf(display, 164, shortAnswer), 164u);
}

} // namespace
} // namespace api::tests
