// The trace monitor's window offscreen, with the real channel (a private one), the registry of a
// temporary system root and log files in a temporary folder.

#include "admin/trace/TraceMonitorDialog.h"
#include "admin/trace/LogFileSettingsDialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/debugout/Channel.h"
#include "platform/debugout/DebugOutput.h"
#include "platform/debugout/Frame.h"
#include "platform/registry/Key.h"
#include "platform/ui/testing/Harness.h"
#include "platform/ui/Widgets.h"
#include "tests/support/TempRoots.h"

using namespace admin::trace;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

namespace {

// Works the trace monitor's window with Qt's widgets and a live channel in one process. Each test
// builds a Monitor, which gives it a channel, settings and log folder of its own, stores any
// settings before open(), and then uses the controls through a WindowDriver. Trace text is written
// to the channel from other threads; the monitor's worker takes it, and it ends up stamped in the
// log files, the output window or both. What arrives through the worker is polled with waitUntil,
// which also lets the window handle its events.
const std::regex kStamp("^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} $");

// Binary mode keeps the byte count equal to the file's size. A file that does not exist yet gives
// an empty string, which the polling in the tests counts on.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A log folder whose path the name field accepts (letters, digits, '/', '_').
class LogFolder {
public:
    LogFolder()
    {
        static int serial = 0;
        // The process id separates test programs running side by side, the serial the folders
        // within one; a test may hold two at once.
        m_path = "/tmp/qlmkdbg_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
        std::filesystem::create_directories(m_path);
    }
    ~LogFolder() { std::filesystem::remove_all(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Everything one window needs. The dialog works on store, files, places and harness, so it is
// declared last and goes first. The channel name sits in an environment variable of the whole
// process, so with two of these alive the one built last decides where writes go.
struct Monitor {
    tests::support::TempRoots roots;
    std::string channel;
    GuiHarness harness;
    RegistrySettingsStore store;
    DiskLogFileSystem files;
    MountedPlaces places;
    LogFolder folder;
    int beeps = 0;
    std::unique_ptr<TraceMonitorDialog> dialog;

    Monitor()
    {
        static std::atomic<int> serial{0};
        channel = "qlpc.trace-gui." + std::to_string(::getpid()) + "." + std::to_string(serial++);
        setenv(platform::debugout::kChannelVariable, channel.c_str(), 1);
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~Monitor()
    {
        // The dialog may still be reading the channel, so it is closed before the variable and the
        // members it uses go away.
        dialog.reset();
        unsetenv(platform::debugout::kChannelVariable);
    }
    // Called before open(), so that the window finds the values when it starts. An ASSERT in a
    // helper leaves only the helper, so a failed write here does not end the calling test. Without
    // maxFileSize that value is not written at all.
    void storeSettings(const std::string& path, std::optional<uint32_t> maxFileSize = std::nullopt)
    {
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kSettingsKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->setString(kLogPathValue, path));
        if (maxFileSize) {
            ASSERT_TRUE(key->setDword(kMaxFileSizeValue, *maxFileSize));
        }
    }
    TraceMonitorDialog& open()
    {
        dialog = std::make_unique<TraceMonitorDialog>(
            TraceMonitorDialog::Parts{store, files, places, harness.services(), [this] { ++beeps; }});
        dialog->show();
        return *dialog;
    }
    static bool checked(WindowDriver& d, int id) { return d.find<QCheckBox>(id)->isChecked(); }
};

} // namespace

TEST(TraceMonitorDialogTest, StartsWithTheEngineeringRowAndTheDefaultLogName)
{
    Monitor m;
    TraceMonitorDialog& dialog = m.open();
    WindowDriver d(&dialog);
    EXPECT_EQ(dialog.windowTitle(), "PBX Trace Output Monitor");
    const auto rows = d.rows(TraceMonitorDialog::kGrid);
    ASSERT_EQ(rows.size(), 1u);
    // Without provider lines the engineering row is the only one; '*' is a mask bit set, ' ' one
    // cleared.
    EXPECT_EQ(rows[0], (QStringList{"Unk", "*", "*", "*", "*", "*", "*", "*", "*"}));
    EXPECT_EQ(d.text(TraceMonitorDialog::kFileName).toStdString(), m.roots.installRoot() + "/log/debugN.txt");
    EXPECT_FALSE(Monitor::checked(d, TraceMonitorDialog::kRecord));
    EXPECT_FALSE(Monitor::checked(d, TraceMonitorDialog::kDisplay));
    EXPECT_FALSE(d.enabled(TraceMonitorDialog::kInitTapi));
    EXPECT_FALSE(d.enabled(TraceMonitorDialog::kBoardEvents));
    EXPECT_EQ(d.text("legendNames"), "Port\nLamp\nDisp\nParse\nHook\nKey\nReq\nEvt\nEng");
    EXPECT_EQ(d.text("Capture Status"), "");
    m.harness.screenshot(&dialog, "start");

    // A double-click shows at once (no provider link yet).
    d.doubleClickCell(TraceMonitorDialog::kGrid, 0, 1);
    EXPECT_EQ(d.rows(TraceMonitorDialog::kGrid)[0][1], " ");
    // The engineering mask starts with all 32 bits set, not only those the eight columns show, so
    // one toggle leaves ~Lamp.
    EXPECT_EQ(dialog.monitor().masks()[kEngineeringWord], ~TspBit::Lamp);

    // Debug On with nothing selected: the box, nothing changes.
    m.harness.messages.expect(kNoItemsCaption, platform::ui::Answer::Ok, std::string(kNoItemsText));
    d.find<QTableWidget>(TraceMonitorDialog::kGrid)->clearSelection();
    d.click(TraceMonitorDialog::kDebugOn);
    m.harness.messages.verify();
    EXPECT_EQ(d.rows(TraceMonitorDialog::kGrid)[0][1], " ");

    // The Port cell selects its row; Debug Off clears every column, Debug On sets them again.
    d.selectCells(TraceMonitorDialog::kGrid, {{0, 0}});
    EXPECT_EQ(d.selectedCells(TraceMonitorDialog::kGrid).size(), 9u);
    d.click(TraceMonitorDialog::kDebugOff);
    EXPECT_EQ(d.rows(TraceMonitorDialog::kGrid)[0], (QStringList{"Unk", " ", " ", " ", " ", " ", " ", " ", " "}));
    d.key(TraceMonitorDialog::kGrid, Qt::Key_S); // the current cell is Port: the row's selection goes
    EXPECT_TRUE(d.selectedCells(TraceMonitorDialog::kGrid).empty());
    d.selectCells(TraceMonitorDialog::kGrid, {{0, 3}});
    d.click(TraceMonitorDialog::kDebugOn);
    EXPECT_EQ(d.rows(TraceMonitorDialog::kGrid)[0][3], "*");
    EXPECT_EQ(d.rows(TraceMonitorDialog::kGrid)[0][2], " ");

    // The about box from the window menu.
    m.harness.onNextModal("About QLMKDBG", [](WindowDriver& about) {
        EXPECT_EQ(about.text("line1"), "QLMKDBG 1.1");
        about.click(1);
    });
    EXPECT_TRUE(d.trigger("/&About QLMKDBG..."));
    EXPECT_TRUE(m.harness.waitForModals());
}

TEST(TraceMonitorDialogTest, DisplayShowsEachLineStampedAndClosingTheWindowUnchecksIt)
{
    Monitor m;
    TraceMonitorDialog& dialog = m.open();
    WindowDriver d(&dialog);
    d.click(TraceMonitorDialog::kDisplay);
    ASSERT_TRUE(Monitor::checked(d, TraceMonitorDialog::kDisplay));
    OutputDisplayWindow* output = dialog.outputWindow();
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->isVisible());
    EXPECT_EQ(output->windowTitle(), "Quillan Output Display");

    // The join blocks the window's thread, so the text can show only once waitUntil runs the event
    // loop.
    std::thread([] { platform::debugout::write("hello\n"); }).join();
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return output->view()->toPlainText().contains("hello"); }));
    std::thread([] { platform::debugout::writeWide(u"Gr\u00fc\u00dfe\n"); }).join();
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return output->view()->toPlainText().contains(u"Gr\u00fc\u00dfe"); }));

    const QTextBlock first = output->view()->document()->firstBlock();
    const QString line = first.text();
    // The stamp is 24 characters, such as "Mon Jan  5 10:00:00.123 ": 3 + 1 + 3 + 1 + 2 + 1 + 8 +
    // 4 + 1 with the closing space. A shorter line would make the cuts below meaningless.
    ASSERT_GE(line.size(), 24);
    EXPECT_TRUE(std::regex_match(line.left(24).toStdString(), kStamp)) << line.toStdString();
    EXPECT_EQ(line.mid(24), "hello");
    const auto formats = first.textFormats();
    ASSERT_GE(formats.size(), 2);
    EXPECT_EQ(formats[0].length, 24);
    EXPECT_EQ(formats[0].format.foreground().color(), QColor(0, 255, 0));
    EXPECT_EQ(formats[1].format.foreground().color(), QColor(255, 255, 255));
    m.harness.screenshot(output, "output");

    // Closing the window turns Display off; a click opens it again.
    output->close();
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !Monitor::checked(d, TraceMonitorDialog::kDisplay); }));
    EXPECT_FALSE(dialog.monitor().capture().displayFlag());
    d.click(TraceMonitorDialog::kDisplay);
    ASSERT_NE(dialog.outputWindow(), nullptr);
    EXPECT_TRUE(dialog.outputWindow()->isVisible());
}

TEST(TraceMonitorDialogTest, RecordRollsOverAndKeepsEveryLineInOrder)
{
    Monitor m;
    const std::string base = m.folder.path() + "/trace";
    m.storeSettings(base, 1048576);
    TraceMonitorDialog& dialog = m.open();
    WindowDriver d(&dialog);
    d.click(TraceMonitorDialog::kRecord);
    ASSERT_TRUE(Monitor::checked(d, TraceMonitorDialog::kRecord));

    // Four writers, 3 MB of numbered lines of 100 bytes up to the longest message the channel
    // carries whole, paced to about 1 MB/s in all. A longer line would go as two messages, and
    // another writer's line could come between them (the tail "\n" then stands alone).
    constexpr int kWriters = 4;
    constexpr size_t kBytesEach = 3 * 1048576 / kWriters;
    // Each writer touches only its own element and the test reads them after the joins, so no lock
    // is needed. Lines the channel dropped are counted too.
    std::vector<int> sent(kWriters, 0);
    // The channel drops a message its reader has not taken within the writer's budget; on a
    // loaded machine a few may go so. The monitor itself may lose none: every gap in the log must
    // be one the writers were told of.
    const uint64_t droppedBefore = platform::debugout::droppedBehindCount();
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([w, &sent] {
            std::mt19937 random(static_cast<unsigned>(w + 1));
            std::uniform_int_distribution<size_t> length(100, platform::debugout::kMaxTextBytes);
            const auto start = std::chrono::steady_clock::now();
            size_t bytes = 0;
            for (int n = 0; bytes < kBytesEach; ++n) {
                std::string text = "T" + std::to_string(w) + " " + std::to_string(n) + " ";
                // One byte is left for the newline, so the line has exactly the drawn length; at
                // 100 or more this pads the numbers and never cuts them.
                text.resize(length(random) - 1, 'x');
                text += '\n';
                platform::debugout::write(text);
                bytes += text.size();
                sent[static_cast<size_t>(w)] = n + 1;
                // Paced from the writer's start, so a late wake-up is caught up and delays do not
                // add up. After 1000 bytes the writer waits until 4000 microseconds: 250 kB/s
                // each, 1 MB/s for the four.
                std::this_thread::sleep_until(start + std::chrono::microseconds(bytes * kWriters));
            }
        });
    for (auto& t : writers)
        t.join();
    // Written after all the joins, so it follows every numbered line and marks a complete log.
    const std::string last = "T0 last\n";
    std::thread([&] { platform::debugout::write(last); }).join();
    // The last line reaches the log once the worker took it; Record off flushes it.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return dialog.monitor().capture().untrustedCount() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QApplication::processEvents();
    d.click(TraceMonitorDialog::kRecord);
    ASSERT_FALSE(Monitor::checked(d, TraceMonitorDialog::kRecord));

    std::string all;
    std::vector<size_t> sizes;
    // Every try starts from nothing, or text read before would be counted twice, and reads files
    // 0, 1, 2 and so on until a number is missing.
    ASSERT_TRUE(WindowDriver::waitUntil([&] {
        all.clear();
        sizes.clear();
        for (int n = 0; std::filesystem::exists(base + std::to_string(n) + ".txt"); ++n) {
            const std::string text = readFile(base + std::to_string(n) + ".txt");
            sizes.push_back(text.size());
            all += text;
        }
        // The size test comes first: with less text than last, the unsigned subtraction would
        // wrap.
        return all.size() >= last.size() && all.compare(all.size() - last.size(), last.size(), last) == 0;
    }));
    ASSERT_GE(sizes.size(), 3u);
    // The last file may hold any amount and is left out. The others must end within 102400 bytes
    // of the limit: 1048576 - 102400 = 946176.
    for (size_t i = 0; i + 1 < sizes.size(); ++i) {
        EXPECT_GE(sizes[i], 946176u) << i;
        EXPECT_LE(sizes[i], 1048576u) << i;
    }
    std::vector<int> next(kWriters, 0);
    uint64_t missing = 0;
    std::istringstream lines(all);
    std::string line;
    while (std::getline(lines, line)) {
        ASSERT_GE(line.size(), 24u);
        ASSERT_TRUE(std::regex_match(line.substr(0, 24), kStamp)) << line.substr(0, 40);
        const std::string text = line.substr(24);
        if (text == "T0 last")
            continue;
        int w = -1, n = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "T%d %d ", &w, &n), 2) << text.substr(0, 40);
        ASSERT_TRUE(w >= 0 && w < kWriters);
        EXPECT_GE(n, next[static_cast<size_t>(w)]) << "writer " << w;
        // A number may jump ahead where lines were dropped, but not go back. With 5 expected and 8
        // read, 5, 6 and 7 are missing, so 3 are added. max() keeps a step back, which the check
        // above reports without stopping, from wrapping to a huge unsigned count.
        missing += static_cast<uint64_t>(std::max(0, n - next[static_cast<size_t>(w)]));
        next[static_cast<size_t>(w)] = n + 1;
    }
    // next ends one past the last number read from each writer, so it equals sent only if the
    // final line of each arrived.
    EXPECT_EQ(next, sent);
    EXPECT_LE(missing, platform::debugout::droppedBehindCount() - droppedBefore);
}

TEST(TraceMonitorDialogTest, ChangeMovesTheRecordingToTheNewName)
{
    Monitor m;
    const std::string base = m.folder.path() + "/first";
    m.storeSettings(base);
    TraceMonitorDialog& dialog = m.open();
    WindowDriver d(&dialog);
    d.click(TraceMonitorDialog::kRecord);
    ASSERT_TRUE(Monitor::checked(d, TraceMonitorDialog::kRecord));

    const std::vector<LogPlace> places = m.places.places();
    const int selected = placeFor(places, base);
    ASSERT_GE(selected, 0);
    const std::string mount = places[static_cast<size_t>(selected)].mountPoint;
    const std::string newName = nameBelow(mount, m.folder.path() + "/second");
    // Registered before the Change click, which opens the box. It uses the locals by reference, so
    // waitForModals has to return before they end.
    m.harness.onNextModal("Log File Settings", [&](WindowDriver& settings) {
        auto* list = settings.find<QListWidget>(LogFileSettingsDialog::kPlaces);
        ASSERT_EQ(list->currentRow(), selected);
        EXPECT_TRUE(list->currentItem()->text().startsWith(QString::fromStdString(mount + ": ")));
        EXPECT_TRUE(list->currentItem()->text().endsWith(" MB") || list->currentItem()->text().endsWith("unknown size"));
        EXPECT_EQ(settings.text(LogFileSettingsDialog::kName).toStdString(), nameBelow(mount, base));
        EXPECT_EQ(settings.text(LogFileSettingsDialog::kCurrent).toStdString(), base + "N.txt");
        const int before = m.beeps;
        // Neither '-' nor ' ' is accepted, so two keys give two beeps.
        settings.type(LogFileSettingsDialog::kName, "- ");
        EXPECT_EQ(m.beeps, before + 2);
        settings.clear(LogFileSettingsDialog::kName);
        settings.type(LogFileSettingsDialog::kName, QString(240, 'a'));
        // The field holds 240 characters: the 240 before this go in silently, and one more is
        // refused with the third beep.
        settings.type(LogFileSettingsDialog::kName, "b");
        EXPECT_EQ(m.beeps, before + 3);
        EXPECT_EQ(settings.text(LogFileSettingsDialog::kName).size(), 240);
        settings.clear(LogFileSettingsDialog::kName);
        settings.type(LogFileSettingsDialog::kName, QString::fromStdString(newName));
        settings.click(1);
    });
    d.click(TraceMonitorDialog::kChange);
    ASSERT_TRUE(m.harness.waitForModals());

    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, kSettingsKey);
    ASSERT_TRUE(key);
    // A mount of "/" already ends in the slash; adding another would give "//tmp" in place of
    // "/tmp".
    const std::string expected = (mount == "/" ? "/" : mount + "/") + newName;
    EXPECT_EQ(*key->readString(kLogPathValue), expected);
    EXPECT_EQ(d.text(TraceMonitorDialog::kFileName).toStdString(), expected + "N.txt");
    // A line already waiting is served before the change; the lines after it go to the new file
    // (which the idle flush writes out within a second).
    ASSERT_TRUE(WindowDriver::waitUntil([&] {
        // Each try writes the line again, since one written too early can still land in the old
        // file. readFile gives an empty text until the new file exists, and five seconds leave
        // room for the flush.
        std::thread([] { platform::debugout::write("moved\n"); }).join();
        return readFile(expected + "0.txt").find("moved\n") != std::string::npos;
    }, std::chrono::seconds(5)));
}

TEST(TraceMonitorDialogTest, AMissingFolderOrAHeldChannelTurnsRecordOff)
{
    Monitor m;
    m.storeSettings(m.folder.path() + "/missing/trace");
    TraceMonitorDialog& dialog = m.open();
    WindowDriver d(&dialog);
    m.harness.messages.expect(kFilenameErrorCaption, platform::ui::Answer::Ok, std::string(kFilenameErrorText));
    d.click(TraceMonitorDialog::kRecord);
    // The failure may be reported after the click has returned, so its effects are polled; the
    // refused channel further down is checked directly after the click.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !Monitor::checked(d, TraceMonitorDialog::kRecord); }));
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return m.harness.messages.outstanding() == 0; }));
    m.harness.messages.verify();
    EXPECT_EQ(m.beeps, 1);

    // Another reader holds the channel.
    Monitor held;
    held.storeSettings(held.folder.path() + "/trace");
    auto opened = platform::debugout::Reader::open(held.channel);
    ASSERT_TRUE(opened);
    // Kept in an optional so that reset() can release the channel in the middle of the test.
    std::optional<platform::debugout::Reader> holder(std::move(*opened));
    TraceMonitorDialog& second = held.open();
    WindowDriver e(&second);
    held.harness.messages.expect(kMonitorCaption, platform::ui::Answer::Ok, std::string(kChannelBusyText));
    e.click(TraceMonitorDialog::kRecord);
    held.harness.messages.verify();
    EXPECT_FALSE(Monitor::checked(e, TraceMonitorDialog::kRecord));
    EXPECT_FALSE(Monitor::checked(e, TraceMonitorDialog::kDisplay));
    // Once the channel is free the same window can record; the refusal left nothing that has to be
    // cleared first.
    holder.reset();
    e.click(TraceMonitorDialog::kRecord);
    EXPECT_TRUE(Monitor::checked(e, TraceMonitorDialog::kRecord));
}

TEST(TraceMonitorDialogTest, ClosingWhileRecordingKeepsEveryLine)
{
    Monitor m;
    const std::string base = m.folder.path() + "/closing";
    m.storeSettings(base);
    TraceMonitorDialog& dialog = m.open();
    WindowDriver d(&dialog);
    d.click(TraceMonitorDialog::kRecord);
    d.click(TraceMonitorDialog::kDisplay);
    // The channel drops a line whose reader is behind past its send budget, so the writer keeps
    // pace with the monitor: it runs at most a few lines ahead of what the worker has taken. The
    // window's thread is held in the join, so nothing drains the display queue and its size is
    // the count of lines the worker has taken.
    DisplayQueue& taken = dialog.monitor().capture().displayQueue();
    std::thread([&taken] {
        constexpr size_t kAhead = 4;
        for (size_t i = 0; i < 500; ++i) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (taken.size() + kAhead < i && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            platform::debugout::write("line " + std::to_string(i) + "\n");
        }
    }).join();
    ASSERT_TRUE(WindowDriver::waitUntil(
        [&] { return dialog.outputWindow() && dialog.outputWindow()->view()->toPlainText().contains("line 499"); }));
    // Closes with Record still on: the worker has to be finished and the rest of the log written
    // before reject() returns, as the file is read straight after.
    dialog.reject();
    EXPECT_FALSE(dialog.monitor().capture().running());
    const std::string log = readFile(base + "0.txt");
    for (int i = 0; i < 500; ++i)
        EXPECT_NE(log.find("line " + std::to_string(i) + "\n"), std::string::npos) << i;
}
