// The maintenance console's logic over the scripted library: board entries and status, the
// reload's program and arguments, self-test runs on the worker, the "&" command line, the
// output window's cap and input line, Save and Clear, and the registry settings.

#include "admin/maint/MaintConsole.h"

#include "admin/common/testing/FakeKwxDevice.h"
#include "platform/base/Error.h"
#include "platform/registry/Key.h"
#include "platform/ui/testing/Recording.h"
#include "tests/support/TempRoots.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace admin::maint;
using admin::testing::FakeBoard;
using admin::testing::FakeKwxDevice;
namespace ui = platform::ui;
namespace registry = platform::registry;
using Lines = std::vector<std::string>;

namespace {

// "QL" and the number, as the boards' serial texts read.
constexpr uint32_t ql(uint32_t n) { return 0x22C00000u | n; }

// A board that differs from the fake's defaults in its serial alone; tests that need another state
// or result change it later through updateBoard.
FakeBoard board(uint32_t serial)
{
    FakeBoard b;
    b.serial = serial;
    return b;
}

// The answer to "&?", and also to a "&wd" whose address or data is missing or cannot be read.
const Lines kHelp = {
    "wd <address> <data>  - write long value to dram",
    "rd <address> <bytes> - read dram",
    "rf <address> <bytes> - read flash",
    "reset                - warm reset",
};

// Holds a console over a scripted device and scripted services, without a window. What the worker
// posts waits in `post` until a test runs it, so text and state change at points the test chooses.
// A test calls make() first, since the console does not exist before that.
class MaintConsoleTest : public ::testing::Test {
protected:
    void make(uint32_t boards, uint32_t debug = 0, bool stopOnFailure = true)
    {
        makeWith(fake, boards, debug, stopOnFailure);
    }
    // For a device that the test owns. The console keeps a reference to it, so it must be reset or
    // replaced before that device goes out of scope.
    void makeWith(FakeKwxDevice& device, uint32_t boards, uint32_t debug = 0, bool stopOnFailure = true)
    {
        for (uint32_t i = 0; i < boards; ++i)
            device.addBoard(board(ql(101 * (i + 1))));
        Settings settings;
        settings.debug = debug;
        settings.stopOnFailure = stopOnFailure;
        settings.installRoot = roots.installRoot();
        console = std::make_unique<MaintConsole>(
            device, ui::Services{messages, files, print, processes, help}, post.post(),
            [this](const std::function<bool()>& done) {
                // Called when the console starts waiting for its worker. A test that holds a
                // device call releases it here; were it run after serve(), the wait would sit out
                // its 20 seconds on a call nobody lets go.
                if (onWait)
                    onWait();
                // ASSERT_TRUE leaves this lambda and not the test, so after a wait that timed out
                // the test goes on, already marked as failed.
                ASSERT_TRUE(serve(done));
            },
            settings);
        // Two callbacks are recorded here; the others stay unset, and the tests read the output
        // from the console's text instead.
        MaintConsole::View view;
        view.postButton = [this](const std::string& text) { buttons.push_back(text); };
        view.reloadRunning = [this](bool running) { reloadStates.push_back(running); };
        console->setView(view);
        // Writes the status of the boards, or that there are none, so the text is not empty when a
        // test begins. Hence the many checks that count from a remembered line number.
        console->start();
    }

    // Runs posted work until `done` holds (the worker's calls on the fake end at once).
    bool serve(const std::function<bool()>& done)
    {
        // A limit on the monotonic clock: a worker that never ends makes the test fail after 20
        // seconds instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Zero means nothing was queued, and only then is the processor given up so that the
            // worker can get on.
            if (post.run() == 0)
                std::this_thread::yield();
        }
        // `done` can come true while work is still queued, such as a run's closing lines; one more
        // pass brings that into the text before the caller compares it.
        post.run();
        return true;
    }
    // Waits for a run that ends by itself. An Infinite run has to be stopped first, or this gives
    // up and returns false.
    bool runToIdle()
    {
        return serve([this] { return !console->postRunning(); });
    }

    // A copy, so a list taken before a command stays as it was while the console goes on writing.
    Lines lines() const { return {console->text().lines().begin(), console->text().lines().end()}; }
    // The lines written from `from` on.
    Lines since(size_t from) const
    {
        // The start is held to the number of lines there are: asked from 5 when 3 are left after a
        // Clear, this gives an empty list and no iterator past the end.
        Lines all = lines();
        return Lines(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    }
    // Types a line and Enter; the lines that followed the typed one.
    Lines typed(const std::string& line)
    {
        // The line count marks where the typed line will stand. This works only below the cap of
        // 1024 lines: once lines drop off the top, new ones no longer begin at that index.
        const size_t before = console->text().lines().size();
        console->type(line);
        console->enter();
        Lines after = since(before);
        EXPECT_FALSE(after.empty());
        // EXPECT_FALSE does not stop the test, so the empty case has to be kept away from front()
        // and erase().
        if (!after.empty()) {
            EXPECT_EQ(after.front(), line);
            after.erase(after.begin());
        }
        // The typed line has been checked and taken off, so {} as the expected result means that
        // the line was kept but no command answered.
        return after;
    }
    // `entry` is an index into boardEntries(): with two boards 0 and 1 are the boards and 2 is All
    // Boards. The data is read first and set as a whole, so the other choices stay as they were.
    void selectBoard(int entry)
    {
        auto data = console->data();
        data.boardEntry = entry;
        console->setData(data);
    }
    // Puts an executable file where the console looks for the loader. It is never run, since
    // RecordingProcesses only notes the start, but without the file the console reports an error
    // and starts nothing.
    void installLoader()
    {
        std::filesystem::create_directories(roots.installRoot() + "/bin");
        const std::string path = roots.installRoot() + "/bin/qlpcload";
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), 0755);
    }

    // Members are destroyed from the last to the first, so the console declared at the end goes
    // before the device, services and queue it uses.
    tests::support::TempRoots roots;
    FakeKwxDevice fake;
    ui::testing::ScriptedMessages messages;
    ui::testing::ScriptedFiles files;
    ui::testing::ScriptedPrint print;
    ui::testing::RecordingProcesses processes;
    ui::testing::RecordingHelp help;
    ui::ManualPost post;
    std::function<void()> onWait;
    std::vector<std::string> buttons;
    std::vector<bool> reloadStates;
    std::unique_ptr<MaintConsole> console;
};

} // namespace

TEST_F(MaintConsoleTest, EntriesAndStatusForNoneOneAndTwoBoards)
{
    struct Case {
        uint32_t boards;
        Lines entries;
        Lines status;
    } cases[] = {
        {0, {"No Boards"}, {"No Boards In System!"}},
        {1, {"0-QL000101"}, {"Board 0-QL000101 Status: Running"}},
        {2, {"0-QL000101", "1-QL000202", "All Boards"},
         {"Board 0-QL000101 Status: Running", "Board 1-QL000202 Status: Running"}},
    };
    // Each case has a device of its own, because boards added for one case would still be there in
    // the next.
    for (const Case& c : cases) {
        FakeKwxDevice device;
        makeWith(device, c.boards);
        EXPECT_EQ(console->boardEntries(), c.entries) << c.boards;
        EXPECT_EQ(lines(), c.status) << c.boards;
        // The console refers to this turn's device, which ends with the loop body, so it has to go
        // first.
        console.reset();
    }
    // The cases above added their boards elsewhere, so the fixture's own device is still empty and
    // gets just one here.
    make(1);
    EXPECT_EQ(MaintConsole::iterationEntries(), (Lines{"1", "2", "3", "4", "5", "Infinite"}));
    EXPECT_EQ(console->data().firmwarePath, roots.installRoot() + "/bin/qlpcbase.bin");
}

TEST_F(MaintConsoleTest, StatusTextOfEachState)
{
    make(2);
    struct Case {
        uint32_t state;
        uint32_t result;
        std::string line;
    } cases[] = {
        {KWXIF_STATE_BOOT_FAILED, KWXIF_SUCCESS, "Board 0-QL000101 Status: Post Failed"},
        {KWXIF_STATE_STARTING, KWXIF_SUCCESS, "Board 0-QL000101 Status: Reset"},
        {KWXIF_STATE_BOOTED, KWXIF_SUCCESS, "Board 0-QL000101 Status: Boot Code"},
        {KWXIF_STATE_RUNNING, KWXIF_SUCCESS, "Board 0-QL000101 Status: Running"},
        {KWXIF_STATE_UNKNOWN, KWXIF_SUCCESS, "Board 0-QL000101 Status: Unknown"},
        {9, KWXIF_SUCCESS, "Board 0-QL000101 Status: Unknown"},
        {KWXIF_STATE_RUNNING, KWXIF_REQUEST_FAILED, "Board 0-QL000101 can not be found."},
    };
    // Board 1 stays running throughout, and its line must follow even when board 0 cannot be
    // asked. State 9 has no name and reads as Unknown; in the last case the failed call counts and
    // the state beside it is not shown.
    for (const Case& c : cases) {
        fake.updateBoard(0, [&](FakeBoard& b) {
            b.state = c.state;
            b.statusResult = c.result;
        });
        // The text grows from case to case, so the two new lines are picked out by where they
        // begin.
        const size_t before = lines().size();
        console->status();
        EXPECT_EQ(since(before), (Lines{c.line, "Board 1-QL000202 Status: Running"})) << c.state << "/" << c.result;
    }
}

TEST_F(MaintConsoleTest, ReloadRunsTheLoaderWithSeparateArguments)
{
    make(2);
    installLoader();
    const std::string loader = roots.installRoot() + "/bin/qlpcload";
    EXPECT_EQ(console->loaderPath(), loader);

    // Board 1, and a firmware path with a blank: four arguments, the path one of them.
    auto data = console->data();
    data.boardEntry = 1;
    data.firmwarePath = "/tmp/my images/base.bin";
    console->setData(data);
    // The child's script: an empty line, a normal one, one on the error stream, and exit code 3.
    // All three lines must come through in this order, the empty one too.
    processes.scriptRun({{{ui::Stream::Output, ""}, {ui::Stream::Output, "Quillan 2000 Base System Downloader"},
                          {ui::Stream::Error, "a warning"}},
                         3});
    size_t before = lines().size();
    console->reload();
    ASSERT_EQ(processes.started().size(), 1u);
    EXPECT_EQ(processes.started()[0].program, loader);
    EXPECT_EQ(processes.started()[0].arguments, (Lines{"/b", "QL000202", "/i", "/tmp/my images/base.bin"}));
    // The child has been started but its lines and its end are still queued, so the reload counts
    // as running until post.run() below.
    EXPECT_TRUE(console->reloading());
    EXPECT_EQ(reloadStates, std::vector<bool>{true});
    post.run();
    EXPECT_FALSE(console->reloading());
    EXPECT_EQ(reloadStates, (std::vector<bool>{true, false}));
    // The exit code is not used: the status tells.
    EXPECT_EQ(since(before), (Lines{"", "Quillan 2000 Base System Downloader", "a warning",
                                    "Board 0-QL000101 Status: Running", "Board 1-QL000202 Status: Running"}));

    // All Boards: /i and the path only.
    selectBoard(2);
    // No script was set for this second run, as only its arguments matter.
    console->reload();
    post.run();
    // started() keeps the earlier run as well, so the second one is at index 1. Without a single
    // board chosen there is no /b and no serial.
    ASSERT_EQ(processes.started().size(), 2u);
    EXPECT_EQ(processes.started()[1].arguments, (Lines{"/i", "/tmp/my images/base.bin"}));
}

TEST_F(MaintConsoleTest, OneBoardReloadsWithItsSerialAndAMissingLoaderIsSaid)
{
    make(1);
    // With one board there is no All Boards entry; entry 0 is that board, so its serial is passed.
    EXPECT_EQ(console->loaderArguments(), (Lines{"/b", "QL000101", "/i", roots.installRoot() + "/bin/qlpcbase.bin"}));
    const size_t before = lines().size();
    // installLoader() was not called, so the file is missing. The console must say so without
    // starting a child or staying in the reloading state.
    console->reload();
    EXPECT_TRUE(processes.started().empty());
    EXPECT_FALSE(console->reloading());
    // The status follows the error just as it follows a loader that did run.
    EXPECT_EQ(since(before), (Lines{"Could not start " + roots.installRoot() + "/bin/qlpcload: " +
                                        platform::base::systemMessage(platform::base::ErrorCode::FileNotFound),
                                    "Board 0-QL000101 Status: Running"}));
}

TEST_F(MaintConsoleTest, ThreeIterationsOverTwoBoards)
{
    make(2);
    // Sets board 0 apart from board 1: its self-tests pass, yet the status after the run reads
    // Boot Code, so that line comes from the board's state and not from the test's result.
    fake.updateBoard(0, [](FakeBoard& b) { b.state = KWXIF_STATE_BOOTED; });
    auto data = console->data();
    data.boardEntry = 2; // All Boards
    data.iterations = "3";
    console->setData(data);
    const size_t before = lines().size();
    console->startStopPost();
    EXPECT_TRUE(console->postRunning());
    // The worker's lines and its end arrive through the queue, so nothing of the run can be
    // compared before it has been served.
    ASSERT_TRUE(runToIdle());
    // The boards take turns inside an iteration: both are tested before the next number comes up.
    // The completion line and the status of both boards are written once, after the last
    // iteration.
    EXPECT_EQ(since(before), (Lines{
                                 "Executing POST, Please Wait...",
                                 "ITERATION 1",
                                 "Board 0-QL000101 POST - Passed",
                                 "Board 1-QL000202 POST - Passed",
                                 "ITERATION 2",
                                 "Board 0-QL000101 POST - Passed",
                                 "Board 1-QL000202 POST - Passed",
                                 "ITERATION 3",
                                 "Board 0-QL000101 POST - Passed",
                                 "Board 1-QL000202 POST - Passed",
                                 "POST Complete.",
                                 "Board 0-QL000101 Status: Boot Code",
                                 "Board 1-QL000202 Status: Running",
                             }));
    // The first and last texts are checked, not the number of changes: the button turns to Stop
    // Post at the start and is back at Start Post when the run is over.
    EXPECT_EQ(buttons.front(), "Stop Post");
    EXPECT_EQ(buttons.back(), "Start Post");

    // A run over one board, started again once idle.
    data.boardEntry = 1;
    data.iterations = "1";
    console->setData(data);
    const size_t second = lines().size();
    console->startStopPost();
    ASSERT_TRUE(runToIdle());
    // Six lines: the opening line, ITERATION 1, the result of the one board tested, the completion
    // line, and the status of both boards. The result is therefore at index 2.
    EXPECT_EQ(since(second).size(), 6u);
    EXPECT_EQ(since(second)[2], "Board 1-QL000202 POST - Passed");
}

TEST_F(MaintConsoleTest, StopOnFailureEndsARunOnlyWhenATestFailedToRun)
{
    // Tells two kinds of failure apart over two iterations. When the call itself fails, Stop On
    // Failure ends the run there, before board 1 and iteration 2; without it, the run carries on
    // to the end. A test that ran and reported a code does not end the run even with Stop On
    // Failure set. Code 0x200 gets a text of its own, 0x1234 the general one.
    struct Case {
        uint32_t postResult;
        uint32_t code;
        bool stopOnFailure;
        Lines lines;
    } cases[] = {
        {KWXIF_REQUEST_FAILED, 0, true,
         {"Executing POST, Please Wait...", "ITERATION 1", "Board 0-QL000101 POST - Failed to Run", "POST Complete."}},
        {KWXIF_REQUEST_FAILED, 0, false,
         {"Executing POST, Please Wait...", "ITERATION 1", "Board 0-QL000101 POST - Failed to Run",
          "Board 1-QL000202 POST - Passed", "ITERATION 2", "Board 0-QL000101 POST - Failed to Run",
          "Board 1-QL000202 POST - Passed", "POST Complete."}},
        {KWXIF_SUCCESS, 0x200, true,
         {"Executing POST, Please Wait...", "ITERATION 1", "Board 0-QL000101 POST - Failed", "     Code: 0x200 Data: 0x7",
          "     General DRAM failure", "Board 1-QL000202 POST - Passed", "ITERATION 2", "Board 0-QL000101 POST - Failed",
          "     Code: 0x200 Data: 0x7", "     General DRAM failure", "Board 1-QL000202 POST - Passed",
          "POST Complete."}},
        {KWXIF_SUCCESS, 0x1234, true,
         {"Executing POST, Please Wait...", "ITERATION 1", "Board 0-QL000101 POST - Failed",
          "     Code: 0x1234 Data: 0x7", "     General failure", "Board 1-QL000202 POST - Passed", "ITERATION 2",
          "Board 0-QL000101 POST - Failed", "     Code: 0x1234 Data: 0x7", "     General failure",
          "Board 1-QL000202 POST - Passed", "POST Complete."}},
    };
    make(2);
    for (const Case& c : cases) {
        // The first value is printed as the code and the second as the data, so 7 shows as "Data:
        // 0x7".
        fake.updateBoard(0, [&](FakeBoard& b) {
            b.postResult = c.postResult;
            b.postData1 = c.code;
            b.postData2 = 7;
        });
        auto data = console->data();
        data.boardEntry = 2;
        data.iterations = "2";
        data.stopOnFailure = c.stopOnFailure;
        console->setData(data);
        // Takes away the text of the case before, so that lines() holds this run alone from its
        // first line.
        console->clear();
        console->startStopPost();
        ASSERT_TRUE(runToIdle());
        Lines got = lines();
        got.resize(got.size() - 2); // the status lines
        EXPECT_EQ(got, c.lines) << c.postResult << "/" << c.code << "/" << c.stopOnFailure;
    }
}

TEST_F(MaintConsoleTest, StoppingAnEndlessRunEndsItAfterTheBoardUnderTest)
{
    make(2);
    auto data = console->data();
    data.boardEntry = 2;
    data.iterations = "Infinite";
    console->setData(data);
    // The run has no end of its own, so what follows can only be the work of the stop.
    console->startStopPost();
    ASSERT_TRUE(console->postRunning());

    // Hold the next self-test, stop while it runs: the wait lets it go.
    fake.block("KWXIF_RunPOST");
    // Waits until the worker is inside a self-test, so that the stop surely falls in the middle of
    // one.
    ASSERT_TRUE(fake.waitBlocked("KWXIF_RunPOST", 1, std::chrono::seconds(10)));
    // The held call is already in the log here, so whatever is logged later was started after the
    // stop was asked for.
    const size_t callsBefore = fake.calls().size();
    // startStopPost() waits for the worker, so the release must come from within that wait; a line
    // after the call would be too late.
    onWait = [this] { fake.release("KWXIF_RunPOST"); };
    // The same call that started the run stops it, since one is in progress, and it returns when
    // the worker is done.
    console->startStopPost();
    EXPECT_FALSE(console->postRunning());
    EXPECT_EQ(buttons.back(), "Start Post");
    // Brings in closing lines that may still be queued, so the end of the text can be compared.
    post.run();

    // Counts the log entries that begin with the name, as the arguments follow it in the same
    // string.
    size_t posts = 0;
    for (const std::string& call : fake.calls())
        posts += call.rfind("KWXIF_RunPOST", 0) == 0;
    Lines all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), "POST Complete."), 1);
    ASSERT_GE(all.size(), 3u);
    // Third from the end, because the status lines of the two boards come after it.
    EXPECT_EQ(all[all.size() - 3], "POST Complete.");
    EXPECT_EQ(all.back(), "Board 1-QL000202 Status: Running");
    // After the held test, no further one ran.
    size_t after = 0;
    const auto calls = fake.calls();
    for (size_t i = callsBefore; i < calls.size(); ++i)
        after += calls[i].rfind("KWXIF_RunPOST", 0) == 0;
    EXPECT_EQ(after, 0u);
    // Guards the zero above: if the name no longer matched the log, both counts would be 0 and the
    // check for no further test would prove nothing.
    EXPECT_GT(posts, 0u);
}

TEST_F(MaintConsoleTest, ReloadAndShutdownStopARunFirst)
{
    make(1);
    installLoader();
    auto data = console->data();
    data.iterations = "Infinite";
    console->setData(data);
    console->startStopPost();
    ASSERT_TRUE(console->postRunning());
    // An Infinite run cannot have ended by itself, so the reload must have stopped it, and must
    // have waited for that before starting the loader.
    console->reload();
    EXPECT_FALSE(console->postRunning());
    ASSERT_EQ(processes.started().size(), 1u);
    // Lets the recorded loader run come to its end, so the console is idle again before the next
    // run is started.
    post.run();

    console->startStopPost();
    ASSERT_TRUE(console->postRunning());
    // Leaves no worker behind, which matters because the console is destroyed right after the test
    // while the device is still in use by any call under way.
    console->shutdown();
    EXPECT_FALSE(console->postRunning());
}

TEST_F(MaintConsoleTest, CommandTable)
{
    make(2, 1);
    // Bytes 0 to 15 from flash address 0x20 on. Words are put together low byte first, so the
    // first one must read 0x03020100.
    fake.updateBoard(0, [](FakeBoard& b) {
        for (size_t i = 0; i < 16; ++i)
            b.flash[0x20 + i] = static_cast<uint8_t>(i);
    });
    // Addresses and data are hexadecimal with or without 0x, letters may be of either case, and
    // commas and tabs part words as blanks do. rd takes 0 for an unreadable address and 4 for an
    // unreadable count, while wd answers with the help. Only whole words are printed: 6 bytes give
    // one line, 3 give none. A number above 32 bits is unreadable, not cut short: 1FFFFFFFF reads
    // flash from 0, not from FFFFFFFF. The last "&" on a line begins the command.
    struct Case {
        std::string typed;
        Lines out;
    } cases[] = {
        {"&?", kHelp},
        {"&wd 3F00 12345678", {"Wrote 0x12345678 to DRAM 0x00003F00"}},
        {"&rd 3f00 6", {"Read 6 bytes starting at DRAM 0x00003F00", "0x00003F00:0x12345678"}},
        {"&WD,0x10\t0XaBcD", {"Wrote 0xABCD to DRAM 0x00000010"}},
        {"&Rd 0x10", {"Read 4 bytes starting at DRAM 0x00000010", "0x00000010:0x0000ABCD"}},
        {"&rd", {"Read 4 bytes starting at DRAM 0x00000000", "0x00000000:0x00000000"}},
        {"&rd zz q", {"Read 4 bytes starting at DRAM 0x00000000", "0x00000000:0x00000000"}},
        {"&rd 3f00 3", {"Read 3 bytes starting at DRAM 0x00003F00"}},
        {"&rf 20 8", {"Read 8 bytes starting at FLASH 0x00000020", "0x00000020:0x03020100", "0x00000024:0x07060504"}},
        {"&rd FFFFFFFF 4", {"Failed to read 4 bytes starting at DRAM 0xFFFFFFFF"}},
        {"&rf 1FFFFFFFF 4", {"Read 4 bytes starting at FLASH 0x00000000", "0x00000000:0xFFFFFFFF"}},
        {"&wd 100", kHelp},
        {"&wd", kHelp},
        {"&wd 100 zz", kHelp},
        {"&wd 100000000 1", kHelp},
        {"&wd FFFFFFF0 1", {"Failed to write 0x1 to DRAM 0xFFFFFFF0"}},
        {"&reset", {"Board 0-QL000101 Reset Complete"}},
        {"rd 0 4", {}},
        {"&frob 1 2", {}},
        {"&", {}},
        {"x &rd 0 &rd 10 4", {"Read 4 bytes starting at DRAM 0x00000010", "0x00000010:0x0000ABCD"}},
    };
    // The order of the cases counts, as they share one board's memory: the word written at 3F00 is
    // read back by the next case, and the ABCD at 0x10 again by the last one.
    for (const Case& c : cases)
        EXPECT_EQ(typed(c.typed), c.out) << c.typed;
    // 0x12345678 lies in memory low byte first: 0x78 at 0x3F00 and 0x12 at 0x3F03.
    EXPECT_EQ(fake.board(0).memory[0x3F00], 0x78);
    EXPECT_EQ(fake.board(0).memory[0x3F03], 0x12);

    // Counts: none or negative → 1024 bytes (256 word lines), above 1024 → 1024.
    for (const char* count : {"-1", "1025", "99999999999999999999999"}) {
        const Lines out = typed(std::string("&rd 0 ") + count);
        // One heading and 1024 / 4 = 256 word lines make 257; the last word begins at 1020, which
        // is 0x3FC.
        ASSERT_EQ(out.size(), 257u) << count;
        EXPECT_EQ(out[0], "Read 1024 bytes starting at DRAM 0x00000000") << count;
        EXPECT_EQ(out[256], "0x000003FC:0x00000000") << count;
    }

    // A reset that fails.
    fake.updateBoard(0, [](FakeBoard& b) { b.resetResult = KWXIF_REQUEST_FAILED; });
    EXPECT_EQ(typed("&reset"), Lines{"Board 0-QL000101 Reset Failed"});
    // The printed line does not tell which kind of reset was asked for, so the log is searched for
    // the call itself, with the serial of board 0 and 2 as its second argument.
    bool warm = false;
    for (const std::string& call : fake.calls())
        warm |= call == "KWXIF_Reset(" + std::to_string(ql(101)) + ", 2)";
    EXPECT_TRUE(warm);

    // Board 1 is addressed by its own serial.
    selectBoard(1);
    EXPECT_EQ(typed("&wd 0 5"), Lines{"Wrote 0x5 to DRAM 0x00000000"});
    // Only board 1 was selected, and its own memory must hold the value; the printed line names no
    // board and so could not show a mix-up.
    EXPECT_EQ(fake.board(1).memory[0], 5);

    // All Boards: no command runs.
    selectBoard(2);
    // Forgets the calls made so far, so an empty log at the end proves that no device call was
    // made under All Boards. Even "&?" stays without its help there.
    fake.clearCalls();
    EXPECT_EQ(typed("&wd 0 6"), Lines{});
    EXPECT_EQ(typed("&?"), Lines{});
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(MaintConsoleTest, WithoutDebugNoCommandRuns)
{
    make(1, 0);
    // The status written at start has already called the device, so the log is emptied before the
    // typed lines.
    fake.clearCalls();
    for (const char* line : {"&?", "&wd 0 1", "&rd 0 4", "&reset"})
        EXPECT_EQ(typed(line), Lines{}) << line;
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(MaintConsoleTest, TheOutputKeepsTheLast1024LinesAndTheInputLineApart)
{
    make(1, 1);
    // Drops the status line from the start, so the 1024 lines below fill the text to its limit and
    // push nothing out.
    console->clear();
    for (int i = 0; i < 1024; ++i)
        console->output("line " + std::to_string(i));
    EXPECT_EQ(lines().size(), 1024u);
    console->output("line 1024");
    EXPECT_EQ(lines().size(), 1024u);
    EXPECT_EQ(lines().front(), "line 1");
    EXPECT_EQ(lines().back(), "line 1024");

    // A command typed afterwards still runs; a line written while it is typed stands above it
    // and is no part of it.
    console->type("&rd 1");
    console->output("ITERATION 1");
    console->type("0 8");
    // "&rd 1" and "0 8" make "&rd 10 8"; the backspace takes the 8 and the next call puts it back.
    // Had the ITERATION line joined the input, the backspace or the final text would show it.
    console->backspace();
    console->type("8");
    EXPECT_EQ(console->text().input(), "&rd 10 8");
    console->enter();
    Lines all = lines();
    ASSERT_EQ(all.size(), 1024u);
    // The text is full, so the number of lines no longer grows and the new ones are found by
    // counting back from the end.
    EXPECT_EQ(Lines(all.end() - 5, all.end()),
              (Lines{"ITERATION 1", "&rd 10 8", "Read 8 bytes starting at DRAM 0x00000010", "0x00000010:0x00000000",
                     "0x00000014:0x00000000"}));
    EXPECT_EQ(console->text().input(), "");

    // Pasted text: line by line, the last piece left as the input line.
    console->type("&rd 0 4\r\n&?\n&wd");
    // The text came with both kinds of line end. "\r\n" counts as one, so no empty line stands
    // between the first command's answer and "&?". The eight lines are the read command and its
    // two lines, then "&?" and the four of the help.
    all = lines();
    EXPECT_EQ(Lines(all.end() - 8, all.end()),
              (Lines{"&rd 0 4", "Read 4 bytes starting at DRAM 0x00000000", "0x00000000:0x00000000", "&?", kHelp[0],
                     kHelp[1], kHelp[2], kHelp[3]}));
    // The last piece had no line end, so it waits to be finished and has not been answered with
    // the help.
    EXPECT_EQ(console->text().input(), "&wd");
}

TEST_F(MaintConsoleTest, SaveWritesTheLinesAndClearEmptiesThem)
{
    make(2);
    // Has no "&", so it is kept as a plain line, and the saved file must contain it like the
    // written ones.
    console->type("typed");
    console->enter();
    const std::string path = roots.base() + "/out/log.txt";
    // Only this folder is made; the later save into "missing" fails because that one does not
    // exist.
    std::filesystem::create_directories(roots.base() + "/out");
    files.expectSave(path);
    console->save();
    ASSERT_EQ(files.shown().size(), 1u);
    const auto& request = files.shown()[0].request;
    EXPECT_EQ(request.fileName, "log.txt");
    EXPECT_EQ(request.filter, "Text|*.txt||");
    EXPECT_EQ(ui::qtFilter(request.filter), "Text (*.txt)");
    EXPECT_EQ(request.defaultExtension, "txt");
    // Nothing has been saved yet, so the dialog begins in the current folder.
    EXPECT_EQ(request.directory, std::filesystem::current_path().string());
    std::stringstream written;
    written << std::ifstream(path).rdbuf();
    // The file has the finished lines with a newline after each and nothing for the empty input
    // line.
    EXPECT_EQ(written.str(), "Board 0-QL000101 Status: Running\nBoard 1-QL000202 Status: Running\ntyped\n");

    // The next save starts in the folder used; a file that cannot be written is said.
    const std::string bad = roots.base() + "/missing/log.txt";
    files.expectSave(bad);
    // Scripts the answer to the error box before the save that brings it up.
    messages.expect("Save", ui::Answer::Ok);
    console->save();
    // The folder is that of the first save, which the request was made with before the bad path
    // was chosen.
    EXPECT_EQ(files.shown()[1].request.directory, roots.base() + "/out");
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text,
              "Cannot write " + bad + ": " + platform::base::systemMessage(platform::base::ErrorCode::FileNotFound));

    // Cancel writes nothing; Clear empties; an empty console offers no save.
    files.expectSave(std::nullopt);
    console->save();
    console->clear();
    EXPECT_TRUE(console->text().empty());
    console->save();
    // Three dialogs for four calls: the good save, the failed one and the cancelled one. The
    // fourth found the console empty and never asked for a file.
    EXPECT_EQ(files.shown().size(), 3u);
}

TEST_F(MaintConsoleTest, BrowseStartsAtTheFirmwarePath)
{
    make(1);
    std::string shown;
    MaintConsole::View view;
    view.firmwarePathChanged = [&](const std::string& path) { shown = path; };
    // Takes the place of the fixture's view, so button texts and reload states are not recorded in
    // this test.
    console->setView(view);
    files.expectOpen("/images/other.bin");
    console->browse();
    ASSERT_EQ(files.shown().size(), 1u);
    // The current firmware path is split for the dialog: its folder becomes the starting directory
    // and its last part the file name.
    EXPECT_EQ(files.shown()[0].request.directory, roots.installRoot() + "/bin");
    EXPECT_EQ(files.shown()[0].request.fileName, "qlpcbase.bin");
    EXPECT_EQ(files.shown()[0].request.filter, "Bin Files (*.bin)|*.bin|All Files (*.*)|*.*||");
    EXPECT_EQ(console->data().firmwarePath, "/images/other.bin");
    // The new path goes to the view as well as the data; without the callback a window would go on
    // showing the old one.
    EXPECT_EQ(shown, "/images/other.bin");
    files.expectOpen(std::nullopt);
    console->browse();
    // A cancelled dialog leaves the path chosen before in place, not an empty one.
    EXPECT_EQ(console->data().firmwarePath, "/images/other.bin");
}

TEST(MaintSettingsTest, RegistryValuesAndTheInstallRoot)
{
    tests::support::TempRoots roots;
    // Nothing is stored yet, so this shows the defaults: Stop On Failure on, debug 0, and the
    // install root that TempRoots set up.
    Settings none = readSettings();
    EXPECT_TRUE(none.stopOnFailure);
    EXPECT_EQ(none.debug, 0u);
    EXPECT_EQ(none.installRoot, roots.installRoot());

    // A missing key is created when Stop On Failure is kept.
    writeStopOnFail(false);
    // Opened with full access because the test goes on to write values of its own through this
    // key.
    auto key = registry::Key::open(registry::Hive::LocalMachine, kSettingsKey, registry::Access::All);
    ASSERT_TRUE(key);
    // 9 stands for a missing value, so only a stored 0 passes.
    EXPECT_EQ(key->readDword("StopOnFail").valueOr(9), 0u);
    ASSERT_TRUE(key->setDword("Debug", 3).ok());
    Settings read = readSettings();
    EXPECT_FALSE(read.stopOnFailure);
    EXPECT_EQ(read.debug, 3u);

    // Values of another size are not taken.
    const uint8_t two[] = {1, 0};
    // Two bytes are no DWORD. The 3 stored before is overwritten, and the reading falls back to
    // the default 0 and does not make a number of the bytes.
    ASSERT_TRUE(key->setBinary("Debug", two).ok());
    // An empty value counts as none, so Stop On Failure goes back to on although 0 had been stored
    // earlier.
    ASSERT_TRUE(key->setBinary("StopOnFail", std::span<const uint8_t>()).ok());
    read = readSettings();
    EXPECT_EQ(read.debug, 0u);
    EXPECT_TRUE(read.stopOnFailure);

    // The configuration key's QLPCPATH comes before the variable.
    auto config = registry::Key::create(registry::Hive::LocalMachine, kConfigurationKey);
    ASSERT_TRUE(config);
    ASSERT_TRUE(config->setString("QLPCPATH", "/srv/qlpc").ok());
    // The variable is still set here, so getting /srv/qlpc shows that the registry value wins.
    EXPECT_EQ(readSettings().installRoot, "/srv/qlpc");
    ASSERT_TRUE(config->deleteValue("QLPCPATH").ok());
    // With the registry value deleted and the variable gone from the process, the built-in path is
    // all that is left. This comes last, since no later step could rely on the variable.
    unsetenv("QLPCPATH");
    EXPECT_EQ(readSettings().installRoot, "/opt/qlpc");
}
