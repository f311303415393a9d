/*
 * Checks the building, packing, editing, verifying and version selection of CDevConfig, largely
 * against golden records read from disk. A typical case fills an object through UseDefault or
 * ReadStored, opens it, edits the tone and button lists, packs them with Close(1) and compares
 * bytes, header words or trace lines. Order matters in the cases: edits come after Open, and
 * header words are read after packing, because the lists and the block are separate copies in
 * between. Rejection cases change single words of a golden record and expect both the return value
 * and the exact trace line. ASSERT guards the steps that later lines build on, EXPECT the results
 * themselves.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tsp/provider/config/DevConfig.h"

namespace tsp::provider {
namespace {

using namespace devconfig;

// A file that cannot be opened yields an empty vector and no error here, so a caller has to notice
// the missing bytes itself.
std::vector<uint8_t> golden(uint32_t integration, uint32_t kind)
{
    // Integration 1 with kind 2 reads default-1-kind2.bin; TSP_CONFIG_GOLDEN_DIR must be defined
    // by the build as a string literal.
    const std::string path = std::string(TSP_CONFIG_GOLDEN_DIR) + "/default-" + std::to_string(integration) +
                             "-kind" + std::to_string(kind) + ".bin";
    // Binary mode keeps the bytes unchanged on platforms that translate line ends in text mode.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Each kind needs a version that fits it, otherwise Verify and SelectVersion refuse: kind 1 gets
// 1, kind 2 gets 0x10001.
uint32_t defaultVersion(uint32_t kind) { return kind == kDspKindVoiceBoards ? kVersion1 : kVersionCompany1; }

// Stores the low byte first whatever the host's byte order: 500 (0x1F4) becomes F4 01 00 00. There
// is no bounds check, so offset + 3 must lie inside the block.
void putWord(std::vector<uint8_t>& block, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Collects the trace lines of one or more configurations so a test can look for them afterwards.
struct Logged {
    std::vector<std::string> lines;
    CDevConfig::LogSink sink()
    {
        // The lambda holds a pointer to this object, so a Logged must outlive the configuration
        // using it and must not be moved meanwhile. The tests declare it before the CDevConfig,
        // which is then destroyed first.
        return [this](const std::string& line) { lines.push_back(line); };
    }
    // Compares whole lines, not parts, so a change to the wording or number format of a trace line
    // makes the tests fail.
    bool has(const std::string& line) const
    {
        for (auto& l : lines)
            if (l == line)
                return true;
        return false;
    }
};

// Covers the 16 pairs of 2 kinds and 8 integrations. The first half proves that building gives the
// golden bytes, the second that opening and packing without an edit loses or reorders nothing.
TEST(DevConfigDefaults, EveryIntegrationAndKindEqualsItsGoldenRecordAndRoundTrips)
{
    for (uint32_t kind : {1u, 2u}) {
        for (uint32_t integration = 0; integration <= kLastIntegration; ++integration) {
            SCOPED_TRACE("integration " + std::to_string(integration) + " kind " + std::to_string(kind));
            const auto expected = golden(integration, kind);
            // Stops at a missing or cut golden file before its bytes are used as a record.
            ASSERT_GE(expected.size(), kHeaderSize);
            CDevConfig config(0, kind, defaultVersion(kind));
            ASSERT_EQ(config.UseDefault(integration), 1);
            EXPECT_FALSE(config.IsOpen());
            // Compares all bytes held, not just the stored form, so spare room behind the record
            // would fail here too.
            EXPECT_EQ(std::vector<uint8_t>(config.Block().begin(), config.Block().end()), expected);
            EXPECT_EQ(config.GetSize(), expected.size());
            EXPECT_EQ(config.Verify(), 1);

            // Read back as stored, opened and packed unchanged: the same bytes.
            CDevConfig reread(0, kind, defaultVersion(kind));
            // ReadStored rewrites offset 0 with the number of bytes held. The final comparison can
            // therefore succeed only if the golden record already carries its own size there.
            ASSERT_EQ(reread.ReadStored(expected), 1);
            ASSERT_EQ(reread.Verify(), 1);
            ASSERT_EQ(reread.Open(), 1);
            ASSERT_EQ(reread.Close(1), 1);
            EXPECT_EQ(reread.StoredBytes(), expected);
        }
    }
    // 196 header bytes + 2 tones of 40 + 4 buttons of 32 = 404. Integration 4 has one button: 196
    // + 80 + 32 = 308. The beep adds nothing, as it sits in the header.
    EXPECT_EQ(golden(1, 1).size(), 404u);
    EXPECT_EQ(golden(4, 1).size(), 308u);
}

// The comparison goes through the golden records, which the test above ties to UseDefault. If the
// static tables and the records drift apart, this test shows it.
TEST(DevConfigDefaults, BoardAndCallSectionsAreWhatUseDefaultWrites)
{
    for (uint32_t kind : {1u, 2u}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        CDevConfig config(0, kind, defaultVersion(kind));
        ASSERT_EQ(config.ReadStored(golden(1, kind)), 1);
        const BoardSection board = CDevConfig::defaultBoardSection(kind);
        const CallSection call = CDevConfig::defaultCallSection(kind);
        EXPECT_EQ((std::vector<uint32_t>{board.pauseTime, board.dtmfDigitLength, board.interdigitDelay}),
                  (std::vector<uint32_t>{config.Word(kPauseTime), config.Word(kDtmfDigitLength),
                                         config.Word(kInterdigitDelay)}));
        EXPECT_EQ((std::vector<uint32_t>{call.ringsNoAnswer, call.ringsReported, call.antiTalkOff, call.debounce,
                                         call.callAnalysis}),
                  (std::vector<uint32_t>{config.Word(kRingsNoAnswer), config.Word(kRingsReported),
                                         config.Word(kAntiTalkOff), config.Word(kDebounce),
                                         config.Word(kCallAnalysis)}));
    }
    // The table's own numbers: kind 1 200/10/5 and 4/0/5/0/1, kind 2 200/0/0 and 4/0/0/0/0.
    EXPECT_EQ(CDevConfig::defaultBoardSection(1).dtmfDigitLength, 10u);
    EXPECT_EQ(CDevConfig::defaultCallSection(1).callAnalysis, 1u);
    EXPECT_EQ(CDevConfig::defaultBoardSection(2).pauseTime, 200u);
    EXPECT_EQ(CDevConfig::defaultCallSection(2).ringsNoAnswer, 4u);
    // Kind 0 stands for a kind not known yet and gets zeros, not the values of either real kind.
    EXPECT_EQ(CDevConfig::defaultCallSection(0).ringsNoAnswer, 0u);
}

// Restoring one list must leave the header and the other section values alone, so the expected
// record is put together from three sources: the lists of integration 1, the edited pause time and
// the station section of integration 4.
TEST(DevConfigDefaults, DefaultTonesAndKeysRestoreTheirListsOnly)
{
    for (uint32_t kind : {1u, 2u}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        // A record of integration 4 with a stray CNG tone and an edited beep, made integration 1's.
        CDevConfig config(0, kind, defaultVersion(kind));
        ASSERT_EQ(config.ReadStored(golden(4, kind)), 1);
        ASSERT_EQ(config.Open(), 1);
        // Both additions must vanish again: the tone through DefaultTones, the button through
        // DefaultKeys. For kind 1 they also grow the block from 308 to 380 bytes before the 404 of
        // the result are needed.
        ASSERT_EQ(config.AddTone(kToneCng, 1100, 0, 250, 0, 0, 50, 0, 250, 0), 1);
        ASSERT_EQ(config.AddButton(20, 30, u"4711"), 1);
        ASSERT_EQ(config.Close(1), 1);
        // A marker outside the lists; 77 differs from the default 200, so a reset of the whole
        // record would be noticed.
        config.SetWord(kPauseTime, 77);
        ASSERT_EQ(config.DefaultTones(), 1);
        EXPECT_FALSE(config.IsOpen());
        ASSERT_EQ(config.DefaultKeys(1), 1);
        EXPECT_FALSE(config.IsOpen());
        // Everything but the lists (and what packing sets) is the record's own.
        std::vector<uint8_t> expected = golden(1, kind);
        putWord(expected, kPauseTime, 77);
        const auto station4 = golden(4, kind);
        // Copies the 92 bytes from offset 60 up to 152, the same span that DefaultStationSection
        // fills.
        std::copy(station4.begin() + kPbxType, station4.begin() + kSection4Type, expected.begin() + kPbxType);
        EXPECT_EQ(config.StoredBytes(), expected);
        // Kind 2: no tone at all, none left in the list either.
        ASSERT_EQ(config.Open(), 1);
        // Kind 1 opens with three elements, the header's beep and two tones, although the tone
        // count in the header is 2.
        EXPECT_EQ(config.ToneElementCount(), kind == 2 ? 0u : 3u);
        EXPECT_EQ(config.Close(0), 1);
    }
    CDevConfig config(0, kDspKindVoiceBoards, kVersion1);
    ASSERT_EQ(config.UseDefault(1), 1);
    // Integration 8 is refused only after the list was emptied, and the configuration stays open.
    // A caller that gets 0 here still has to deal with the open state; UseDefault behaves
    // differently and ends closed.
    EXPECT_EQ(config.DefaultKeys(kLastIntegration + 1), 0);
    EXPECT_TRUE(config.IsOpen());
    EXPECT_EQ(config.ButtonElementCount(), 0u);
}

TEST(DevConfigDefaults, TextsAndTimingsReadAsTheRecordGivesThem)
{
    CDevConfig config(0, kDspKindVoiceBoards, kVersion1);
    ASSERT_EQ(config.UseDefault(4), 1);
    EXPECT_EQ(config.Station(), u"100");
    EXPECT_EQ(config.Text(kMwiSetCode, kCodeChars), u"#411");
    EXPECT_EQ(config.Text(kMwiClearCode, kCodeChars), u"#412");
    EXPECT_EQ(config.NoRingBackTimeoutMs(), 4000u);
    config.SetWord(kNoRingBackTimeout, 0);
    // The 4000 now comes from the reading method, since the stored word is 0.
    EXPECT_EQ(config.NoRingBackTimeoutMs(), 4000u);

    CDevConfig outside(0, kDspKindOutside, kVersionCompany1);
    ASSERT_EQ(outside.UseDefault(6), 1);
    EXPECT_EQ(outside.Text(kMwiSetCode, kCodeChars), u"#*1");
    for (size_t offset : {kDtmfDigitLength, kInterdigitDelay, kAntiTalkOff, kCallAnalysis, kToneCount})
        EXPECT_EQ(outside.Word(offset), 0u) << offset;
    EXPECT_EQ(outside.Word(kSection4Type), 4u);
    // Offset 156 has two readings: under version 0x10001 it is the maximum internal number length,
    // here 6, and under the beep versions it is a frequency.
    EXPECT_EQ(outside.Word(kBeepFrequency1), 6u);
}

// Writing and reading have different limits: writers put in 9 characters and keep the tenth for
// the NUL, while readers accept 10 because a stored record may lack the NUL.
TEST(DevConfigTexts, WritersCutAndReadersStopAtTheFieldEnd)
{
    CDevConfig config(0, kDspKindVoiceBoards, kVersion1);
    ASSERT_EQ(config.UseDefault(0), 1);
    config.SetText(kStation, kStationChars, kStationWriteChars, u"12345678901234");
    EXPECT_EQ(config.Station(), u"123456789");
    // A full-width station without its NUL reads as ten characters and no further.
    std::vector<uint8_t> block(config.Block().begin(), config.Block().end());
    // Fills bytes 64 to 83 completely. The no-ring-back time-out starts at 84, so a reader that
    // went on looking for a NUL would take its bytes as text.
    for (size_t i = 0; i < kStationChars; ++i) {
        block[kStation + 2 * i] = static_cast<uint8_t>('0' + i);
        block[kStation + 2 * i + 1] = 0;
    }
    CDevConfig reread(0, kDspKindVoiceBoards, kVersion1);
    ASSERT_EQ(reread.ReadStored(block), 1);
    EXPECT_EQ(reread.Station(), u"0123456789");

    ASSERT_EQ(reread.Open(), 1);
    ASSERT_EQ(reread.AddButton(3, 30, u"ABCDEFGHIJKL"), 1);
    EXPECT_EQ(reread.FindButton(3)->text(), u"ABCDEFGHI");
    ButtonElement* button = reread.FindButton(3);
    // Writing low bytes is enough, because the high bytes are 0 already. Ten characters from byte
    // 12 reach byte 31, the last of the entry, and the text must end there without a NUL.
    for (size_t i = 0; i < kButtonTextChars; ++i)
        button->entry[kButtonText + 2 * i] = 'x';
    EXPECT_EQ(button->text(), u"xxxxxxxxxx");
}

// A beep of all zeros is no element: packing then counts every tone.
TEST(DevConfigPacking, AZeroBeepWithTwoTonesRoundTrips)
{
    CDevConfig config(0, kDspKindVoiceBoards, kVersion1);
    ASSERT_EQ(config.UseDefault(4), 1);
    for (size_t offset : {kBeepFrequency1, kBeepAmplitude1})
        config.SetWord(offset, 0);
    const std::vector<uint8_t> before = config.StoredBytes();
    ASSERT_EQ(config.Open(), 1);
    // The default record would open with three elements; with the beep zeroed only the two real
    // tones are left.
    EXPECT_EQ(config.ToneElementCount(), 2u);
    ASSERT_EQ(config.Close(1), 1);
    // Taking one off the count for a beep that is not in the list would give 1 and lose the second
    // tone on the next Open.
    EXPECT_EQ(config.Word(kToneCount), 2u);
    EXPECT_EQ(config.StoredBytes(), before);
    EXPECT_EQ(config.Verify(), 1);
    ASSERT_EQ(config.Open(), 1);
    EXPECT_EQ(config.CountTones(kToneDisconnect2), 1u);
}

TEST(DevConfigPacking, EditsGrowTheBlockAndTheBeepReturnsToTheHeader)
{
    Logged logged;
    CDevConfig config(0, kDspKindVoiceBoards, kVersion1, logged.sink());
    ASSERT_EQ(config.UseDefault(4), 1);
    ASSERT_EQ(config.Open(), 1);
    EXPECT_EQ(config.GetToneElement(0)->type(), kBeepToneType);
    ASSERT_EQ(config.AddTone(kToneCng, 1100, 0, 50, 300, 2, 1, 2, 3, 4), 1);
    // For a beep the on-time and off-time arguments carry the two amplitudes, hence the casts of
    // negative values to unsigned.
    ASSERT_EQ(config.AddTone(kBeepToneType, 700, 800, static_cast<uint32_t>(-3), static_cast<uint32_t>(-4), 0, 0, 0, 0,
                             0),
              1);
    ASSERT_EQ(config.AddButton(40, 0x80000001, u"ACD"), 1);
    // The list then holds two real tones, Disconnect 2 and CNG, besides the beep type, which
    // explains the count of 2 below.
    config.RemoveToneByType(kToneDisconnect1);
    ASSERT_EQ(config.Close(1), 1);
    // The first beep goes to the header; no beep is an entry, so the counts hold the two tones.
    EXPECT_TRUE(logged.has("2 Tones!!!"));
    EXPECT_EQ(config.Verify(), 1);
    EXPECT_EQ(config.Word(kToneCount), 2u);
    EXPECT_EQ(config.Word(kBeepFrequency1), 700u);
    EXPECT_EQ(config.Word(kBeepFrequency2), 800u);
    EXPECT_EQ(static_cast<int32_t>(config.Word(kBeepAmplitude1)), -3);
    EXPECT_EQ(static_cast<int32_t>(config.Word(kBeepAmplitude2)), -4);

    // Without the stale beep: a sound record of three tones and two buttons.
    ASSERT_EQ(config.UseDefault(4), 1);
    ASSERT_EQ(config.Open(), 1);
    ASSERT_EQ(config.AddTone(kToneCng, 1100, 0, 50, 300, 2, 1, 2, 3, 4), 1);
    ASSERT_EQ(config.AddButton(40, 0x80000001, u"ACD"), 1);
    ASSERT_EQ(config.Close(1), 1);
    EXPECT_EQ(config.Verify(), 1);
    // One tone and one button more than the default 308 bytes: 196 + 120 + 64 = 380.
    EXPECT_EQ(config.GetSize(), 196u + 3 * 40 + 2 * 32);
    EXPECT_EQ(config.Word(kAllocatedSize), config.GetSize());
    ASSERT_NE(config.GetButtonEntry(1), nullptr);
    // Two buttons have the indexes 0 and 1, so index 2 is the first past the count.
    EXPECT_EQ(config.GetButtonEntry(2), nullptr);
    ASSERT_EQ(config.Open(), 1);
    EXPECT_EQ(config.GetButtonElement(1)->text(), u"ACD");
    EXPECT_EQ(config.CountButtons(0x80000001), 1u);
}

// UseDefault packs and closes, so the edits that follow it directly must fail until Open is
// called.
TEST(DevConfigEdits, NeedTheConfigurationOpen)
{
    Logged logged;
    CDevConfig config(0, kDspKindVoiceBoards, kVersion1, logged.sink());
    ASSERT_EQ(config.UseDefault(1), 1);
    EXPECT_EQ(config.AddButton(3, 30, u"101"), 0);
    EXPECT_TRUE(logged.has("Error - Open CFG first."));
    // RemoveToneByType returns nothing, so its trace line is the only sign of refusal. The line
    // left by AddButton has to go first, or it would satisfy the next check.
    logged.lines.clear();
    config.RemoveToneByType(kToneDisconnect1);
    EXPECT_TRUE(logged.has("Error - Open CFG first."));
    EXPECT_EQ(config.AddTone(kToneCng, 1, 2, 3, 4, 5, 6, 7, 8, 9), 0);
    ASSERT_EQ(config.Open(), 1);
    // RemoveButton takes a list position, not a key index; the four default buttons have positions
    // 0 to 3.
    EXPECT_EQ(config.RemoveButton(9), 0);
    EXPECT_TRUE(logged.has("Bad index: 9"));
    EXPECT_EQ(config.RemoveButton(0), 1);
}

TEST(DevConfigDefaults, AnUnknownIntegrationFailsAndLeavesTheListsClosed)
{
    CDevConfig config(0, kDspKindVoiceBoards, kVersion1);
    EXPECT_EQ(config.UseDefault(8), 0);
    EXPECT_FALSE(config.IsOpen());
    EXPECT_EQ(config.ButtonElementCount(), 0u);
}

TEST(DevConfigReading, StoredValuesUnderTheHeaderAreRefusedAndOffsetZeroIsWhatIsHeld)
{
    CDevConfig config(0, kDspKindVoiceBoards, kVersion1);
    std::vector<uint8_t> stored = golden(1, 1);
    EXPECT_EQ(config.ReadStored(std::span<const uint8_t>(stored.data(), kHeaderSize - 1)), 0);
    EXPECT_FALSE(config.HasBlock());
    // Claims 100000 bytes for a record of 404; a later copy trusting that number would read far
    // past the block.
    putWord(stored, kAllocatedSize, 100000);
    ASSERT_EQ(config.ReadStored(stored), 1);
    EXPECT_EQ(config.Word(kAllocatedSize), stored.size());
    // Growing copies what is held, not what offset 0 once claimed.
    ASSERT_EQ(config.Grow(2000), 1);
    EXPECT_EQ(config.Block().size(), 2000u);
}

TEST(DevConfigVerify, RejectsBrokenRecordsWithTheirLines)
{
    struct Case {
        const char* name;
        // Changes a fresh copy of the golden record in place before it is read.
        std::function<void(std::vector<uint8_t>&)> damage;
        int result;
        const char* line;
    };
    // 0xFFFFFFFF / 32 + 2 = 134217729 buttons, and times 32 bytes that is 2^32 + 32. In 32 bits
    // the product wraps to 32 and would seem to fit, so the layout check has to compute wider.
    const uint64_t big = 0xFFFFFFFFull;
    // Offsets follow the layout of the 404-byte record: tone 1 starts at 196 + 40 and button 2 at
    // 196 + 80 + 64. The button offset 0xFFFFFFF0 plus 128 bytes of entries would wrap to 112 in
    // 32 bits. A wrong total size is the one damage here that is traced but accepted.
    const std::vector<Case> cases = {
        {"board", [](auto& b) { putWord(b, kBoardType, 7); }, 0, "Verifying cfg. bad board [0x7]"},
        {"call", [](auto& b) { putWord(b, kCallType, 1); }, 0, "Verifying cfg. bad call [0x1]"},
        {"pbx", [](auto& b) { putWord(b, kPbxType, 0); }, 0, "Verifying cfg. bad PBX [0x0]"},
        {"section 4", [](auto& b) { putWord(b, kSection4Type, 5); }, 0, "Verifying cfg. bad Beep/Ext [0x5]"},
        {"tone 20", [](auto& b) { putWord(b, kHeaderSize + 40, 20); }, 0, "Verifying cfg. bad tone 1 [0x14]"},
        {"button 4", [](auto& b) { putWord(b, kHeaderSize + 80 + 32 * 2, 4); }, 0, "Verifying cfg. bad button 2 [0x4]"},
        {"total size only traced", [](auto& b) { putWord(b, kTotalSize, 500); }, 1,
         "Verifying cfg. bad size [500] [404] wanted"},
        {"tone count past the block", [](auto& b) { putWord(b, kToneCount, 100); }, 0,
         "Verifying cfg. bad tone layout [100] [0xc4]"},
        {"button offset past the block", [](auto& b) { putWord(b, kButtonOffset, 0xFFFFFFF0); }, 0,
         "Verifying cfg. bad button layout [4] [0xfffffff0]"},
        {"button count wraps 32 bits", [=](auto& b) { putWord(b, kButtonCount, static_cast<uint32_t>(big / 32 + 2)); },
         0, "Verifying cfg. bad button layout [134217729] [0x114]"},
        {"block version", [](auto& b) { putWord(b, kVersion, 0x10001); }, 0,
         "Verifying raw cfg. bad config extension [0x10001]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> block = golden(1, 1);
        c.damage(block);
        Logged logged;
        CDevConfig config(0, kDspKindVoiceBoards, kVersion1, logged.sink());
        // ReadStored checks the length only, so damaged records get through and Verify has to find
        // the fault.
        ASSERT_EQ(config.ReadStored(block), 1);
        EXPECT_EQ(config.Verify(), c.result);
        EXPECT_TRUE(logged.has(c.line)) << (logged.lines.empty() ? "" : logged.lines.back());
        // Picks cases by the word "past" in their name, so renaming one silently drops this check.
        // Open must refuse such layouts by itself, without relying on an earlier Verify.
        if (c.result == 0 && std::string(c.name).find("past") != std::string::npos) {
            EXPECT_EQ(config.Open(), 0);
            EXPECT_FALSE(config.IsOpen());
        }
    }

    // Offset 0 larger than the block (a block given whole, not read as a stored value).
    Logged logged;
    CDevConfig config(0, kDspKindVoiceBoards, kVersion1, logged.sink());
    std::vector<uint8_t> block = golden(1, 1);
    putWord(block, kAllocatedSize, 5000);
    // SetBlock keeps the 5000 at offset 0, which ReadStored would have replaced with 404.
    ASSERT_EQ(config.SetBlock(block), 1);
    EXPECT_EQ(config.Verify(), 0);
    EXPECT_TRUE(logged.has("Verifying cfg. bad allocated size [5000] [404] held"));

    CDevConfig none(0, kDspKindVoiceBoards, kVersion1);
    EXPECT_EQ(none.Verify(), 0);
    // The record is intact, but its version word 1 differs from the 0x10001 of the object.
    CDevConfig wrongObject(0, kDspKindVoiceBoards, kVersionCompany1);
    ASSERT_EQ(wrongObject.ReadStored(golden(1, 1)), 1);
    EXPECT_EQ(wrongObject.Verify(), 0);
}

TEST(DevConfigVersions, SelectAndFindByDspKind)
{
    struct Case {
        uint32_t kind;
        uint32_t version;
        int selected;
    };
    // Kind 1 takes 1 and 0x20002, kind 2 only 0x10001, and kind 0 none. The last three rows are
    // versions outside the supported list, refused even where the company part matches.
    const Case cases[] = {
        {0, 1, 0}, {0, 0x10001, 0}, {0, 0x20002, 0}, {1, 1, 1}, {1, 0x10001, 0}, {1, 0x20002, 1},
        {2, 1, 0}, {2, 0x10001, 1}, {2, 0x20002, 0}, {1, 2, 0},  {1, 0x20001, 0}, {2, 0x10002, 0},
    };
    for (const Case& c : cases) {
        CDevConfig config(0, c.kind, 0);
        EXPECT_EQ(config.SelectVersion(c.version), c.selected) << c.kind << " " << std::hex << c.version;
        // A refused version leaves the object at the 0 it was constructed with.
        EXPECT_EQ(config.Version(), c.selected ? c.version : 0u);
    }
    struct Find {
        uint32_t kind, lowest, highest, found;
    };
    // The highest fitting version wins and both limits are inclusive. For kind 1 the range 0 to
    // 0x20001 gives 1, because 0x10001 lies inside it but belongs to kind 2; 0 means nothing fits.
    const Find finds[] = {
        {0, 0, 0xFFFFFFFF, 0},     {1, 0, 0xFFFFFFFF, 0x20002}, {1, 0, 0x20001, 1}, {1, 2, 0x20001, 0},
        {2, 0, 0xFFFFFFFF, 0x10001}, {2, 0x10002, 0xFFFFFFFF, 0}, {1, 0x20002, 0x20002, 0x20002},
    };
    for (const Find& f : finds) {
        CDevConfig config(0, f.kind, 0);
        EXPECT_EQ(config.FindVersion(f.lowest, f.highest), f.found) << f.kind << " " << f.lowest << " " << f.highest;
    }
}

// 0x20002 has the beep bit set and not the extension bit, so offset 156 holds the 500 of the beep
// and not a number length.
TEST(DevConfigVersions, Version2TakesTheBeepReading)
{
    CDevConfig config(0, kDspKindVoiceBoards, kVersionCompany2);
    ASSERT_EQ(config.UseDefault(1), 1);
    EXPECT_EQ(config.Word(kVersion), kVersionCompany2);
    EXPECT_EQ(config.Word(kBeepFrequency1), 500u);
    EXPECT_EQ(config.Verify(), 1);
    EXPECT_EQ(lineKeyPath(3, 2), "Software\\Tessaro Labs, Inc.\\Telephony\\Provider3\\LineDevice2");
}

} // namespace
} // namespace tsp::provider
