/*
 * Pins the binary layout of the shared records, first by field offset and then by comparing filled
 * records with literal bytes. A changed type, order or padding fails here rather than in a caller
 * that was built with the old layout.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "tsp/tsdi/tsdi.h"

// The records the provider shares with hsk, field by field as the provider lays them out.
TEST(TsdiRecords, FieldOffsets)
{
    EXPECT_EQ(offsetof(tsdi_channel_info_tag, dwChannelID), 4u);
    EXPECT_EQ(offsetof(tsdi_channel_info_tag, reserved), 8u);
    EXPECT_EQ(offsetof(tsdi_channel_info_tag, szSwitchName), 16u);
    EXPECT_EQ(offsetof(tsdi_channel_info_tag, szPhoneName), 118u);
    EXPECT_EQ(offsetof(tsdi_channel_info_tag, szIntegration), 220u);
    EXPECT_EQ(offsetof(tsdi_tone_info_tag, offd), 32u);
    EXPECT_EQ(offsetof(tsdi_beep_info_tag, am1), 8u);
    EXPECT_EQ(offsetof(tsdi_mwi_info_tag, szMWIoffCode), 32u);
    EXPECT_EQ(offsetof(tsdi_mwi_info_tag, dwParm200), 64u);
    EXPECT_EQ(offsetof(tsdi_mwi_info_tag, dwParm201), 68u);
    EXPECT_EQ(offsetof(tsdi_mwi_info_tag, dwMethod), 72u);
}

TEST(TsdiRecords, MessageWaitingBytes)
{
    tsdi_mwi_info_tag info{};
    info.szMWIonCode[0] = u'*';
    info.szMWIoffCode[0] = u'#';
    // Each byte differs, so a swapped byte or field would show: 0x01020304 must appear as 4, 3, 2,
    // 1.
    info.dwParm200 = 0x01020304;
    info.dwParm201 = 0x05060708;
    info.dwMethod = 1;
    uint8_t bytes[sizeof info];
    std::memcpy(bytes, &info, sizeof bytes);
    uint8_t golden[76] = {};
    golden[0] = '*';
    golden[32] = '#';
    const uint8_t tail[] = {4, 3, 2, 1, 8, 7, 6, 5, 1, 0, 0, 0};
    std::memcpy(golden + 64, tail, sizeof tail);
    EXPECT_EQ(std::memcmp(bytes, golden, sizeof golden), 0);

    // 440 is 0x1B8, stored as B8 01 00 00; -10 is 0xFFFFFFF6, stored as F6 FF FF FF at offset 8.
    tsdi_beep_info_tag beep{440, 0, -10, 0};
    uint8_t beepBytes[16];
    std::memcpy(beepBytes, &beep, sizeof beepBytes);
    const uint8_t beepGolden[16] = {0xB8, 0x01, 0, 0, 0, 0, 0, 0, 0xF6, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(beepBytes, beepGolden, 16), 0);
}
