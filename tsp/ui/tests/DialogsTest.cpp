// The Station Number dialog and the copy-ports dialog.

#include <gtest/gtest.h>

#include "tsp/provider/config/DevConfig.h"
#include "tsp/ui/QLTSPUI.h"
#include "tsp/ui/sheet/Pages.h"
#include "tsp/ui/sheet/Templates.h"
#include "tsp/ui/tests/Fixture.h"

namespace tsp::ui::testing {
namespace {

// Button entries start at this offset in a record with `tones` tone entries.
size_t buttonAt(const std::vector<uint8_t>& record, size_t i)
{
    return wordOf(record, 192) + 32 * i;
}

// A record with call appearances on the given keys (and an MWI key after them).
std::vector<uint8_t> withAppearances(const std::u16string& station, std::vector<uint32_t> keys)
{
    provider::CDevConfig config(0, 1, 1);
    EXPECT_TRUE(config.UseDefault(4));
    EXPECT_TRUE(config.Open());
    while (config.ButtonElementCount())
        config.RemoveButton(0);
    for (uint32_t key : keys)
        config.AddButton(key, 30, u"x");
    config.AddButton(20, 8);
    EXPECT_TRUE(config.Close(1));
    std::vector<uint8_t> bytes = config.StoredBytes();
    putText(bytes, 64, 10, station);
    return bytes;
}

class DialogsTest : public UiTest {};

TEST_F(DialogsTest, StationNumberSetsTheCallAppearances)
{
    std::vector<uint8_t> record = withAppearances(u"200", {0, 1});
    CStationNumberDlg dialog;
    dialog.load(&record, 4);
    shell.onDialog(159, [](DialogRun& run) {
        FakeControls& c = *run.controls;
        EXPECT_EQ(c.text(1279), "Enter the correct information for KWX port 4");
        EXPECT_EQ(c.text(1280), "200");
        EXPECT_EQ(c.items(1287), (std::vector<std::string>{"200", "200"}));
        EXPECT_EQ(c.columns(1287), (std::vector<std::pair<std::string, int>>{{"Extension", 150}}));
        c.userClick(1287); // nothing selected: no edit
        EXPECT_EQ(c.editing(1287), -1);
        c.userSelect(1287, {1});
        c.userClick(1287);
        EXPECT_EQ(c.editing(1287), 1);
        c.userEndEdit(1287, "201");
        c.userClick(1);
    });
    EXPECT_EQ(shell.runDialog(tsp::ui::dialog::stationNumber(), dialog), 1);
    EXPECT_EQ(textOf(record, 64, 10), u"200");
    EXPECT_EQ(textOf(record, buttonAt(record, 0) + 12, 10), u"200");
    EXPECT_EQ(textOf(record, buttonAt(record, 1) + 12, 10), u"201");
    EXPECT_EQ(textOf(record, buttonAt(record, 2) + 12, 10), u""); // the MWI key keeps its text
    EXPECT_FALSE(dialog.okToAll());

    // Skip takes nothing from the controls; an unterminated ten-character station comes out as
    // nine characters.
    std::vector<uint8_t> full = withAppearances(u"1234567890", {3});
    dialog.load(&full, 5);
    shell.onDialog(159, [](DialogRun& run) {
        EXPECT_EQ(run.controls->text(1280), "123456789");
        run.controls->userType(1280, "555");
        run.controls->userClick(2);
    });
    EXPECT_EQ(shell.runDialog(tsp::ui::dialog::stationNumber(), dialog), 0);
    EXPECT_EQ(textOf(full, buttonAt(full, 0) + 12, 10), u"123456789");

    // Without a record: an empty list, nothing stored.
    dialog.load(nullptr, 6);
    shell.onDialog(159, [](DialogRun& run) {
        EXPECT_TRUE(run.controls->items(1287).empty());
        run.controls->userClick(1289);
    });
    EXPECT_EQ(shell.runDialog(tsp::ui::dialog::stationNumber(), dialog), 1);
    EXPECT_TRUE(dialog.okToAll());
}

class CopyTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        const std::vector<uint8_t> none;
        installProvider(0, nullptr);
        source = withAppearances(u"4000", {0, 1, 2});
        putWord(source, 84, 7000);
        store(0, source);
        for (uint32_t port = 1; port < ports; ++port)
            store(port, withAppearances(u"40" + std::u16string(1, static_cast<char16_t>(u'0' + port % 10)), {0}));
    }
    // Runs the copy-ports dialog: `work` selects and clicks.
    void run(std::function<void(DialogRun&)> work)
    {
        shell.onDialog(158, std::move(work));
        EXPECT_EQ(EditCfgWithProviderUI(Relay::callback, 0, 2, ports), 0);
    }
    // What port d should hold after a copy with this station on every appearance.
    std::vector<uint8_t> copyFor(const std::u16string& station)
    {
        std::vector<uint8_t> expected = source;
        putText(expected, 64, 10, station);
        for (size_t i = 0; i < 3; ++i)
            putText(expected, buttonAt(expected, i) + 12, 10, station);
        return expected;
    }
    static void expectRecord(std::vector<uint8_t> actual, std::vector<uint8_t> expected)
    {
        ASSERT_EQ(actual.size(), expected.size());
        putWord(actual, 0, 0);
        putWord(expected, 0, 0);
        EXPECT_EQ(actual, expected);
    }

    uint32_t ports = 4;
    std::vector<uint8_t> source;
};

TEST_F(CopyTest, OkToAllCopiesTheRestWithTheirOwnStations)
{
    const auto before3 = stored(3);
    run([&](DialogRun& run) {
        FakeControls& c = *run.controls;
        EXPECT_EQ(c.items(1275), (std::vector<std::string>{"Port 0", "Port 1", "Port 2", "Port 3"}));
        EXPECT_EQ(c.current(1276), 0);
        EXPECT_EQ(c.selection(1275), std::vector<int>{0});
        c.userSelect(1275, {1, 2, 3});
        shell.onDialog(159, [](DialogRun& station) {
            EXPECT_EQ(station.controls->text(1280), "401");
            EXPECT_EQ(station.controls->items(1287), (std::vector<std::string>{"401", "401", "401"}));
            station.controls->userSelect(1287, {1});
            station.controls->userClick(1287);
            station.controls->userEndEdit(1287, "4011");
            station.controls->userClick(1);
        });
        shell.onDialog(159, [](DialogRun& station) { station.controls->userClick(1289); });
        shell.boxes.expect("Copy Complete", 1, "All ports have been copied");
        c.userClick(1277);
        EXPECT_TRUE(run.ended);
    });
    std::vector<uint8_t> port1 = copyFor(u"401");
    putText(port1, buttonAt(port1, 1) + 12, 10, u"4011");
    expectRecord(stored(1), port1);
    expectRecord(stored(2), copyFor(u"402"));
    expectRecord(stored(3), copyFor(u"403"));
    EXPECT_EQ(shell.dialogsRun(), 3u);
    (void)before3;
}

TEST_F(CopyTest, SkipLeavesAPortAsItWasAndTheSourceMayBeItsOwnDestination)
{
    const auto before2 = stored(2);
    run([&](DialogRun& run) {
        run.controls->userSelect(1275, {0, 2});
        shell.onDialog(159, [](DialogRun& station) {
            EXPECT_EQ(station.controls->text(1280), "4000");
            station.controls->userClick(1);
        });
        shell.onDialog(159, [](DialogRun& station) { station.controls->userClick(2); });
        shell.boxes.expect("Copy Complete", 1, "All ports have been copied");
        run.controls->userClick(1277);
    });
    EXPECT_EQ(stored(2), before2);
    expectRecord(stored(0), copyFor(u"4000"));
}

TEST_F(CopyTest, AHundredDestinationsAndUnreadablePortsAreShownAndTheRunGoesOn)
{
    ports = 100;
    SetUp();
    store(5, std::vector<uint8_t>(100, 0)); // too short to be a record
    run([&](DialogRun& run) {
        std::vector<int> all;
        for (int i = 1; i < 100; ++i)
            all.push_back(i);
        run.controls->userSelect(1275, all);
        shell.onDialog(159, [](DialogRun& station) { station.controls->userClick(1289); });
        shell.boxes.expect("Copy Error", 1, "Error reading configuration for port 5");
        shell.boxes.expect("Copy Complete", 1, "Some ports have not been copied");
        run.controls->userClick(1277);
    });
    expectRecord(stored(99), copyFor(u"409"));
    EXPECT_EQ(stored(5).size(), 100u);
    EXPECT_EQ(shell.boxes.shown().back().icon, platform::ui::Icon::Warning);

    // An unreadable source: the box, nothing written, the dialog stays.
    store(0, std::vector<uint8_t>(10, 0));
    const auto before1 = stored(1);
    run([&](DialogRun& run) {
        run.controls->userSelect(1275, {1});
        shell.boxes.expect("Copy canceled", 1, "TSP line device 0 registry is missing or corrupt.");
        run.controls->userClick(1277);
        EXPECT_FALSE(run.ended);
        run.controls->userClick(1278);
    });
    EXPECT_EQ(stored(1), before1);
}

TEST_F(CopyTest, NoDestinationCopiesNothing)
{
    const auto before = stored(1);
    run([&](DialogRun& run) {
        run.controls->userSelect(1275, {});
        shell.boxes.expect("Copy Complete", 1, "All ports have been copied");
        run.controls->userClick(1277);
    });
    EXPECT_EQ(stored(1), before);
}

TEST_F(CopyTest, ADoubleClickEditsThatPort)
{
    run([&](DialogRun& run) {
        shell.onSheet([](SheetRun& sheet) {
            EXPECT_EQ(sheet.current().text(1015), "402");
            sheet.current().userType(1015, "4712");
            return sheet.rules->ok() ? 1 : 2;
        });
        run.controls->userDoubleClick(1276, 2);
        shell.onSheet([](SheetRun& sheet) {
            sheet.current().userType(1015, "9999");
            return sheet.rules->cancel();
        });
        run.controls->userDoubleClick(1276, 2);
        EXPECT_FALSE(run.ended);
        run.controls->userClick(1278);
    });
    EXPECT_EQ(shell.sheetCaptions, (std::vector<std::string>{"Port 2 KWX Configuration", "Port 2 KWX Configuration"}));
    EXPECT_EQ(textOf(stored(2), 64, 10), u"4712");
}

} // namespace
} // namespace tsp::ui::testing
