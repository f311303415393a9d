/*
 * Checks the option, serial text, file name and settings helpers directly, and the loader as a
 * whole against FakeBoards. A fixture run builds a Loader over the scripted boards, captures
 * console and log text, and returns the exit code; the tests then compare the recorded board calls
 * and events in order. LoaderFiles extends the fixture with real folders for the flash and
 * registration cases. With abortLoadOnError off, which is the default, a run with a failed board
 * still returns kExitSuccess, so those tests look at the log and the last event for the failure.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry/Key.h"
#include "tests/support/TempRoots.h"
#include "tools/load/Loader.h"
#include "tools/load/SerialText.h"
#include "tools/load/tests/FakeBoards.h"

using namespace tools::load;
using namespace tools::load::testing;

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison. Binary mode leaves line endings as they are.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the test goes on.
    std::ofstream(path, std::ios::binary) << text;
}

// One loader run over the fake boards, with the console and the product log kept.
class LoaderRun : public ::testing::Test {
protected:
    LoaderRun()
    {
        // A fixed root lets tests spell out the expected paths in full. The voice folders stay
        // unset here, so these runs register nothing.
        settings.installRoot = "/q";
        boards.boards.push_back(FakeBoard{serialOf(1)});
    }

    // Each call builds a new Loader, but `console`, `logged` and the records in `boards` carry
    // over. A test that runs twice has to clear what it wants to check afresh.
    int run(const std::vector<std::string>& arguments)
    {
        LoaderOutput output;
        output.console = [this](std::string_view text) { console += text; };
        output.productLog = [this](std::string_view text) { logged.emplace_back(text); };
        Loader loader(boards, settings, output);
        return loader.run(arguments);
    }

    bool wasLogged(const std::string& line) const
    {
        // Compares whole entries, so the expected line must include its leading line break and
        // indentation.
        return std::find(logged.begin(), logged.end(), line) != logged.end();
    }

    FakeBoards boards;
    LoaderSettings settings;
    // All console output in one string, to be searched for parts; log entries stay separate in
    // `logged`.
    std::string console;
    std::vector<std::string> logged;
};

TEST(LoaderOptions, Table)
{
    using Kind = OptionsOutcome::Kind;
    struct Case {
        std::vector<std::string> arguments;
        Kind kind;
        // Empty for Load and Help, where the parser leaves the message at its default.
        std::string message;
    };
    const Case cases[] = {
        {{}, Kind::Load, ""},
        {{"/h"}, Kind::Help, ""},
        {{"-H"}, Kind::Help, ""},
        {{"/B", "AB000001", "-i", "app.bin", "/L", "/abs/logic.dat", "/x", "-R"}, Kind::Load, ""},
        {{"/xr"}, Kind::Error, "\nERROR: Unrecognized option /xr."},
        {{"/q"}, Kind::Error, "\nERROR: Unrecognized option /q."},
        {{"x"}, Kind::Error, "\nERROR: Unknown switch x."},
        {{""}, Kind::Error, "\nERROR: Unknown switch ."},
        {{"/i"}, Kind::Error, "\nERROR: Missing file name after /i."},
        {{"/x", "/l"}, Kind::Error, "\nERROR: Missing file name after /l."},
        {{"/b"}, Kind::Error, "\nERROR: Missing board serial number after /b."},
        {{"/f"}, Kind::Load, ""},
        {{"/f", ""}, Kind::Load, ""},
    };
    // The arguments are printed with a failure because the loop alone would not tell which row it
    // was.
    for (const Case& c : cases) {
        const OptionsOutcome outcome = parseLoaderOptions(c.arguments);
        EXPECT_EQ(outcome.kind, c.kind) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.message, c.message) << ::testing::PrintToString(c.arguments);
    }

    // Mixes both switch characters and both letter cases, so that one call covers the value
    // options and the two plain ones.
    const auto all = parseLoaderOptions({"/B", "AB000001", "-i", "app.bin", "/L", "/abs/logic.dat", "/x", "-R"}).options;
    EXPECT_EQ(all.boardSerialText, "AB000001");
    EXPECT_EQ(all.applicationFile, "app.bin");
    EXPECT_EQ(all.fpgaFile, "/abs/logic.dat");
    EXPECT_FALSE(all.loadFpga);
    EXPECT_FALSE(all.loadApplication);
    // Unset is not the same as empty: without /f there is no flash file at all, while a bare /f
    // gives "", which selects the default image.
    EXPECT_FALSE(all.flashFile.has_value());

    // /f takes whatever follows as its file, and turns both other loads off.
    const auto flash = parseLoaderOptions({"/f", "boot.bin"}).options;
    EXPECT_EQ(flash.flashFile, "boot.bin");
    EXPECT_FALSE(flash.loadFpga);
    EXPECT_FALSE(flash.loadApplication);
    EXPECT_EQ(parseLoaderOptions({"/f"}).options.flashFile, "");
}

TEST(LoaderSerialText, ReadsWhatTheLibraryWrites)
{
    EXPECT_EQ(parseSerialText("AB000001"), serialOf(1));
    // 26 is 'Z', the highest letter value.
    EXPECT_EQ(parseSerialText("ZZ999999"), serialOf(999999, 26, 26));
    // '0' in both letter places adds no bits, so the result is 0, a valid value that differs from
    // nullopt.
    EXPECT_EQ(parseSerialText("00000000"), 0u);
    EXPECT_EQ(parseSerialText("0A123456"), serialOf(123456, 0, 1));
    // Numbers from 1,000,000 on have seven digits; the 20-bit number ends at 1,048,575.
    EXPECT_EQ(parseSerialText("AB1048575"), serialOf(1048575));
    // In order: empty, no digits, five digits, small letters, a digit place holding 'x', '[' (the
    // character after 'Z'), 2^20 (one past the largest number), eight digits, and a blank as the
    // second letter.
    for (const char* refused : {"", "AB", "AB00001", "ab000001", "AB00000x", "[B000001", "AB1048576", "AB12345678",
                                "A B00001"})
        EXPECT_FALSE(parseSerialText(refused).has_value()) << refused;
}

TEST(LoaderFileNames, NamesAreTakenUnderTheirFolderUnlessAbsolute)
{
    // Backslashes become slashes, and a leading backslash does not make a name absolute; only a
    // leading '/' does, as the last case shows. A root that ends in '/' gets no second one.
    EXPECT_EQ(resolveFile("/q", "\\bin\\qlpcbase.bin"), "/q/bin/qlpcbase.bin");
    EXPECT_EQ(resolveFile("/q/", "app.bin"), "/q/app.bin");
    EXPECT_EQ(resolveFile("/q", "sub\\x.bin"), "/q/sub/x.bin");
    EXPECT_EQ(resolveFile("/q", "/tmp/x.bin"), "/tmp/x.bin");
}

TEST_F(LoaderRun, LoadsAGoodBoardAndReportsSuccess)
{
    // Values that differ from the fixture's defaults, so that the expected calls show where each
    // one ends up: pbxType 5 and rolmModel 2 give the parameter 0x20005, and bus type 2 appears as
    // 02 00 among the bus bytes.
    boards.system.pbxType = 5;
    boards.system.rolmModel = 2;
    boards.system.busSpeed = 1;
    boards.system.busType = 2;
    boards.boards[0].devConfig = KWX_DevConfig{1, 1};
    EXPECT_EQ(run({}), kExitSuccess);
    // Comparing the whole vector also fixes the order: reset, FPGA, application and, last, the
    // voice bus.
    EXPECT_EQ(boards.calls, (std::vector<std::string>{
                                "reset AB000001 2",
                                "fpga AB000001 /q/pbx/ATT/bin/qlnxs.dat",
                                "app AB000001 /q/bin/qlpcbase.bin 0x20005",
                                // timing 1, speed 1, translation 0, 1, 0, bus type 2, termination 1
                                "bus AB000001 61 3000 01 00 01 00 00 00 01 00 00 00 02 00 01 00",
                            }));
    EXPECT_EQ(boards.events, (std::vector<RecordedEvent>{{0, 4096, "QLPCLOAD Success - Number channels: 16."}}));
    EXPECT_NE(console.find("\nKWX(tm) Base System Downloader"), std::string::npos);
    EXPECT_NE(console.find("\n    Load will continue on error (Partial load will occur)."), std::string::npos);
    EXPECT_NE(console.find("\n    Loading all devices."), std::string::npos);
    EXPECT_NE(console.find("\nDownloading firmware to 1 adapter(s)."), std::string::npos);
    EXPECT_NE(console.find("\nKWX(tm) Base System download completed successfully.\nNumber of channels: 16\n"),
              std::string::npos);
    // The streamed front() is evaluated only if the expectation fails, which is when `logged` has
    // an entry to show.
    EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST_F(LoaderRun, ABoardReadyWithBootCodeIsNotReset)
{
    // The default state, KWXIF_STATE_RUNNING, leads to a reset. With this state and /x just the
    // application and the bus set-up remain, hence two calls.
    boards.boards[0].state = KWXIF_STATE_BOOTED;
    EXPECT_EQ(run({"/x"}), kExitSuccess);
    ASSERT_EQ(boards.calls.size(), 2u);
    // rfind with position 0 asks whether the text starts with "app ".
    EXPECT_EQ(boards.calls[0].rfind("app ", 0), 0u);
}

// A board another loader holds past the wait is left to it: nothing is done to it.
TEST_F(LoaderRun, ABoardAnotherLoaderHoldsIsLeftToIt)
{
    boards.heldElsewhere = {boards.boards[0].serial};
    EXPECT_EQ(run({}), kExitSuccess); // a partial load completes, with errors
    EXPECT_TRUE(wasLogged("\n    Board #AB000001: Another qlpcload is loading this board; it was left to that one."))
        << ::testing::PrintToString(logged);
    EXPECT_TRUE(boards.calls.empty()) << ::testing::PrintToString(boards.calls);
    // The run ends with an event of kind 2, the same kind as in "Completed With Errors".
    EXPECT_EQ(boards.events.back().kind, 2);
}

// Each fault of one board: the line logged, the events posted and where its load stopped.
struct BoardFault {
    // Also becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* what;
    // A plain function pointer: the lambdas in the table must not capture anything.
    void (*script)(FakeBoard&);
    const char* line;
    // Only the fault's own events; the test adds the closing 4096 itself.
    std::vector<uint32_t> events;
    size_t calls; // board calls made before the load ended
};

// GoogleTest finds this overload by its name and prints the fault's label for the parameter
// instead of its raw bytes.
void PrintTo(const BoardFault& fault, std::ostream* out) { *out << fault.what; }

class BoardFaultTable : public LoaderRun, public ::testing::WithParamInterface<BoardFault> {};

TEST_P(BoardFaultTable, FailsTheBoardWithItsLineAndEvents)
{
    const BoardFault& fault = GetParam();
    // The script has to run before the loader does, since the fake answers from these fields.
    fault.script(boards.boards[0]);
    EXPECT_EQ(run({}), kExitSuccess); // a partial load completes, with errors
    EXPECT_TRUE(wasLogged(fault.line)) << ::testing::PrintToString(logged);
    // For ApplicationFailed the row's {4113} becomes {4113, 4096}.
    std::vector<uint32_t> events = fault.events;
    events.push_back(4096);
    EXPECT_EQ(boards.eventIds(), events);
    EXPECT_EQ(boards.events.back(), (RecordedEvent{2, 4096, "QLPCLOAD Completed With Errors - Number channels: 16."}));
    EXPECT_EQ(boards.calls.size(), fault.calls) << ::testing::PrintToString(boards.calls);
    EXPECT_TRUE(wasLogged("\nKWX(tm) Base System download completed with errors.\nNumber of channels: 16\n"));
}

// The last number of a row shows how far the board got: 0 means it failed before the reset, 1 at
// the reset and 3 at the application. The rows with 4 reached the bus set-up, so a failed logic
// download does not stop the rest of the board's load.
INSTANTIATE_TEST_SUITE_P(
    Loader, BoardFaultTable,
    ::testing::Values(
        BoardFault{"NoDeviceConfiguration", [](FakeBoard& b) { b.devConfigResult = KWX_NO_SUCH_BOARD; },
                   "\n    Board #AB000001: Could not retrieve device configuration.", {}, 0},
        BoardFault{"NoDeviceStatus", [](FakeBoard& b) { b.devStatusResult = KWX_NO_SUCH_BOARD; },
                   "\n    Board #AB000001: Could not retrieve device status.", {}, 0},
        BoardFault{"NotPresent", [](FakeBoard& b) { b.present = 0; },
                   "\n    Board #AB000001: Device is not found in system.", {}, 0},
        BoardFault{"NoPostResults", [](FakeBoard& b) { b.postResult = KWXIF_REQUEST_FAILED; },
                   "\n    Board #AB000001: Could not retrieve POST results.", {}, 0},
        BoardFault{"PostFailed",
                   [](FakeBoard& b) {
                       // Code and data are expected in hex in the logged line.
                       b.postPassed = 0;
                       b.postCode = 0x403;
                       b.postData = 0xBEEF;
                   },
                   "\n    Board #AB000001: POST failed - Code 0x403 Data 0xBEEF.", {}, 0},
        // The status is unknown when it cannot be read: the board is reset and loaded, and fails.
        BoardFault{"NoStatus",
                   [](FakeBoard& b) {
                       // The fake writes no state when the call fails, so the booted state set
                       // next must not reach the loader. If it did, the reset would be skipped and
                       // the count would be 3 instead of 4.
                       b.statusResult = KWXIF_REQUEST_FAILED;
                       b.state = KWXIF_STATE_BOOTED;
                   },
                   "\n    Board #AB000001: Could not retrieve board status.", {}, 4},
        BoardFault{"ResetFailed", [](FakeBoard& b) { b.resetResult = KWXIF_SELF_TEST_FAILED; },
                   "\n*** Error - Reset Failed on Board #AB000001", {}, 1},
        BoardFault{"LogicDownloadFailed",
                   [](FakeBoard& b) {
                       // No mask is written either, so the expected line reports the call's code
                       // and names no port.
                       b.fpgaResult = KWXIF_FILE_OR_SELECTOR;
                       b.fpgaWritesMask = false;
                   },
                   "\n    Failed to download lca image to board #AB000001. Code 8.", {4117}, 4},
        BoardFault{"TwoPortsFailed", [](FakeBoard& b) { b.fpgaMask = 0xFFFF & ~((1u << 3) | (1u << 12)); },
                   "\n    FPGA Port 12 Board #AB000001 failed to load.", {4117}, 4},
        BoardFault{"ApplicationFailed", [](FakeBoard& b) { b.applicationResult = KWXIF_REQUEST_FAILED; },
                   // Only printed: the event tells of this failure.
                   "\nKWX(tm) Base System download completed with errors.\nNumber of channels: 16\n", {4113}, 3},
        BoardFault{"BusSetupRefused", [](FakeBoard& b) { b.busSetupStatus = KWX_OUT_OF_RANGE; },
                   "\n    Board #AB000001: Voice bus set-up failed. Code 0 Status 136.", {}, 4},
        BoardFault{"BusSetupTimedOut", [](FakeBoard& b) { b.busSetupResult = KWXIF_REQUEST_FAILED; },
                   "\n    Board #AB000001: Voice bus set-up failed. Code 4 Status 0.", {}, 4}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(LoaderRun, ApplicationFailureIsPrintedAndPosted)
{
    // The application line is printed (not logged); only its event tells of the failure.
    boards.boards[0].applicationResult = KWXIF_REQUEST_FAILED;
    logged.clear();
    EXPECT_EQ(run({}), kExitSuccess);
    // The failure's event comes first; the closing 4096 follows it.
    EXPECT_EQ(boards.events.front(), (RecordedEvent{2, 4113, "Failed to download program image on board #AB000001. Code 4."}));
}

TEST_F(LoaderRun, FailedPortsAreCollectedIntoOneEvent)
{
    // Clears bits 3 and 12, which leaves 0xEFF7.
    boards.boards[0].fpgaMask = 0xFFFF & ~((1u << 3) | (1u << 12));
    EXPECT_EQ(run({}), kExitSuccess);
    ASSERT_EQ(boards.events.size(), 2u);
    // Both ports share one event, one line for each with CR LF, whereas the log gets a separate
    // entry for each port.
    EXPECT_EQ(boards.events[0], (RecordedEvent{2, 4117,
                                               "FPGA Port 3 Board #AB000001 failed to load.\r\n"
                                               "FPGA Port 12 Board #AB000001 failed to load.\r\n"}));
    EXPECT_TRUE(wasLogged("\n    FPGA Port 3 Board #AB000001 failed to load."));
}

TEST_F(LoaderRun, AbortOnErrorResetsEveryBoardAndFails)
{
    // Turns the partial load off: the first failing board now ends the whole run with
    // kExitFailure.
    settings.abortLoadOnError = true;
    boards.boards.push_back(FakeBoard{serialOf(2)});
    boards.boards.push_back(FakeBoard{serialOf(3)});
    // The failing board sits between two good ones, so the test covers a board that was already
    // loaded as well as one whose turn never came. The third is reset although nothing was loaded
    // into it.
    boards.boards[1].present = 0;
    EXPECT_EQ(run({}), kExitFailure);
    EXPECT_EQ(boards.calls, (std::vector<std::string>{
                                "reset AB000001 2", "fpga AB000001 /q/pbx/ATT/bin/qlnxs.dat",
                                "app AB000001 /q/bin/qlpcbase.bin 0x1",
                                "bus AB000001 61 3000 01 00 01 00 00 00 01 00 00 00 01 00 01 00",
                                // The second board failed: every board is put back into its boot code.
                                "reset AB000001 2", "reset AB000002 2", "reset AB000003 2"}));
    // The abort event is the only one: neither the absent board nor a completion adds another.
    EXPECT_EQ(boards.events, (std::vector<RecordedEvent>{{2, 4097, "QLPCLOAD aborted due to errors."}}));
    EXPECT_TRUE(wasLogged("\nQLPCLOAD aborted due to errors."));
    EXPECT_NE(console.find("\n    Load will fail on error (No partial load)."), std::string::npos);
    EXPECT_NE(console.find("\nKWX(tm) Base System download failed.\n"), std::string::npos);
    EXPECT_NE(console.find("\nLook up the exact cause of the failure in the NT Event Viewer."), std::string::npos);
}

TEST_F(LoaderRun, NoBoardIsAFailure)
{
    boards.boards.clear();
    EXPECT_EQ(run({}), kExitFailure);
    EXPECT_TRUE(wasLogged("\nERROR: No devices found in system."));
    // An empty system ends with event 4097, the one an aborted load posts.
    EXPECT_EQ(boards.eventIds(), (std::vector<uint32_t>{4097}));
}

TEST_F(LoaderRun, ConfigurationAndOptionFailuresEndTheRun)
{
    // Stays set for all three runs below, so the usage text has to appear without a system
    // configuration.
    boards.systemResult = KWX_NO_SUCH_BOARD;
    EXPECT_EQ(run({}), kExitFailure);
    EXPECT_TRUE(wasLogged("\n    Could not retrieve system configuration."));
    EXPECT_TRUE(boards.calls.empty());

    console.clear();
    // Asking for help also ends with kExitFailure, since nothing was loaded.
    EXPECT_EQ(run({"/h"}), kExitFailure);
    EXPECT_NE(console.find("Usage: qlpcload"), std::string::npos);
    EXPECT_EQ(run({"/zz"}), kExitFailure);
    // Events add up over the runs, so this covers all three: none of them posts anything.
    EXPECT_TRUE(boards.events.empty());
}

TEST_F(LoaderRun, OneBoardIsChosenBySerialText)
{
    // The largest number a serial can hold, which gives the seven-digit text "CD1048575".
    boards.boards.push_back(FakeBoard{serialOf(1048575, 3, 4)});
    boards.boards[1].kind = KWX_KIND_KWMR;
    boards.boards[1].channels = 8;
    EXPECT_EQ(run({"/b", "CD1048575", "/r", "/l", "custom.dat"}), kExitSuccess);
    // /l wins over the KWMR board's own image name, and its relative name is taken under the same
    // bin folder. /r removes the application and, with it, the bus set-up; the first board is not
    // touched.
    EXPECT_EQ(boards.calls,
              (std::vector<std::string>{"reset CD1048575 2", "fpga CD1048575 /q/pbx/ATT/bin/custom.dat"}));
    EXPECT_EQ(console.find("Loading all devices"), std::string::npos);
    // The counts are of the whole system.
    EXPECT_EQ(boards.events.back().text, "QLPCLOAD Success - Number channels: 24.");
}

TEST_F(LoaderRun, AnUnknownSerialTextIsAnInvalidIdentifier)
{
    // A well-formed serial that no board has, small letters, and a text that is too short: all
    // three must end in the same message.
    for (const char* text : {"AB000009", "ab000001", "AB0"}) {
        // Cleared for each text, or the second line, which is the same for all, could be left over
        // from the previous run.
        logged.clear();
        EXPECT_EQ(run({"/b", text}), kExitFailure) << text;
        EXPECT_TRUE(wasLogged(std::string("\n ERROR: Invalid device identifier #") + text + "."));
        EXPECT_TRUE(wasLogged("\n    ERROR: Invalid parameter(s)."));
    }
    EXPECT_TRUE(boards.calls.empty());
}

TEST_F(LoaderRun, KwmrBoardsLoadTheirOwnLogicImage)
{
    boards.boards[0].kind = KWX_KIND_KWMR;
    boards.boards[0].channels = 8;
    EXPECT_EQ(run({"/r"}), kExitSuccess);
    // Index 1, because the reset comes first.
    EXPECT_EQ(boards.calls[1], "fpga AB000001 /q/pbx/ATT/bin/kwmrnxs.dat");
}

// The flash tests and the registration tests write files.
class LoaderFiles : public LoaderRun {
protected:
    LoaderFiles()
    {
        // Replaces the fixture's "/q" with a real folder. `roots` is a member, so it is already
        // constructed when this body runs.
        settings.installRoot = roots.installRoot();
        voiceConfig = roots.base() + "/cvcfg";
        voicePrograms = roots.base() + "/sdk";
        std::filesystem::create_directories(voiceConfig);
        std::filesystem::create_directories(voicePrograms);
        std::filesystem::create_directories(roots.installRoot() + "/bin");
        // The content is arbitrary; a test later compares the installed copy with it byte for
        // byte.
        writeFile(roots.installRoot() + "/bin/scqlpc", "#!scqlpc image");
        settings.voiceConfigFolder = voiceConfig;
        settings.voiceProgramsFolder = voicePrograms;
    }

    std::string sctscfg() const { return readFile(voiceConfig + "/sctscfg"); }

    tests::support::TempRoots roots;
    std::string voiceConfig, voicePrograms;
};

TEST_F(LoaderFiles, FlashWithTheDefaultImageLoadsNothingElse)
{
    EXPECT_EQ(run({"/f", ""}), kExitSuccess);
    const std::string image = roots.installRoot() + "/bin/bootcode.bin";
    // The empty name becomes bin/bootcode.bin under the root. The board is reset before its flash
    // is written, and no FPGA, application or bus call follows.
    EXPECT_EQ(boards.calls, (std::vector<std::string>{"reset AB000001 2", "flash AB000001 " + image}));
    EXPECT_TRUE(wasLogged("\n    Board #AB000001: Programming flash with boot image: " + image));
    // Both events carry 4096: one for the flashed board and one for the whole run.
    EXPECT_EQ(boards.events, (std::vector<RecordedEvent>{{0, 4096, "QLPCLOAD Success - Flash Updated " + image + "."},
                                                         {0, 4096, "QLPCLOAD Success - Number channels: 16."}}));
    EXPECT_FALSE(std::filesystem::exists(voiceConfig + "/sctscfg"));
}

TEST_F(LoaderFiles, FlashFailureIsPosted)
{
    boards.boards[0].flashResult = KWXIF_FILE_OR_SELECTOR;
    // An absolute name is used as given. The file need not exist, since the fake only records its
    // name.
    EXPECT_EQ(run({"/f", "/no/such.bin"}), kExitSuccess);
    EXPECT_EQ(boards.events.front(), (RecordedEvent{2, 4112, "Failed to download flash image to board #AB000001. Code 8."}));
    EXPECT_EQ(boards.events.back().id, 4096u);
    EXPECT_EQ(boards.events.back().kind, 2);
}

TEST_F(LoaderFiles, TwoKwmrBoardsRegisterThirtyTwoSlots)
{
    boards.boards = {FakeBoard{serialOf(1)}, FakeBoard{serialOf(2)}};
    for (FakeBoard& b : boards.boards) {
        b.kind = KWX_KIND_KWMR;
        b.channels = 8;
    }
    EXPECT_EQ(run({}), kExitSuccess);
    // Two boards of 8 channels make 16 channels but 32 slots, two for each channel, while the
    // 16-channel KWX board of the other tests registers 16.
    EXPECT_EQ(sctscfg(), "32 scqlpc.exe -a 0 -f 1\n");
    EXPECT_NE(console.find("completed successfully.\nNumber of channels: 16\n"), std::string::npos);
    const std::string copy = voicePrograms + "/scqlpc";
    EXPECT_EQ(readFile(copy), "#!scqlpc image");
    struct stat info {};
    // An ASSERT, so that the mode below is not read from a structure stat did not fill.
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(LoaderFiles, ACrLfFileKeepsItsLineEnding)
{
    // The last line has no ending of its own; the rewrite must give it one before adding the new
    // line after it.
    writeFile(voiceConfig + "/sctscfg", "24 pvxfax.exe -x 1\r\n"
                                        "16 scqlpc.exe -a 0 -f 0\r\n"
                                        "8 pvxvoice.exe");
    EXPECT_EQ(run({}), kExitSuccess);
    EXPECT_EQ(sctscfg(), "24 pvxfax.exe -x 1\r\n"
                         "8 pvxvoice.exe\r\n"
                         "16 scqlpc.exe -a 0 -f 1\r\n");
}

TEST_F(LoaderFiles, RegistrationReplacesOnlyEarlierScqlpcLines)
{
    // Covers a Windows folder, a doubled blank, capitals without ".exe" and a relative folder, all
    // to be dropped. "scqlpcx" merely begins with the name and has to stay, as does the blank
    // line.
    writeFile(voiceConfig + "/sctscfg", "24 pvxfax.exe -x 1\n"
                                        "16 C:\\sdk\\scqlpc.exe -a 0 -f 0\n"
                                        "8  /opt/sdk/SCQLPC -a 0 -f 1\n"
                                        "4 scqlpcx -a 0\n"
                                        "\n"
                                        "2 sdk\\scqlpc -a 0 -f 1");
    EXPECT_EQ(run({}), kExitSuccess);
    EXPECT_EQ(sctscfg(), "24 pvxfax.exe -x 1\n"
                         "4 scqlpcx -a 0\n"
                         "\n"
                         "16 scqlpc.exe -a 0 -f 1\n");
    // Nothing of the rewrite is left beside the file.
    size_t files = 0;
    // A temporary file left behind by replaceFile would raise the count to 2.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(voiceConfig))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(LoaderFiles, NoRegistrationWithoutTheApplicationOrTheVoiceFolders)
{
    EXPECT_EQ(run({"/r"}), kExitSuccess);
    EXPECT_FALSE(std::filesystem::exists(voiceConfig + "/sctscfg"));
    // The configuration folder is still set, so one missing folder is enough to skip the
    // registration.
    settings.voiceProgramsFolder.reset();
    EXPECT_EQ(run({}), kExitSuccess);
    EXPECT_FALSE(std::filesystem::exists(voiceConfig + "/sctscfg"));
}

TEST_F(LoaderFiles, AFailedRegistrationCompletesWithErrors)
{
    // Without its source the copy fails, as registerSlotAssigner does not accept a missing
    // program.
    std::filesystem::remove(roots.installRoot() + "/bin/scqlpc");
    EXPECT_EQ(run({}), kExitSuccess);
    EXPECT_EQ(boards.events.back(), (RecordedEvent{2, 4096, "QLPCLOAD Completed With Errors - Number channels: 16."}));
    // Only the start is compared, because the error's own text follows it.
    EXPECT_EQ(logged.front().rfind("\n    ERROR: Could not register scqlpc with the voice-bus start-up: ", 0), 0u);
}

TEST_F(LoaderFiles, BusSpeedTwoWarnsThatNoSlotWillBeAssigned)
{
    boards.system.busSpeed = 2;
    EXPECT_EQ(run({}), kExitSuccess);
    // The warning has kind 1 and is posted ahead of the closing event.
    EXPECT_EQ(boards.events.front(),
              (RecordedEvent{1, 4098, "QLPCLOAD Warning - Bus speed 2 is not supported by scqlpc. No time slots assigned."}));
    EXPECT_TRUE(wasLogged("\n    WARNING: Bus speed 2 is not supported by scqlpc; no channel will get a voice-bus time slot."));
    // The line is still written as configured: scqlpc reports the refusal to the bus start-up.
    EXPECT_EQ(sctscfg(), "16 scqlpc.exe -a 0 -f 2\n");
}

TEST(LoaderSettingsTest, ReadFromTheRegistry)
{
    tests::support::TempRoots roots;
    using platform::registry::Hive;
    using platform::registry::Key;
    // Read before either key is created, so every field shows its default.
    LoaderSettings defaults = readLoaderSettings();
    EXPECT_EQ(defaults.installRoot, "/opt/qlpc");
    EXPECT_FALSE(defaults.abortLoadOnError);
    EXPECT_FALSE(defaults.voiceConfigFolder.has_value());

    auto config = Key::create(Hive::LocalMachine, kConfigurationKey).value();
    ASSERT_TRUE(config.setString("QLPCPATH", "/inst").ok());
    ASSERT_TRUE(config.setString("AbortLoadOnError", "1").ok()); // of another type: stays off
    auto environment = Key::create(Hive::LocalMachine, kEnvironmentKey).value();
    // Just one of the two folders is set, to show that they are read separately.
    ASSERT_TRUE(environment.setString("CVCFGPATH", "/cv").ok());
    LoaderSettings settings = readLoaderSettings();
    EXPECT_EQ(settings.installRoot, "/inst");
    EXPECT_FALSE(settings.abortLoadOnError);
    EXPECT_EQ(settings.voiceConfigFolder, "/cv");
    EXPECT_FALSE(settings.voiceProgramsFolder.has_value());

    // The same name is now stored as a number, and that turns the setting on.
    ASSERT_TRUE(config.setDword("AbortLoadOnError", 1).ok());
    EXPECT_TRUE(readLoaderSettings().abortLoadOnError);
}

} // namespace
