// Fennart's call flows over the scripted native API and the test clock, and the dialog's tasks:
// validation, one worker at a time, its stop, its end, and the program's end.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Post.h"
#include "samples/fennart/CallFlows.h"
#include "samples/fennart/FennartLogic.h"
#include "samples/fennart/tests/Operator.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/fakeapi/FakeApi.h"

namespace fennart {
namespace {

using testing::Action;
using testing::Operator;

// Texts of the steps, as the output box gets them.
const std::string kStarted = "ql_sys_reset successfully started the system.\r\n24 channels detected\r\n"
                             "ql_init_chan successfully opened the channel\r\n";
// The closing texts of a flow that was not stopped, whether it succeeded or broke off early.
const std::string kEnded = "ql_close_chan successfully closed the channel\r\n"
                           "ql_sys_release successfully stopped the system\r\n";
const std::string kMask = "ql_set_detect_mask has set up the detection mask\r\n";
const std::string kHook = "ql_set_line_state initiated successfully.\r\n";
const std::string kOffHook = "EVENT: QL_OFF_HK_STATE on appearance 0\r\n";
const std::string kOnHook = "EVENT: QL_ON_HK_STATE on appearance 0\r\n";
const std::string kRing = "EVENT: QL_RING_DETECTED on appearance 0\r\n";
// A wait that runs out is reported as an empty queue. The wording comes from the API's own error
// table, so the tests do not repeat it.
const std::string kTimeOut = "ql_get_event Error = QL_QUEUE_EMPTY - " + std::string(ql_get_err_str(QL_QUEUE_EMPTY)) +
                             "\r\n";
// What the flow prints for displayRecord(): a bracketed line for each of the two filled rows and
// none for the empty ones.
const std::string kDisplay = "\r\nql_get_display_ex completed successfully\r\n[4001 EXT]\r\n[CALLING 5551234]\r\n\r\n";

fakeapi::Bytes displayRecord()
{
    // Zeroed first, so that the rows not copied below read as empty strings.
    QL_DISPLAY_EX display{};
    std::strcpy(display.row[0], "4001 EXT");
    std::strcpy(display.row[2], "CALLING 5551234"); // rows 1 and 3 are empty
    return fakeapi::bytesOf(display);
}

// What one flow left behind: its reports joined in order, how it ended, and the API calls it made.
struct FlowRun {
    std::string texts;
    TaskEnd end;
    std::vector<std::string> calls;
};

// Runs the flows directly on the test's own thread, without FennartLogic. The script answers the
// API calls, the test clock supplies the time, and an Operator plays the far side from a list of
// actions. The defaults let a flow succeed unless a test pushes another answer.
class CallFlowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The 24 is the channel count that the flow reports as "24 channels detected".
        script.setDefault("ql_sys_reset", fakeapi::Answer{QL_OK, {{}, fakeapi::u32(24)}});
        script.setDefault("ql_get_display_ex", fakeapi::Answer{QL_OK, {displayRecord()}});
    }

    FlowRun run(int32_t type, std::vector<Action> actions, const std::string& dial = "4001", uint16_t channel = 1)
    {
        FlowRun result;
        {
            // The far side exists before the flow makes its first call and is gone before the
            // calls are read.
            Operator far(clock.clock(), script, channel, std::move(actions));
            CallTask task;
            task.type = type;
            task.channel = channel;
            task.dialString = dial;
            result.end = runCallTask(task, [&](const std::string& text) { result.texts += text; });
        }
        result.calls = script.callTexts();
        // Lets one test run several flows, with each result listing only its own calls. The
        // default answers stay in force.
        script.clearCalls();
        return result;
    }

    tests::support::TestClockScope clock;
    fakeapi::Script script;
};

// Pins down the exact texts and the exact order of calls for the six tasks. Each action answers
// one wait, so the number of actions equals the number of ql_get_event calls: answering an inbound
// call has four waits and needs four events, dropping a call has one.
TEST_F(CallFlowsTest, EachFlowSucceedsWithItsTextsAndCalls)
{
    const Action on = Action::event(QL_ON_HK_STATE), off = Action::event(QL_OFF_HK_STATE);
    struct Case {
        int32_t type;
        std::vector<Action> actions;
        // Only the flow's own part; the loop puts kStarted before it and kEnded after it.
        std::string texts;
        std::vector<std::string> calls; // the calls of the flow, between ql_init_chan and ql_close_chan
    } cases[] = {
        {kTaskDial, {off},
         kMask + kHook + kOffHook + "\r\nPlacing a call to 4001 on channel 1, appearance 0.\r\nDialing complete!\r\n" +
             kDisplay,
         {"ql_set_detect_mask(1, 65535, 0)", "ql_set_detect_mask(1, 0, 65535)", "ql_set_line_state(1, 0, 0)",
          "ql_get_event(1, 3000)", "ql_dial(1, 4001)", "ql_get_display_ex(1, 0)"}},
        {kTaskDrop, {on}, kHook + kOnHook + "Call has been dropped.\r\n",
         {"ql_set_line_state(1, 0, 1)", "ql_get_event(1, 3000)"}},
        {kTaskAnswerInbound, {off, on, Action::event(QL_RING_DETECTED), off},
         kMask + kHook + kOffHook + kHook + kOnHook + "\r\nPlace a call to channel 1, appearance 0 now...\r\n" + kRing +
             kHook + kOffHook + kDisplay,
         {"ql_set_detect_mask(1, 1, 0)", "ql_set_detect_mask(1, 0, 65535)", "ql_set_line_state(1, 0, 0)",
          "ql_get_event(1, 3000)", "ql_set_line_state(1, 0, 1)", "ql_get_event(1, 3000)", "ql_get_event(1, 25000)",
          "ql_set_line_state(1, 0, 0)", "ql_get_event(1, 3000)", "ql_get_display_ex(1, 0)"}},
        {kTaskTransfer, {Action::event(QL_XFER_OK), on},
         kMask + "\r\nTransferring a call to 4001 on channel 1, appearance 0.\r\n"
                 "ql_xfer initiated successfully. Waiting for completion...\r\nEVENT: QL_XFER_OK on appearance 0\r\n" +
             kHook + kOnHook,
         {"ql_set_detect_mask(1, 65535, 0)", "ql_set_detect_mask(1, 0, 65535)", "ql_xfer(1, 4001, 1, 0)",
          "ql_get_event(1, 3000)", "ql_set_line_state(1, 0, 1)", "ql_get_event(1, 3000)"}},
        {kTaskSetMwi, {Action::event(QL_MWI_OK), on},
         kMask + "\r\nSetting MWI lamp at extension 4001 on channel 1, appearance 0.\r\n"
                 "ql_mwi set initiated successfully. Waiting for completion...\r\nEVENT: QL_MWI_OK on appearance 0\r\n" +
             kHook + kOnHook,
         {"ql_set_detect_mask(1, 65535, 0)", "ql_set_detect_mask(1, 0, 65535)", "ql_mwi(1, 1, 4001, 0)",
          "ql_get_event(1, 6000)", "ql_set_line_state(1, 0, 1)", "ql_get_event(1, 3000)"}},
        {kTaskClearMwi, {Action::event(QL_MWI_OK), on},
         kMask + "\r\nClearing MWI lamp at extension 4001 on channel 1, appearance 0.\r\n"
                 "ql_mwi set initiated successfully. Waiting for completion...\r\nEVENT: QL_MWI_OK on appearance 0\r\n" +
             kHook + kOnHook,
         {"ql_set_detect_mask(1, 65535, 0)", "ql_set_detect_mask(1, 0, 65535)", "ql_mwi(1, 0, 4001, 0)",
          "ql_get_event(1, 6000)", "ql_set_line_state(1, 0, 1)", "ql_get_event(1, 3000)"}},
    };
    for (const Case& c : cases) {
        const FlowRun r = run(c.type, c.actions);
        EXPECT_EQ(r.end, TaskEnd::Complete) << c.type;
        EXPECT_EQ(r.texts, kStarted + c.texts + kEnded) << c.type;
        // These calls frame the flow in each case, so they are added here and the cases list only
        // what lies between them.
        std::vector<std::string> expected = {"ql_sys_reset(80)", "ql_init_chan(1)"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        expected.insert(expected.end(), {"ql_close_chan(1)", "ql_sys_release()"});
        EXPECT_EQ(r.calls, expected) << c.type;
    }
}

// The closing steps do not depend on the opening ones: close and release are called even when the
// system or the channel did not start.
TEST_F(CallFlowsTest, ASystemOrChannelThatDoesNotStartSkipsTheFlowButNotTheEnd)
{
    script.push("ql_sys_reset", QL_NO_BOARD);
    // A pushed answer serves one call and then the default is back, so the second run below starts
    // the system normally. The failing close also shows that its error does not keep the release
    // from being called.
    script.push("ql_close_chan", QL_SYS_STOPPED);
    FlowRun r = run(kTaskDial, {});
    EXPECT_EQ(r.texts, "ql_sys_reset Error: QL_NO_BOARD - Quillan driver is present but board is not installed.\r\n"
                       "ql_close_chan Error = QL_SYS_STOPPED - " +
                           std::string(ql_get_err_str(QL_SYS_STOPPED)) + "\r\n" +
                           "ql_sys_release successfully stopped the system\r\n");
    // ql_init_chan is missing: a failed reset skips opening the channel as well as the flow.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"ql_sys_reset(80)", "ql_close_chan(1)", "ql_sys_release()"}));

    // Here the system starts and only the channel fails. The close gets its default answer, so the
    // full kEnded follows the error.
    script.push("ql_init_chan", QL_BAD_CHAN);
    r = run(kTaskAnswerInbound, {});
    EXPECT_EQ(r.texts, "ql_sys_reset successfully started the system.\r\n24 channels detected\r\n"
                       "ql_init_chan Error = QL_BAD_CHAN - " +
                           std::string(ql_get_err_str(QL_BAD_CHAN)) + "\r\n" + kEnded);
}

// A time-out does not mean the same at each step. Without the off-hook event, dialing ends there.
// Dropping a call prints its last line regardless, and a transfer or a lamp request that gets no
// completion still goes on hook.
TEST_F(CallFlowsTest, TimeOutsEndTheFlowOrNotAsEachStepSays)
{
    const Action on = Action::event(QL_ON_HK_STATE), off = Action::event(QL_OFF_HK_STATE), t = Action::timeOut();
    const std::string placeCall = "\r\nPlace a call to channel 1, appearance 0 now...\r\n";
    const std::string xfer = kMask + "\r\nTransferring a call to 4001 on channel 1, appearance 0.\r\n"
                                     "ql_xfer initiated successfully. Waiting for completion...\r\n";
    const std::string setMwi = kMask + "\r\nSetting MWI lamp at extension 4001 on channel 1, appearance 0.\r\n"
                                       "ql_mwi set initiated successfully. Waiting for completion...\r\n";
    const std::string clearMwi = kMask + "\r\nClearing MWI lamp at extension 4001 on channel 1, appearance 0.\r\n"
                                         "ql_mwi set initiated successfully. Waiting for completion...\r\n";
    // `t` stands at the wait that runs out, and the actions after it answer the later waits. In
    // the transfer case {t, on} the completion never comes, but the on-hook request that follows
    // is answered.
    struct Case {
        const char* what;
        int32_t type;
        std::vector<Action> actions;
        std::string texts;
    } cases[] = {
        {"dial: no off hook", kTaskDial, {t}, kMask + kHook + kTimeOut},
        {"drop: no on hook", kTaskDrop, {t}, kHook + kTimeOut + "Call has been dropped.\r\n"},
        {"answer: no off hook", kTaskAnswerInbound, {t}, kMask + kHook + kTimeOut},
        {"answer: no on hook", kTaskAnswerInbound, {off, t}, kMask + kHook + kOffHook + kHook + kTimeOut},
        {"answer: no ring", kTaskAnswerInbound, {off, on, t},
         kMask + kHook + kOffHook + kHook + kOnHook + placeCall + kTimeOut + "ERROR: No ring detected...\r\n"},
        {"answer: no answer", kTaskAnswerInbound, {off, on, Action::event(QL_RING_DETECTED), t},
         kMask + kHook + kOffHook + kHook + kOnHook + placeCall + kRing + kHook + kTimeOut},
        {"transfer: no completion", kTaskTransfer, {t, on}, xfer + kTimeOut + kHook + kOnHook},
        {"transfer: no on hook", kTaskTransfer, {Action::event(QL_XFER_OK), t},
         xfer + "EVENT: QL_XFER_OK on appearance 0\r\n" + kHook + kTimeOut},
        {"set MWI: no completion", kTaskSetMwi, {t, on}, setMwi + kTimeOut + kHook + kOnHook},
        {"set MWI: no on hook", kTaskSetMwi, {Action::event(QL_MWI_OK), t},
         setMwi + "EVENT: QL_MWI_OK on appearance 0\r\n" + kHook + kTimeOut +
             "timed out waiting for QL_ON_HK_STATE.\r\n"},
        {"clear MWI: no on hook", kTaskClearMwi, {Action::event(QL_MWI_OK), t},
         clearMwi + "EVENT: QL_MWI_OK on appearance 0\r\n" + kHook + kTimeOut},
    };
    for (const Case& c : cases) {
        const FlowRun r = run(c.type, c.actions);
        // A time-out still counts as Complete, and the channel is closed and the system released.
        // Stopped is kept for a wait that was ended by a stop.
        EXPECT_EQ(r.end, TaskEnd::Complete) << c.what;
        EXPECT_EQ(r.texts, kStarted + c.texts + kEnded) << c.what;
    }
}

// The dial flow waits for off hook on appearance 0. Any other event, or the same event on another
// appearance, has to be listed without being taken for the awaited one.
TEST_F(CallFlowsTest, OtherEventsAreListedAndTheWaitGoesOnWithAFreshTimeOut)
{
    Action noise;
    noise.kind = Action::Events;
    // The first event has the wrong type, the second the right type on appearance 3, and only the
    // third matches on both counts.
    noise.events = {{QL_RING_DETECTED, 0}, {QL_OFF_HK_STATE, 3}, {QL_OFF_HK_STATE, 0}};
    const FlowRun r = run(kTaskDial, {noise});
    EXPECT_EQ(r.texts, kStarted + kMask + kHook + kRing + "EVENT: QL_OFF_HK_STATE on appearance 3\r\n" + kOffHook +
                           "\r\nPlacing a call to 4001 on channel 1, appearance 0.\r\nDialing complete!\r\n" + kDisplay +
                           kEnded);
    size_t waits = 0;
    for (const auto& call : r.calls)
        if (call.rfind("ql_get_event", 0) == 0) {
            // Each further wait asks for the full 3000 ms again, not for what was left of the one
            // before.
            EXPECT_EQ(call, "ql_get_event(1, 3000)");
            ++waits;
        }
    // Each wait delivers one event, so three events take three waits, and the third ends the loop.
    EXPECT_EQ(waits, 3u);
}

// Stops the flows at their first, middle or last wait. A stopped task makes no further API call,
// so it neither closes the channel nor releases the system.
TEST_F(CallFlowsTest, AStopDuringAnyWaitEndsTheTaskAtOnce)
{
    const Action on = Action::event(QL_ON_HK_STATE), off = Action::event(QL_OFF_HK_STATE), s = Action::stop();
    struct Case {
        int32_t type;
        std::vector<Action> actions;
    } cases[] = {
        {kTaskDial, {s}},
        {kTaskDrop, {s}},
        {kTaskAnswerInbound, {off, on, s}},
        {kTaskAnswerInbound, {off, on, Action::event(QL_RING_DETECTED), s}},
        {kTaskTransfer, {s}},
        {kTaskTransfer, {Action::event(QL_XFER_OK), s}},
        {kTaskSetMwi, {s}},
        {kTaskClearMwi, {Action::event(QL_MWI_OK), s}},
    };
    for (const Case& c : cases) {
        const FlowRun r = run(c.type, c.actions);
        EXPECT_EQ(r.end, TaskEnd::Stopped) << c.type;
        // The close reports its result either way, so the absence of its name shows that it was
        // not called.
        EXPECT_EQ(r.texts.find("ql_close_chan"), std::string::npos) << c.type;
        // The last call must be the wait that was stopped, and its time-out tells which one that
        // was. The answer case with three actions stops while waiting for the ring (25000), the
        // one with four at the off-hook wait after it (3000). Setting the lamp stops at the
        // completion (6000), while the clearing case is past its completion and stops at the
        // on-hook wait (3000).
        EXPECT_EQ(r.calls.back(), "ql_get_event(1, " + std::string(c.type == kTaskAnswerInbound && c.actions.size() == 3
                                                                        ? "25000"
                                                                        : (c.type == kTaskSetMwi ? "6000" : "3000")) +
                                      ")")
            << c.type;
    }
}

// Errors returned by a request itself, as opposed to a wait that runs out. The flow breaks off
// after the error text, and the normal closing steps follow.
TEST_F(CallFlowsTest, ARefusedDialIsReportedAndEndsTheFlow)
{
    script.push("ql_dial", QL_INV_STRING);
    const FlowRun r = run(kTaskDial, {Action::event(QL_OFF_HK_STATE)});
    EXPECT_EQ(r.texts, kStarted + kMask + kHook + kOffHook +
                           "\r\nPlacing a call to 4001 on channel 1, appearance 0.\r\n"
                           "ql_dial Error = " + ql_get_err_mnemonic(QL_INV_STRING) + " - " +
                           ql_get_err_str(QL_INV_STRING) + "\r\n" + kEnded);
    // The success line belongs to an accepted dial only. The display is not read either, as the
    // exact text above shows.
    EXPECT_EQ(r.texts.find("Dialing complete!"), std::string::npos);

    // A failing mask or hook request ends its flow with its error text.
    script.push("ql_set_detect_mask", QL_OK);
    // A flow makes two mask calls. The first is answered with QL_OK so that the error falls on the
    // second, and the success text, which stands for both, must not appear.
    script.push("ql_set_detect_mask", QL_BAD_CHAN);
    EXPECT_EQ(run(kTaskTransfer, {}).texts, kStarted + "ql_set_detect_mask Error = QL_BAD_CHAN - " +
                                                ql_get_err_str(QL_BAD_CHAN) + "\r\n" + kEnded);
    // The display is read last, after the call has been answered. All the earlier texts therefore
    // stand, and the error takes the place of the display lines.
    script.push("ql_get_display_ex", QL_BAD_CHAN);
    const std::string answered = run(kTaskAnswerInbound, {Action::event(QL_OFF_HK_STATE), Action::event(QL_ON_HK_STATE),
                                                          Action::event(QL_RING_DETECTED),
                                                          Action::event(QL_OFF_HK_STATE)})
                                     .texts;
    EXPECT_EQ(answered, kStarted + kMask + kHook + kOffHook + kHook + kOnHook +
                            "\r\nPlace a call to channel 1, appearance 0 now...\r\n" + kRing + kHook + kOffHook +
                            "ql_get_display_ex Error = QL_BAD_CHAN - " + ql_get_err_str(QL_BAD_CHAN) + "\r\n" +
                            kEnded);
}

// --- the dialog's tasks ---------------------------------------------------------------------------

class Boxes final : public platform::ui::MessageService {
public:
    // Records the text and answers Ok at once, so a box never holds up the code that shows it.
    int show(platform::ui::Owner, const std::string& text, const std::string&, platform::ui::Icon,
             platform::ui::Buttons) override
    {
        std::lock_guard lock(m_lock);
        m_texts.push_back(text);
        return platform::ui::Answer::Ok;
    }
    std::vector<std::string> texts() const
    {
        std::lock_guard lock(m_lock);
        return m_texts;
    }

private:
    // Mutable because texts() is const and still has to lock.
    mutable std::mutex m_lock;
    std::vector<std::string> m_texts;
};

// The dialog's thread: posts wait until the test runs them; a jammed post holds its worker.
class DialogThread {
public:
    // The returned function keeps a pointer to this object, so the object must outlive every
    // worker that can still post. While jammed, the function blocks its caller, which is how a
    // test holds a worker at a known place.
    platform::ui::Post post()
    {
        return [this](std::function<void()> work) {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [&] { return !m_jammed; });
            // The lock guards the jam flag alone and is given up before the work is queued.
            lock.unlock();
            m_posts(std::move(work));
        };
    }
    // Held workers check the flag again when notified: clearing it lets them go on, while setting
    // it catches only the posts that come later.
    void jam(bool jammed)
    {
        std::lock_guard lock(m_lock);
        m_jammed = jammed;
        m_changed.notify_all();
    }
    // Runs the posts until `done` (false after 10 s of real time).
    bool runUntil(const std::function<bool()>& done)
    {
        // Measured in real time, because the test clock may stand still and the limit would then
        // never be reached.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // `done` is evaluated on the test's thread, the same one that runs the posts, so it can
        // read the logic's state without a lock.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // With nothing queued, the rest of the time slice is given up so that the workers can
            // get on.
            if (m_posts.run() == 0)
                std::this_thread::yield();
        }
        return true;
    }
    size_t run() { return m_posts.run(); }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_jammed = false;
    platform::ui::ManualPost m_posts;
};

// The test's thread plays the dialog's thread: posted reports reach the logic only when a test
// runs the posts. `logic` is declared after `boxes` and `dialog` because it uses both, so it is
// built after them and destroyed before them.
class FennartLogicTest : public CallFlowsTest {
protected:
    // True once the end of the task has been run as a post, not merely once the worker has
    // finished.
    bool complete() const { return logic.output().ends_with(FennartLogic::kTaskComplete); }

    Boxes boxes;
    DialogThread dialog;
    FennartLogic logic{boxes, dialog.post()};
    std::vector<int> exits;

    void SetUp() override
    {
        CallFlowsTest::SetUp();
        // The default ends the whole process, and the tests with it. Here the code is noted and
        // start() carries on to its return.
        logic.setExitProgram([this](int code) { exits.push_back(code); });
        logic.opened();
    }
};

// A refused press must change nothing but show a box: no API call, no disabled buttons, no cleared
// output.
TEST_F(FennartLogicTest, FieldsAreValidatedBeforeAnyTaskStarts)
{
    EXPECT_EQ(logic.output(), FennartLogic::kWelcome);
    EXPECT_EQ(logic.dialString(), "100");
    // 0 and 97 lie just outside the range of 1 to 96. The others are not whole unsigned numbers:
    // nothing at all, a leading letter, a sign, a fraction.
    for (const char* channel : {"0", "97", "", "x1", "-1", "1.5"})
        EXPECT_FALSE(logic.press(kTaskDial, channel, "100")) << channel;
    // One character more than kMaxDialString allows, with a valid channel so that the first check
    // passes.
    EXPECT_FALSE(logic.press(kTaskDial, "1", std::string(21, '1')));
    // Six refused channels and one refused dial string, with one box each.
    EXPECT_EQ(boxes.texts().size(), 7u);
    EXPECT_EQ(boxes.texts().front(), "Enter a channel number from 1 to 96.");
    EXPECT_EQ(boxes.texts().back(), "Enter at most 20 characters.");
    EXPECT_EQ(script.count("ql_sys_reset"), 0u);
    EXPECT_TRUE(logic.buttonsEnabled());
    EXPECT_EQ(logic.output(), FennartLogic::kWelcome);
}

// Takes both fields at their upper limits, channel 96 with blanks around it and a dial string of
// 20 characters, and follows one task from the press to its end.
TEST_F(FennartLogicTest, ATaskRunsOnItsWorkerAndItsEndEnablesTheButtons)
{
    Operator far(clock.clock(), script, 96, {Action::event(QL_ON_HK_STATE)});
    ASSERT_TRUE(logic.press(kTaskDrop, " 96 ", std::string(20, '9')));
    // This cannot race with the worker: its end is only queued until runUntil() runs the posts.
    EXPECT_FALSE(logic.buttonsEnabled());
    EXPECT_EQ(logic.channel(), 96u);
    ASSERT_TRUE(dialog.runUntil([&] { return complete(); }));
    EXPECT_EQ(logic.output(), "ql_sys_reset successfully started the system.\r\n24 channels detected\r\n"
                              "ql_init_chan successfully opened the channel\r\n" +
                                  kHook + kOnHook + "Call has been dropped.\r\n" + kEnded + "\r\nTask Complete");
    EXPECT_TRUE(logic.buttonsEnabled());
}

// A stopped flow prints no closing texts, but the worker reports its end all the same. No later
// task has been started, so the number is still the current one and the buttons come back.
TEST_F(FennartLogicTest, AStopFromElsewhereStillEndsTheTask)
{
    Operator far(clock.clock(), script, 2, {Action::stop()}); // another program starts channel 2
    ASSERT_TRUE(logic.press(kTaskAnswerInbound, "2", "100"));
    ASSERT_TRUE(dialog.runUntil([&] { return complete(); }));
    EXPECT_TRUE(logic.buttonsEnabled());
    EXPECT_EQ(script.count("ql_close_chan"), 0u);
}

// Covers the change from one worker to the next: the old one is stopped on channel 2, the new one
// runs on channel 3, and the late end of the old one must not count.
TEST_F(FennartLogicTest, ANewTaskStopsTheRunningWorkerThroughItsOwnChannel)
{
    {
        // Two events bring the worker to its ring wait, and the hold leaves that wait open. The
        // inner block then ends this far side before the next press.
        Operator far(clock.clock(), script, 2,
                     {Action::event(QL_OFF_HK_STATE), Action::event(QL_ON_HK_STATE), Action::hold()});
        ASSERT_TRUE(logic.press(kTaskAnswerInbound, "2", "100"));
        // The worker waits for the ring (its third wait).
        ASSERT_TRUE(dialog.runUntil([&] { return script.count("ql_get_event") == 3 && script.waiting() == 1; }));
    }
    // Cleared so that the first call found below is the first one made by the second press.
    script.clearCalls();
    ASSERT_TRUE(logic.press(kTaskDrop, "3", "100"));
    // The running worker's channel, not the new task's, was started to stop it.
    EXPECT_EQ(script.callTexts().front(), "ql_init_chan(2)");
    Operator far(clock.clock(), script, 3, {Action::event(QL_ON_HK_STATE)});
    ASSERT_TRUE(dialog.runUntil([&] { return complete(); }));
    // The stopped worker's end changed nothing: the one "Task Complete" is the new task's.
    dialog.run();
    const std::string& out = logic.output();
    // The first place where the text is found is also the very end of the output, so it occurs
    // exactly once.
    EXPECT_EQ(out.find(FennartLogic::kTaskComplete), out.size() - std::strlen(FennartLogic::kTaskComplete));
    EXPECT_NE(out.find("Call has been dropped.\r\n"), std::string::npos);
    // Counted since clearCalls(): the new task closed its channel, while the stopped one left its
    // own unclosed.
    EXPECT_EQ(script.count("ql_close_chan"), 1u);
}

// The failure path of the stop, first on a new press and then at the program's end.
TEST_F(FennartLogicTest, AWorkerThatDoesNotEndInTimeEndsTheProgram)
{
    // It has no events to give, but it still moves the test clock, so the stop time-out of 5000 ms
    // passes without that much real waiting.
    Operator far(clock.clock(), script, 1, {});
    dialog.jam(true); // the worker is held in its first report, where no stop reaches it
    ASSERT_TRUE(logic.press(kTaskDial, "1", "100"));
    ASSERT_TRUE(logic.workerRunning());
    // The fields are valid, so the press gets as far as start(), which finds the old worker still
    // running and cannot stop it.
    logic.press(kTaskDrop, "1", "100");
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Could not close previous Quillan thread.\n\t                   "
                                                       "         Exit the demo application and start again."}));
    // start() returned after the exit call and kept m_worker, which is why exiting() below finds
    // the same worker running and tries to stop it once more.
    EXPECT_EQ(exits, (std::vector<int>{0}));

    // At the program's end only the box: the worker keeps its own data and is left running.
    logic.exiting();
    EXPECT_EQ(boxes.texts().back(), "Could not close Quillan thread.");
    // The second start() returned before it raised the task number, so the held worker still has
    // the current one. Its end therefore counts and makes complete() true.
    dialog.jam(false);
    // Its last report is its end: after that it touches nothing of the test's.
    ASSERT_TRUE(dialog.runUntil([&] { return complete(); }));
}

// The successful counterpart: a worker held in a wait is reached by the stop, and the program can
// end without a box.
TEST_F(FennartLogicTest, TheProgramsEndStopsAWaitingWorker)
{
    {
        Operator far(clock.clock(), script, 5,
                     {Action::event(QL_OFF_HK_STATE), Action::event(QL_ON_HK_STATE), Action::hold()});
        ASSERT_TRUE(logic.press(kTaskAnswerInbound, "5", "100"));
        ASSERT_TRUE(dialog.runUntil([&] { return script.count("ql_get_event") == 3 && script.waiting() == 1; }));
    }
    // The far side is gone before the program ends: it moves the clock whenever some timed wait
    // exists and no ql_get_event waits, and the dialog's wait for the stopped worker is such a
    // wait from the moment the worker leaves ql_get_event until its thread ends. Left running,
    // it would pass the whole stop time-out in that window on a loaded machine. Now nothing
    // moves the clock, so the stop wait ends only by the worker's end.
    logic.exiting();
    EXPECT_FALSE(logic.workerRunning());
    // exiting() lets go of the worker whether or not it ended in time, so the missing box is what
    // proves that it did.
    EXPECT_TRUE(boxes.texts().empty());
    // One call is the worker's own start of channel 5, the other is the stop, which starts the
    // same channel again.
    EXPECT_EQ(script.count("ql_init_chan"), 2u);
}

} // namespace
} // namespace fennart
