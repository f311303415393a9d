/*
 * Checks the logic behind the log file dialog without a window: slider ranges, value texts, the
 * name field's filter, splitting a stored path into place and name, and what OK saves. Settings
 * come from a fake store and the places from a fixed list, so initialise() must run after both are
 * filled. The last test feeds mount table text to the parser directly and then asks the running
 * system for its places.
 */
#include "admin/trace/LogFileSettings.h"

#include <gtest/gtest.h>

#include "Fakes.h"

using namespace admin::trace;
using namespace admin::trace::testing;

namespace {

// 64 bits wide because the products need it: 8000 MB is 8388608000 bytes, past what 32 bits hold.
constexpr uint64_t kMB = 1048576;

// Members are built in the order written: `settings` refers to the store, boxes and values, and
// `logic` to `settings` and `places`, so those two must stay below what they use.
struct Dialog {
    FakeStore store;
    BoxRecorder boxes;
    TraceValues values;
    TraceSettings settings{store, boxes, values, "/opt/qlpc/log/debug"};
    FixedPlaces places;
    LogFileSettings logic{settings, places};

    void storePath(const std::string& path)
    {
        // Written straight into the store with one closing zero, the form in which saving a path
        // leaves it.
        std::vector<uint8_t> bytes(path.begin(), path.end());
        bytes.push_back(0);
        store.values[kLogPathValue] = {ValueType::Sz, bytes};
    }
};

} // namespace

TEST(LogFileSettingsTest, TheBarsRunToTheChosenPlacesRoom)
{
    // The bars end at the room rounded down to whole megabytes, so 50 MB and 5 bytes gives 50 MB,
    // but at most at 100 MB for the size and 500 MB for the free space. 6 << 40 bytes are 6 *
    // 1048576 = 6291456 MB. With the room unknown both bars shrink to the single point 1 MB.
    struct Case {
        std::optional<uint64_t> free;
        SliderRange maxSize;
        SliderRange minFree;
        const char* entry;
    } cases[] = {
        {50 * kMB + 5, {kMB, 50 * kMB}, {kMB, 50 * kMB}, "/data: 50 MB"},
        {8000 * kMB, {kMB, 100 * kMB}, {kMB, 500 * kMB}, "/data: 8000 MB"},
        {uint64_t(6) << 40, {kMB, 100 * kMB}, {kMB, 500 * kMB}, "/data: 6291456 MB"},
        {std::nullopt, {kMB, kMB}, {kMB, kMB}, "/data: unknown size"},
    };
    for (const Case& c : cases) {
        Dialog d;
        d.places.list = {{"/data", c.free}};
        // 10 MB and 20 MB lie inside the first three cases' ranges and above the last one's, so
        // the positions are tested both kept and limited.
        d.values.maxFileSize = 10 * kMB;
        d.store.setDword(kMinFreeSpaceValue, 20 * kMB);
        d.logic.initialise();
        EXPECT_EQ(d.logic.placeTexts(), (std::vector<std::string>{c.entry}));
        EXPECT_EQ(d.logic.maxSizeRange(), c.maxSize) << c.entry;
        EXPECT_EQ(d.logic.minFreeRange(), c.minFree) << c.entry;
        EXPECT_EQ(d.logic.maxSizePosition(), c.maxSize.clamp(10 * kMB));
        EXPECT_EQ(d.logic.minFreePosition(), c.minFree.clamp(20 * kMB));
    }
}

TEST(LogFileSettingsTest, ValueTexts)
{
    // Fractions are cut, not rounded: 1048575 / 1024 is just under 1024 and shows as 1023 KB.
    EXPECT_EQ(LogFileSettings::maxSizeText(0xFFFFF), "1023 KB");
    EXPECT_EQ(LogFileSettings::maxSizeText(0x100000), "1 MB");
    EXPECT_EQ(LogFileSettings::maxSizeText(100 * kMB), "100 MB");
    // Exactly 1 GB is still given in MB; one byte more changes the unit. GB is the largest unit
    // here, so 5 << 40 shows as 5120 GB.
    EXPECT_EQ(LogFileSettings::minFreeText(0x40000000), "1024 MB");
    EXPECT_EQ(LogFileSettings::minFreeText(0x40000001), "1 GB");
    EXPECT_EQ(LogFileSettings::minFreeText(uint64_t(5) << 40), "5120 GB");
}

TEST(LogFileSettingsTest, TheNameFieldTakesOnlyWhatAPathStemMayHold)
{
    for (char32_t c : {U'a', U'Z', U'0', U'9', U'/', U'_', U'.', U'\b'})
        EXPECT_TRUE(LogFileSettings::accepts(c, 0)) << static_cast<int>(c);
    for (char32_t c : {U'-', U' ', U'\\', U':', U'é', U'*'})
        EXPECT_FALSE(LogFileSettings::accepts(c, 0)) << static_cast<int>(c);
    // The second argument is the length already typed. At 239 one more letter fits; at 240 the
    // field is full for letters, though a dot is still taken.
    EXPECT_TRUE(LogFileSettings::accepts(U'a', 239));
    EXPECT_FALSE(LogFileSettings::accepts(U'a', 240));
    EXPECT_TRUE(LogFileSettings::accepts(U'.', 240));
    int beeps = 0;
    // The space and the hyphen are dropped, with one beep for each.
    EXPECT_EQ(LogFileSettings::filter(U"my trace-1", 0, beeps), U"mytrace1");
    EXPECT_EQ(beeps, 2);
    beeps = 0;
    // From 238, "a" and "b" bring the length to 240 and "c" is refused with one beep.
    EXPECT_EQ(LogFileSettings::filter(U"abc", 238, beeps), U"ab");
    EXPECT_EQ(beeps, 1);
}

TEST(LogFileSettingsTest, TheStoredPathIsSplitAtItsLongestMount)
{
    // A mount counts only if it ends at a slash in the path: "/homeward/x" begins with "/home" but
    // belongs to "/". "/home/ann/deep/x" lies under all three mounts and goes to the longest,
    // whose unknown room does not matter.
    struct Case {
        const char* path;
        int selected;
        const char* name;
    } cases[] = {
        {"/debug/trace", 0, "debug/trace"},
        {"/home/ann/trace", 1, "ann/trace"},
        {"/home/ann/deep/x", 2, "x"},
        {"/homeward/x", 0, "homeward/x"},
        {"ab", 0, "ab"}, // under no mount: shown whole
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        Dialog d;
        d.places.list = {{"/", 100 * kMB}, {"/home", 200 * kMB}, {"/home/ann/deep", std::nullopt}};
        d.storePath(c.path);
        d.logic.initialise();
        EXPECT_EQ(d.logic.selected(), c.selected) << c.path;
        EXPECT_EQ(d.logic.name(), c.name) << c.path;
        // The "N" stands where the file's number will go.
        EXPECT_EQ(d.logic.currentText(), std::string(c.path) + "N.txt");
    }
}

TEST(LogFileSettingsTest, OkStoresThePathAndTheRoundedSizes)
{
    Dialog d;
    d.places.list = {{"/", 100 * kMB}, {"/home", 8000 * kMB}};
    d.logic.initialise();
    d.logic.selectPlace(1);
    // 1572869 is 1.5 MB and 5 bytes and is cut to 1 MB. 700000 is cut to 683 * 1024 = 699392,
    // which is below the 1 MB minimum and so is raised to it.
    d.logic.ok("ann/trace", 1572869, 700000);
    EXPECT_EQ(d.settings.loadLogPath(), "/home/ann/trace");
    EXPECT_EQ(d.settings.loadMaxFileSize(), 1048576u);
    EXPECT_EQ(d.values.maxFileSize.load(), 1048576u);
    EXPECT_EQ(d.values.minFreeSpace.load(), 1048576u) << "699392 kept within the bounds when saved";

    // The root's mount gives "/" + name; p out of range stores only the path.
    Dialog e;
    e.places.list = {{"/", 100 * kMB}};
    e.logic.initialise();
    e.logic.ok("trace", 200 * kMB, 3 * kMB);
    EXPECT_EQ(e.settings.loadLogPath(), "/trace");
    // Asks count() because indexing the map would create the entry. The 200 MB size is over the
    // limit and is not stored, yet the 3 MB of free space still takes effect.
    EXPECT_EQ(e.store.values.count(kMaxFileSizeValue), 0u);
    EXPECT_EQ(e.values.minFreeSpace.load(), 3 * kMB);
    EXPECT_TRUE(e.boxes.boxes().empty());
}

TEST(LogFileSettingsTest, MountInfoLines)
{
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /proc rw,nosuid - proc proc rw\n"
        "24 22 8:2 / /mnt/my\\040disk ro,relatime - ext4 /dev/sdb1 ro\n"
        "broken line\n"
        "25 22 0:6 / relative rw - tmpfs x rw\n";
    const auto entries = parseMountInfo(text);
    // Two of the five lines drop out: one cannot be parsed, the other has a mount point that does
    // not begin with a slash. The table writes a space as \040, which the parser turns back.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_FALSE(entries[0].readOnly);
    EXPECT_EQ(entries[2].mountPoint, "/mnt/my disk");
    EXPECT_TRUE(entries[2].readOnly);
    // This process's own table has the root or some writable place.
    MountedPlaces mounted;
    EXPECT_FALSE(mounted.places().empty());
}
