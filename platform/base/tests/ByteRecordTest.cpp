#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"

using namespace platform::base;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(ByteWriter, WritesLittleEndianGoldenBytes)
{
    ByteWriter writer;
    writer.u8(0x01).u16(0x0302).u32(0x07060504).u64(0x0F0E0D0C0B0A0908ull).i16(-2).i32(-1);
    writer.text("AB", 4).wideText(u"\u00e9", 2);
    EXPECT_THAT(writer.bytes(),
                ElementsAre(0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                            0x0D, 0x0E, 0x0F, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'A', 'B', 0, 0,
                            0xE9, 0x00, 0x00, 0x00));
}

TEST(ByteWriter, CutsTextsToTheirFields)
{
    ByteWriter always;
    always.text("ABCDE", 4);
    EXPECT_THAT(always.bytes(), ElementsAre('A', 'B', 'C', 0));

    ByteWriter ifRoom;
    ifRoom.text("ABCDE", 4, TextTermination::IfRoom).text("", 0).wideText(u"xyz", 2, TextTermination::IfRoom);
    EXPECT_THAT(ifRoom.bytes(), ElementsAre('A', 'B', 'C', 'D', 'x', 0, 'y', 0));
}

TEST(ByteWriter, PatchesOnlyWithinWhatWasWritten)
{
    ByteWriter writer;
    writer.u32(0).u16(0);
    EXPECT_TRUE(writer.patchU32(0, 0xAABBCCDD));
    EXPECT_TRUE(writer.patchU16(4, 0x1122));
    EXPECT_FALSE(writer.patchU32(3, 1));
    EXPECT_FALSE(writer.patchU8(6, 1));
    EXPECT_FALSE(writer.patchU64(std::numeric_limits<size_t>::max() - 2, 1));
    const uint8_t two[] = {9, 9};
    EXPECT_FALSE(writer.patchBytes(5, two));
    EXPECT_THAT(writer.bytes(), ElementsAre(0xDD, 0xCC, 0xBB, 0xAA, 0x22, 0x11));
    writer.alignTo(8);
    EXPECT_EQ(writer.size(), 8u);
    writer.alignTo(8);
    EXPECT_EQ(writer.size(), 8u);
}

TEST(ByteReader, ReadsBackWhatTheWriterWrote)
{
    ByteWriter writer;
    writer.u8(0xFE).u16(0xBEEF).u32(0xDEADBEEF).u64(0x0123456789ABCDEFull).i8(-5).i64(-7);
    writer.text("Tovex-0", 16).wideText(u"Leitung \u00fc", 12);
    const auto bytes = writer.take();

    ByteReader reader(bytes);
    EXPECT_EQ(reader.u8(), 0xFE);
    EXPECT_EQ(reader.u16(), 0xBEEF);
    EXPECT_EQ(reader.u32(), 0xDEADBEEFu);
    EXPECT_EQ(reader.u64(), 0x0123456789ABCDEFull);
    EXPECT_EQ(reader.i8(), -5);
    EXPECT_EQ(reader.i64(), -7);
    EXPECT_EQ(reader.text(16), "Tovex-0");
    EXPECT_EQ(reader.wideText(12), u"Leitung \u00fc");
    EXPECT_TRUE(reader.ok());
    EXPECT_TRUE(reader.atEnd());
}

TEST(ByteReader, AnOverReadFailsAndYieldsZeros)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03};
    ByteReader reader(bytes);
    EXPECT_EQ(reader.u16(), 0x0201);
    EXPECT_EQ(reader.u32(), 0u); // only one byte left
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.remaining(), 0u);
    // Once failed, every later read yields zeros even if it would have fitted before.
    EXPECT_EQ(reader.u8(), 0);
    EXPECT_TRUE(reader.bytes(1).empty());
    EXPECT_EQ(reader.text(1), "");
}

TEST(ByteReader, HugeCountsNeverWrapAround)
{
    const uint8_t bytes[] = {'a', 'b', 'c', 'd'};
    constexpr size_t kHuge = std::numeric_limits<size_t>::max();
    {
        ByteReader reader(bytes);
        reader.u8();
        EXPECT_TRUE(reader.bytes(kHuge).empty());
        EXPECT_TRUE(reader.failed());
    }
    {
        ByteReader reader(bytes);
        EXPECT_EQ(reader.wideText(kHuge / 2 + 1), u"");
        EXPECT_TRUE(reader.failed());
    }
    {
        ByteReader reader(bytes);
        EXPECT_FALSE(reader.skip(kHuge));
        EXPECT_FALSE(ByteReader(bytes).seek(5));
        EXPECT_TRUE(ByteReader(bytes).seek(4));
    }
    const ByteReader whole(bytes);
    EXPECT_TRUE(whole.sub(kHuge, 2).failed());
    EXPECT_TRUE(whole.sub(2, kHuge).failed());
    ByteReader tail = whole.sub(2, 2);
    EXPECT_EQ(tail.text(2), "cd"); // a field with no zero ends at the field's end
    EXPECT_TRUE(tail.ok());
}

TEST(ByteReader, ReadIntoZeroFillsOnFailure)
{
    const uint8_t bytes[] = {1, 2, 3};
    ByteReader reader(bytes);
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(reader.readInto(out, sizeof out));
    EXPECT_THAT(out, ElementsAreArray({0, 0, 0, 0}));
}

TEST(RangeFits, HoldsAtTheLimits)
{
    constexpr size_t kMax = std::numeric_limits<size_t>::max();
    EXPECT_TRUE(rangeFits(0, 0, 0));
    EXPECT_TRUE(rangeFits(10, 0, 10));
    EXPECT_FALSE(rangeFits(11, 0, 10));
    EXPECT_TRUE(rangeFits(4, 6, 10));
    EXPECT_FALSE(rangeFits(5, 6, 10));
    EXPECT_FALSE(rangeFits(kMax, 2, 10));
    EXPECT_FALSE(rangeFits(2, kMax, kMax));
    EXPECT_TRUE(rangeFits(1, kMax - 1, kMax));
}
