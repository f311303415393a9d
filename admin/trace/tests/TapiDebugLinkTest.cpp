// The debug link to the service provider over a scripted telephony client: the scan of the line
// devices, the boxes of a failed set-up, the debug block, one request in flight and its replies,
// LINE_CLOSE, Init twice, and "config" saved only after Init loaded it.

#include "admin/trace/TapiDebugLink.h"
#include "admin/trace/TraceMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <map>

#include "admin/trace/tests/Fakes.h"
#include "admin/trace/tests/TapiFakes.h"

using namespace admin::trace;
using admin::trace::testing::BoxRecorder;
using admin::trace::testing::FakeStore;
using admin::trace::testing::MemoryFiles;
using admin::trace::testing::FakeTapi;
using admin::trace::testing::fiveDevices;

namespace {

// Drives the trace monitor and its debug link through Fixture, with the test playing both the
// window and the service provider. Building a Fixture starts the monitor but binds no telephony;
// initTapi runs the factory that creates the FakeTapi. From there a change in the grid goes out as
// a block the fake keeps, and an accepted one stays pending until the test delivers its reply or a
// LINE_CLOSE through the stored handler. The window's callbacks count or record, so results are
// read from those counters, the logged calls and the blocks.
uint32_t wordAt(const std::vector<uint8_t>& block, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, block.data() + at, 4);
    return value;
}

namespace ui = platform::ui;

// One object serves as four of the monitor's services. Its answers are those of a user who cancels
// or a system that refuses, so a test that strays into a dialog returns at once instead of
// blocking.
struct Quiet : ui::FileDialogService, ui::PrintService, ui::ProcessService, ui::HelpService {
    std::optional<std::string> open(ui::Owner, const ui::FileRequest&) override { return std::nullopt; }
    std::optional<std::string> save(ui::Owner, const ui::FileRequest&) override { return std::nullopt; }
    std::optional<ui::PrintChoice> choose(ui::Owner, const ui::PageRange&, const std::string&) override { return std::nullopt; }
    bool setup(ui::Owner) override { return false; }
    std::optional<ui::FontChoice> chooseFont(ui::Owner, const ui::FontChoice&, int, int) override { return std::nullopt; }
    std::unique_ptr<ui::ReportCanvas> begin(ui::Owner, const ui::PrintChoice&, const std::string&) override { return nullptr; }
    platform::base::Status startDetached(const std::string&, const std::vector<std::string>&) override
    {
        return platform::base::fail(platform::base::ErrorCode::NotSupported);
    }
    std::unique_ptr<ui::ChildRun> run(const std::string&, const std::vector<std::string>&, LineHandler, ExitHandler) override
    {
        return nullptr;
    }
    void showContents(ui::Owner, const std::string&) override {}
};

struct Fixture {
    Quiet quiet;
    FakeStore store;
    MemoryFiles files;
    BoxRecorder boxes;
    platform::ui::ManualPost posts;
    // Borrowed: the factory sets it just before it hands the client over, so it is null before the
    // first initTapi and must not be used once the monitor is gone.
    FakeTapi* tapi = nullptr;
    int beeps = 0, refreshes = 0, bound = 0;
    std::vector<bool> cursors;
    std::vector<int> watched;
    // Uses the store, files, boxes and counters above, so it has to be destroyed before them;
    // destroying it can also write "config" into the store.
    std::unique_ptr<TraceMonitor> monitor;

    // The script runs on a new client before the monitor gets it, so devices and results are in
    // place for the first lineInitialize. Without a script the client has no devices.
    explicit Fixture(std::function<void(FakeTapi&)> script = {})
    {
        TraceMonitor::Window window;
        window.post = posts.post();
        window.beep = [this] { ++beeps; };
        window.refreshGrid = [this] { ++refreshes; };
        window.cursor = [this](bool wait) { cursors.push_back(wait); };
        window.watch = [this](int fd) { watched.push_back(fd); };
        // Set-up calls telephony from a worker, so this spins until done() holds, and a test can
        // read the results right after initTapi returns. There is no time limit: a done() that
        // stays false hangs the test.
        window.wait = [](const std::function<bool()>& done) {
            while (!done())
                std::this_thread::yield();
        };
        TraceMonitor::Sides sides;
        sides.tapi = [this, script] {
            ++bound;
            auto client = std::make_unique<FakeTapi>();
            tapi = client.get();
            if (script)
                script(*client);
            return client;
        };
        platform::ui::Services services{boxes, quiet, quiet, quiet, quiet};
        monitor = std::make_unique<TraceMonitor>(store, files, services, window,
                                                 [] { return platform::base::fail(platform::base::ErrorCode::NotSupported); },
                                                 std::move(sides));
        monitor->startUp();
    }
    ~Fixture() { monitor.reset(); }

    TapiDebugLink& link() { return monitor->link(); }
};

TEST(TapiDebugLinkTest, InitFindsTheProvidersLinesOpensTheFirstAndSendsTheStoredMasks)
{
    Fixture f(fiveDevices);
    MaskConfig stored = filledMaskConfig(0);
    // Every word gets its own value (word 0 holds 1, word 96 holds 289, word 512 holds 1537), so a
    // mask copied to the wrong place cannot pass for the right one.
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<uint32_t>(i * 3 + 1);
    f.store.values[kConfigValue] = {platform::registry::ValueType::Binary,
                                    std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(stored.data()),
                                                         reinterpret_cast<const uint8_t*>(stored.data()) + kMaskConfigBytes)};
    EXPECT_EQ(f.bound, 0); // nothing of telephony before the first Init
    f.monitor->initTapi();
    EXPECT_EQ(f.bound, 1);
    EXPECT_TRUE(f.boxes.boxes().empty());
    // Devices 0 ("Other line") and 2 ("Modem") are passed over; the entries are telephony's device
    // numbers, not positions among the matches.
    EXPECT_EQ(f.link().devices(), (std::vector<DWORD>{1, 3, 4}));
    EXPECT_EQ(f.monitor->grid().rowCount(), 4);
    EXPECT_EQ(f.tapi->count("lineInitialize(Quillan Debug)"), 1u);
    EXPECT_EQ(f.tapi->count("lineOpen(1,131072,0,0,1,2)"), 1u);
    EXPECT_EQ(f.watched, (std::vector<int>{42}));
    // The block: every mask in its place, the engineering mask in line 96's place and at 2052.
    ASSERT_EQ(f.tapi->blocks.size(), 1u);
    const auto& block = f.tapi->blocks[0];
    // One header word, 513 mask words and one closing word: 4 + 513 * 4 + 4 = 2060.
    ASSERT_EQ(block.size(), 2060u);
    EXPECT_EQ(block, debugBlock(stored));
    EXPECT_EQ(wordAt(block, 0), 0x00080101u);
    EXPECT_EQ(wordAt(block, 4), 1u);
    EXPECT_EQ(wordAt(block, 4 + 4 * 95), 95u * 3 + 1);
    // Offset 388 is 4 + 4 * 96. Stored word 96 would give 289 here, but the block has 1537, as it
    // does again at 4 + 4 * 512 = 2052.
    EXPECT_EQ(wordAt(block, 388), 512u * 3 + 1);
    EXPECT_EQ(wordAt(block, 4 + 4 * 97), 97u * 3 + 1);
    EXPECT_EQ(wordAt(block, 4 + 4 * 511), 511u * 3 + 1);
    EXPECT_EQ(wordAt(block, 2052), 512u * 3 + 1);
    EXPECT_EQ(wordAt(block, 2056), 1u);
    EXPECT_EQ(f.cursors, (std::vector<bool>{true}));
    EXPECT_TRUE(f.link().pending());

    // A reply with another id changes nothing; the pending one refreshes.
    const int before = f.refreshes;
    f.tapi->reply(0x7777, 0);
    EXPECT_TRUE(f.link().pending());
    // The fake increments nextRequest before returning it, so the field holds the id of the latest
    // accepted request.
    f.tapi->reply(f.tapi->nextRequest, 0);
    EXPECT_FALSE(f.link().pending());
    EXPECT_EQ(f.refreshes, before + 1);
    EXPECT_EQ(f.cursors, (std::vector<bool>{true, false}));

    // Closing: the line and the application go, and "config" holds the grid's masks.
    f.monitor->toggle({0, 1});
    f.tapi->reply(f.tapi->nextRequest, 0);
    f.monitor.reset();
    const auto& saved = f.store.values[kConfigValue].bytes;
    ASSERT_EQ(saved.size(), kMaskConfigBytes);
    uint32_t first = 0;
    std::memcpy(&first, saved.data(), 4);
    EXPECT_EQ(first, 1u | TspBit::Lamp);
}

TEST(TapiDebugLinkTest, TheScanTakesOnlyNamesWithinTheFilledBytesAndGrowsTheRecord)
{
    Fixture f([](FakeTapi& t) {
        // Device 0's name takes 17 bytes with its closing zero, so it sits at 1983 of the 2000 and
        // can be read only from the larger record. Device 1's offset is moved on by 4, so its 17
        // bytes end 4 past dwUsedSize. Device 2 claims 0x200000 bytes, which is 2 MB.
        t.devices = {{"Quillan 2000 (0)", 2000}, {"Quillan 2000 (1)", 0, true}, {"Quillan 2000 (2)", 0x200000}};
    });
    f.monitor->initTapi();
    // Device 0 needed 2000 bytes and was asked again; device 1's name lies past what was filled;
    // device 2 asked for more than is believed and keeps the first answer (no name in it).
    EXPECT_EQ(f.link().devices(), (std::vector<DWORD>{0}));
    EXPECT_EQ(f.tapi->count("lineGetDevCaps(0,131072,352)"), 1u);
    EXPECT_EQ(f.tapi->count("lineGetDevCaps(0,131072,2000)"), 1u);
    EXPECT_EQ(f.tapi->count("lineGetDevCaps(2,131072,352)"), 1u);
    EXPECT_EQ(f.tapi->count("lineGetDevCaps(2,"), 1u);
}

TEST(TapiDebugLinkTest, AFailedSetUpShowsItsBoxAndSendsNothing)
{
    struct Case {
        const char* name;
        std::function<void(FakeTapi&)> script;
        std::string text;
    };
    // The cases fail at three successive stages: initializing, scanning, opening. Where telephony
    // returned an error, the text carries its code as eight hex digits.
    const std::vector<Case> cases = {
        {"no server", [](FakeTapi& t) { t.initResult = LINEERR_NODRIVER; }, "TAPI could not be started (0x80000043)."},
        {"no provider line", [](FakeTapi& t) { t.devices = {{"Modem"}}; }, "TAPI did not detect any Quillan devices"},
        {"open refused",
         [](FakeTapi& t) {
             fiveDevices(t);
             t.openResult = LINEERR_RESOURCEUNAVAIL;
         },
         "TAPI could not open the line (0x8000004B)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.script);
        f.monitor->initTapi();
        ASSERT_EQ(f.boxes.boxes().size(), 1u);
        EXPECT_EQ(f.boxes.boxes()[0].text, c.text);
        EXPECT_EQ(f.boxes.boxes()[0].caption, "Quillan");
        EXPECT_EQ(f.boxes.boxes()[0].icon, platform::ui::Icon::Error);
        EXPECT_EQ(f.boxes.boxes()[0].owner, nullptr);
        // In the refused-open case the scan had found three lines; they are dropped with the
        // failed set-up.
        EXPECT_EQ(f.link().lineCount(), 0u);
        EXPECT_EQ(f.monitor->grid().rowCount(), 1);
        EXPECT_TRUE(f.tapi->blocks.empty());
        // A change shows at once and goes nowhere; "config" is left as stored.
        const int before = f.refreshes;
        f.monitor->toggle({0, 1});
        EXPECT_EQ(f.refreshes, before + 1);
        EXPECT_TRUE(f.tapi->blocks.empty());
        f.monitor.reset();
        EXPECT_EQ(f.store.values.count(kConfigValue), 0u);
    }
}

TEST(TapiDebugLinkTest, OneRequestInFlightAndTheRepliesThatFail)
{
    Fixture f(fiveDevices);
    f.monitor->initTapi();
    const LONG first = f.tapi->nextRequest;
    ASSERT_TRUE(f.link().pending());
    // A change while the request is pending: a beep, nothing sent; the next send carries both.
    f.monitor->toggle({0, 1});
    f.monitor->toggle({1, 2});
    EXPECT_EQ(f.beeps, 2);
    EXPECT_EQ(f.tapi->blocks.size(), 1u);
    f.tapi->reply(first, 0);
    f.monitor->toggle({2, 3});
    ASSERT_EQ(f.tapi->blocks.size(), 2u);
    // With nothing stored a line starts at 2047, its low eleven bits set, and a toggle clears its
    // one bit. The word of row r lies at 4 + 4 * r: 4, 8 and 12.
    EXPECT_EQ(wordAt(f.tapi->blocks[1], 4), 2047u & ~TspBit::Lamp);
    EXPECT_EQ(wordAt(f.tapi->blocks[1], 8), 2047u & ~TspBit::Disp);
    EXPECT_EQ(wordAt(f.tapi->blocks[1], 12), 2047u & ~TspBit::Parse);

    // A failed reply: a beep, no refresh, no box.
    int refreshes = f.refreshes;
    f.tapi->reply(f.tapi->nextRequest, LINEERR_OPERATIONFAILED);
    EXPECT_EQ(f.beeps, 3);
    EXPECT_EQ(f.refreshes, refreshes);
    EXPECT_TRUE(f.boxes.boxes().empty());
    EXPECT_FALSE(f.link().pending());
    // INVALPARAM: the compatibility box too.
    f.monitor->toggle({2, 3});
    f.tapi->reply(f.tapi->nextRequest, LINEERR_INVALPARAM);
    EXPECT_EQ(f.beeps, 4);
    ASSERT_EQ(f.boxes.boxes().size(), 1u);
    EXPECT_EQ(f.boxes.boxes()[0].text, "This debug application is not compatible with the TSP installed on this system.");
    EXPECT_EQ(f.boxes.boxes()[0].caption, "Output Toggling Disabled");
    EXPECT_EQ(f.boxes.boxes()[0].icon, platform::ui::Icon::Error);
    // Refused at once: handled as that reply, and the next change is sent.
    f.tapi->devSpecificResults = {LINEERR_INVALPARAM};
    f.monitor->toggle({2, 3});
    EXPECT_EQ(f.beeps, 5);
    EXPECT_EQ(f.boxes.boxes().size(), 2u);
    EXPECT_FALSE(f.link().pending());
    const size_t sent = f.tapi->blocks.size();
    f.monitor->toggle({2, 3});
    EXPECT_EQ(f.tapi->blocks.size(), sent + 1);
    EXPECT_TRUE(f.link().pending());

    // LINE_CLOSE: the line is forgotten; changes show at once and go nowhere.
    f.tapi->handler(f.tapi->nextLine, LINE_CLOSE, 0, 0, 0, 0);
    EXPECT_FALSE(f.link().pending());
    refreshes = f.refreshes;
    f.monitor->toggle({2, 3});
    EXPECT_EQ(f.refreshes, refreshes + 1);
    EXPECT_EQ(f.tapi->blocks.size(), sent + 1);
}

TEST(TapiDebugLinkTest, InitTwiceClosesTheFirstSetUp)
{
    Fixture f(fiveDevices);
    f.monitor->initTapi();
    f.tapi->reply(f.tapi->nextRequest, 0);
    f.monitor->initTapi();
    // The client is bound once and kept: the second Init shuts down and initializes the same one.
    EXPECT_EQ(f.bound, 1);
    EXPECT_EQ(f.tapi->count("lineInitialize("), 2u);
    EXPECT_EQ(f.tapi->count("lineClose("), 1u);
    EXPECT_EQ(f.tapi->count("lineShutdown("), 1u);
    EXPECT_EQ(f.watched, (std::vector<int>{42, -1, 42}));
}

} // namespace
