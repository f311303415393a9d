// Macro files: the reader and tokenizer, variables and numbers, the commands over the scripted
// native API on the test clock, and the runner's thread.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/ui/Post.h"
#include "samples/sondrel/Macro.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/fakeapi/FakeApi.h"

namespace sondrel {
namespace {

using fakeapi::Answer;
using fakeapi::Script;

std::vector<std::string> pieces(const std::string& content)
{
    std::istringstream in(content);
    MacroReader reader(in);
    std::vector<std::string> all;
    while (auto piece = reader.next())
        all.push_back(*piece);
    return all;
}

TEST(MacroReaderTest, PiecesTokensAndComments)
{
    const std::string long300(300, 'a');
    EXPECT_EQ(pieces("one\n\ntwo\nlast"), (std::vector<std::string>{"one", "", "two", "last"}));
    // "\r\n" line ends read as "\n"; a lone "\r" stays and separates tokens.
    EXPECT_EQ(pieces("one\r\ntwo\r\n"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(pieces(long300 + "\nx\n"),
              (std::vector<std::string>{std::string(127, 'a'), std::string(127, 'a'), std::string(46, 'a'), "x"}));
    EXPECT_TRUE(pieces("").empty());

    EXPECT_EQ(tokenize("ql_dial, 1\t4002\r"), (std::vector<std::string>{"ql_dial", "1", "4002"}));
    EXPECT_EQ(tokenize(" ,\t"), std::vector<std::string>{});
    EXPECT_EQ(tokenize("k 1 2 3 4 5 6 7 8 9 10").size(), kMaxTokens);
    EXPECT_TRUE(isComment(tokenize("")));
    EXPECT_TRUE(isComment(tokenize("  #ql_dial 1 2")));
    EXPECT_FALSE(isComment(tokenize("ql_dial # 1")));
}

TEST(MacroReaderTest, NumbersReadAsTheCLibraryReadsThem)
{
    const std::pair<const char*, uint32_t> numbers[] = {
        {"12", 12},       {"0x1F", 31},           {"0X1f", 31}, {"017", 15},  {"08", 0},    {"12ab", 12},
        {"abc", 0},       {"", 0},                {"-1", 0xFFFFFFFFu},        {"-0x10", 0xFFFFFFF0u},
        {"4294967296", 0xFFFFFFFFu},              {"0x", 0},    {"+7", 7},    {"0xg", 0}};
    for (const auto& [text, value] : numbers)
        EXPECT_EQ(macroNumber(text), value) << text;

    MacroVariables variables;
    variables.set("ch", "3");
    variables.set("ch", "4");
    variables.set(std::string(32, 'n'), "ignored");
    variables.set("long", std::string(40, 'v'));
    EXPECT_EQ(*variables.find("ch"), "4");
    EXPECT_EQ(variables.find(std::string(32, 'n')), nullptr);
    EXPECT_EQ(*variables.find("long"), std::string(31, 'v'));
    for (int i = variables.size(); i < 40; ++i)
        variables.set("v" + std::to_string(i), "x");
    EXPECT_EQ(variables.size(), MacroVariables::kMaxVariables);
    EXPECT_EQ(variables.find("v33"), nullptr);
}

// The commands of one run, the window's thread played by the test.
struct MacroRun {
    platform::ui::ManualPost post;
    ExerciserLog log{post.post()};
    MacroStop stop;
    MacroInterpreter interpreter{log, stop};
    int line = 0;

    bool say(const std::string& text) { return interpreter.dispatch(tokenize(text), ++line); }
    std::vector<std::string> lines()
    {
        post.run();
        return {log.lines().begin(), log.lines().end()};
    }
};

TEST(MacroCommandTest, CommandsCallWithTheirArgumentsAndLogByTheirPattern)
{
    Script script;
    MacroRun run;
    script.push("ql_sys_reset", Answer{QL_OK, {{}, fakeapi::u32(24)}});
    EXPECT_TRUE(run.say("ql_sys_reset"));
    EXPECT_TRUE(run.say("VAR ch 3"));
    EXPECT_TRUE(run.say("QL_INIT_CHAN ch"));
    EXPECT_TRUE(run.say("ql_init_chan CH"));  // variables compare exactly: CH is a number, 0
    EXPECT_TRUE(run.say("ql_dial 1 4002"));
    EXPECT_TRUE(run.say("ql_set_channel 1 ql_disable"));
    EXPECT_TRUE(run.say("ql_set_channel 1 QL_ENABLE"));
    EXPECT_TRUE(run.say("ql_mwi 1 QL_MWI_LITE_OFF 5000 0"));
    EXPECT_TRUE(run.say("ql_mwi 1 on 5000 0"));
    EXPECT_TRUE(run.say("ql_xfer 1 4003 ql_unsuper 0"));
    EXPECT_TRUE(run.say("ql_xfer 1 4003 super 0"));
    EXPECT_TRUE(run.say("ql_set_cpid_parms 1 2 10 4"));
    EXPECT_TRUE(run.say("ql_set_parm 0 100 ch"));   // the token itself
    EXPECT_TRUE(run.say("ql_set_parm 0 1 ch"));     // the variable's value, in hexadecimal
    EXPECT_TRUE(run.say("ql_set_parm 0 101"));
    EXPECT_TRUE(run.say("ql_wait_display 1 0 0x10005 70000"));
    EXPECT_TRUE(run.say("ql_listen 1 9 3"));
    EXPECT_TRUE(run.say("ql_set_interdigit_char 0 ,x"));  // ',' separates: the text is "x"
    EXPECT_EQ(script.callTexts(),
              (std::vector<std::string>{"ql_sys_reset(80)", "ql_init_chan(3)", "ql_init_chan(0)", "ql_dial(1, 4002)",
                                        "ql_set_channel(1, 0)", "ql_set_channel(1, 1)", "ql_mwi(1, 0, 5000, 0)",
                                        "ql_mwi(1, 1, 5000, 0)", "ql_xfer(1, 4003, 1, 0)", "ql_xfer(1, 4003, 0, 0)",
                                        "ql_set_cpid_parms(1, 2, 10, 4, 000, *3, #3)", "ql_set_parm(0, 100, ch)",
                                        "ql_set_parm(0, 1, 3)", "ql_set_parm(0, 101, 0)",
                                        "ql_wait_display(1, 0, 5, 4464)", "ql_listen(1, 1:9, 3)",
                                        "ql_set_interdigit_char(0, x)"}));
    const auto lines = run.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"-->QL_OK", "-->NumChannels 24", "-->QL_OK"}));

    // Fields on success, the mnemonic on failure; the look-ups and the release always succeed.
    MacroRun fields;
    script.push("ql_get_cpid", Answer{QL_OK, {fakeapi::bytesOf(QL_CPID{"4000", "4001", ' ', {}})}});
    script.push("ql_get_cpid", QL_NO_CPID);
    script.push("ql_sys_release", QL_SYS_STOPPED);
    script.push("ql_getxmitslot", Answer{QL_OK, {fakeapi::u32(5)}});
    script.push("ql_get_switch_info", Answer{QL_OK, {fakeapi::bytesOf(QL_SWITCH_INFO{9, 2, 0x63})}});
    EXPECT_TRUE(fields.say("ql_get_cpid 2 0"));
    EXPECT_FALSE(fields.say("ql_get_cpid 2 0"));
    EXPECT_TRUE(fields.say("ql_sys_release"));
    EXPECT_TRUE(fields.say("ql_get_err_mnemonic 0x10065"));
    EXPECT_TRUE(fields.say("ql_getxmitslot 1 0"));
    EXPECT_TRUE(fields.say("ql_get_switch_info 0"));
    EXPECT_EQ(fields.lines(),
              (std::vector<std::string>{"-->called id         4001", "-->calling id        4000",
                                        "-->reason             ", "-->QL_NO_CPID",
                                        "Macro command ql_get_cpid Failed - Line 2.", "-->QL_SYS_STOPPED",
                                        "-->0x65 QL_OK", "-->Timeslot 5", "-->Unknown", "-->Switch Type    2",
                                        "-->Unknown 0x63"}));
}

TEST(MacroCommandTest, ErrorsEndTheRunWithTheirMessages)
{
    Script script;
    MacroRun run;
    EXPECT_FALSE(run.say("ql_dial 1"));           // a missing argument: no call
    EXPECT_FALSE(run.say("frobnicate 1"));
    EXPECT_FALSE(run.say("PAUSE"));
    EXPECT_FALSE(run.say("var x"));
    script.push("ql_init_chan", QL_BAD_CHAN);
    EXPECT_FALSE(run.say("Ql_Init_Chan 600"));
    EXPECT_EQ(run.lines(), (std::vector<std::string>{"Macro command ql_dial Failed - Line 1.",
                                                     "Macro File Error - Line 2.", "-->QL_BAD_CHAN",
                                                     "Macro command Ql_Init_Chan Failed - Line 5."}));
    EXPECT_EQ(script.callTexts(), std::vector<std::string>{"ql_init_chan(600)"});
}

TEST(MacroCommandTest, PauseAndWaitEventRunOnTheTestClock)
{
    tests::support::TestClockScope clock;
    Script script;
    MacroRun run;
    // PAUSE 50 does not wait; PAUSE 250 waits 200 ms in two steps.
    EXPECT_TRUE(run.say("PAUSE 50"));
    auto pause = std::async(std::launch::async, [&] { return run.say("pause 250"); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advanceMs(100);
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(pause.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock->advanceMs(100);
    EXPECT_TRUE(pause.get());

    // waitevent: up to ms / 100 passes; the wanted event ends the wait; the time running out
    // succeeds too.
    script.pushEvent(1, QL_OFF_HK_STATE, 0);
    script.pushEvent(1, QL_DIAL_OK, 0);
    script.pushEvent(1, QL_RING_DETECTED, 0);
    EXPECT_TRUE(run.say("waitevent 1 QL_DIAL_OK 5000"));
    // Two passes: the ring, then 100 ms without an event.
    auto timeout = std::async(std::launch::async, [&] { return run.say("waitevent 1 QL_ANSWER 250"); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advanceMs(100);
    EXPECT_TRUE(timeout.get());
    EXPECT_EQ(script.count("ql_get_event"), 2u + 1u + 1u); // two for the first wait, then the ring and two passes
    // Another result fails with its mnemonic; a name in other case is unknown.
    script.push("ql_get_event", QL_STOP);
    EXPECT_FALSE(run.say("waitevent 1 WAIT_ALL_EVENTS 100"));
    EXPECT_FALSE(run.say("waitevent 1 ql_dial_ok 100"));
    EXPECT_FALSE(run.say("waitevent 1 QL_DIAL_OK"));
    EXPECT_EQ(run.lines(),
              (std::vector<std::string>{"  0x000F 0x0000 QL_OFF_HK_STATE", "  0x001D 0x0000 QL_DIAL_OK",
                                        "  0x001C 0x0000 QL_RING_DETECTED", "-->QL_STOP",
                                        "Macro command waitevent Failed - Line 5.",
                                        "Macro command waitevent Failed - Line 6.",
                                        "Macro command waitevent Failed - Line 7."}));
    EXPECT_EQ(macroEventCode("QL_LC_DETECTED"), uint16_t{QL_LC_OFF});
    EXPECT_EQ(macroEventCode("KWX_BUTTON_RELEASE"), uint16_t{KWX_BUTTON_RELEASE});
    EXPECT_FALSE(macroEventCode("QL_EVENT_47"));
}

// The runner over files: echoed lines, the end, the same log for "\r\n" files, a stop during a
// long wait seen at the next pass, and a file that cannot be opened.
TEST(MacroRunnerTest, RunsAFileOnItsThreadAndStopsWhenAsked)
{
    tests::support::TempRoots roots;
    const auto write = [&](const std::string& name, const std::string& content) {
        const std::string path = roots.base() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    };
    const std::string macro = "# a call\nVAR ch 2\nql_init_chan ch\n\n  ql_dial ch 4001";
    std::string crlf;
    for (char c : macro)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    std::vector<std::vector<std::string>> logs;
    for (const auto& path : {write("unix.mac", macro), write("dos.mac", crlf)}) {
        Script script;
        platform::ui::ManualPost post;
        ExerciserLog log(post.post());
        std::atomic<int> ended{0};
        MacroRunner runner(log, [&] { ++ended; });
        ASSERT_TRUE(runner.open(path));
        while (!runner.finished())
            post.run();
        runner.stop([&](const std::function<bool()>& done) {
            while (!done())
                post.run();
        });
        post.run();
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(script.callTexts(), (std::vector<std::string>{"ql_init_chan(2)", "ql_dial(2, 4001)"}));
        logs.push_back({log.lines().begin(), log.lines().end()});
    }
    EXPECT_EQ(logs[0], (std::vector<std::string>{"# a call", "VAR ch 2", "ql_init_chan ch", "-->QL_OK", "",
                                                 "  ql_dial ch 4001", "-->QL_OK", "END OF MACRO FILE."}));
    EXPECT_EQ(logs[1], logs[0]);

    {
        // Stopped during a long wait: the run ends at the next pass.
        Script script;
        platform::ui::ManualPost post;
        ExerciserLog log(post.post());
        MacroRunner runner(log, {});
        ASSERT_TRUE(runner.open(write("wait.mac", "waitevent 1 QL_DIAL_OK 60000\nql_dial 1 1\n")));
        ASSERT_TRUE(script.waitForCalls("ql_get_event", 1));
        runner.stop([&](const std::function<bool()>& done) {
            while (!done())
                post.run();
        });
        EXPECT_TRUE(runner.finished());
        EXPECT_EQ(script.count("ql_dial"), 0u);
    }
    {
        platform::ui::ManualPost post;
        ExerciserLog log(post.post());
        MacroRunner runner(log, {});
        EXPECT_FALSE(runner.open(roots.base() + "/missing.mac"));
        post.run();
        EXPECT_EQ(std::vector<std::string>(log.lines().begin(), log.lines().end()),
                  std::vector<std::string>{"Could not open file " + roots.base() + "/missing.mac."});
    }
}

} // namespace
} // namespace sondrel
