/*
 * Tests how settings are loaded from and saved to the store: bounds, defaults, the stored byte
 * layout and the box shown for each failure. Calls go through TraceSettings into a FakeStore, and
 * the results are read from return values, the shared TraceValues, the raw stored bytes and the
 * recorded boxes. The rule behind the expectations is that a missing key or value silently gives
 * the default, while other errors give one box and, on loading, the default where no value was
 * read.
 */
#include "admin/trace/TraceSettings.h"

#include <gtest/gtest.h>

#include "Fakes.h"
#include "platform/base/Error.h"

using namespace admin::trace;
using namespace admin::trace::testing;

namespace {

// `settings` refers to the three members above it and must stay last. The path given here is the
// default for when no log path can be loaded or a new one cannot be saved.
struct Settings {
    FakeStore store;
    BoxRecorder boxes;
    TraceValues values;
    TraceSettings settings{store, boxes, values, "/opt/qlpc/log/debug"};
};

// Takes the expected text from the same system message function, so the tests do not depend on its
// wording.
std::string text(ErrorCode code)
{
    return platform::base::systemMessage(static_cast<uint32_t>(code));
}

} // namespace

TEST(SettingsTest, SizesAreTakenWithinTheirBoundsElseTheDefault)
{
    // One stored number serves both settings, which treat it differently. A file size outside 1 MB
    // to 100 MB falls back to 10 MB, so 104857601 gives 10485760. The free space is moved to the
    // nearer bound of 1 MB to 500 MB, so 104857601 is kept and 0x7FFFFFFF becomes 524288000.
    struct Case {
        uint32_t stored;
        uint32_t maxFileSize;
        uint32_t minFreeSpace;
    } cases[] = {
        {1048575, 10485760, 1048576},     {1048576, 1048576, 1048576},
        {104857600, 104857600, 104857600}, {104857601, 10485760, 104857601},
        {0, 10485760, 1048576},           {0x7FFFFFFF, 10485760, 524288000},
    };
    for (const Case& c : cases) {
        Settings s;
        s.store.setDword(kMaxFileSizeValue, c.stored);
        s.store.setDword(kMinFreeSpaceValue, c.stored);
        EXPECT_EQ(s.settings.loadMaxFileSize(), c.maxFileSize) << c.stored;
        s.settings.loadMinFreeSpace();
        EXPECT_EQ(s.values.minFreeSpace.load(), std::min(c.minFreeSpace, 524288000u)) << c.stored;
        EXPECT_TRUE(s.boxes.boxes().empty());
    }
    // Saving keeps the free space within its bounds too.
    Settings s;
    s.values.minFreeSpace = 7;
    s.settings.saveMinFreeSpace();
    // 7 is raised to 1048576, which is 0x100000 and so 0, 0, 0x10, 0 with the lowest byte first.
    EXPECT_EQ(s.store.values[kMinFreeSpaceValue].bytes, (std::vector<uint8_t>{0, 0, 0x10, 0}));
    s.settings.saveMaxFileSize(2097152);
    EXPECT_EQ(s.settings.loadMaxFileSize(), 2097152u);
    EXPECT_EQ(s.store.values[kMaxFileSizeValue].type, ValueType::Dword);
}

TEST(SettingsTest, AMissingKeyOrValueGivesTheDefaultsWithoutABox)
{
    // The two rounds reach the default by different ways: without the key the open fails, with it
    // the query finds no value.
    for (bool keyExists : {false, true}) {
        Settings s;
        s.store.keyExists = keyExists;
        // Begins at zero so that 2047 in each word can only come from the load.
        MaskConfig words = filledMaskConfig(0);
        s.settings.loadMaskConfig(words);
        EXPECT_EQ(words, filledMaskConfig(2047));
        EXPECT_EQ(s.settings.loadLogPath(), "/opt/qlpc/log/debug");
        EXPECT_EQ(s.settings.loadMaxFileSize(), 10485760u);
        // A number that is neither the default nor within the bounds, to show that the load
        // replaces it.
        s.values.minFreeSpace = 5;
        s.settings.loadMinFreeSpace();
        EXPECT_EQ(s.values.minFreeSpace.load(), 1048576u);
        EXPECT_TRUE(s.boxes.boxes().empty()) << keyExists;
    }
}

TEST(SettingsTest, EachFailureShowsItsCaptionAndTheSystemsText)
{
    const ErrorCode failure = ErrorCode::AccessDenied;
    // Each case plants one failure, makes one call and names the boxes expected in order. The same
    // failure can carry different captions depending on the call: a failing close shows the
    // closing caption for the path and the free space, but the saving one for the file size.
    struct Case {
        const char* what;
        std::function<void(Settings&)> inject;
        // Also checks what the caller is left with. saveLogPath changes its argument: if the path
        // cannot be stored it becomes the default, but if only the free space saved along with it
        // fails, the path stays.
        std::function<void(Settings&)> run;
        std::vector<std::string> captions;
    } cases[] = {
        {"config query", [&](Settings& s) { s.store.queryErrors[kConfigValue] = failure; },
         [](Settings& s) { MaskConfig w; s.settings.loadMaskConfig(w); EXPECT_EQ(w, filledMaskConfig(2047)); },
         {kCaptionReading}},
        {"config create", [&](Settings& s) { s.store.createError = failure; },
         [](Settings& s) { s.settings.saveMaskConfig(filledMaskConfig(1)); }, {kCaptionSavingConfig}},
        {"config set", [&](Settings& s) { s.store.setErrors[kConfigValue] = failure; },
         [](Settings& s) { s.settings.saveMaskConfig(filledMaskConfig(1)); }, {kCaptionSavingConfig}},
        {"path query", [&](Settings& s) { s.store.queryErrors[kLogPathValue] = failure; },
         [](Settings& s) { EXPECT_EQ(s.settings.loadLogPath(), "/opt/qlpc/log/debug"); }, {kCaptionReading}},
        {"path close", [&](Settings& s) { s.store.closeError = failure; },
         [](Settings& s) { s.settings.loadLogPath(); }, {kCaptionClosing}},
        {"path create", [&](Settings& s) { s.store.createError = failure; },
         [](Settings& s) { std::string p = "/x/y"; s.settings.saveLogPath(p); EXPECT_EQ(p, "/opt/qlpc/log/debug"); },
         {kCaptionSavingTo}},
        {"path set", [&](Settings& s) { s.store.setErrors[kLogPathValue] = failure; },
         [](Settings& s) { std::string p = "/x/y"; s.settings.saveLogPath(p); EXPECT_EQ(p, "/opt/qlpc/log/debug"); },
         {kCaptionSavingTo}},
        {"path's free space set", [&](Settings& s) { s.store.setErrors[kMinFreeSpaceValue] = failure; },
         [](Settings& s) { std::string p = "/x/y"; s.settings.saveLogPath(p); EXPECT_EQ(p, "/x/y"); },
         {kCaptionSaving}},
        {"path save close", [&](Settings& s) { s.store.closeError = failure; },
         [](Settings& s) { std::string p = "/x/y"; s.settings.saveLogPath(p); }, {kCaptionClosing}},
        {"size query", [&](Settings& s) { s.store.queryErrors[kMaxFileSizeValue] = failure; },
         [](Settings& s) { EXPECT_EQ(s.settings.loadMaxFileSize(), 10485760u); }, {kCaptionReading}},
        {"size create", [&](Settings& s) { s.store.createError = failure; },
         [](Settings& s) { s.settings.saveMaxFileSize(2097152); }, {kCaptionSavingConfig}},
        {"size set", [&](Settings& s) { s.store.setErrors[kMaxFileSizeValue] = failure; },
         [](Settings& s) { s.settings.saveMaxFileSize(2097152); }, {kCaptionSavingConfig}},
        {"size close", [&](Settings& s) { s.store.closeError = failure; },
         [](Settings& s) { s.settings.saveMaxFileSize(2097152); }, {kCaptionSavingConfig}},
        {"free query", [&](Settings& s) { s.store.queryErrors[kMinFreeSpaceValue] = failure; },
         [](Settings& s) { s.settings.loadMinFreeSpace(); EXPECT_EQ(s.values.minFreeSpace.load(), 1048576u); },
         {kCaptionReading}},
        {"free close", [&](Settings& s) { s.store.closeError = failure; },
         [](Settings& s) { s.settings.loadMinFreeSpace(); }, {kCaptionClosing}},
        {"free create", [&](Settings& s) { s.store.createError = failure; },
         [](Settings& s) { s.settings.saveMinFreeSpace(); }, {kCaptionSavingTo}},
        {"free set", [&](Settings& s) { s.store.setErrors[kMinFreeSpaceValue] = failure; },
         [](Settings& s) { s.settings.saveMinFreeSpace(); }, {kCaptionWriting}},
        {"free save close", [&](Settings& s) { s.store.closeError = failure; },
         [](Settings& s) { s.settings.saveMinFreeSpace(); }, {kCaptionClosing}},
    };
    for (const Case& c : cases) {
        Settings s;
        // Valid values that differ from the defaults, so a default seen in a case comes from the
        // planted failure and not from an empty store.
        s.store.setDword(kMaxFileSizeValue, 2097152);
        s.store.setDword(kMinFreeSpaceValue, 2097152);
        s.store.values[kLogPathValue] = {ValueType::Sz, {'/', 'a', 0}};
        c.inject(s);
        c.run(s);
        const auto boxes = s.boxes.boxes();
        // Must stop here if the counts differ, since the loop uses the same index for both lists.
        ASSERT_EQ(boxes.size(), c.captions.size()) << c.what;
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].caption, c.captions[i]) << c.what;
            EXPECT_EQ(boxes[i].text, text(failure)) << c.what;
            // Settings failures are shown as information, while the recorder and the capture show
            // theirs with the error icon.
            EXPECT_EQ(boxes[i].icon, platform::ui::Icon::Information) << c.what;
            EXPECT_EQ(boxes[i].owner, nullptr) << c.what;
        }
    }
}

TEST(SettingsTest, MasksAndPathRoundTripAsStored)
{
    Settings s;
    MaskConfig words;
    // The factor is odd, so all 513 words differ even where the product passes 32 bits, and a word
    // stored in the wrong place would show.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint32_t>(i * 0x01010101u + 0x80000000u);
    s.settings.saveMaskConfig(words);
    const StoredValue& stored = s.store.values[kConfigValue];
    EXPECT_EQ(stored.type, ValueType::Binary);
    // 513 words of 4 bytes: 512 lines and the engineering mask.
    ASSERT_EQ(stored.bytes.size(), 2052u);
    // Word 1 is 0x81010101 and fills bytes 4 to 7, lowest first, so byte 4 is 0x01 and byte 7 is
    // 0x81.
    EXPECT_EQ(stored.bytes[4], 0x01);
    EXPECT_EQ(stored.bytes[7], 0x81) << "little-endian";
    // Cleared first so that the comparison cannot pass on old contents.
    MaskConfig back = filledMaskConfig(0);
    s.settings.loadMaskConfig(back);
    EXPECT_EQ(back, words);

    // A shorter value gives its words and the default for the rest; a longer one fails the query.
    s.store.values[kConfigValue] = {ValueType::Binary, std::vector<uint8_t>(1000, 0x11)};
    s.settings.loadMaskConfig(back);
    // 1000 bytes hold 250 words, numbers 0 to 249; from 250 up to the last one, 512, the default
    // stands.
    EXPECT_EQ(back[249], 0x11111111u);
    EXPECT_EQ(back[250], 2047u);
    EXPECT_EQ(back[512], 2047u);
    EXPECT_TRUE(s.boxes.boxes().empty());
    s.store.values[kConfigValue] = {ValueType::Binary, std::vector<uint8_t>(3000, 0x11)};
    s.settings.loadMaskConfig(back);
    // Nothing of a value that is too long is used: all the words go to the default, and unlike a
    // short value it shows a box.
    EXPECT_EQ(back, filledMaskConfig(2047));
    ASSERT_EQ(s.boxes.boxes().size(), 1u);
    EXPECT_EQ(s.boxes.boxes()[0].caption, kCaptionReading);
    // Another type is read as its bytes.
    s.store.values[kConfigValue] = {ValueType::Sz, {1, 0, 0, 0}};
    // The value is marked as text but has four bytes, which still make the first word 1.
    s.settings.loadMaskConfig(back);
    EXPECT_EQ(back[0], 1u);

    // The path keeps its case, and is stored as its text and one zero.
    std::string path = "/home/Ann/Trace";
    // Saving the path also saves the free space, so this number must turn up in the store below:
    // 3145728 is 0x300000, stored as 0, 0, 0x30, 0.
    s.values.minFreeSpace = 3145728;
    s.settings.saveLogPath(path);
    EXPECT_EQ(s.store.values[kLogPathValue].type, ValueType::Sz);
    EXPECT_EQ(s.store.values[kLogPathValue].bytes, (std::vector<uint8_t>{'/', 'h', 'o', 'm', 'e', '/', 'A', 'n', 'n',
                                                                         '/', 'T', 'r', 'a', 'c', 'e', 0}));
    EXPECT_EQ(s.store.values[kMinFreeSpaceValue].bytes, (std::vector<uint8_t>{0, 0, 0x30, 0}));
    EXPECT_EQ(s.settings.loadLogPath(), "/home/Ann/Trace");
    // A path longer than the old 240-byte field is kept whole.
    std::string longPath = "/" + std::string(600, 'a');
    // 601 characters go in and must come back uncut; the name field's limit of 240 does not apply
    // to loading and saving.
    s.settings.saveLogPath(longPath);
    EXPECT_EQ(s.settings.loadLogPath(), longPath);
}
