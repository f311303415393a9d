// The records' layout and bytes, the repacking of provider-filled records, and the frames.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/tapi/Protocol.h"
#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tapi.h"

using namespace platform::tapi;

namespace {

// The tests below reach fields by offsetof, so a member added, dropped or resized in a struct
// would shift every one after it. An offset near the end therefore checks the sizes before it as a
// sum: dwDeviceClassesOffset at 248 plus its own 4 bytes gives the 252 of the whole record.
TEST(TapiRecords, FixedSizesAndFieldOffsetsAreThoseOfTheRecords)
{
    EXPECT_EQ(sizeof(LINEDEVCAPS), 252u);
    EXPECT_EQ(offsetof(LINEDEVCAPS, dwLineNameSize), 32u);
    EXPECT_EQ(offsetof(LINEDEVCAPS, dwStringFormat), 40u);
    EXPECT_EQ(offsetof(LINEDEVCAPS, dwMediaModes), 60u);
    EXPECT_EQ(offsetof(LINEDEVCAPS, MinDialParams), 156u);
    EXPECT_EQ(offsetof(LINEDEVCAPS, dwDeviceClassesOffset), 248u);
    EXPECT_EQ(offsetof(LINECALLSTATUS, tStateEntryTime), 40u);
    EXPECT_EQ(offsetof(LINECALLINFO, dwOrigin), 80u);
    EXPECT_EQ(offsetof(LINECALLINFO, dwCallerIDSize), 112u);
    EXPECT_EQ(offsetof(LINECALLINFO, dwDisplaySize), 240u);
    EXPECT_EQ(offsetof(LINECALLINFO, dwReceivingFlowspecOffset), 320u);
    EXPECT_EQ(offsetof(LINEDEVSTATUS, dwAppInfoOffset), 84u);
    EXPECT_EQ(offsetof(LINECALLPARAMS, dwNoAnswerTimeout), 164u);
    EXPECT_EQ(offsetof(LINEADDRESSCAPS, dwAvailableMediaModes), 224u);
    // Neither struct may gain padding: six DWORDs for the list and three for the entry make 24 +
    // 12 = 36.
    EXPECT_EQ(sizeof(LINEPROVIDERLIST) + sizeof(LINEPROVIDERENTRY), 36u);
}

// The encoder is held against bytes written out by hand, because a mistake made alike in
// encodeRecord and decodeRecord would survive a mere round trip.
TEST(TapiRecords, GoldenBytesOfACallStatus)
{
    LINECALLSTATUS status{};
    // 56 is the fixed size: the entry time starts at 40 and its eight 16-bit fields take 16 bytes.
    status.dwTotalSize = 56;
    status.dwCallState = LINECALLSTATE_CONNECTED;
    status.dwCallPrivilege = LINECALLPRIVILEGE_OWNER;
    status.dwCallFeatures = LINECALLFEATURE_DROP;
    status.tStateEntryTime.wYear = 2026;
    // Two different bytes, so that a swapped order would show. This is the record's last field, at
    // offset 54, and must come out as 2, 1.
    status.tStateEntryTime.wMilliseconds = 0x0102;
    const std::vector<uint8_t> bytes = encodeRecord(status);
    ASSERT_EQ(bytes.size(), 56u);
    // Little-endian throughout: the call state 0x100 is at offset 12, the privilege 4 at 20, the
    // features 0x80 at 24. The year 2026 is 0x07EA, hence EA 07 at 40.
    const uint8_t expected[56] = {56, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x80, 0, 0, 0,
                                  0,  0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0xEA, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  2,  1};
    EXPECT_EQ(0, std::memcmp(bytes.data(), expected, sizeof expected));
    const auto back = decodeRecord<LINECALLSTATUS>(bytes);
    EXPECT_EQ(back.tStateEntryTime.wYear, 2026);
    EXPECT_EQ(back.dwCallFeatures, LINECALLFEATURE_DROP);
}

// A provider-filled LINEDEVCAPS with the given room: provider info and line name as UTF-16.
std::vector<uint8_t> providerCaps(uint32_t room, std::u16string name)
{
    std::vector<uint8_t> record(room, 0);
    setFieldAt(record, 0, room);
    setFieldAt(record, 4, sizeof(LINEDEVCAPS));
    setFieldAt(record, 8, sizeof(LINEDEVCAPS));
    setFieldAt(record, offsetof(LINEDEVCAPS, dwStringFormat), STRINGFORMAT_UNICODE);
    appendVarItem(record, offsetof(LINEDEVCAPS, dwProviderInfoSize), utf16Bytes(u"P"));
    appendVarItem(record, offsetof(LINEDEVCAPS, dwLineNameSize), utf16Bytes(name));
    return record;
}

// A text that does not fit whole is left out with size 0, not cut short. With room for 254 the 2
// bytes of "P" fill the record and the name's 12 are dropped; with 400 both fit and the used size
// is 252 + 2 + 12 = 266.
TEST(TapiRepack, TextsBecomeUtf8ByTheVariablePartRule)
{
    struct Case {
        const char* what;
        uint32_t clientTotal;
        uint32_t used;
        uint32_t nameSize;
    };
    // "Test Line 0" + terminator is 12 bytes as UTF-8; "P" 2.
    const Case cases[] = {
        {"fixed part only", 252, 252, 0},
        {"first text only", 254, 254, 0},
        {"all", 400, 266, 12},
    };
    const std::vector<uint8_t> provider = providerCaps(400, u"Test Line 0");
    for (const Case& c : cases) {
        const std::vector<uint8_t> out = repackRecord(provider, RecordKind::LineDevCaps, c.clientTotal);
        EXPECT_EQ(fieldAt(out, 0), c.clientTotal) << c.what;
        EXPECT_EQ(fieldAt(out, 8), c.used) << c.what;
        // The provider's need (UTF-16) is the larger here.
        EXPECT_EQ(fieldAt(out, 4), 252u + 4 + 24) << c.what;
        EXPECT_EQ(fieldAt(out, offsetof(LINEDEVCAPS, dwLineNameSize)), c.nameSize) << c.what;
        // The format is rewritten even in the rows where no name, or no text at all, found room.
        EXPECT_EQ(fieldAt(out, offsetof(LINEDEVCAPS, dwStringFormat)), STRINGFORMAT_ASCII) << c.what;
        // A size of 0 means there is no text, so the offset is followed only in the last row.
        if (c.nameSize) {
            const uint32_t at = fieldAt(out, offsetof(LINEDEVCAPS, dwLineNameOffset));
            EXPECT_STREQ(reinterpret_cast<const char*>(out.data() + at), "Test Line 0");
        }
    }
}

TEST(TapiRepack, MultibyteTextNeedsMoreThanTheProviderSaid)
{
    // Four UTF-16 units of three UTF-8 bytes each: 10 bytes for the provider, 13 for the client.
    const std::vector<uint8_t> provider = providerCaps(300, u"\u20AC\u20AC\u20AC\u20AC");
    const std::vector<uint8_t> out = repackRecord(provider, RecordKind::LineDevCaps, 300);
    EXPECT_EQ(fieldAt(out, offsetof(LINEDEVCAPS, dwLineNameSize)), 13u);
    // The needed size is the larger of the provider's figure and that of the converted texts. The
    // provider counted 252 + 4 + 10 = 266, one byte less than the 267 here; a client that
    // allocated just 266 would lose the name.
    EXPECT_EQ(fieldAt(out, 4), 252u + 2 + 13);
    const uint32_t at = fieldAt(out, offsetof(LINEDEVCAPS, dwLineNameOffset));
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data() + at),
                 "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
}

TEST(TapiRepack, HostileSizesAndOffsetsAreNeverRead)
{
    // Each pair below replaces the name's size and offset in this 300-byte record. The name must
    // then come out as absent, 0 and 0, while the record as a whole is still repacked.
    std::vector<uint8_t> provider = providerCaps(300, u"Name");
    struct Case {
        uint32_t size, offset;
    };
    // In 32 bits the first sum wraps to 244 and the second to 4, so a plain check of size + offset
    // against 300 would pass both. The third ends at 304, four bytes too far. The fourth points
    // into the fixed part, and the last lies far outside without wrapping.
    const Case cases[] = {{0xFFFFFFF0u, 260}, {8, 0xFFFFFFFCu}, {8, 296}, {8, 4}, {0x7FFFFFFF, 0x7FFFFFFF}};
    for (const Case& c : cases) {
        setFieldAt(provider, offsetof(LINEDEVCAPS, dwLineNameSize), c.size);
        setFieldAt(provider, offsetof(LINEDEVCAPS, dwLineNameOffset), c.offset);
        const std::vector<uint8_t> out = repackRecord(provider, RecordKind::LineDevCaps, 300);
        EXPECT_EQ(fieldAt(out, offsetof(LINEDEVCAPS, dwLineNameSize)), 0u) << c.size << " at " << c.offset;
        EXPECT_EQ(fieldAt(out, offsetof(LINEDEVCAPS, dwLineNameOffset)), 0u);
    }
    // A record shorter than its fixed part repacks what is there.
    const std::vector<uint8_t> out = repackRecord(std::span(provider).first(20), RecordKind::LineDevCaps, 300);
    // The 20 bytes end right after the provider info's size and offset, and that offset, 252,
    // points past them. No text survives, so the used size is the bare fixed part although the
    // client has room for 300.
    EXPECT_EQ(fieldAt(out, 8), 252u);
}

// Texts of an AppInfo block are addressed from the start of the record, not of the block. When
// repacking closes the gap and the block moves, the offsets inside its entries must move by the
// same distance.
TEST(TapiRepack, AppInfoTextsMoveWithTheirBlock)
{
    // The provider left a gap before its dev-specific bytes; the host's AppInfo block follows
    // them: one entry whose name is inside the block, one whose text points out of it.
    std::vector<uint8_t> provider(600, 0);
    setFieldAt(provider, 0, 600);
    setFieldAt(provider, 4, 400);
    setFieldAt(provider, 8, 400);
    setFieldAt(provider, offsetof(LINEDEVSTATUS, dwNumOpens), 2);
    setFieldAt(provider, offsetof(LINEDEVSTATUS, dwDevSpecificSize), 4);
    setFieldAt(provider, offsetof(LINEDEVSTATUS, dwDevSpecificOffset), 120);
    const uint32_t block = 200;
    // Two entries of 40 bytes put the name at 280. Its 6 bytes include the terminator and are
    // single-byte text already, so the size is the same after repacking.
    const uint32_t name = block + 2 * sizeof(LINEAPPINFO);
    std::memcpy(provider.data() + name, "phone", 6);
    setFieldAt(provider, block + offsetof(LINEAPPINFO, dwFriendlyNameSize), 6);
    setFieldAt(provider, block + offsetof(LINEAPPINFO, dwFriendlyNameOffset), name);
    setFieldAt(provider, block + offsetof(LINEAPPINFO, dwMediaModes), 4);
    const uint32_t second = block + sizeof(LINEAPPINFO);
    setFieldAt(provider, second + offsetof(LINEAPPINFO, dwUserNameSize), 4);
    // Offset 100 is within the record but before the block's start at 200, so this text cannot be
    // carried along with the block.
    setFieldAt(provider, second + offsetof(LINEAPPINFO, dwUserNameOffset), 100);
    // The size covers the text behind the entries too: 2 * 40 + 6 = 86, so the block runs from 200
    // to 286 and the name at 280 is inside.
    setFieldAt(provider, offsetof(LINEDEVSTATUS, dwAppInfoSize), 2 * sizeof(LINEAPPINFO) + 6);
    setFieldAt(provider, offsetof(LINEDEVSTATUS, dwAppInfoOffset), block);

    const std::vector<uint8_t> out = repackRecord(provider, RecordKind::LineDevStatus, 600);
    const uint32_t at = fieldAt(out, offsetof(LINEDEVSTATUS, dwAppInfoOffset));
    // The dev-specific bytes are packed at 88, straight after the fixed part, which puts the block
    // at 92. The later checks compute from this position, hence the ASSERT.
    ASSERT_EQ(at, sizeof(LINEDEVSTATUS) + 4);
    const uint32_t moved = fieldAt(out, at + offsetof(LINEAPPINFO, dwFriendlyNameOffset));
    EXPECT_EQ(fieldAt(out, at + offsetof(LINEAPPINFO, dwFriendlyNameSize)), 6u);
    // The block moved down by 108, from 200 to 92, and the name with it, from 280 to 172.
    ASSERT_EQ(moved, at + 2 * sizeof(LINEAPPINFO));
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data() + moved), "phone");
    EXPECT_EQ(fieldAt(out, at + offsetof(LINEAPPINFO, dwMediaModes)), 4u);
    // A text outside the block costs only its own size and offset. The second entry keeps its
    // place, as the first entry's name still follows two whole entries.
    EXPECT_EQ(fieldAt(out, at + sizeof(LINEAPPINFO) + offsetof(LINEAPPINFO, dwUserNameSize)), 0u);
    EXPECT_EQ(fieldAt(out, at + sizeof(LINEAPPINFO) + offsetof(LINEAPPINFO, dwUserNameOffset)), 0u);
}

TEST(TapiRepack, BinaryVarStringPassesUnicodeBecomesText)
{
    std::vector<uint8_t> binary(40, 0);
    setFieldAt(binary, 0, 40);
    setFieldAt(binary, 4, 24);
    setFieldAt(binary, 8, 24);
    setFieldAt(binary, offsetof(VARSTRING, dwStringFormat), STRINGFORMAT_BINARY);
    // Taken for UTF-16, these bytes would read as "*" and a terminator and shrink to 2. The size
    // of 4 below shows that binary data is copied unconverted.
    const uint8_t number[4] = {42, 0, 0, 0};
    appendVarItem(binary, offsetof(VARSTRING, dwStringSize), number);
    auto out = repackRecord(binary, RecordKind::VarString, 44);
    EXPECT_EQ(fieldAt(out, offsetof(VARSTRING, dwStringFormat)), STRINGFORMAT_BINARY);
    EXPECT_EQ(fieldAt(out, offsetof(VARSTRING, dwStringSize)), 4u);
    // The inner call reads where the data starts, the outer one the DWORD stored there.
    EXPECT_EQ(fieldAt(out, fieldAt(out, offsetof(VARSTRING, dwStringOffset))), 42u);

    std::vector<uint8_t> text(60, 0);
    setFieldAt(text, 0, 60);
    setFieldAt(text, 4, 24);
    setFieldAt(text, 8, 24);
    setFieldAt(text, offsetof(VARSTRING, dwStringFormat), STRINGFORMAT_UNICODE);
    appendVarItem(text, offsetof(VARSTRING, dwStringSize), utf16Bytes(u"line 3"));
    out = repackRecord(text, RecordKind::VarString, 60);
    EXPECT_EQ(fieldAt(out, offsetof(VARSTRING, dwStringFormat)), STRINGFORMAT_ASCII);
    // Six characters and the terminator: 14 bytes as UTF-16, 7 after conversion.
    EXPECT_EQ(fieldAt(out, offsetof(VARSTRING, dwStringSize)), 7u);
}

TEST(TapiFrames, MessagesRoundTripAndTruncatedOnesAreRefused)
{
    protocol::Message message;
    message.app = 3;
    message.device = 9;
    message.message = LINE_GATHERDIGITS;
    message.instance = 0x1122334455667788ull;
    message.param1 = 1;
    message.param3 = 77;
    message.cookie = 5;
    message.data = {'1', '2'};
    const std::vector<uint8_t> frame = protocol::encodeMessage(message);
    const auto back = protocol::decodeMessage(frame);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->instance, message.instance);
    EXPECT_EQ(back->data, message.data);
    // Every proper prefix is tried, the empty one included, so a cut inside the header, a
    // parameter or the trailing data must each be noticed.
    for (size_t cut = 0; cut < frame.size(); ++cut)
        EXPECT_FALSE(protocol::decodeMessage(std::span(frame).first(cut)).has_value()) << cut;

    auto request = protocol::FrameWriter::request(7, protocol::Function::Open).u32(1).blob({}).take();
    const auto head = protocol::requestHead(request);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->sequence, 7u);
    protocol::FrameReader reader(head->body);
    EXPECT_EQ(reader.u32(), 1u);
    EXPECT_TRUE(reader.blob().empty());
    EXPECT_TRUE(reader.ok());
    (void)reader.u32();
    // The empty blob was still a valid field, so the reader stayed ok until this read past the
    // end. Failure shows in ok() and not in the value returned, so callers must ask ok() before
    // they rely on what they read.
    EXPECT_FALSE(reader.ok());
}

} // namespace
