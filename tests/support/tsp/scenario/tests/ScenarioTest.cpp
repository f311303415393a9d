// The scenario format and the runner over a scripted rig: what a file's lines become, the errors
// that name their line, the case table's runs, and what a failing expectation says.

#include <gtest/gtest.h>

#include <mutex>

#include "platform/tapi/Constants.h"
#include "tests/support/tsp/scenario/Runner.h"
#include "tests/support/tsp/scenario/Scenario.h"

namespace tests::support::scenario {
namespace {

// A rig whose streams the test fills; requests answer as scripted.
class ScriptedRig final : public Rig {
public:
    // Level A is the default because most scripts need no particular level; a test passes
    // `Level::B` to check prefixed steps and steps tied to a level.
    explicit ScriptedRig(Level level = Level::A) : m_level(level) {}
    Level level() const override { return m_level; }
    bool start(const Run&, const std::string&, std::string&) override
    {
        // Counted so that a test can check that the runner starts the rig once and also stops it
        // once after a failed step.
        ++starts;
        return true;
    }
    void stop() override { ++stops; }
    int pbx(const std::vector<std::string>& arguments, std::string& output, std::string& errors) override
    {
        // Words are joined with single blanks and without quotes, so scripts compare against plain
        // text such as `ring 0 3`. The code below reads `arguments[0]`, so at least one word is
        // required.
        std::string line;
        for (const auto& a : arguments)
            line += (line.empty() ? "" : " ") + a;
        // Recorded before the command is answered, so failed commands and `calls` reads are in the
        // list too.
        pbxLines.push_back(line);
        // Reading the call list is answered from `callsText` or as an unreachable machine, and
        // returns before `onPbx`, so a read adds no events.
        if (arguments[0] == "calls") {
            if (pbxDown) {
                errors = "qlpcsim: cannot reach the machine\n";
                return 1;
            }
            output = callsText;
            return 0;
        }
        if (arguments[0] == "bad") {
            errors = "qlpcsim: unknown command bad\n";
            return 2;
        }
        // Runs inside the step with `m_lock` not held, since the callbacks use `add`, which takes
        // that lock itself. The events are therefore in the stream before the step returns.
        if (onPbx)
            onPbx(line);
        return 0;
    }
    // Time brings nothing new here: events come from a `pbx` callback, from `request` or from the
    // test itself. An unmet expectation just runs out its `within`, which is why the scripts keep
    // those small.
    void pump(uint32_t) override {}
    std::vector<TapiEvent> tapiEvents() override
    {
        // Hands out a copy of the whole history each time and removes nothing, so keeping the
        // place reached in the stream is left to the reader.
        std::lock_guard lock(m_lock);
        return events;
    }
    std::vector<std::string> traces() override { return traceLines; }
    std::vector<TsdiRequest> tsdiRequests() override { return requests; }
    std::optional<std::map<std::string, std::string>> callInfo(uint64_t call) override
    {
        // A handle without an entry gives no information at all, which differs from an entry with
        // no fields.
        const auto found = info.find(call);
        if (found == info.end())
            return std::nullopt;
        return found->second;
    }
    std::optional<std::map<std::string, std::string>> lineStatus(uint32_t) override { return status; }
    std::optional<TapiAnswer> request(const std::string& function, const std::vector<std::string>&,
                                      const std::vector<uint64_t>& calls, uint32_t, std::string& error) override
    {
        // The one function this rig refuses. It returns before anything is recorded, so a refused
        // request has neither an entry in `requested` nor a completion.
        if (function == "lineNothing") {
            error = "not carried";
            return std::nullopt;
        }
        // Keeps the function and just the first call handle, in decimal: a request on 0xC0 and
        // 0xC1 is recorded with ` 192`.
        requested.push_back(function + (calls.empty() ? "" : " " + std::to_string(calls[0])));
        // The result is the request's position in `requested`, counted from 1 because the entry
        // has just been added. It doubles as the identifier that the completion event carries.
        TapiAnswer answer{static_cast<int64_t>(requested.size()), true, {}};
        // The new handle follows the same count: the first request gives 0x78, the second 0x79.
        // Tests that script events for such a call depend on its place in the scenario.
        if (function == "lineMakeCall" || function == "lineSetupTransfer")
            answer.newCalls = {0x77u + requested.size()};
        if (function == "lineSetupConference")
            answer.newCalls = {0xC0u, 0xC1u};
        std::lock_guard lock(m_lock);
        // The completion is in the stream before the request returns. It is pushed directly
        // because `add` would lock `m_lock` a second time, and `std::mutex` may not be locked
        // again by the thread that holds it.
        events.push_back({kCompletion, 0, 0, static_cast<uint64_t>(answer.result), completionResult, 0});
        return answer;
    }
    bool stationText(const std::vector<std::string>&, std::string& text, std::string&) override
    {
        // The station's arguments are ignored, so any station shows the same text.
        text = setText;
        return true;
    }
    void add(TapiEvent e)
    {
        std::lock_guard lock(m_lock);
        events.push_back(e);
    }

    // The fields below are public so that tests can script them before a run and look at them
    // after it. Of these, `events` is the one guarded by `m_lock`; the rest are read without a
    // lock.
    int starts = 0, stops = 0;
    std::vector<std::string> pbxLines, requested, traceLines;
    std::vector<TsdiRequest> requests;
    std::map<uint64_t, std::map<std::string, std::string>> info;
    std::string callsText, setText;
    bool pbxDown = false; // `calls` fails as when the machine cannot be reached
    std::optional<std::map<std::string, std::string>> status;
    // Goes into the completion of every request, so one scenario cannot script different outcomes
    // for two requests.
    uint64_t completionResult = 0;
    std::function<void(const std::string&)> onPbx;
    std::vector<TapiEvent> events;

private:
    Level m_level;
    std::mutex m_lock;
};

Run onlyRun(const std::string& text)
{
    // The fixed path is what titles and failure messages of these runs begin with, so expected
    // texts say `dir/x.scn`.
    ParsedScenario parsed = parseScenario(text, "dir/x.scn");
    // These checks do not stop the test: fatal assertions need a function returning void. After a
    // parse error the caller goes on with an empty run.
    EXPECT_FALSE(parsed.error) << (parsed.error ? parsed.error->message : "");
    EXPECT_EQ(parsed.runs.size(), 1u);
    return parsed.runs.empty() ? Run{} : parsed.runs[0];
}

TEST(ScenarioFormat, HeaderStepsLevelsAndQuotedWords)
{
    const auto run = onlyRun("# a comment\n"
                            "family RLM8000 9751\n"
                            "\n"
                            "level A\n"
                            "lines 3 0x4\n"
                            "dsp 2\n"
                            "variant 2\n"
                            "rules ../rules/x.cfg\n"
                            "provider product\n"
                            "setup station 0.2 4002 Bob Brown\n"
                            "pbx ring 0 3 --from 5551234 --name \"J SMITH\"\n"
                            "B: expect call c1 new line 3 within 250\n"
                            "A: tsdi silent SetMessageWaiting\n");
    EXPECT_EQ(run.family, "RLM8000");
    EXPECT_EQ(run.model, "9751");
    EXPECT_TRUE(run.levelA);
    // The header's levels and a step's prefix are separate: the run is for level A, yet its `B:`
    // step is kept in `steps` below.
    EXPECT_FALSE(run.levelB);
    EXPECT_EQ(run.lines, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(run.dsp, 2u);
    EXPECT_EQ(run.variant, 2);
    EXPECT_EQ(run.rules, "../rules/x.cfg");
    EXPECT_EQ(run.provider, "product");
    EXPECT_EQ(run.setup, (std::vector<std::string>{"station 0.2 4002 Bob Brown"}));
    ASSERT_EQ(run.steps.size(), 3u);
    EXPECT_EQ(run.steps[0].line, 11);
    EXPECT_EQ(run.steps[0].words.back(), "J SMITH");
    EXPECT_EQ(run.steps[0].level, Level::Both);
    EXPECT_EQ(run.steps[1].level, Level::B);
    // The prefix is taken off and kept as the level, so a step's first word is its keyword.
    EXPECT_EQ(run.steps[1].words[0], "expect");
    EXPECT_EQ(run.steps[2].level, Level::A);
    EXPECT_EQ(run.title(), "dir/x.scn");
}

TEST(ScenarioFormat, ACaseTableMakesOneRunPerRowNamedByItsFirstColumn)
{
    // The unindented `rules` line ends the table, and both it and the step after it are then
    // filled in once per row.
    const ParsedScenario parsed = parseScenario("family Lucen74\n"
                                                "cases RUN RULES NAME\n"
                                                "      own none \"J SMITH\"\n"
                                                "      rules ../rules/g.cfg -\n"
                                                "rules $RULES\n"
                                                "expect call c1 info name $NAME caller x$RUN\n",
                                                "frame/in.scn");
    ASSERT_FALSE(parsed.error);
    ASSERT_EQ(parsed.runs.size(), 2u);
    EXPECT_EQ(parsed.runs[0].title(), "frame/in.scn/own");
    EXPECT_EQ(parsed.runs[1].title(), "frame/in.scn/rules");
    EXPECT_EQ(parsed.runs[0].rules, "none");
    EXPECT_EQ(parsed.runs[1].rules, "../rules/g.cfg");
    // `$NAME` is replaced after the line is split, so `J SMITH` is one word without quotes in the
    // step. `x$RUN` shows a column used inside a word.
    EXPECT_EQ(parsed.runs[0].steps[0].words,
              (std::vector<std::string>{"expect", "call", "c1", "info", "name", "J SMITH", "caller", "xown"}));
    // '-' is the empty text: still one word.
    EXPECT_EQ(parsed.runs[1].steps[0].words[5], "");
}

TEST(ScenarioFormat, ErrorsNameTheirLine)
{
    struct Case {
        const char* text;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"family X\nfrobnicate 1\n", 2, "unknown step frobnicate"},
        {"family X\npbx ring \"0 3\n", 2, "unclosed quote"},
        {"family X\ncases A B\n  one\n", 3, "cases: the row has 1 columns, not 2"},
        {"family X\ncases A\n  one\n  one\n", 4, "cases: a second run one"},
        {"family X\ncases A\n", 0, "cases: no rows"},
        {"family X\nexpect call c1 state IDLE within soon\n", 2, "within: a number of milliseconds"},
        {"family X\npbx ring $WHO\n", 2, "unknown column $WHO"},
        {"family X\nA: lines 3\n", 2, "lines: a header line has no level"},
        {"family X\nlines three\n", 2, "lines: not a line number: three"},
        {"family X\nwait soon\n", 2, "wait: one number of milliseconds"},
        {"family X\nA:\n", 2, "a level without a step"},
        {"lines 3\n", 0, "no family line"},
        {"family X\nlevel C\n", 2, "level: unknown level C"},
        {"family X\nprovider mine\n", 2, "provider: generic or product"},
        {"family X\nvariant 3\n", 2, "variant: 0, 1 or 2"},
    };
    for (const Case& c : cases) {
        const ParsedScenario parsed = parseScenario(c.text, "x.scn");
        // Has to be fatal, since the lines below read through the optional.
        ASSERT_TRUE(parsed.error) << c.text;
        EXPECT_EQ(parsed.error->line, c.line) << c.text;
        EXPECT_EQ(parsed.error->message, c.message) << c.text;
        // The `cases` errors matter here too: no run may be left over from the lines or rows that
        // were read before the mistake.
        EXPECT_TRUE(parsed.runs.empty());
    }
}

TEST(ScenarioRunner, AWrongExpectationNamesFileLineRunStepAndTheStreamsLast20Entries)
{
    const ParsedScenario parsed = parseScenario("family Lucen74\n"
                                                "cases RUN\n"
                                                "      first\n"
                                                "lines 3\n"
                                                "expect call c1 new line 3 state OFFERING\n"
                                                "expect call c1 state CONNECTED within 20\n",
                                                "frame/in.scn");
    ASSERT_FALSE(parsed.error);
    ScriptedRig rig;
    // The counter goes into the event as its second parameter, so every entry can be told apart in
    // the message.
    for (uint64_t i = 0; i < 25; ++i)
        rig.add({LINE_LINEDEVSTATE, 3, 0, LINEDEVSTATE_RINGING, i, 0});
    rig.add({LINE_CALLSTATE, 3, 0x5c000, LINECALLSTATE_OFFERING, 0, 0});
    const RunOutcome outcome = runScenario(parsed.runs[0], rig, "frame");
    ASSERT_EQ(outcome.kind, RunOutcome::Kind::Failed);
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // compares the beginning of the message and leaves the entries to the checks below.
    EXPECT_EQ(outcome.message.rfind("frame/in.scn:6: run first at level A: `expect call c1 state CONNECTED within 20`: "
                                    "call c1 did not reach CONNECTED\nlast entries of the TAPI stream (of 26):\n",
                                    0),
              0u)
        << outcome.message;
    // The last 20 of 26: the sixth devstate onwards, then the offering.
    EXPECT_EQ(outcome.message.find("RINGING 0x4 "), std::string::npos) << outcome.message;
    // Of the 26 entries, the first six (values 0 to 5) are dropped, so 0x6 is the oldest one
    // shown; the call state is the last.
    EXPECT_NE(outcome.message.find("LINE_LINEDEVSTATE line 3 RINGING 0x6 0x0"), std::string::npos);
    EXPECT_NE(outcome.message.find("LINE_CALLSTATE line 3 call 0x5c000 OFFERING"), std::string::npos);
    EXPECT_EQ(rig.starts, 1);
    // A failed step must still stop the rig.
    EXPECT_EQ(rig.stops, 1);
}

TEST(ScenarioRunner, CallsBindInOrderStatesAreExactAndLevelsAndSkipsHold)
{
    // At level B the `A:` step is passed over, which the list of PBX lines confirms further down:
    // it holds the ring and nothing else.
    ScriptedRig rig(Level::B);
    rig.onPbx = [&](const std::string& line) {
        // The events of the two calls are interleaved on purpose. Label a takes 0xA and b takes
        // 0xB by order of arrival, and the event of 0xB between those of 0xA must not break a's
        // sequence of states.
        if (line == "ring 0 3") {
            rig.add({LINE_CALLSTATE, 3, 0xA, LINECALLSTATE_OFFERING, 0, 0});
            rig.add({LINE_CALLSTATE, 3, 0xB, LINECALLSTATE_OFFERING, 0, 0});
            rig.add({LINE_CALLSTATE, 3, 0xA, LINECALLSTATE_ACCEPTED, 0, 0});
            rig.add({LINE_CALLSTATE, 3, 0xA, LINECALLSTATE_CONNECTED, 1, 0});
        }
    };
    // The step asks for origin 16 while the rig reports 0x10, so the values have to be compared as
    // numbers.
    rig.info[0xB] = {{"caller", "5551234"}, {"origin", "0x10"}};
    // The completion of `lineMakeCall` carries this value, and the step passes because it names
    // the same one after `=>`.
    rig.completionResult = 0x8000002C;
    const auto run = onlyRun("family Lucen74\n"
                            "A: pbx never\n"
                            "pbx ring 0 3\n"
                            "expect call a new line 3\n"
                            "expect call b new line 3 info caller 5551234 origin 16\n"
                            "expect call a states OFFERING ACCEPTED CONNECTED/1\n"
                            "tapi lineMakeCall 1 4001 -> c => 0x8000002C\n"
                            "expect none call new line 3 within 10\n"
                            "B: skip the rest needs the feature machines\n"
                            "expect call a state IDLE\n");
    const RunOutcome outcome = runScenario(run, rig, ".");
    EXPECT_EQ(outcome.kind, RunOutcome::Kind::Skipped) << outcome.message;
    // A run without a case table is shown as `(single)`, and the message names the line of the
    // skip, the ninth.
    EXPECT_EQ(outcome.message, "dir/x.scn:9: run (single) at level B: skipped: the rest needs the feature machines");
    EXPECT_EQ(rig.pbxLines, (std::vector<std::string>{"ring 0 3"}));
    EXPECT_EQ(rig.requested, (std::vector<std::string>{"lineMakeCall"}));

    // A labelled call's state that must not come yet: one it has not reached passes, one it has
    // (and no expect has used up) fails.
    {
        // The call is labelled at OFFERING, which leaves CONNECTED ahead of it. IDLE is absent
        // from the stream, so the step passes once its 10 ms are over.
        ScriptedRig rig2(Level::B);
        rig2.onPbx = [&](const std::string&) {
            rig2.add({LINE_CALLSTATE, 3, 0xA, LINECALLSTATE_OFFERING, 0, 0});
            rig2.add({LINE_CALLSTATE, 3, 0xA, LINECALLSTATE_CONNECTED, 1, 0});
        };
        const RunOutcome notYet = runScenario(onlyRun("family Lucen74\npbx ring 0 3\nexpect call a new line 3\n"
                                                      "expect none call a state IDLE within 10\n"),
                                              rig2, ".");
        EXPECT_EQ(notYet.kind, RunOutcome::Kind::Passed) << notYet.message;
        ScriptedRig rig3(Level::B);
        rig3.onPbx = [&](const std::string&) {
            rig3.add({LINE_CALLSTATE, 3, 0xA, LINECALLSTATE_OFFERING, 0, 0});
            rig3.add({LINE_CALLSTATE, 3, 0xA, LINECALLSTATE_CONNECTED, 1, 0});
        };
        const RunOutcome came = runScenario(onlyRun("family Lucen74\npbx ring 0 3\nexpect call a new line 3\n"
                                                    "expect none call a state CONNECTED within 10\n"),
                                            rig3, ".");
        // CONNECTED is already in the stream when the step begins; an event that came early counts
        // against `none` just as one arriving during the wait.
        ASSERT_EQ(came.kind, RunOutcome::Kind::Failed);
        EXPECT_NE(came.message.find("`expect none call a state CONNECTED within 10`: it came"), std::string::npos)
            << came.message;
    }

    // A sequence with something between is not the sequence.
    ScriptedRig second;
    // ACCEPTED stands between the two states the step names, so `states` must fail instead of
    // skipping over it.
    second.onPbx = [&](const std::string&) {
        second.add({LINE_CALLSTATE, 3, 0xA, LINECALLSTATE_OFFERING, 0, 0});
        second.add({LINE_CALLSTATE, 3, 0xA, LINECALLSTATE_ACCEPTED, 0, 0});
        second.add({LINE_CALLSTATE, 3, 0xA, LINECALLSTATE_CONNECTED, 1, 0});
    };
    const auto strict = onlyRun("family Lucen74\n"
                               "pbx ring 0 3\n"
                               "expect call a new line 3 states OFFERING CONNECTED within 10\n");
    const RunOutcome failed = runScenario(strict, second, ".");
    ASSERT_EQ(failed.kind, RunOutcome::Kind::Failed);
    // The message lists the states really passed through, each with its mode after the slash.
    EXPECT_NE(failed.message.find("call a went through OFFERING/0x0 ACCEPTED/0x0"), std::string::npos)
        << failed.message;
}

TEST(ScenarioRunner, RequestsThatMakeCallsLabelThemInOrder)
{
    ScriptedRig rig;
    // These events come after the requests, so the labels must come from the handles in the
    // answers. 0x78 is the first request's call, and 0xC0 and 0xC1 are the two the conference
    // request returns.
    rig.onPbx = [&](const std::string&) {
        rig.add({LINE_CALLSTATE, 0, 0xC0, LINECALLSTATE_ONHOLDPENDCONF, 0, 0});
        rig.add({LINE_CALLSTATE, 0, 0xC1, LINECALLSTATE_DIALTONE, 0, 0});
        rig.add({LINE_CALLSTATE, 0, 0x78, LINECALLSTATE_DIALTONE, 0, 0});
    };
    // The conference, then the consultation; a request that makes no call labels itself only.
    const auto run = onlyRun("family Lucen74\n"
                            "tapi lineSetupTransfer c1 -> t => 0\n"
                            "tapi lineSetupConference c1 -> conf consult => 0\n"
                            "tapi lineAddToConference conf consult -> add\n"
                            "pbx go\n"
                            "expect call conf state ONHOLDPENDCONF within 10\n"
                            "expect call consult state DIALTONE within 10\n"
                            "expect call t state DIALTONE within 10\n"
                            "expect completion add 0 within 10\n");
    const RunOutcome outcome = runScenario(run, rig, ".");
    EXPECT_EQ(outcome.kind, RunOutcome::Kind::Passed) << outcome.message;
    // The label c1 was never bound to a call, so the first two requests carry no handle. `conf`
    // stands for 0xC0, which is 192.
    EXPECT_EQ(rig.requested, (std::vector<std::string>{"lineSetupTransfer", "lineSetupConference",
                                                       "lineAddToConference 192"}));

    // More labels than the accepted request made calls.
    ScriptedRig second;
    // `lineSetupTransfer` answers with one call, so the second label would have nothing to name.
    // The step fails instead of leaving b unbound.
    const RunOutcome failed =
        runScenario(onlyRun("family Lucen74\ntapi lineSetupTransfer c1 -> a b\n"), second, ".");
    ASSERT_EQ(failed.kind, RunOutcome::Kind::Failed);
    EXPECT_NE(failed.message.find("made 1 call(s) for the labels a b"), std::string::npos) << failed.message;

    // A completion that must not come yet (the scripted rig completes every request at once).
    ScriptedRig third;
    // The completion is already in the stream when the `none` step begins, so it fails on the
    // first look.
    const RunOutcome early =
        runScenario(onlyRun("family Lucen74\ntapi lineHold c1 -> h\nexpect none completion h within 10\n"), third, ".");
    ASSERT_EQ(early.kind, RunOutcome::Kind::Failed);
    EXPECT_NE(early.message.find("`expect none completion h within 10`: it came"), std::string::npos)
        << early.message;
}

// A device state's further parameters (RINGING's ring mode and count), and a call state that must
// not come from where the call's last expectation left it.
TEST(ScenarioRunner, DeviceStateParametersAndAStateThatMustNotCome)
{
    ScriptedRig rig;
    rig.onPbx = [&](const std::string&) {
        // The two RINGING events differ in their last parameter alone, so `RINGING 1 2` has to
        // pass over the first of them.
        rig.add({LINE_CALLSTATE, 0, 0xA, LINECALLSTATE_CONNECTED, 1, 0});
        rig.add({LINE_LINEDEVSTATE, 0, 0, LINEDEVSTATE_RINGING, 1, 1});
        rig.add({LINE_LINEDEVSTATE, 0, 0, LINEDEVSTATE_RINGING, 1, 2});
    };
    // The last step passes although the call is CONNECTED: it arrived with mode 1, and the step
    // forbids mode 2.
    const auto run = onlyRun("family Lucen74\n"
                            "pbx ring 0 0\n"
                            "expect call a new line 0 state CONNECTED mode 1\n"
                            "expect line 0 devstate RINGING 1 2 within 10\n"
                            "expect none call a state IDLE within 10\n"
                            "expect none call a state CONNECTED mode 2 within 10\n");
    const RunOutcome outcome = runScenario(run, rig, ".");
    EXPECT_EQ(outcome.kind, RunOutcome::Kind::Passed) << outcome.message;

    // Each step is put after one that labels the call at OFFERING, and `says` is the part of the
    // message that has to appear. Values are shown in hex whichever way the step wrote them, so `1
    // 3` reads `0x1 0x3`.
    const struct {
        const char* step;
        const char* says;
    } failing[] = {
        {"expect line 0 devstate RINGING 1 3 within 10", "line 0 reported no RINGING 0x1 0x3"},
        {"expect line 0 devstate RINGING 2 within 10", "line 0 reported no RINGING 0x2"},
        {"expect line 0 devstate RINGING x within 10", "devstate S [P2 [P3]]"},
        {"expect none call a state CONNECTED within 10", "it came"},
        {"expect none call a state CONNECTED mode 1 within 10", "it came"},
        {"expect none call b state IDLE within 10", "no call is labelled b"},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.step);
        // A new rig for every step, so no event of an earlier case is in the stream.
        ScriptedRig again;
        again.onPbx = [&](const std::string&) {
            // Both CONNECTED cases fail because the event lies after the OFFERING that the label
            // step matched. The stream holds `RINGING 1 1` alone, which neither `1 3` nor `2`
            // fits.
            again.add({LINE_CALLSTATE, 0, 0xA, LINECALLSTATE_OFFERING, 1, 0});
            again.add({LINE_CALLSTATE, 0, 0xA, LINECALLSTATE_CONNECTED, 1, 0});
            again.add({LINE_LINEDEVSTATE, 0, 0, LINEDEVSTATE_RINGING, 1, 1});
        };
        const RunOutcome failed = runScenario(
            onlyRun(std::string("family Lucen74\npbx ring 0 0\nexpect call a new line 0 state OFFERING\n") + c.step
                    + "\n"),
            again, ".");
        ASSERT_EQ(failed.kind, RunOutcome::Kind::Failed);
        EXPECT_NE(failed.message.find(c.says), std::string::npos) << failed.message;
    }
}

// A call's LINE_CALLINFO fields in order from where its last expectation left it (one event may
// name several), and fields that must not come.
TEST(ScenarioRunner, CallInfoFieldsComeInOrder)
{
    auto ringing = [](ScriptedRig& rig) {
        // The inner function keeps a reference to the caller's rig, so that rig has to outlive the
        // run.
        rig.onPbx = [&rig](const std::string&) {
            // Comes before the OFFERING that labels the call, so it lies behind the point where
            // a's search begins. A step that expects MEDIAMODE therefore fails, and one that
            // forbids it passes.
            rig.add({LINE_CALLINFO, 0, 0xA, LINECALLINFOSTATE_MEDIAMODE, 0, 0});
            rig.add({LINE_CALLSTATE, 0, 0xA, LINECALLSTATE_OFFERING, 1, 0});
            rig.add({LINE_CALLINFO, 0, 0xA, LINECALLINFOSTATE_DISPLAY, 0, 0});
            // One event with two fields: a list may name CALLERID and CALLEDID one after the other
            // and have both met by it.
            rig.add({LINE_CALLINFO, 0, 0xA, LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_CALLEDID, 0, 0});
            // Belongs to another call, so it must not count for a in either form of the step.
            rig.add({LINE_CALLINFO, 0, 0xB, LINECALLINFOSTATE_REDIRECTINGID, 0, 0});
            rig.add({LINE_CALLINFO, 0, 0xA, LINECALLINFOSTATE_REASON, 0, 0});
            rig.add({LINE_CALLINFO, 0, 0xA, LINECALLINFOSTATE_ORIGIN, 0, 0});
        };
    };
    const std::string head = "family Lucen74\npbx ring 0 0\nexpect call a new line 0 state OFFERING mode 1\n";
    {
        ScriptedRig rig;
        ringing(rig);
        // The second step moves a's place on to REASON. DISPLAY is then behind it, so forbidding
        // it passes, and ORIGIN is still ahead for the last step because a passed `none` uses
        // nothing up.
        const RunOutcome outcome = runScenario(onlyRun(head
                                                       + "expect none call a callinfo REDIRECTINGID within 10\n"
                                                         "expect call a callinfo DISPLAY CALLERID CALLEDID REASON within 10\n"
                                                         "expect none call a callinfo DISPLAY MEDIAMODE within 10\n"
                                                         "expect call a callinfo ORIGIN within 10\n"),
                                               rig, ".");
        EXPECT_EQ(outcome.kind, RunOutcome::Kind::Passed) << outcome.message;
    }
    // REASON comes before ORIGIN in the stream, so asking for them the other way round fails. In
    // the `none` form one of the listed fields is enough to fail: ORIGIN comes, though
    // REDIRECTINGID does not.
    const struct {
        const char* step;
        const char* says;
    } failing[] = {
        {"expect call a callinfo ORIGIN REASON within 10",
         "call a: no LINE_CALLINFO REASON after ORIGIN (its LINE_CALLINFO: DISPLAY CALLERID|CALLEDID REASON ORIGIN)"},
        {"expect call a callinfo MEDIAMODE within 10", "call a: no LINE_CALLINFO MEDIAMODE"},
        {"expect call a callinfo REDIRECTINGID within 10", "no LINE_CALLINFO REDIRECTINGID"},
        {"expect call a callinfo CALLER within 10", "callinfo FIELD …: CALLER"},
        {"expect none call a callinfo REDIRECTINGID ORIGIN within 10", "it came"},
        {"expect none call b callinfo ORIGIN within 10", "no call is labelled b"},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.step);
        ScriptedRig rig;
        ringing(rig);
        const RunOutcome failed = runScenario(onlyRun(head + c.step + "\n"), rig, ".");
        ASSERT_EQ(failed.kind, RunOutcome::Kind::Failed);
        EXPECT_NE(failed.message.find(c.says), std::string::npos) << failed.message;
    }
}

TEST(ScenarioRunner, StreamsOtherThanTapi)
{
    ScriptedRig rig;
    // Part of a trace line is enough for a match: the step says `Init done` and the line has
    // `CGeneric::` before it.
    rig.traceLines = {"one", "CGeneric::Init done", "two"};
    // A request can be matched by a number or by its text, and the step may write its name with or
    // without `TSDI_`.
    rig.requests = {{"PressButton", 3, {0x800E}, ""}, {"Dial", 3, {}, "4001"}};
    // The step writes `ext 4002` without the quotes found in this text, so quotes must not matter
    // to the match.
    rig.callsText = "call 1 station 0 2 ext \"4002\" ringing appearance 32782 incoming\n";
    rig.setText = "lamp 0x0001 flash\n";
    // The station's state is drawn from two sources, `callsText` for the ringing call and
    // `setText` for the lamp. The last step passes because the single PressButton request was used
    // up by the earlier one.
    const auto run = onlyRun("family Lucen74\n"
                            "expect trace Init done\n"
                            "expect tsdi PressButton 0x800E\n"
                            "expect tsdi TSDI_Dial 4001\n"
                            "expect pbx 0 2 ext 4002 ringing\n"
                            "expect pbx 0 2 lamp 0x0001 flash\n"
                            "expect none tsdi PressButton within 10\n");
    const RunOutcome outcome = runScenario(run, rig, ".");
    EXPECT_EQ(outcome.kind, RunOutcome::Kind::Passed) << outcome.message;

    // `calls` in place of the station: every call the PBX lists, its far joins too.
    rig.callsText += "call 4 joined far \"5551234\" with far \"5552000\" names \"\" \"Second Party\"\n";
    // The first run has left its own reads in the list; without clearing it the count below would
    // be wrong.
    rig.pbxLines.clear();
    EXPECT_EQ(runScenario(onlyRun("family Lucen74\nexpect pbx calls joined far 5551234 with far 5552000\n"), rig, ".")
                  .kind,
              RunOutcome::Kind::Passed);
    // The first read already shows the joined call, so one `calls` is enough and nothing else is
    // asked.
    EXPECT_EQ(rig.pbxLines, (std::vector<std::string>{"calls"}));
    const RunOutcome notJoined =
        runScenario(onlyRun("family Lucen74\nexpect pbx calls joined far 5551234 with far 5553000 within 10\n"), rig,
                    ".");
    ASSERT_EQ(notJoined.kind, RunOutcome::Kind::Failed);
    EXPECT_NE(notJoined.message.find("what the PBX showed of calls:"), std::string::npos) << notJoined.message;
    // The call is in the list, so the `none` form must fail; this is the counterpart of the
    // unreadable PBX below.
    EXPECT_EQ(runScenario(onlyRun("family Lucen74\nexpect none pbx calls joined far 5551234 within 10\n"), rig, ".")
                  .kind,
              RunOutcome::Kind::Failed);

    // A PBX that cannot be read proves nothing absent: the none form fails, for every call and for one station.
    rig.pbxDown = true;
    // Both forms depend on the `calls` read, the one for a single station too, so both must report
    // the failure to read instead of passing because nothing was found.
    for (const char* absent : {"expect none pbx calls far 5559999 within 10\n", "expect none pbx 0 2 far 5559999 within 10\n"}) {
        const RunOutcome unread = runScenario(onlyRun(std::string("family Lucen74\n") + absent), rig, ".");
        ASSERT_EQ(unread.kind, RunOutcome::Kind::Failed) << absent;
        EXPECT_NE(unread.message.find("the PBX could not be read (qlpcsim: cannot reach the machine"), std::string::npos)
            << unread.message;
    }
    // Put back so that the checks below run against a PBX that answers.
    rig.pbxDown = false;

    // The line's status and capabilities as the rig reads them: every pair must hold.
    rig.status = std::map<std::string, std::string>{{"parties", "8"}, {"switchinfo", "Rolm 8000 Series"}};
    // The pairs are looked up by name, so the step may give them in another order than the map
    // holds them.
    EXPECT_EQ(runScenario(onlyRun("family Lucen74\nexpect line 0 status switchinfo \"Rolm 8000 Series\" parties 8\n"),
                          rig, ".")
                  .kind,
              RunOutcome::Kind::Passed);
    const RunOutcome notSo =
        runScenario(onlyRun("family Lucen74\nexpect line 0 status parties 3 within 10\n"), rig, ".");
    ASSERT_EQ(notSo.kind, RunOutcome::Kind::Failed);
    // On a mismatch the whole status is shown, in the map's key order, not just the pair that
    // failed.
    EXPECT_NE(notSo.message.find("line 0 status is not so (parties \"8\", switchinfo \"Rolm 8000 Series\")"),
              std::string::npos)
        << notSo.message;

    const auto pbxFails = onlyRun("family Lucen74\npbx bad\n");
    const RunOutcome failed = runScenario(pbxFails, rig, ".");
    ASSERT_EQ(failed.kind, RunOutcome::Kind::Failed);
    // The message carries the exit code and the error text that `pbx` handed back, and the lines
    // below check that the command is also listed in the PBX stream.
    EXPECT_NE(failed.message.find("qlpcsim exited 2: qlpcsim: unknown command bad"), std::string::npos);
    EXPECT_NE(failed.message.find("last entries of the PBX stream"), std::string::npos);
    EXPECT_NE(failed.message.find("qlpcsim bad -> 2"), std::string::npos);

    // tsdi expectations are level A's.
    ScriptedRig atB(Level::B);
    // The step is refused because of its level, before it matters that this rig has no requests at
    // all.
    const RunOutcome wrongLevel = runScenario(onlyRun("family Lucen74\nexpect tsdi Dial\n"), atB, ".");
    ASSERT_EQ(wrongLevel.kind, RunOutcome::Kind::Failed);
    EXPECT_NE(wrongLevel.message.find("expect tsdi is a level A step"), std::string::npos);
}

} // namespace
} // namespace tests::support::scenario
