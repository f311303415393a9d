// The configuration manager's service panel and report without a widget: the status table and
// the commands it sets, the administrator rule, a service manager that does not answer, the
// start's fresh status, the stop on a worker; the report's lines, pages and printing.

#include "admin/config/ConfigManager.h"
#include "admin/config/Report.h"
#include "admin/config/ServicePanel.h"

#include "admin/common/testing/FakeKwxDevice.h"
#include "platform/registry/Key.h"
#include "platform/ui/testing/Recording.h"
#include "tests/support/TempRoots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace admin::config;
using admin::testing::FakeBoard;
using admin::testing::FakeKwxDevice;
using admin::testing::FakeService;
namespace ui = platform::ui;

namespace {

constexpr const char* kKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";

// The raw number goes with State::Raw, where a test picks the exact status value, including
// unnamed ones such as 7 or 0x1a.
FakeService serviceIn(FakeService::State state, uint32_t raw = 0)
{
    FakeService s;
    s.state = state;
    s.rawState = raw;
    return s;
}

size_t countOf(const std::vector<std::string>& calls, const std::string& name)
{
    // Recorded calls carry their argument list, as in "KWX_StartService()", so a call counts when
    // it begins with the name.
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
                                              [&](const std::string& c) { return c.rfind(name, 0) == 0; }));
}

// Each test builds its panel with make() and drives it by hand: a status is read when the test
// calls poll() or start(), and what the stop's worker posts waits in post until run() is called on
// the test's thread. The panel is a local of the test, so it is gone before the members it was
// given.
class ServicePanelTest : public ::testing::Test {
protected:
    std::unique_ptr<ServicePanel> make(bool administrator)
    {
        return std::make_unique<ServicePanel>(fake, administrator, post.post(), messages, [this] { ++ended; });
    }
    FakeKwxDevice fake;
    ui::ManualPost post;
    ui::testing::ScriptedMessages messages;
    int ended = 0;
};

// One panel goes through the rows in order, first for an administrator and then for a user, who
// sees the same texts and colours but has both commands off in each row. A number without a name
// is shown in lower-case hexadecimal without a prefix: 0x1a reads "1a", in black.
TEST_F(ServicePanelTest, TheStatusTableRowByRowForAnAdministratorAndForAUser)
{
    using S = FakeService::State;
    struct Row {
        uint32_t state;
        const char* text;
        StatusColour colour;
        // The commands after the poll, from start on (start enabled, stop enabled), for an
        // administrator; "unchanged" rows keep what the running state before them set.
        bool start, stop;
    };
    const Row rows[] = {
        {0, "Stopped", StatusColour::Red, true, false},
        {1, "Start Pending", StatusColour::Yellow, false, false},
        {2, "Stop Pending", StatusColour::Yellow, false, false},
        {3, "Running", StatusColour::Green, false, true},
        {4, "Continue Pending", StatusColour::Yellow, false, true},
        {5, "Pause Pending", StatusColour::Yellow, false, true},
        {6, "Paused", StatusColour::Blue, false, true},
        {7, "7", StatusColour::Black, false, true},
        {0x1a, "1a", StatusColour::Black, false, true},
    };
    for (bool administrator : {true, false}) {
        auto panel = make(administrator);
        // Before its first poll the panel already reads Stopped, yet neither command is on, even
        // for an administrator. Start becomes available once a poll has seen state 0.
        EXPECT_EQ(panel->view().text, "Stopped");
        EXPECT_FALSE(panel->startEnabled());
        EXPECT_FALSE(panel->stopEnabled());
        for (const Row& row : rows) {
            SCOPED_TRACE(row.text);
            // The unchanged rows follow a running service.
            if (row.state >= 4) {
                // From 4 up a poll leaves the commands as they were, so the row needs a known
                // state before it. A poll at 3 sets start off and stop on, which is the false,
                // true of these rows.
                fake.setService(serviceIn(S::Raw, 3));
                (void)panel->poll();
            }
            fake.setService(serviceIn(S::Raw, row.state));
            (void)panel->poll();
            EXPECT_EQ(panel->view().text, row.text);
            EXPECT_EQ(panel->view().colour, row.colour);
            EXPECT_EQ(panel->lastStatus(), static_cast<int>(row.state));
            EXPECT_EQ(panel->startEnabled(), administrator && row.start);
            EXPECT_EQ(panel->stopEnabled(), administrator && row.stop);
            EXPECT_TRUE(panel->polling());
        }
    }
}

// poll() returns true on the step into running and on no other step here: 1 gives false, 1 to 3
// gives true, 3 again gives false. A caller can therefore act once per start and not at each poll.
TEST_F(ServicePanelTest, TheRestartNoticeIsClearedWhenTheServiceBecomesRunning)
{
    auto panel = make(true);
    fake.setService(serviceIn(FakeService::State::Raw, 1));
    EXPECT_FALSE(panel->poll());
    fake.setService(serviceIn(FakeService::State::Raw, 3));
    EXPECT_TRUE(panel->poll());
    EXPECT_FALSE(panel->poll()); // still running: nothing new
}

// The end of polling is final for this panel: a service that runs again afterwards does not bring
// it back, and "No Service Manager" stays on view.
TEST_F(ServicePanelTest, AServiceManagerThatDoesNotAnswerEndsThePolling)
{
    auto panel = make(true);
    (void)panel->poll();
    ASSERT_TRUE(panel->startEnabled());
    fake.setService(serviceIn(FakeService::State::Unavailable));
    fake.clearCalls();
    (void)panel->poll();
    EXPECT_EQ(panel->view().text, "No Service Manager");
    EXPECT_EQ(panel->view().colour, StatusColour::Red);
    EXPECT_EQ(panel->lastStatus(), service::kUnavailable);
    EXPECT_FALSE(panel->startEnabled());
    EXPECT_FALSE(panel->stopEnabled());
    EXPECT_FALSE(panel->polling());
    fake.setService(serviceIn(FakeService::State::Running));
    (void)panel->poll();
    // Two polls have followed clearCalls(), but the list holds one status call: the first got no
    // answer and the second returned without asking.
    EXPECT_EQ(fake.calls(), std::vector<std::string>{"KWX_GetServiceStatus()"});
    EXPECT_EQ(panel->view().text, "No Service Manager");
}

// start() reads the status twice. The first reading decides whether the service is stopped and may
// be started; the second, after KWX_StartService, picks up the pending state, so lastStatus() is
// kStartPending without waiting for a poll.
TEST_F(ServicePanelTest, TheStartReadsTheStatusAgainSoTheProgressWindowSeesThePendingStart)
{
    auto panel = make(true);
    FakeService pending;
    pending.startPolls = 3;
    fake.setService(pending);
    (void)panel->poll();
    ASSERT_EQ(panel->lastStatus(), service::kStopped);
    fake.clearCalls();
    panel->start();
    EXPECT_EQ(fake.calls(),
              (std::vector<std::string>{"KWX_GetServiceStatus()", "KWX_StartService()", "KWX_GetServiceStatus()"}));
    EXPECT_EQ(panel->lastStatus(), service::kStartPending);
    // Set ahead of the next poll.
    EXPECT_FALSE(panel->startEnabled());
    // The table test has both commands off at Start Pending, but that is what a poll sets. No poll
    // has followed start() here, so stop is on, as start() left it.
    EXPECT_TRUE(panel->stopEnabled());

    // A service that is not stopped is not started.
    fake.setService(serviceIn(FakeService::State::Running));
    // The panel last saw a pending start. start() learns from its own first reading that the
    // service is running and makes no KWX_StartService call.
    fake.clearCalls();
    panel->start();
    EXPECT_EQ(countOf(fake.calls(), "KWX_StartService"), 0u);
    EXPECT_EQ(panel->lastStatus(), service::kRunning);
}

// The fake holds KWX_StopService on the worker, which keeps the panel in the middle of a stop for
// as long as the test needs. A poll that sees Running or Stopped would otherwise turn a command
// on; while stopping() is true both stay off. The stop counts as finished when its post has run on
// the test's thread, not when the call returns.
TEST_F(ServicePanelTest, TheStopRunsOnAWorkerAndKeepsBothCommandsOffUntilItReturns)
{
    auto panel = make(true);
    fake.setService(serviceIn(FakeService::State::Running));
    (void)panel->poll();
    ASSERT_TRUE(panel->stopEnabled());
    fake.block("KWX_StopService");
    ASSERT_TRUE(panel->beginStop());
    ASSERT_TRUE(fake.waitBlocked("KWX_StopService", 1, std::chrono::seconds(5)));
    EXPECT_TRUE(panel->stopping());
    for (auto state : {FakeService::State::Running, FakeService::State::Stopped}) {
        fake.setService(serviceIn(state));
        (void)panel->poll();
        EXPECT_FALSE(panel->startEnabled());
        EXPECT_FALSE(panel->stopEnabled());
    }
    EXPECT_FALSE(panel->beginStop());
    // The loop above left the fake at Stopped. It is set back to Running before the release, so
    // the Stopped read at the end comes from the stop itself.
    fake.setService(serviceIn(FakeService::State::Running));
    fake.release("KWX_StopService");
    // The worker posts from its own thread, so the test waits for the post to arrive. After five
    // seconds the loop gives up, and run() returning 0 then fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (post.pending() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(post.run(), 1u);
    EXPECT_FALSE(panel->stopping());
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(messages.shown().empty());
    (void)panel->poll();
    EXPECT_EQ(panel->view().text, "Stopped");
    EXPECT_TRUE(panel->startEnabled());
}

// A failed stop ends with a message box and a usable panel: the next poll sees the service still
// running and turns stop on again.
TEST_F(ServicePanelTest, ARefusedStopIsShown)
{
    auto panel = make(true);
    FakeService running = serviceIn(FakeService::State::Running);
    running.stopSucceeds = false;
    fake.setService(running);
    (void)panel->poll();
    messages.expect("Info! ", ui::Answer::Ok, std::string("Service Could Not Be Stopped"));
    ASSERT_TRUE(panel->beginStop());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (post.pending() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(post.run(), 1u);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].icon, ui::Icon::Information);
    EXPECT_EQ(messages.shown()[0].buttons, ui::Buttons::Ok);
    (void)panel->poll();
    EXPECT_EQ(panel->view().text, "Running");
    EXPECT_TRUE(panel->stopEnabled());
}

// --- the report ----------------------------------------------------------------------------------

// Print dialogs that give a recording canvas of a chosen page height.
class CanvasPrint : public ui::PrintService {
public:
    std::optional<ui::PrintChoice> choice;
    int pageHeight = 6600;
    std::vector<ui::PageRange> offered;
    std::vector<ui::PrintChoice> begun;
    // Kept here and not handed to the report, so that a test can read the pages after print() has
    // returned. Each begin() replaces it, which ends any reference into the canvas before.
    std::unique_ptr<ui::testing::RecordingCanvas> canvas;
    std::optional<ui::FontChoice> font;
    std::vector<std::pair<int, int>> fontLimits;

    std::optional<ui::PrintChoice> choose(ui::Owner, const ui::PageRange& pages, const std::string& title) override
    {
        EXPECT_EQ(title, "KWX Configuration");
        offered.push_back(pages);
        return choice;
    }
    bool setup(ui::Owner) override { return true; }
    std::optional<ui::FontChoice> chooseFont(ui::Owner, const ui::FontChoice&, int min, int max) override
    {
        fontLimits.emplace_back(min, max);
        return font;
    }
    std::unique_ptr<ui::ReportCanvas> begin(ui::Owner, const ui::PrintChoice& c, const std::string& title) override
    {
        EXPECT_EQ(title, "KWX Configuration");
        begun.push_back(c);
        canvas = std::make_unique<ui::testing::RecordingCanvas>(4800, pageHeight, 100, 50);
        // The report owns the canvas it gets from begin() and may destroy it before print()
        // returns. It therefore gets this forwarding object, and the recording canvas behind it
        // lives on.
        struct Forward : ui::ReportCanvas {
            ui::testing::RecordingCanvas* to;
            void setFont(const ui::FontChoice& f) override { to->setFont(f); }
            int lineHeight(const std::string& t) override { return to->lineHeight(t); }
            int textWidth(const std::string& t) override { return to->textWidth(t); }
            int pageHeight() const override { return to->pageHeight(); }
            int pageWidth() const override { return to->pageWidth(); }
            void newPage() override { to->newPage(); }
            void drawText(int x, int y, const std::string& t) override { to->drawText(x, y, t); }
            bool end() override { return to->end(); }
        };
        auto forward = std::make_unique<Forward>();
        forward->to = canvas.get();
        return forward;
    }
    // The header of each printed page, in order.
    std::vector<std::string> headers() const
    {
        std::vector<std::string> texts;
        // The header is the first text drawn on a page. A page without text reads "(empty)", since
        // front() on an empty vector is undefined.
        for (const auto& page : canvas->pages())
            texts.push_back(page.empty() ? "(empty)" : page.front().text);
        return texts;
    }
};

// H = 100 + 10 on the recording canvas; a page this high holds `lines` lines.
constexpr int pageFor(int lines) { return (lines + 3) * 110; }

// Gives the ports consecutive channels from firstChannel on: board(serial, 4, 17) maps ports 1 to
// 4, held at indexes 0 to 3, to 17, 18, 19 and 20.
FakeBoard board(uint32_t serial, uint32_t ports, uint32_t firstChannel, uint32_t timing = 0)
{
    FakeBoard b;
    b.serial = serial;
    b.ports = ports;
    b.timing = timing;
    b.termination = 1;
    for (uint32_t p = 0; p < ports; ++p)
        b.map[p] = firstChannel + p;
    return b;
}

// Tests put boards and system settings into the fake first and call make() after that, because the
// manager takes them in during initSystem(). roots is the first member, so it is built before
// SetUp() writes to the registry and destroyed last; manager goes before the doubles it was given.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto key = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kKey);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setString("QLPCPATH", "/inst").ok());
        environment.fileVersion = [](const std::string&) { return std::nullopt; };
        environment.providerLibrary = [] { return std::string(); };
        environment.isAdministrator = [] { return true; };
    }
    ConfigManager& make()
    {
        manager = std::make_unique<ConfigManager>(
            fake, ui::Services{messages, files, scripted, processes, help}, environment);
        (void)manager->initSystem();
        return *manager;
    }
    // Boards enough for `lines` report lines: 8 system lines, then 4 + ports per board.
    void boardsOf16(int count)
    {
        for (int i = 0; i < count; ++i)
            fake.addBoard(board(0x22C00000u + static_cast<uint32_t>(i), 16, 1 + 16 * static_cast<uint32_t>(i)));
    }
    // measuredPage is the page height the report reckons with before the dialog, whatever the
    // font; print.pageHeight is what the canvas then has. Where the two differ, print() has to lay
    // the lines out again. make() must have run, since *manager is used here.
    ConfigReport report(int measuredPage)
    {
        return ConfigReport(*manager, print, [measuredPage](const ui::FontChoice&) {
            return ReportMetrics{110, measuredPage};
        });
    }

    tests::support::TempRoots roots;
    FakeKwxDevice fake;
    ui::testing::ScriptedMessages messages;
    ui::testing::ScriptedFiles files;
    ui::testing::ScriptedPrint scripted;
    ui::testing::RecordingProcesses processes;
    ui::testing::RecordingHelp help;
    Environment environment;
    std::unique_ptr<ConfigManager> manager;
    CanvasPrint print;
};

TEST_F(ReportTest, TheLinesAsTheReportWritesThem)
{
    KWX_SystemConfig system{};
    system.busType = 1;
    system.busSpeed = 1;
    system.autoMasterAssign = 1;
    system.referenceMaster = 1;
    fake.setSystem(system);
    fake.addBoard(board(0x22C00065u, 16, 1, timing::kMaster));
    FakeBoard four = board(0x80000001u, 4, 17);
    four.map[1] = 0;
    four.termination = 0;
    fake.addBoard(four);
    FakeBoard odd = board(0x22C000CAu, 2, 21);
    odd.timing = 7;
    fake.addBoard(odd);
    make();

    // Reference master 1 names the board at index 1, whose serial 0x80000001 is written as
    // 2147483649. Board 0 has serial 0x22C00065, which is 583008357.
    const std::vector<std::string> expected{
        "System Configuration Information:",
        "    Abort Load On Error:   No",
        "    Auto Master Select:   Yes",
        "    Bus Speed:         4.096 MHz",
        "    Bus Type:          SCBus",
        "    PCM Translation:   Off",
        "    Reference Master:  1-2147483649",
        " ",
        "Board 0-583008357 Configuration Information",
        "    Master/Slave Selection:    Master",
        "    Bus Termination:           On",
    };
    const auto lines = reportLines(*manager);
    ASSERT_GE(lines.size(), expected.size() + 16 + 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(lines[11], "    Port  1 Mapping Channel:   1");
    EXPECT_EQ(lines[26], "    Port 16 Mapping Channel:   16");
    EXPECT_EQ(lines[27], " ");
    // The 4-port board: four port lines, a port without a channel reads None; its serial from
    // 2^31 up is unsigned.
    const std::vector<std::string> second{
        "Board 1-2147483649 Configuration Information",
        "    Master/Slave Selection:    Slave",
        "    Bus Termination:           Off",
        "    Port  1 Mapping Channel:   17",
        "    Port  2 Mapping Channel:   None",
        "    Port  3 Mapping Channel:   19",
        "    Port  4 Mapping Channel:   20",
        " ",
        "Board 2-583008458 Configuration Information",
        "    Master/Slave Selection:    Unknown",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 28, lines.begin() + 38), second);
    // 28 lines up to the end of board 0, 8 for the 4-port board and 6 for the 2-port board.
    EXPECT_EQ(lines.size(), 28u + 8u + 6u);

    // A stored reference master that is no listed board, or is the timing master, is None.
    for (int32_t stored : {0, 3, 31, -5}) {
        // Board 0 is the timing master here; 3, 31 and -5 are outside the three listed boards, 0
        // to 2. A changed setting counts from the next initSystem() on, so each round calls it
        // again.
        system.referenceMaster = stored;
        fake.setSystem(system);
        (void)manager->initSystem();
        EXPECT_EQ(reportLines(*manager)[6], "    Reference Master:  None") << stored;
    }
}

TEST_F(ReportTest, LinesPerPageAndPages)
{
    // Three line steps are kept back from the page: 2530 / 110 = 23, less 3 is 20. The result is
    // held between 1 and 60: 100000 / 15 would give thousands, and 1000 / 500 = 2 would leave less
    // than one line.
    EXPECT_EQ(ReportLayout::linesPerPage(110, pageFor(20)), 20);
    EXPECT_EQ(ReportLayout::linesPerPage(15, 100000), 60);
    EXPECT_EQ(ReportLayout::linesPerPage(16, 16 * 23), 20);
    EXPECT_EQ(ReportLayout::linesPerPage(500, 1000), 1);

    struct Case {
        int lines, perPage;
        std::vector<size_t> pages;
    };
    // Full pages are not followed by an empty one: 40 lines at 20 give two pages, 41 give a third
    // with one line. No lines give no page at all.
    for (const Case& c : {Case{25, 20, {20, 5}}, Case{40, 20, {20, 20}}, Case{20, 20, {20}}, Case{1, 20, {1}},
                          Case{0, 20, {}}, Case{41, 20, {20, 20, 1}}}) {
        ReportLayout layout;
        layout.layOut(std::vector<std::string>(static_cast<size_t>(c.lines), "x"), c.perPage);
        std::vector<size_t> sizes;
        for (int p = 0; p < layout.pageCount(); ++p)
            sizes.push_back(layout.page(p).size());
        EXPECT_EQ(sizes, c.pages) << c.lines << " lines";
    }
}

// printPage() counts pages from 0 while the header counts from 1, so index 1 prints "Page 2". The
// first line is two steps below the header: 2 x 110 = 220, then 330.
TEST_F(ReportTest, APageHasItsHeaderAndItsLinesByTheLineStep)
{
    ReportLayout layout;
    layout.layOut({"a", "b", "c"}, 2);
    ui::testing::RecordingCanvas canvas;
    layout.printPage(canvas, 1, 110);
    ASSERT_EQ(canvas.pages().size(), 1u);
    EXPECT_EQ(canvas.pages()[0], (std::vector<ui::testing::DrawnText>{{20, 0, "KWX Configuration -- Page 2"},
                                                                       {20, 220, "c"}}));
    ui::testing::RecordingCanvas first;
    layout.printPage(first, 0, 110);
    EXPECT_EQ(first.pages()[0], (std::vector<ui::testing::DrawnText>{
                                    {20, 0, "KWX Configuration -- Page 1"}, {20, 220, "a"}, {20, 330, "b"}}));
}

TEST_F(ReportTest, RangesCopiesAndCollation)
{
    boardsOf16(2); // 8 + 2 x 20 = 48 lines: pages of 20, 20, 8
    make();
    ASSERT_EQ(reportLines(*manager).size(), 48u);
    struct Case {
        const char* what;
        int from, to, copies;
        bool collate;
        std::vector<int> pages;
    };
    const Case cases[] = {
        {"everything", 1, 3, 1, false, {1, 2, 3}},
        {"pages 2 to 2", 2, 2, 1, false, {2}},
        {"two copies not collated", 1, 3, 2, false, {1, 1, 2, 2, 3, 3}},
        {"two copies collated", 1, 3, 2, true, {1, 2, 3, 1, 2, 3}},
        {"a range past the pages", 2, 9, 1, false, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        print.pageHeight = pageFor(20);
        print.choice = ui::PrintChoice{c.from, c.to, c.copies, c.collate, "", "/tmp/x.pdf"};
        report(pageFor(20)).print(nullptr);
        ASSERT_TRUE(print.canvas);
        ASSERT_EQ(print.offered.back().first, 1);
        ASSERT_EQ(print.offered.back().last, 3);
        // The report repeats the pages itself, so the printer is told one copy; passing on 2 would
        // print each page four times.
        EXPECT_EQ(print.begun.back().copies, 1);
        std::vector<std::string> expected;
        for (int page : c.pages)
            expected.push_back("KWX Configuration -- Page " + std::to_string(page));
        EXPECT_EQ(print.headers(), expected);
        EXPECT_TRUE(print.canvas->ended());
        ASSERT_EQ(print.canvas->fonts().size(), 1u);
        EXPECT_EQ(print.canvas->fonts()[0], (ui::FontChoice{"Courier New", 10, false, false}));
    }
    // Page 2 holds lines 21 to 40 of the report at the line step.
    print.choice = ui::PrintChoice{2, 2, 1, false, "", "/tmp/x.pdf"};
    report(pageFor(20)).print(nullptr);
    const auto& page = print.canvas->pages().at(0);
    // The header and 20 lines. The last one is at 220 + 19 x 110 = 2310, which is 110 x 21.
    ASSERT_EQ(page.size(), 21u);
    EXPECT_EQ(page[1], (ui::testing::DrawnText{20, 220, reportLines(*manager)[20]}));
    EXPECT_EQ(page[20].y, 110 * 21);
}

TEST_F(ReportTest, ACancelledDialogPrintsNothing)
{
    boardsOf16(1);
    make();
    print.choice.reset();
    report(pageFor(20)).print(nullptr);
    EXPECT_EQ(print.offered.size(), 1u);
    EXPECT_TRUE(print.begun.empty());
}

// The range is chosen against the measured page count but printed against the real one. 48 lines
// make 5 pages of 10 or 3 pages of 20, so the chosen 2 to 5 is cut to 2 to 3.
TEST_F(ReportTest, APrinterWithAnotherPageIsLaidOutAgainWithinTheNewCount)
{
    boardsOf16(2); // 48 lines
    make();
    // Measured for pages of 10 (5 pages offered); the chosen printer holds 20 a page: 3 pages.
    print.pageHeight = pageFor(20);
    print.choice = ui::PrintChoice{2, 5, 1, false, "", "/tmp/x.pdf"};
    report(pageFor(10)).print(nullptr);
    EXPECT_EQ(print.offered.back().last, 5);
    EXPECT_EQ(print.headers(), (std::vector<std::string>{"KWX Configuration -- Page 2", "KWX Configuration -- Page 3"}));
    EXPECT_EQ(print.canvas->pages()[1].size(), 9u); // the header and the last 8 lines
}

TEST_F(ReportTest, ThirtyTwoBoardsInALargeFontPrintEveryPage)
{
    boardsOf16(32); // 8 + 32 x 20 = 648 lines
    make();
    // One report object is kept for the whole test because it holds the chosen font; a new one
    // from report() starts at Courier New 10.
    ConfigReport printer = report(pageFor(40));
    print.font = ui::FontChoice{"Courier New", 20, false, false};
    printer.chooseFont(nullptr);
    EXPECT_EQ(print.fontLimits, (std::vector<std::pair<int, int>>{{8, 20}}));
    EXPECT_EQ(printer.font().points, 20);
    print.pageHeight = pageFor(40);
    print.choice = ui::PrintChoice{1, 17, 1, false, "", "/tmp/x.pdf"};
    printer.print(nullptr);
    EXPECT_EQ(print.offered.back().last, 17); // 648 / 40, rounded up
    // 16 full pages take 640 lines, so the last page carries 8, ending in the blank line that
    // closes the last board.
    ASSERT_EQ(print.canvas->pages().size(), 17u);
    EXPECT_EQ(print.headers().back(), "KWX Configuration -- Page 17");
    EXPECT_EQ(print.canvas->pages().back().back().text, " ");
    EXPECT_EQ(print.canvas->fonts().back().points, 20);
    // A cancelled font dialog keeps the font.
    print.font.reset();
    printer.chooseFont(nullptr);
    EXPECT_EQ(printer.font().points, 20);
}

} // namespace
