/*
 * Checks the list of named device classes and how an entry is written into a caller's VARSTRING.
 * Buffers are filled with 0xAA beforehand, so the tests can tell bytes that were written from
 * bytes left alone. The size rules are tried on both sides of each limit: too small for the
 * header, room for the header alone, and room for the data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tsp/provider/framework/DeviceClass.h"

namespace tsp::provider {
namespace {

// Makes a buffer of the given size whose first word is that size, which is where a VARSTRING
// states its room. At least 4 bytes are allocated so that this word fits.
std::vector<uint8_t> varString(DWORD total, uint8_t fill = 0xAA)
{
    std::vector<uint8_t> buffer(total < 4 ? 4 : total, fill);
    std::memcpy(buffer.data(), &total, 4);
    return buffer;
}

// Copies the header out instead of casting, and takes no more than the buffer holds; fields beyond
// a short buffer read as 0.
VARSTRING header(const std::vector<uint8_t>& buffer)
{
    VARSTRING v{};
    std::memcpy(&v, buffer.data(), std::min(buffer.size(), sizeof v));
    return v;
}

TEST(DeviceClassList, AddReplacesAnEntryOfTheSameNameAndFindIsCaseSensitive)
{
    CDeviceClassList list;
    list.AddDword(u"tapi/line", 1);
    list.AddDword(u"wave/in", 2);
    list.AddDword(u"tapi/line", 7);
    EXPECT_EQ(list.GetCount(), 2u);
    // Names with terminators: "tapi/line" 10 + "wave/in" 8, + 1.
    EXPECT_EQ(list.GetNamesSize(), 19u);
    ASSERT_NE(list.Find(u"tapi/line"), nullptr);
    EXPECT_EQ(list.Find(u"tapi/line")->GetData(), (std::vector<uint8_t>{7, 0, 0, 0}));
    // The replaced entry went to the head.
    EXPECT_EQ(list.GetAt(0)->GetName(), u"tapi/line");
    EXPECT_EQ(list.Find(u"WAVE/IN"), nullptr);
    list.Remove(u"wave/in");
    EXPECT_EQ(list.GetCount(), 1u);
    // "tapi/line" with its terminator is 10 characters, plus 1 for the closing terminator.
    EXPECT_EQ(list.GetNamesSize(), 11u);
}

TEST(DeviceClassList, GetNamesWritesAllOrNothing)
{
    CDeviceClassList list;
    // An empty list needs 0 characters, not one for a lone terminator.
    EXPECT_EQ(list.GetNamesSize(), 0u);
    list.AddString(u"b", u"x");
    list.AddString(u"a", u"y");
    // In bytes, unlike GetNamesSize, which counts characters: two names of one letter and a
    // terminator take 4 bytes each, the closing terminator 2. "a" comes first because new entries
    // go to the head.
    const size_t needed = 2 * 4 + 2; // "a\0b\0" and the closing terminator
    std::vector<uint8_t> buffer(needed, 0xAA);
    // One byte short gives 0 and an untouched buffer, not a cut list.
    EXPECT_EQ(list.GetNames(buffer.data(), needed - 1), 0u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(needed, 0xAA));
    EXPECT_EQ(list.GetNames(buffer.data(), needed), needed);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}));
}

struct FillCase {
    DWORD total;
    DWORD needed, used, size, offset;
};

TEST(DeviceClassEntry, FillVarStringAppendsTheDataWhenItFits)
{
    CDeviceClassList list;
    list.AddDword(u"tapi/line", 0x01020304);
    const auto entry = list.Find(u"tapi/line");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetStringFormat(), STRINGFORMAT_BINARY);
    // The header takes 24 bytes and the DWORD 4. At 27 the data is one byte short, so 28 is
    // reported as needed while used stays 24 and size and offset stay 0.
    const FillCase cases[] = {
        {24, 28, 24, 0, 0},
        {27, 28, 24, 0, 0},
        {28, 28, 28, 4, 24},
        {64, 28, 28, 4, 24},
    };
    for (const FillCase& c : cases) {
        auto buffer = varString(c.total);
        // -1 names no process, which is enough for an entry without a handle.
        ASSERT_EQ(entry->FillVarString(reinterpret_cast<LPVARSTRING>(buffer.data()), -1), 0);
        const VARSTRING v = header(buffer);
        EXPECT_EQ(v.dwTotalSize, c.total);
        EXPECT_EQ(v.dwNeededSize, c.needed) << c.total;
        EXPECT_EQ(v.dwUsedSize, c.used) << c.total;
        EXPECT_EQ(v.dwStringSize, c.size) << c.total;
        EXPECT_EQ(v.dwStringOffset, c.offset) << c.total;
        EXPECT_EQ(v.dwStringFormat, STRINGFORMAT_BINARY);
        if (c.size) {
            EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 24, buffer.begin() + 28), (std::vector<uint8_t>{4, 3, 2, 1}));
        }
        // Nothing past what was used.
        for (size_t i = v.dwUsedSize; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xAA) << c.total << " byte " << i;
    }
}

TEST(DeviceClassEntry, HandleEntriesAndShortBuffers)
{
    CDeviceClassList list;
    const uint8_t data[] = {9, 9};
    // The last argument, 5, is the handle that makes the entry depend on a target process.
    list.Add(u"comm/datamodem", STRINGFORMAT_BINARY, data, sizeof data, 5);
    const auto entry = list.Find(u"comm/datamodem");
    // Asked for no process: a handle cannot be answered.
    auto buffer = varString(64);
    EXPECT_EQ(entry->FillVarString(reinterpret_cast<LPVARSTRING>(buffer.data()), -1), LINEERR_OPERATIONFAILED);
    // Into the header only: the needed size counts the handle word and the data, nothing is written.
    buffer = varString(24);
    ASSERT_EQ(entry->FillVarString(reinterpret_cast<LPVARSTRING>(buffer.data()), 1), 0);
    // 24 for the header, 4 for the handle word, 2 for the data: 30.
    EXPECT_EQ(header(buffer).dwNeededSize, 24u + 4u + 2u);
    EXPECT_EQ(header(buffer).dwUsedSize, 24u);
    EXPECT_EQ(header(buffer).dwStringSize, 0u);
    // With room the handle word (0: no duplication) comes first.
    buffer = varString(40);
    ASSERT_EQ(entry->FillVarString(reinterpret_cast<LPVARSTRING>(buffer.data()), 1), 0);
    EXPECT_EQ(header(buffer).dwStringSize, 6u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 24, buffer.begin() + 30), (std::vector<uint8_t>{0, 0, 0, 0, 9, 9}));
    // Below the header: nothing is written.
    buffer = varString(20);
    EXPECT_EQ(entry->FillVarString(reinterpret_cast<LPVARSTRING>(buffer.data()), 1), LINEERR_STRUCTURETOOSMALL);
    // Even the needed size keeps its fill bytes, so a caller cannot learn the right size from this
    // failure.
    EXPECT_EQ(header(buffer).dwNeededSize, 0xAAAAAAAAu);
}

} // namespace
} // namespace tsp::provider
