// The board and channel objects: start of the boards, the call log and its file, the open
// dialogs that hold a stop, and the channel windows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "api/qlpcapi.h"
#include "samples/tablon/BoardObject.h"
#include "samples/tablon/ChannelObject.h"
#include "tests/support/fakeapi/FakeApi.h"
#include "tests/support/fakeapi/FakeQlinQLDetect.h"

namespace {

using namespace tablon;
using fakeapi::Answer;
using Lines = std::vector<std::string>;

class ScriptedPrompts : public Prompts {
public:
    bool question(const std::string& text, const std::string&) override
    {
        asked.push_back(text);
        return take(yes, true);
    }
    std::optional<std::string> input(const std::string& prompt, const std::string&, const std::string&) override
    {
        asked.push_back(prompt);
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void message(const std::string& text, const std::string&) override { messages.push_back(text); }
    bool confirm(const std::string& text, const std::string& title) override
    {
        asked.push_back(title + ": " + text);
        return take(ok, true);
    }

    std::deque<bool> yes;
    std::deque<bool> ok;
    std::deque<std::optional<std::string>> answers;
    Lines asked;
    Lines messages;

private:
    static bool take(std::deque<bool>& queue, bool fallback)
    {
        if (queue.empty())
            return fallback;
        bool value = queue.front();
        queue.pop_front();
        return value;
    }
};

class ObjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QLPC_LIB_DIR", FAKEAPI_LIB_DIR, 1);
        folder = std::filesystem::temp_directory_path() / ("tablon-objects-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        logFile = (folder / "tablon.log").string();
        board = std::make_unique<BoardObject>(binding, values, prompts, view(), logFile);
        system = std::make_unique<SystemObject>(binding, nullptr);
        system->SystemStateChanged = [this] { ++stateChanges; };
    }
    void TearDown() override
    {
        ::unsetenv("QLPC_LIB_DIR");
        std::filesystem::remove_all(folder);
    }
    BoardView view()
    {
        return {[this](const std::string& line) { results.push_back(line); },
                [this](const std::string& text) { status = text; },
                [this](const std::string& api) { boardDialogs.push_back(api); }};
    }
    std::string fileText() const
    {
        std::ifstream in(logFile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fakeapi::Script script;
    fakeapi::DetectScript detect;
    MemoryValues values;
    ScriptedPrompts prompts;
    NativeBinding binding{[](const std::string& text) { ADD_FAILURE() << text; }};
    std::filesystem::path folder;
    std::string logFile;
    Lines results;
    Lines boardDialogs;
    std::string status;
    int stateChanges = 0;
    std::unique_ptr<BoardObject> board;
    std::unique_ptr<SystemObject> system;
};

TEST_F(ObjectsTest, StartWithSysResetTakesItsChannelCountAndTheSetsDisplaySize)
{
    script.push("ql_sys_reset", Answer{QL_OK, {fakeapi::u32(0), fakeapi::u32(24)}});
    board->StartBoards(*system, 1, 7);
    EXPECT_EQ(board->NumAvailableChannels(), 24);
    EXPECT_EQ(board->DisplayMaxColumns(), 20);
    EXPECT_EQ(board->DisplayMaxRows(), 2);
    EXPECT_TRUE(system->Started());
    EXPECT_EQ(stateChanges, 1);
    EXPECT_EQ(prompts.asked, Lines{"Do you want a ql_sys_reset done for you?"});
    ASSERT_EQ(results.size(), 8u);
    EXPECT_EQ(results[5], "---   TotalChans = [ 24]");
}

TEST_F(ObjectsTest, TheTypedChannelCountIsZeroTo96RoundedElseEight)
{
    struct Case {
        std::optional<std::string> answer;
        int16_t channels;
        bool refused;
    };
    const Case cases[] = {
        {"0", 0, false},    {"96", 96, false}, {"97", 8, true},    {"-1", 8, true},   {"word", 8, true},
        {"", 8, true},      {"12.6", 13, false}, {std::nullopt, 8, true}, {" 12 ", 12, false},
    };
    for (const auto& c : cases) {
        prompts.yes = {false};
        prompts.answers = {c.answer};
        prompts.messages.clear();
        BoardObject fresh(binding, values, prompts, view(), logFile);
        fresh.StartBoards(*system, 1, 0);
        EXPECT_EQ(fresh.NumAvailableChannels(), c.channels) << c.answer.value_or("(cancel)");
        ASSERT_EQ(prompts.messages.size(), c.refused ? 1u : 0u) << c.answer.value_or("(cancel)");
        if (c.refused) {
            EXPECT_EQ(prompts.messages[0],
                      "You entered an invalid number of channels. The default of 8 has been chosen.");
        }
        EXPECT_FALSE(fresh.DisplayMaxColumns());
        EXPECT_FALSE(fresh.DisplayMaxRows());
    }
    EXPECT_EQ(script.count("ql_sys_reset"), 0u);
}

TEST_F(ObjectsTest, LoggingStartsTheFileEmptyAndStopsAppendingWhenSwitchedOff)
{
    { std::ofstream(logFile) << "old run\r\n"; }
    board->WriteLog(kBoardEntry, 0, "before");
    board->setLogging(true);
    EXPECT_FALSE(std::filesystem::exists(logFile));
    board->WriteLog(kBoardEntry, 0, "one");
    board->WriteLog(kChannelEntry, 5, "two");
    board->setLogging(false);
    board->WriteLog(kChannelEntry, 112, "three");
    EXPECT_EQ(fileText(), "---one\r\n005two\r\n");
    EXPECT_EQ(results, (Lines{"---before", "---one", "005two", "112three"}));

    // A file that cannot be written is said in the status bar; the list still gets the line.
    { std::ofstream(folder / "plain-file") << "x"; }
    const std::string unwritable = (folder / "plain-file" / "tablon.log").string();
    BoardObject other(binding, values, prompts, view(), unwritable);
    other.setLogging(true);
    other.WriteLog(kBoardEntry, 0, "four");
    EXPECT_EQ(status, "Cannot write " + unwritable + ": Not a directory");
    EXPECT_EQ(results.back(), "---four");
    other.setLogging(true);
    EXPECT_EQ(status, "Status");
}

TEST_F(ObjectsTest, BoardDialogsAreCountedSoEveryOpenOneHoldsTheStop)
{
    board->CallBoardApi("ql_get_ver_info");
    board->CallBoardApi("ql_get_err_str");
    board->CallBoardApi("ql_get_ver_info");  // already open: nothing
    EXPECT_EQ(boardDialogs, (Lines{"ql_get_ver_info", "ql_get_err_str"}));
    EXPECT_TRUE(board->HasChilderen());
    board->ApiDone("ql_get_ver_info", "ql_get_ver_info");
    EXPECT_EQ(script.count("ql_get_ver_info"), 1u);
    EXPECT_TRUE(board->HasChilderen());
    board->ApiDone("ql_get_err_str", "cancel");
    EXPECT_FALSE(board->HasChilderen());
    board->CallBoardApi("ql_get_ver_info");
    EXPECT_EQ(boardDialogs.size(), 3u);

    prompts.ok = {false, true};
    board->CallBoardApi("ql_sys_release");
    EXPECT_EQ(script.count("ql_sys_release"), 0u);
    board->CallBoardApi("ql_sys_release");
    EXPECT_EQ(script.count("ql_sys_release"), 1u);
    EXPECT_EQ(prompts.asked.back(), "ql_sys_release: This API does not require any input values");
    board->CallBoardApi("ql_nothing");
    EXPECT_EQ(prompts.messages.back(), "An unknown board-centric API was requested!\r\nAPI Name: ql_nothing");
}

TEST_F(ObjectsTest, ChannelWindowsByChannelNumberWithTheirCallsAndDialogs)
{
    std::map<uint32_t, Lines> windows;
    Lines channelDialogs;
    ChannelObject channels(*board, prompts,
                           {[&](uint32_t chan, const Lines& calls) { windows[chan] = calls; },
                            [&](uint32_t chan) { windows.erase(chan); },
                            [&](const std::string& api, uint32_t chan) {
                                channelDialogs.push_back(api + " " + std::to_string(chan));
                            }});
    EXPECT_EQ(ChannelObject::channelCalls(1).size(), 26u);
    EXPECT_EQ(ChannelObject::channelCalls(2).size(), 30u);
    EXPECT_EQ(ChannelObject::channelCalls(3).back(), "ql_unlisten");
    EXPECT_EQ(channelCaption(5), "Channel # 5");

    channels.SetupChannels(3);
    prompts.yes = {true};
    ASSERT_TRUE(channels.StartChannel(2));
    EXPECT_EQ(prompts.asked.back(), "Do you want a ql_init_chan done for you on chan# 2?");
    EXPECT_EQ(windows.at(2).size(), 30u);
    EXPECT_EQ(script.callTexts(), Lines{"ql_init_chan(2)"});
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.front(), "002Function start-----------------------------");

    // A channel beyond the old table's end starts like any other.
    prompts.yes = {false};
    ASSERT_TRUE(channels.StartChannel(120));
    EXPECT_EQ(channels.QuerryChannel(120), 1);

    prompts.yes = {false, false};
    channels.StartChannel(3);
    channels.StartChannel(5);
    channels.CallChanApi("ql_dial", 3);
    channels.CallChanApi("ql_dial", 5);       // the kind is open for channel 3
    channels.CallChanApi("ql_get_event", 3);
    EXPECT_EQ(channelDialogs, (Lines{"ql_dial 3", "ql_get_event 3"}));
    EXPECT_TRUE(channels.QuerryChannelChilderen(3));
    EXPECT_FALSE(channels.QuerryChannelChilderen(5));
    values.write("APIValues\\ChannelLevel\\ql_dial", "DialString 3", "4002");
    channels.ApiDone("ql_dial", "ql_dial", 3);
    EXPECT_EQ(script.callsOf("ql_dial").at(0).text(), "ql_dial(3, 4002)");
    // The get_event dialog is still open for channel 3.
    EXPECT_TRUE(channels.QuerryChannelChilderen(3));
    channels.ApiDone("ql_get_event", "cancel", 3);
    EXPECT_FALSE(channels.QuerryChannelChilderen(3));
    EXPECT_EQ(script.count("ql_get_event"), 0u);

    channels.StopChannel(5);
    EXPECT_EQ(channels.QuerryChannel(5), 0);
    EXPECT_EQ(windows.count(5), 0u);
    EXPECT_EQ(channels.QuerryStartedChans(), 3);
}

TEST_F(ObjectsTest, The97thChannelWindowIsRefused)
{
    ChannelObject channels(*board, prompts, {});
    for (uint32_t chan = 1; chan <= 96; ++chan) {
        prompts.yes = {false};
        ASSERT_TRUE(channels.StartChannel(chan));
    }
    EXPECT_FALSE(channels.StartChannel(97));
    EXPECT_EQ(channels.QuerryChannel(97), 0);
    EXPECT_EQ(channels.QuerryStartedChans(), 96);
    EXPECT_EQ(prompts.messages, Lines{"There are already 96 channels running!"});
}

TEST_F(ObjectsTest, AChannelCallWithoutInputIsConfirmedUnderItsApisCaptionAndRunsOnlyOnOk)
{
    ChannelObject channels(*board, prompts, {});
    prompts.yes = {false};
    ASSERT_TRUE(channels.StartChannel(4));
    prompts.ok = {false, true};
    channels.CallChanApi("ql_abort_xfer", 4);
    EXPECT_EQ(prompts.asked.back(), "ql_abort_xfer: This API does not require any input values");
    EXPECT_EQ(script.count("ql_abort_xfer"), 0u);
    channels.CallChanApi("ql_abort_xfer", 4);
    EXPECT_EQ(script.callTexts().back(), "ql_abort_xfer(4)");
    EXPECT_EQ(results.back(), "004Function end-------------------------------");
}

TEST(DisplaySizeTest, EachPhoneTypesDisplayAndNoneOutsideOneToSeven)
{
    struct Case {
        int16_t phoneType;
        std::optional<std::pair<int, int>> size;  // columns, rows
    };
    const Case cases[] = {
        {1, {{40, 1}}}, {2, {{40, 2}}}, {3, {{30, 2}}}, {4, {{24, 2}}}, {5, {{40, 4}}},
        {6, {{24, 2}}}, {7, {{20, 2}}}, {0, std::nullopt}, {8, std::nullopt}, {-1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto size = displaySizeOf(c.phoneType);
        ASSERT_EQ(size.has_value(), c.size.has_value()) << c.phoneType;
        if (size) {
            EXPECT_EQ(size->columns, c.size->first) << c.phoneType;
            EXPECT_EQ(size->rows, c.size->second) << c.phoneType;
        }
    }
}

} // namespace
