/*
 * Executes one parsed scenario run against a rig and reports how it ended, with the failing step's
 * text when one did not hold. runScenario hands the run to a Runner, whose go() starts the rig and
 * passes the steps of the rig's level to perform(), which sends each on as a PBX command, a TAPI
 * request, a fault or an expectation. Expectations read the rig's growing lists of events from
 * cursors left by earlier steps, and until() pumps the rig while it waits. Labels tie scenario
 * names to call handles, so a step that binds a label must come before those that use it. Failures
 * travel as a false return with the text in m_failure.
 */
#include "tests/support/tsp/scenario/Runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "platform/tapi/Constants.h"

namespace tests::support::scenario {

namespace {

// Applies to TAPI requests with an expected result and to positive expectations that carry no
// "within"; these end as soon as they are met, so a long limit costs time only when a step fails.
constexpr uint32_t kDefaultWithinMs = 5000;
// Shorter than the limit above because a passing "expect none" has to sit out the whole time.
constexpr uint32_t kDefaultNoneMs = 1000;
// How much of a stream's tail a failure text carries.
constexpr size_t kShownEntries = 20;

// A word of the scenario language and its number. The tables are read both ways: lookup() turns
// words into values for matching, nameOf() turns values into words for failure texts.
struct Named {
    const char* name;
    uint64_t value;
};

// A state missing here can still be written as a number in a scenario, and is then printed in hex.
const Named kCallStates[] = {
    {"IDLE", LINECALLSTATE_IDLE}, {"OFFERING", LINECALLSTATE_OFFERING}, {"ACCEPTED", LINECALLSTATE_ACCEPTED},
    {"DIALTONE", LINECALLSTATE_DIALTONE}, {"DIALING", LINECALLSTATE_DIALING}, {"RINGBACK", LINECALLSTATE_RINGBACK},
    {"BUSY", LINECALLSTATE_BUSY}, {"SPECIALINFO", LINECALLSTATE_SPECIALINFO},
    {"CONNECTED", LINECALLSTATE_CONNECTED}, {"PROCEEDING", LINECALLSTATE_PROCEEDING},
    {"ONHOLD", LINECALLSTATE_ONHOLD}, {"CONFERENCED", LINECALLSTATE_CONFERENCED},
    {"ONHOLDPENDCONF", LINECALLSTATE_ONHOLDPENDCONF}, {"ONHOLDPENDTRANSFER", LINECALLSTATE_ONHOLDPENDTRANSFER},
    {"DISCONNECTED", LINECALLSTATE_DISCONNECTED}, {"UNKNOWN", LINECALLSTATE_UNKNOWN},
};

// CONNECTED and DISCONNECTED are names in the call state table too, with other values there, so a
// parameter has to be looked up in the table that fits its message.
const Named kDevStates[] = {
    {"OTHER", LINEDEVSTATE_OTHER}, {"RINGING", LINEDEVSTATE_RINGING}, {"CONNECTED", LINEDEVSTATE_CONNECTED},
    {"DISCONNECTED", LINEDEVSTATE_DISCONNECTED}, {"MSGWAITON", LINEDEVSTATE_MSGWAITON},
    {"MSGWAITOFF", LINEDEVSTATE_MSGWAITOFF}, {"INSERVICE", LINEDEVSTATE_INSERVICE},
    {"OUTOFSERVICE", LINEDEVSTATE_OUTOFSERVICE}, {"MAINTENANCE", LINEDEVSTATE_MAINTENANCE},
    {"OPEN", LINEDEVSTATE_OPEN}, {"CLOSE", LINEDEVSTATE_CLOSE}, {"NUMCALLS", LINEDEVSTATE_NUMCALLS},
    {"DEVSPECIFIC", LINEDEVSTATE_DEVSPECIFIC}, {"REINIT", LINEDEVSTATE_REINIT},
    {"CAPSCHANGE", LINEDEVSTATE_CAPSCHANGE}, {"CONFIGCHANGE", LINEDEVSTATE_CONFIGCHANGE},
};

// The fields a LINE_CALLINFO names (its first parameter's bits).
const Named kCallInfoStates[] = {
    {"OTHER", LINECALLINFOSTATE_OTHER}, {"DEVSPECIFIC", LINECALLINFOSTATE_DEVSPECIFIC},
    {"BEARERMODE", LINECALLINFOSTATE_BEARERMODE}, {"RATE", LINECALLINFOSTATE_RATE},
    {"MEDIAMODE", LINECALLINFOSTATE_MEDIAMODE}, {"APPSPECIFIC", LINECALLINFOSTATE_APPSPECIFIC},
    {"CALLID", LINECALLINFOSTATE_CALLID}, {"RELATEDCALLID", LINECALLINFOSTATE_RELATEDCALLID},
    {"ORIGIN", LINECALLINFOSTATE_ORIGIN}, {"REASON", LINECALLINFOSTATE_REASON},
    {"TRUNK", LINECALLINFOSTATE_TRUNK}, {"CALLERID", LINECALLINFOSTATE_CALLERID},
    {"CALLEDID", LINECALLINFOSTATE_CALLEDID}, {"CONNECTEDID", LINECALLINFOSTATE_CONNECTEDID},
    {"REDIRECTIONID", LINECALLINFOSTATE_REDIRECTIONID}, {"REDIRECTINGID", LINECALLINFOSTATE_REDIRECTINGID},
    {"DISPLAY", LINECALLINFOSTATE_DISPLAY}, {"TERMINAL", LINECALLINFOSTATE_TERMINAL},
    {"MONITORMODES", LINECALLINFOSTATE_MONITORMODES},
};

// "CALLERID|CALLEDID": the named bits of a LINE_CALLINFO's mask, the rest in hex.
std::string callInfoNames(uint64_t mask)
{
    // Each bit that has a name is cleared from the mask once written, so what remains is exactly
    // the bits without one. A mask of 0x18400 gives "CALLERID|CALLEDID|0x400".
    std::string out;
    for (const Named& n : kCallInfoStates)
        if (mask & n.value) {
            out += (out.empty() ? "" : "|") + std::string(n.name);
            mask &= ~n.value;
        }
    // An empty mask comes out as "0x0", so that the text is never blank in a failure message.
    if (mask || out.empty()) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(mask));
        out += (out.empty() ? "" : "|") + std::string(text);
    }
    return out;
}

// kCompletion stands beside the TAPI messages because the rig puts completions in the same event
// list.
const Named kMessages[] = {
    {"LINE_ADDRESSSTATE", LINE_ADDRESSSTATE}, {"LINE_CALLINFO", LINE_CALLINFO},
    {"LINE_CALLSTATE", LINE_CALLSTATE}, {"LINE_CLOSE", LINE_CLOSE}, {"LINE_DEVSPECIFIC", LINE_DEVSPECIFIC},
    {"LINE_LINEDEVSTATE", LINE_LINEDEVSTATE}, {"LINE_REPLY", LINE_REPLY}, {"LINE_NEWCALL", LINE_NEWCALL},
    {"LINE_CALLDEVSPECIFIC", LINE_CALLDEVSPECIFIC}, {"COMPLETION", kCompletion},
};

// Reads a word as one of the table's names, matched exactly and with case, or else as a plain
// number. Zero is a possible result, so callers that need a flag bit check for it themselves.
template <size_t N>
bool lookup(const Named (&table)[N], const std::string& word, uint64_t& value)
{
    for (const Named& n : table)
        if (word == n.name) {
            value = n.value;
            return true;
        }
    return parseNumber(word, value);
}

// Compares whole values, not bits: a value that combines two flags matches no entry and prints in
// hex. Masks go through callInfoNames() instead.
template <size_t N>
std::string nameOf(const Named (&table)[N], uint64_t value)
{
    for (const Named& n : table)
        if (n.value == value)
            return n.name;
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The longest result is "0x" with 16 digits and the terminator, 19 characters, which fits the
// buffer.
std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Joins the words of the half-open range from..to with single blanks. An end beyond the list is
// cut to its size, and a start beyond it gives an empty text.
std::string joined(const std::vector<std::string>& words, size_t from, size_t to)
{
    std::string out;
    for (size_t i = from; i < to && i < words.size(); ++i)
        out += (i == from ? "" : " ") + words[i];
    return out;
}

// Names the record whose last entries a failure text should show; streamEntries() fetches it.
enum class Stream { Tapi, Pbx, Tsdi, Trace };

const char* streamName(Stream s)
{
    switch (s) {
    case Stream::Tapi: return "TAPI";
    case Stream::Pbx: return "PBX";
    case Stream::Tsdi: return "TSDI";
    case Stream::Trace: return "traces";
    }
    return "?";
}

// The channel is written in decimal and the arguments in hex: PressButton on channel 3 with the
// argument 16 reads "PressButton ch 3 0x10". A request without text gets no quotes.
std::string describeRequest(const TsdiRequest& r)
{
    std::string out = r.name + " ch " + std::to_string(r.channel);
    for (uint32_t a : r.args)
        out += " " + hex(a);
    if (!r.text.empty())
        out += " \"" + r.text + "\"";
    return out;
}

// Serves a single run: labels, cursors and remembered request ids build up from step to step and
// are not reset in between. The run and the rig are held by reference and must outlive it.
class Runner {
public:
    Runner(const Run& run, Rig& rig, const std::string& folder) : m_run(run), m_rig(rig), m_folder(folder) {}

    // Stops at the first step that skips or fails. The rig is stopped here only after a start that
    // succeeded.
    RunOutcome go()
    {
        std::string error;
        if (!m_rig.start(m_run, m_folder, error))
            return {RunOutcome::Kind::Failed, m_run.file + ": run " + runName() + ": the rig did not start: " + error};
        // Stays as constructed when no step skips or fails, and is then the result of the whole
        // run.
        RunOutcome outcome;
        for (const Step& step : m_run.steps) {
            // A step meant for the other level is passed over before m_step changes, so where()
            // names only steps that were really taken up.
            if (step.level != Level::Both && step.level != m_rig.level())
                continue;
            m_step = &step;
            // Ends the run at this point. Steps before the skip have already been carried out, and
            // a failure among them would have ended the run first.
            if (step.words[0] == "skip") {
                outcome = {RunOutcome::Kind::Skipped,
                           where() + ": skipped: " + joined(step.words, 1, step.words.size())};
                break;
            }
            // until() takes any text in m_failure as a reason to stop waiting, so text left from
            // an earlier step would end this step's waits after one look.
            m_failure.clear();
            m_stream.reset();
            if (!perform(step)) {
                // The text is built before the rig is stopped, because failureText() asks the rig
                // for its events.
                outcome = {RunOutcome::Kind::Failed, failureText()};
                break;
            }
        }
        m_rig.stop();
        return outcome;
    }

private:
    std::string runName() const { return m_run.name.empty() ? "(single)" : m_run.name; }
    std::string levelName() const { return m_rig.level() == Level::A ? "A" : "B"; }
    std::string where() const
    {
        return m_run.file + ":" + std::to_string(m_step ? m_step->line : 0) + ": run " + runName() + " at level "
               + levelName();
    }

    // Always returns false, so a step can end with `return fail(...)` or `ok || fail(...)`. The
    // stream is left out for malformed steps, where a list of events would explain nothing.
    bool fail(std::string text, std::optional<Stream> stream = std::nullopt)
    {
        m_failure = std::move(text);
        m_stream = stream;
        return false;
    }

    // Needs a current step, since it reads m_step without a test.
    std::string failureText()
    {
        std::string out = where() + ": `" + m_step->text + "`: " + m_failure;
        if (!m_stream)
            return out;
        std::vector<std::string> entries = streamEntries(*m_stream);
        out += "\nlast entries of the " + std::string(streamName(*m_stream)) + " stream (of "
               + std::to_string(entries.size()) + "):";
        // Only the tail is listed: with 50 entries the loop runs from 30 to 49, while the heading
        // still gives the full count of 50.
        const size_t from = entries.size() > kShownEntries ? entries.size() - kShownEntries : 0;
        for (size_t i = from; i < entries.size(); ++i)
            out += "\n  " + entries[i];
        return out;
    }

    // The PBX stream is the runner's own record, filled as commands run; the others are fetched
    // from the rig at the time of the call.
    std::vector<std::string> streamEntries(Stream s)
    {
        std::vector<std::string> out;
        switch (s) {
        case Stream::Tapi:
            for (const TapiEvent& e : m_rig.tapiEvents())
                out.push_back(describe(e));
            break;
        case Stream::Pbx: out = m_pbx; break;
        case Stream::Tsdi:
            for (const TsdiRequest& r : m_rig.tsdiRequests())
                out.push_back(describeRequest(r));
            break;
        case Stream::Trace: out = m_rig.traces(); break;
        }
        return out;
    }

    // Waits until `done` says so (true) or the time passes (false); `done` may also fail the step.
    // The time is the rig's (the test clock at level A).
    template <typename Done>
    bool until(uint32_t ms, Done done)
    {
        // The deadline is a time on the rig's clock, so at level A a wait lasts as long as the
        // test clock says, whatever real time goes by.
        const int64_t deadline = m_rig.nowMs() + ms;
        for (;;) {
            // The condition is asked before the clock, so a limit of 0 still gets one look, and
            // there is one more look after the last pump has reached the deadline.
            if (done())
                return true;
            const int64_t now = m_rig.nowMs();
            // A condition that finds the step can never succeed sets m_failure, which ends the
            // wait here without using up its time.
            if (!m_failure.empty() || now >= deadline)
                return false;
            // The last pump is cut to the time left: with a step of 5 ms and 3 ms to go it moves
            // by 3, so the wait does not ask the clock to pass its deadline.
            m_rig.pump(static_cast<uint32_t>(std::min<int64_t>(m_rig.pollMs(), deadline - now)));
        }
    }

    // Takes "within MS" out of the words.
    static uint32_t within(std::vector<std::string>& words, uint32_t fallback)
    {
        // Only the first "within" that has a word after it counts. Both words are erased from the
        // caller's list, so the positional parsing that follows never meets them.
        for (size_t i = 0; i + 1 < words.size(); ++i)
            if (words[i] == "within") {
                uint64_t ms = fallback;
                (void)parseNumber(words[i + 1], ms);
                words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
                // A limit above ten minutes is cut to ten minutes, which also makes the narrowing
                // to 32 bits lossless.
                return static_cast<uint32_t>(std::min<uint64_t>(ms, 600000));
            }
        return fallback;
    }

    bool perform(const Step& step)
    {
        // Each step starts from a rig at rest (level A: what the last one set going has run, the
        // clock standing), so that what a step sees does not depend on the threads' pace.
        m_rig.pump(0);
        // A copy is made for this step, and `key` refers into it. tapi() and expect() take their
        // words by value, so their erasing leaves both this list and the run's own step untouched.
        std::vector<std::string> words = step.words;
        const std::string& key = words[0];
        // The condition never holds, so until() runs its full time; its false result is the normal
        // end here, not a failure.
        if (key == "wait") {
            uint64_t ms = 0;
            (void)parseNumber(words[1], ms);
            (void)until(static_cast<uint32_t>(std::min<uint64_t>(ms, 600000)), [] { return false; });
            return true;
        }
        if (key == "pbx")
            return pbx(std::vector<std::string>(words.begin() + 1, words.end()));
        if (key == "tapi")
            return tapi(words);
        if (key == "tsdi") {
            std::string error;
            if (!m_rig.tsdiFault(std::vector<std::string>(words.begin() + 1, words.end()), error))
                return fail(error);
            return true;
        }
        if (key == "expect")
            return expect(words);
        return fail("unknown step");
    }

    // Runs a command line on the PBX and fails the step on a nonzero exit code. Command and output
    // are recorded before the code is tested, so the listing of a failure includes the command
    // that caused it.
    bool pbx(const std::vector<std::string>& arguments)
    {
        std::string output, errors;
        const int code = m_rig.pbx(arguments, output, errors);
        m_pbx.push_back("qlpcsim " + joined(arguments, 0, arguments.size()) + " -> " + std::to_string(code));
        size_t at = 0;
        // Cuts the output into one entry per line. A final newline adds no empty entry: "a\nb\n"
        // gives two, and so does "a\nb", where the end of the text closes the last line.
        while (at < output.size()) {
            size_t end = output.find('\n', at);
            if (end == std::string::npos)
                end = output.size();
            m_pbx.push_back("  " + output.substr(at, end - at));
            at = end + 1;
        }
        if (code != 0)
            return fail("qlpcsim exited " + std::to_string(code) + ": " + errors, Stream::Pbx);
        return true;
    }

    // Takes the words by value because the limit, the labels and the expected result are cut out
    // until only the function and its arguments remain.
    bool tapi(std::vector<std::string> words)
    {
        // This has to come first: in `-> B within 2000` the label loop below would otherwise take
        // "within" and "2000" as labels.
        const uint32_t ms = within(words, kDefaultWithinMs);
        // "-> LABEL …" names the calls the request makes, in the rig's order (lineSetupConference:
        // the conference, then the consultation); "=> RESULT" its expected outcome.
        std::vector<std::string> labels;
        std::optional<std::string> expected;
        // Starts after "tapi FUNCTION". From `tapi lineSetupTransfer A -> B => 0` it leaves `tapi
        // lineSetupTransfer A`, with the label B and the expected result 0. After an erase the
        // index stays put, because the next word has moved into its place.
        for (size_t i = 2; i + 1 < words.size();) {
            if (words[i] == "=>") {
                expected = words[i + 1];
                words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
            } else if (words[i] == "->") {
                size_t end = i + 1;
                while (end < words.size() && words[end] != "=>" && words[end] != "->")
                    labels.push_back(words[end++]);
                words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(end));
            } else {
                ++i;
            }
        }
        const std::string& called = words[1];
        // Decides whether missing calls can fail the step. A completed transfer makes a call only
        // in conference mode, and the test on the last word works because labels and result are
        // already cut out.
        const bool makesCalls = called == "lineMakeCall" || called == "lineSetupTransfer"
                                || called == "lineSetupConference" || called == "linePrepareAddToConference"
                                || (called == "lineCompleteTransfer" && words.back() == "conference");
        const std::string function = words[1];
        std::vector<std::string> arguments(words.begin() + 2, words.end());
        std::vector<uint64_t> calls;
        // An argument equal to a bound label counts as a call wherever it stands, so a label must
        // not look like a number or a mode word. A label that is not bound adds nothing here and
        // reaches the rig only as a word.
        for (const std::string& word : arguments)
            if (const auto found = m_labels.find(word); found != m_labels.end())
                calls.push_back(found->second);
        std::string error;
        // Counted before the request, since events of a new call may arrive before request()
        // returns. The call's cursor starts here, so its first states can still be matched.
        const size_t seen = m_rig.tapiEvents().size();
        const auto answer = m_rig.request(function, arguments, calls, 0, error);
        if (!answer)
            return fail(function + ": " + error);
        // The request is remembered under the labels it acted on and those it creates, so after a
        // transfer setup from A to B either name works in `expect completion`. A later request on
        // the same label replaces the id; refused and synchronous ones are not remembered.
        if (answer->asynchronous && answer->result > 0) {
            for (const std::string& word : arguments)
                if (m_labels.count(word))
                    m_lastRequest[word] = answer->result;
            for (const std::string& name : labels)
                m_lastRequest[name] = answer->result;
        }
        // A request that makes calls labels them (and itself); another one only itself. An accepted
        // request (and any lineMakeCall) that made fewer calls than it was given labels fails the
        // step; a refused one leaves its labels unbound.
        if (makesCalls && labels.size() > answer->newCalls.size()
            && (function == "lineMakeCall" || (answer->asynchronous && answer->result > 0)))
            return fail(function + " returned " + hex(static_cast<uint32_t>(answer->result)) + " and made "
                        + std::to_string(answer->newCalls.size()) + " call(s) for the labels "
                        + joined(labels, 0, labels.size()));
        // Binds by position: the first label gets the first call the rig reports. A label already
        // in use moves to the new call.
        for (size_t i = 0; i < labels.size() && i < answer->newCalls.size(); ++i) {
            m_labels[labels[i]] = answer->newCalls[i];
            m_callCursor[answer->newCalls[i]] = seen;
        }
        // Without "=>" the step does not wait for the completion; a later `expect completion` can
        // still check it by label.
        if (!expected)
            return true;
        uint64_t want = 0;
        if (!parseNumber(*expected, want))
            return fail("=> " + *expected + ": not a number");
        // There is no completion to wait for when the function answered at once or refused. The
        // result is compared as 32 bits, so an error held as -2147483575 equals 0x80000049 in the
        // scenario.
        if (!answer->asynchronous || answer->result <= 0) {
            if (static_cast<uint64_t>(static_cast<uint32_t>(answer->result)) != want)
                return fail(function + " returned " + hex(static_cast<uint32_t>(answer->result)) + ", not " + hex(want),
                            Stream::Tapi);
            return true;
        }
        // Searches the whole event list, because the completion may already have come before
        // request() returned. The request id picks it out, so no cursor is needed.
        std::optional<uint64_t> result;
        (void)until(ms, [&] {
            for (const TapiEvent& e : m_rig.tapiEvents())
                if (e.message == kCompletion && e.p1 == static_cast<uint64_t>(answer->result)) {
                    result = e.p2;
                    return true;
                }
            return false;
        });
        if (!result)
            return fail(function + ": no completion of request " + std::to_string(answer->result) + " within "
                            + std::to_string(ms) + " ms",
                        Stream::Tapi);
        if (static_cast<uint32_t>(*result) != static_cast<uint32_t>(want))
            return fail(function + " completed with " + hex(static_cast<uint32_t>(*result)) + ", not " + hex(want),
                        Stream::Tapi);
        return true;
    }

    // --- expect -------------------------------------------------------------------------------

    bool expect(std::vector<std::string> words)
    {
        bool none = false;
        // Removing "none" puts the kind of expectation at the same index for both forms.
        if (words[1] == "none") {
            none = true;
            words.erase(words.begin() + 1);
            if (words.size() < 2)
                return fail("expect none: of what");
        }
        const uint32_t ms = within(words, none ? kDefaultNoneMs : kDefaultWithinMs);
        const std::string& kind = words[1];
        std::vector<std::string> rest(words.begin() + 2, words.end());
        if (none) {
            // Whatever would match must not come within the time.
            std::optional<Stream> stream;
            std::function<bool()> probe;
            if (!noneProbe(kind, rest, probe, stream))
                return false;
            // Cleared before the wait so that afterwards it tells whether this probe, and not an
            // earlier one, failed to read the PBX.
            m_noneUnread.clear();
            // The sense is reversed here: a probe that holds fails the step, and time running out
            // is the success.
            if (until(ms, probe))
                return fail(m_noneUnread.empty() ? "it came" : "the PBX could not be read (" + m_noneUnread + ")",
                            stream);
            return true;
        }
        if (kind == "call")
            return expectCall(rest, ms);
        if (kind == "completion")
            return expectCompletion(rest, ms);
        if (kind == "line")
            return expectLine(rest, ms);
        if (kind == "pbx")
            return expectPbx(rest, ms);
        // The cursor goes in by reference and moves past the trace that matched, so successive
        // trace expectations have to be met in order, each by a later trace.
        if (kind == "trace")
            return expectTrace(rest, ms, m_traceCursor);
        if (kind == "tsdi")
            return expectTsdi(rest, ms, m_tsdiCursor);
        return fail("expect: unknown stream " + kind);
    }

    // Builds the condition that must stay false, and names the stream to list if it does not. The
    // probes start from the cursors but do not move them, so "expect none" uses up no event. A
    // matching event that is already there and not yet used up fails the step at the first look.
    bool noneProbe(const std::string& kind, const std::vector<std::string>& rest, std::function<bool()>& probe,
                   std::optional<Stream>& stream)
    {
        if (kind == "trace") {
            const std::string text = joined(rest, 0, rest.size());
            const size_t from = m_traceCursor;
            // Text and start are captured by value, since the probe is called after this function
            // has returned.
            probe = [this, text, from] {
                const auto traces = m_rig.traces();
                for (size_t i = from; i < traces.size(); ++i)
                    if (traces[i].find(text) != std::string::npos)
                        return true;
                return false;
            };
            stream = Stream::Trace;
            return true;
        }
        if (kind == "tsdi") {
            if (rest.empty())
                return fail("expect none tsdi: which request");
            const size_t from = m_tsdiCursor;
            probe = [this, rest, from] {
                // findTsdi() moves the cursor it is given when it matches, so it gets a copy and
                // m_tsdiCursor stays where it was.
                size_t cursor = from;
                return findTsdi(rest, cursor);
            };
            stream = Stream::Tsdi;
            return true;
        }
        if (kind == "call" && rest.size() == 3 && rest[0] == "new" && rest[1] == "line") {
            uint64_t line = 0;
            if (!parseNumber(rest[2], line))
                return fail("expect none call new line N");
            probe = [this, line] { return unseenCall(static_cast<uint32_t>(line)).has_value(); };
            stream = Stream::Tapi;
            return true;
        }
        // A labelled call's state not reached yet (from what the call's expects have not used up):
        // "not before" — the time the step waits.
        if (kind == "call" && rest.size() == 3 && rest[1] == "state") {
            const auto bound = m_labels.find(rest[0]);
            if (bound == m_labels.end())
                return fail("no call is labelled " + rest[0]);
            uint64_t state = 0;
            if (!lookup(kCallStates, rest[2], state))
                return fail("expect none call LABEL state S");
            const uint64_t call = bound->second;
            // Fixed when the step begins. States that earlier expectations of this call have
            // matched or jumped over lie before it and do not count.
            const size_t from = m_callCursor[call];
            probe = [this, call, state, from] {
                const auto events = m_rig.tapiEvents();
                for (size_t i = from; i < events.size(); ++i)
                    if (events[i].call == call && events[i].message == LINE_CALLSTATE && events[i].p1 == state)
                        return true;
                return false;
            };
            stream = Stream::Tapi;
            return true;
        }
        // The same with the state's mode: `expect none call LABEL state S mode M`.
        if (kind == "call" && rest.size() == 5 && rest[1] == "state" && rest[3] == "mode") {
            const auto bound = m_labels.find(rest[0]);
            if (bound == m_labels.end())
                return fail("no call is labelled " + rest[0]);
            uint64_t state = 0, mode = 0;
            if (!lookup(kCallStates, rest[2], state) || !parseNumber(rest[4], mode))
                return fail("expect none call LABEL state S mode M");
            const uint64_t call = bound->second;
            const size_t from = m_callCursor[call];
            probe = [this, call, state, mode, from] {
                const auto events = m_rig.tapiEvents();
                for (size_t i = from; i < events.size(); ++i)
                    if (events[i].call == call && events[i].message == LINE_CALLSTATE && events[i].p1 == state
                        && events[i].p2 == mode)
                        return true;
                return false;
            };
            stream = Stream::Tapi;
            return true;
        }
        // No LINE_CALLINFO of the labelled call names any of the fields, from where its expects
        // left it: `expect none call LABEL callinfo FIELD…`.
        if (kind == "call" && rest.size() >= 3 && rest[1] == "callinfo") {
            const auto bound = m_labels.find(rest[0]);
            if (bound == m_labels.end())
                return fail("no call is labelled " + rest[0]);
            uint64_t mask = 0;
            for (size_t i = 2; i < rest.size(); ++i) {
                uint64_t bit = 0;
                // A zero bit is refused because it could match no event, and the step would then
                // pass whatever happened.
                if (!lookup(kCallInfoStates, rest[i], bit) || bit == 0)
                    return fail("expect none call LABEL callinfo FIELD…: " + rest[i]);
                // The fields are merged into one mask, so a single one of them is enough to fail
                // the step; the positive form wants each field, in order.
                mask |= bit;
            }
            const uint64_t call = bound->second;
            const size_t from = m_callCursor[call];
            probe = [this, call, mask, from] {
                const auto events = m_rig.tapiEvents();
                for (size_t i = from; i < events.size(); ++i)
                    if (events[i].call == call && events[i].message == LINE_CALLINFO && (events[i].p1 & mask))
                        return true;
                return false;
            };
            stream = Stream::Tapi;
            return true;
        }
        if (kind == "line" && rest.size() == 3 && rest[1] == "devstate") {
            uint64_t line = 0, state = 0;
            if (!parseNumber(rest[0], line) || !lookup(kDevStates, rest[2], state))
                return fail("expect none line N devstate S");
            // Starts at the cursor that positive expectations on this line have moved, so a state
            // they have already accepted does not fail the step.
            const size_t from = m_lineCursor[static_cast<uint32_t>(line)];
            probe = [this, line, state, from] {
                const auto events = m_rig.tapiEvents();
                for (size_t i = from; i < events.size(); ++i)
                    if (events[i].message == LINE_LINEDEVSTATE && events[i].line == line && events[i].p1 == state)
                        return true;
                return false;
            };
            stream = Stream::Tapi;
            return true;
        }
        if (kind == "completion" && rest.size() == 1) {
            const auto request = m_lastRequest.find(rest[0]);
            if (request == m_lastRequest.end())
                return fail("no asynchronous request was made on " + rest[0]);
            const uint64_t id = static_cast<uint64_t>(request->second);
            // Looks through all events by request id, so a request that has already completed
            // fails the step at once, whatever its result was.
            probe = [this, id] {
                for (const TapiEvent& e : m_rig.tapiEvents())
                    if (e.message == kCompletion && e.p1 == id)
                        return true;
                return false;
            };
            stream = Stream::Tapi;
            return true;
        }
        // "calls" needs one word of text after it, a station of two words needs a third.
        if (kind == "pbx" && rest.size() >= (!rest.empty() && rest[0] == "calls" ? 2u : 3u)) {
            const std::vector<std::string> words = rest;
            probe = [this, words] {
                // The old text is put back because until() stops on any text in m_failure and
                // returns false, which expect() would read as the time having passed without a
                // match.
                const std::string saved = m_failure;
                const bool shown = pbxShows(words);
                m_failure = saved;
                // What could not be read shows nothing: that is no proof the text stays away.
                if (!m_pbxError.empty())
                    m_noneUnread = m_pbxError;
                // True for an unreadable PBX as well, which ends the wait; expect() tells the two
                // cases apart by m_noneUnread.
                return shown || !m_pbxError.empty();
            };
            stream = Stream::Pbx;
            return true;
        }
        return fail("expect none: call new line N, call LABEL state S, call LABEL callinfo FIELD…, line N devstate S, "
                    "completion LABEL, pbx STATION|calls TEXT…, tsdi REQUEST … or trace TEXT");
    }

    // The first event of a call nobody has named yet, on the line; none when there is none.
    std::optional<std::pair<uint64_t, size_t>> unseenCall(uint32_t line)
    {
        const auto events = m_rig.tapiEvents();
        // Starts behind the last call taken as new on this line, or at the first event for a line
        // not asked about before.
        for (size_t i = m_newCursor[line]; i < events.size(); ++i) {
            const TapiEvent& e = events[i];
            if (e.call == 0 || e.line != line || e.message == kCompletion)
                continue;
            // Calls a request has already labelled are passed over, so an outgoing call made by
            // lineMakeCall is not mistaken for an incoming one.
            bool named = false;
            for (const auto& [label, call] : m_labels)
                named = named || call == e.call;
            if (!named && !m_forgotten.count(e.call))
                return std::make_pair(e.call, i);
        }
        return std::nullopt;
    }

    // Works through its clauses from left to right: first an optional `new line N`, which binds
    // the label, then any mix of state, states, info and callinfo. Each event clause continues
    // where the one before it left the call's cursor.
    bool expectCall(std::vector<std::string> rest, uint32_t ms)
    {
        if (rest.empty())
            return fail("expect call: the label is missing");
        const std::string label = rest[0];
        // All clauses share one deadline. If finding the new call takes 1200 of 5000 ms, the
        // clauses after it have 3800 left. Once the time is up left() gives 0, and until() still
        // looks once at what has arrived.
        const int64_t deadline = m_rig.nowMs() + ms;
        auto left = [&] {
            const int64_t now = m_rig.nowMs();
            return now >= deadline ? 0u : static_cast<uint32_t>(deadline - now);
        };
        size_t at = 1;
        if (at < rest.size() && rest[at] == "new") {
            uint64_t line = 0;
            if (at + 2 >= rest.size() + 0 || rest[at + 1] != "line" || !parseNumber(rest[at + 2], line))
                return fail("expect call: new line N");
            if (m_labels.count(label))
                return fail("label " + label + " is already bound");
            std::optional<std::pair<uint64_t, size_t>> found;
            (void)until(left(), [&] { return (found = unseenCall(static_cast<uint32_t>(line))).has_value(); });
            if (!found)
                return fail("no new call on line " + std::to_string(line), Stream::Tapi);
            m_labels[label] = found->first;
            m_callCursor[found->first] = found->second;
            // Nothing is lost by moving on: the events before this one were looked at and held no
            // unnamed call on the line.
            m_newCursor[static_cast<uint32_t>(line)] = found->second + 1;
            at += 3;
        }
        const auto bound = m_labels.find(label);
        if (bound == m_labels.end())
            return fail("no call is labelled " + label);
        const uint64_t call = bound->second;
        while (at < rest.size()) {
            const std::string& word = rest[at];
            if (word == "state") {
                uint64_t state = 0, mode = 0;
                if (at + 1 >= rest.size() || !lookup(kCallStates, rest[at + 1], state))
                    return fail("expect call: state S");
                // Kept apart from the number so that `mode 0` demands a mode of 0, while no mode
                // at all accepts any.
                std::optional<uint64_t> wantMode;
                at += 2;
                if (at + 1 < rest.size() && rest[at] == "mode") {
                    if (!parseNumber(rest[at + 1], mode))
                        return fail("expect call: mode M");
                    wantMode = mode;
                    at += 2;
                }
                bool found = false;
                (void)until(left(), [&] {
                    const auto events = m_rig.tapiEvents();
                    // Finds the next event with this state and jumps over other states on the way.
                    // With OFFERING, CONNECTED and IDLE waiting, `state CONNECTED` takes the
                    // second and leaves only IDLE for later; `states` is the strict form.
                    for (size_t i = m_callCursor[call]; i < events.size(); ++i) {
                        const TapiEvent& e = events[i];
                        if (e.call == call && e.message == LINE_CALLSTATE && e.p1 == state
                            && (!wantMode || e.p2 == *wantMode)) {
                            m_callCursor[call] = i + 1;
                            found = true;
                            return true;
                        }
                    }
                    return false;
                });
                if (!found)
                    return fail("call " + label + " did not reach " + nameOf(kCallStates, state), Stream::Tapi);
            } else if (word == "states") {
                // The call's next state events must be exactly these, with none in between. An
                // entry without a mode accepts any mode.
                std::vector<std::pair<uint64_t, std::optional<uint64_t>>> want;
                ++at;
                while (at < rest.size() && rest[at] != "info" && rest[at] != "state" && rest[at] != "callinfo") {
                    const std::string& item = rest[at];
                    // "CONNECTED/1" splits into the state and the mode 1. Without a slash the
                    // whole word is the state.
                    const size_t slash = item.find('/');
                    uint64_t state = 0, mode = 0;
                    if (!lookup(kCallStates, item.substr(0, slash), state)
                        || (slash != std::string::npos && !parseNumber(item.substr(slash + 1), mode)))
                        return fail("expect call: states S[/M] …: " + item);
                    want.emplace_back(state, slash == std::string::npos ? std::nullopt : std::optional<uint64_t>(mode));
                    ++at;
                }
                std::vector<std::pair<uint64_t, uint64_t>> got;
                size_t last = m_callCursor[call];
                (void)until(left(), [&] {
                    // Each look rebuilds the list from the unchanged cursor, as the same events
                    // are read again.
                    got.clear();
                    const auto events = m_rig.tapiEvents();
                    // Stops at the wanted number, so further states of the call stay unread for
                    // the next clause.
                    for (size_t i = m_callCursor[call]; i < events.size() && got.size() < want.size(); ++i)
                        if (events[i].call == call && events[i].message == LINE_CALLSTATE) {
                            got.emplace_back(events[i].p1, events[i].p2);
                            last = i + 1;
                        }
                    // Waits for the number of states, not their values; a wrong one shows in the
                    // comparison below once enough have arrived or the time is up.
                    return got.size() == want.size();
                });
                bool same = got.size() == want.size();
                for (size_t i = 0; same && i < got.size(); ++i)
                    same = got[i].first == want[i].first && (!want[i].second || got[i].second == *want[i].second);
                if (!same) {
                    std::string seen;
                    for (const auto& [s, m] : got)
                        seen += " " + nameOf(kCallStates, s) + "/" + hex(m);
                    return fail("call " + label + " went through" + (seen.empty() ? " nothing" : seen), Stream::Tapi);
                }
                // Moves only after a full match, to just behind the last state taken.
                m_callCursor[call] = last;
            } else if (word == "info") {
                std::vector<std::pair<std::string, std::string>> want;
                ++at;
                while (at + 1 < rest.size() && rest[at] != "state" && rest[at] != "states" && rest[at] != "callinfo") {
                    want.emplace_back(rest[at], rest[at + 1]);
                    at += 2;
                }
                if (at < rest.size() && rest[at] != "state" && rest[at] != "states" && rest[at] != "callinfo")
                    return fail("expect call: info FIELD VALUE …");
                std::string mismatch;
                // The fields must all hold in the same look. This reads the call as it is now
                // rather than its events, so the cursor does not move, and a value that is not
                // right yet is asked for again until the time is up.
                const bool ok = until(left(), [&] {
                    const auto info = m_rig.callInfo(call);
                    if (!info) {
                        mismatch = "the call is gone";
                        return false;
                    }
                    for (const auto& [field, value] : want) {
                        const auto found = info->find(field);
                        if (found == info->end()) {
                            // Waiting cannot bring a field the rig does not have, so setting
                            // m_failure ends the wait at once. A wrong value only notes the
                            // mismatch and lets the wait go on.
                            m_failure = "no call information field " + field;
                            return false;
                        }
                        if (!sameValue(found->second, value)) {
                            mismatch = field + " is \"" + found->second + "\", not \"" + value + "\"";
                            return false;
                        }
                    }
                    return true;
                });
                // The text set inside the wait is kept; going on to fail() would replace it with
                // the mismatch, which may be empty.
                if (!m_failure.empty())
                    return false;
                if (!ok)
                    return fail("call " + label + ": " + mismatch, Stream::Tapi);
            } else if (word == "callinfo") {
                // callinfo FIELD…: LINE_CALLINFO events of the call naming each field, in this
                // order (one event may name several), after what the call's expects have used up
                // (its last state or fields).
                std::vector<uint64_t> want;
                ++at;
                while (at < rest.size() && rest[at] != "info" && rest[at] != "state" && rest[at] != "states") {
                    uint64_t bit = 0;
                    if (!lookup(kCallInfoStates, rest[at], bit) || bit == 0)
                        return fail("expect call: callinfo FIELD …: " + rest[at]);
                    want.push_back(bit);
                    ++at;
                }
                if (want.empty())
                    return fail("expect call: callinfo FIELD …");
                // Counts how many wanted fields have been found, in order. For CALLERID then
                // CALLEDID, one event with the mask 0x18000 satisfies both, and so do two events
                // that name them one after the other; events that name neither are passed over.
                size_t matched = 0;
                size_t last = m_callCursor[call];
                std::string seen;
                (void)until(left(), [&] {
                    matched = 0;
                    seen.clear();
                    const auto events = m_rig.tapiEvents();
                    for (size_t i = m_callCursor[call]; i < events.size() && matched < want.size(); ++i) {
                        if (events[i].call != call || events[i].message != LINE_CALLINFO)
                            continue;
                        seen += " " + callInfoNames(events[i].p1);
                        // One event may name several of the fields.
                        while (matched < want.size() && (events[i].p1 & want[matched])) {
                            ++matched;
                            last = i + 1;
                        }
                    }
                    return matched == want.size();
                });
                // `matched` is the index of the first field still missing, which the text names
                // together with the one found before it.
                if (matched != want.size())
                    return fail("call " + label + ": no LINE_CALLINFO " + callInfoNames(want[matched])
                                    + (matched ? " after " + callInfoNames(want[matched - 1]) : "") + " (its LINE_CALLINFO:"
                                    + (seen.empty() ? " none" : seen) + ")",
                                Stream::Tapi);
                m_callCursor[call] = last;
            } else {
                return fail("expect call: unknown word " + word);
            }
        }
        return true;
    }

    // The last request made on (or labelled) LABEL completes with RESULT.
    bool expectCompletion(const std::vector<std::string>& rest, uint32_t ms)
    {
        uint64_t want = 0;
        if (rest.size() != 2 || !parseNumber(rest[1], want))
            return fail("expect completion LABEL RESULT");
        const auto request = m_lastRequest.find(rest[0]);
        if (request == m_lastRequest.end())
            return fail("no asynchronous request was made on " + rest[0]);
        // Nothing is used up here: the completion is found by its id among all events, so the same
        // one can be checked again by a later step.
        std::optional<uint64_t> result;
        (void)until(ms, [&] {
            for (const TapiEvent& e : m_rig.tapiEvents())
                if (e.message == kCompletion && e.p1 == static_cast<uint64_t>(request->second)) {
                    result = e.p2;
                    return true;
                }
            return false;
        });
        if (!result)
            return fail("request " + std::to_string(request->second) + " did not complete", Stream::Tapi);
        // Only the low 32 bits count on both sides, so an error matches whether or not it was
        // sign-extended on its way into the event.
        if (static_cast<uint32_t>(*result) != static_cast<uint32_t>(want))
            return fail("request " + std::to_string(request->second) + " completed with "
                            + hex(static_cast<uint32_t>(*result)) + ", not " + hex(want),
                        Stream::Tapi);
        return true;
    }

    // Numbers compare as numbers (0x10 and 16), everything else as text without trailing blanks.
    static bool sameValue(std::string got, const std::string& want)
    {
        // A display is padded to the set's width.
        while (!got.empty() && got.back() == ' ')
            got.pop_back();
        uint64_t a = 0, b = 0;
        // Both sides must read as numbers; if only one does, they are compared as text.
        if (parseNumber(got, a) && parseNumber(want, b))
            return a == b;
        return got == want;
    }

    bool expectLine(const std::vector<std::string>& rest, uint32_t ms)
    {
        uint64_t line = 0;
        if (rest.size() < 2 || !parseNumber(rest[0], line))
            return fail("expect line N devstate S|devspecific P1 P2 P3|status KEY VALUE…");
        // A reference into the map, so the lambdas below move the stored cursor. Device states and
        // device-specific events of a line share it: matching one kind also jumps over earlier
        // events of the other.
        size_t& cursor = m_lineCursor[static_cast<uint32_t>(line)];
        if (rest[1] == "devstate" && rest.size() >= 3 && rest.size() <= 5) {
            // devstate S [P2 [P3]]: the event's further parameters too (RINGING: the ring mode and
            // the count).
            uint64_t state = 0;
            if (!lookup(kDevStates, rest[2], state))
                return fail("expect line: unknown devstate " + rest[2]);
            std::optional<uint64_t> p[2];
            for (size_t i = 3; i < rest.size(); ++i) {
                uint64_t value = 0;
                if (!parseNumber(rest[i], value))
                    return fail("expect line: devstate S [P2 [P3]]");
                // The first extra word is held against the event's p2, the second against its p3;
                // the size limit of 5 above keeps the index within the two places.
                p[i - 3] = value;
            }
            const bool ok = until(ms, [&] {
                const auto events = m_rig.tapiEvents();
                for (size_t i = cursor; i < events.size(); ++i) {
                    const TapiEvent& e = events[i];
                    if (e.message == LINE_LINEDEVSTATE && e.line == line && e.p1 == state && (!p[0] || e.p2 == *p[0])
                        && (!p[1] || e.p3 == *p[1])) {
                        cursor = i + 1;
                        return true;
                    }
                }
                return false;
            });
            return ok || fail("line " + std::to_string(line) + " reported no " + nameOf(kDevStates, state)
                                  + (p[0] ? " " + hex(*p[0]) : "") + (p[1] ? " " + hex(*p[1]) : ""),
                              Stream::Tapi);
        }
        if (rest[1] == "devspecific" && rest.size() == 5) {
            // All three parameters have to match, and none may be left out.
            uint64_t p[3] = {};
            for (int i = 0; i < 3; ++i)
                if (!parseNumber(rest[2 + static_cast<size_t>(i)], p[i]))
                    return fail("expect line: devspecific P1 P2 P3");
            const bool ok = until(ms, [&] {
                const auto events = m_rig.tapiEvents();
                for (size_t i = cursor; i < events.size(); ++i) {
                    const TapiEvent& e = events[i];
                    if (e.message == LINE_DEVSPECIFIC && e.line == line && e.p1 == p[0] && e.p2 == p[1] && e.p3 == p[2]) {
                        cursor = i + 1;
                        return true;
                    }
                }
                return false;
            });
            return ok || fail("line " + std::to_string(line) + " sent no such LINE_DEVSPECIFIC", Stream::Tapi);
        }
        // What the line tells of itself now (its status, its capabilities where the rig reads them):
        // each KEY VALUE pair must hold.
        if (rest[1] == "status" && rest.size() >= 4 && rest.size() % 2 == 0) {
            // Keeps the answer of the last look for the failure text. A line that gives no status
            // is asked again until the time is up.
            std::optional<std::map<std::string, std::string>> last;
            const bool ok = until(ms, [&] {
                last = m_rig.lineStatus(static_cast<uint32_t>(line));
                if (!last)
                    return false;
                for (size_t i = 2; i + 1 < rest.size(); i += 2) {
                    const auto field = last->find(rest[i]);
                    // Values are compared as exact text here, so "0x1" does not match "1", unlike
                    // call information, which goes through sameValue().
                    if (field == last->end() || field->second != rest[i + 1])
                        return false;
                }
                return true;
            });
            if (ok)
                return true;
            std::string shown;
            if (last)
                for (const auto& [key, value] : *last)
                    shown += (shown.empty() ? "" : ", ") + key + " \"" + value + "\"";
            return fail("line " + std::to_string(line) + " status is not so (" + (last ? shown : "none") + ")",
                        Stream::Tapi);
        }
        return fail("expect line N devstate S|devspecific P1 P2 P3|status KEY VALUE…");
    }

    // Whether what the PBX shows of STATION (rest[0..1]) holds the text of the words after it;
    // for `calls` (rest[0]) what it shows of every call, its far joins too.
    bool pbxShows(const std::vector<std::string>& rest)
    {
        // With "calls" the station stays empty and the command goes out without arguments.
        // Otherwise two station words must be present, which the callers check before they call
        // this.
        const bool every = rest[0] == "calls";
        const std::vector<std::string> station(rest.begin(), rest.begin() + (every ? 0 : 2));
        const std::string text = joined(rest, every ? 1 : 2, rest.size());
        std::string shown;
        std::vector<std::string> arguments{"calls"};
        arguments.insert(arguments.end(), station.begin(), station.end());
        std::string output, errors;
        // Reset at each look, so after a wait it tells only whether the last look could be read.
        m_pbxError.clear();
        // Asks the rig directly and not through pbx(), so repeated looks neither fill the recorded
        // PBX stream nor fail the step on a bad exit code.
        if (m_rig.pbx(arguments, output, errors) == 0)
            shown += output;
        else
            m_pbxError = errors.empty() ? "qlpcsim calls failed" : errors;
        std::string set;
        // A station named by its extension gives no slot and port to ask a set for, so only its
        // calls are searched.
        if (!every && station[0] != "ext" && m_rig.stationText(station, set, m_pbxError))
            shown += set;
        // Saved before the quotes are taken out, so a failure shows the PBX's text as it was.
        m_lastShown = shown;
        // Words of a scenario carry no quotes: the PBX's quoted texts match without them.
        shown.erase(std::remove(shown.begin(), shown.end(), '"'), shown.end());
        return shown.find(text) != std::string::npos;
    }

    bool expectPbx(const std::vector<std::string>& rest, uint32_t ms)
    {
        // STATION is "SLOT PORT" or "ext EXTENSION"; the rest is text that what the PBX shows of
        // it (its calls, then its set) holds, its quotes left out. `calls` in its place: the text
        // is in the calls of every station or the far parties the PBX joined.
        const bool every = !rest.empty() && rest[0] == "calls";
        if (rest.size() < (every ? 2u : 3u))
            return fail("expect pbx STATION TEXT… or calls TEXT…");
        const std::vector<std::string> station(rest.begin(), rest.begin() + (every ? 1 : 2));
        const std::string text = joined(rest, every ? 1 : 2, rest.size());
        const bool ok = until(ms, [&] { return pbxShows(rest); });
        const std::string error = m_pbxError;
        if (ok)
            return true;
        // What the last look saw is added to the record only on failure, so that it ends the
        // listing in the failure text. Of a long text only the last entries appear there.
        m_pbx.push_back("what the PBX showed of " + joined(station, 0, station.size()) + ":");
        size_t at = 0;
        while (at < m_lastShown.size()) {
            size_t end = m_lastShown.find('\n', at);
            if (end == std::string::npos)
                end = m_lastShown.size();
            m_pbx.push_back("  " + m_lastShown.substr(at, end - at));
            at = end + 1;
        }
        return fail("the PBX did not show \"" + text + "\"" + (error.empty() ? "" : " (" + error + ")"), Stream::Pbx);
    }

    bool expectTrace(const std::vector<std::string>& rest, uint32_t ms, size_t& cursor)
    {
        const std::string text = joined(rest, 0, rest.size());
        // The text may be any part of a single trace; it cannot run across two. On a match the
        // cursor also leaves behind the earlier traces that did not fit.
        const bool ok = until(ms, [&] {
            const auto traces = m_rig.traces();
            for (size_t i = cursor; i < traces.size(); ++i)
                if (traces[i].find(text) != std::string::npos) {
                    cursor = i + 1;
                    return true;
                }
            return false;
        });
        return ok || fail("no trace \"" + text + "\"", Stream::Trace);
    }

    bool findTsdi(const std::vector<std::string>& rest, size_t& cursor)
    {
        std::string name = rest[0];
        // The rig lists requests without this prefix, so scenarios may write the name either way.
        if (name.rfind("TSDI_", 0) == 0)
            name = name.substr(5);
        const auto requests = m_rig.tsdiRequests();
        for (size_t i = cursor; i < requests.size(); ++i) {
            const TsdiRequest& r = requests[i];
            if (r.name != name)
                continue;
            bool same = true;
            size_t argument = 0;
            // Only the words given are compared: a request with the arguments 3 and 1 matches
            // `PressButton 3`. For a request with the argument 5 and the text "5551234", the words
            // `5 5551234` match, the second one as text because the arguments are used up. The
            // channel takes no part.
            for (size_t w = 1; same && w < rest.size(); ++w) {
                uint64_t value = 0;
                // A number is the next argument while there is one, else the text (a dial string).
                if (parseNumber(rest[w], value) && argument < r.args.size()) {
                    same = r.args[argument] == static_cast<uint32_t>(value);
                    ++argument;
                } else {
                    same = r.text == rest[w];
                }
            }
            if (same) {
                // Moves only on a match, so a failed look leaves the next one to start at the same
                // request.
                cursor = i + 1;
                return true;
            }
        }
        return false;
    }

    bool expectTsdi(const std::vector<std::string>& rest, uint32_t ms, size_t& cursor)
    {
        // findTsdi() reads the first word without a test, so an empty list has to be refused here.
        if (rest.empty())
            return fail("expect tsdi REQUEST ARGS…");
        // At level B the list of requests is empty; without this check the step would wait out its
        // time and give a misleading reason.
        if (m_rig.level() != Level::A)
            return fail("expect tsdi is a level A step (write A: before it)");
        const bool ok = until(ms, [&] { return findTsdi(rest, cursor); });
        return ok || fail("no such request", Stream::Tsdi);
    }

    const Run& m_run;
    Rig& m_rig;
    const std::string m_folder;
    // Null until go() takes up the first step of the rig's level; it points into the run's own
    // list of steps.
    const Step* m_step = nullptr;
    // Both the reason a step failed and a signal: text in it makes until() give up.
    std::string m_failure;
    std::optional<Stream> m_stream;
    // PBX commands with their output, kept by the runner itself because the rig has no such list
    // to ask for.
    std::vector<std::string> m_pbx;
    std::string m_lastShown;
    std::string m_pbxError;
    std::string m_noneUnread; // why an `expect none pbx` probe could not read the PBX
    // Scenario name to the rig's handle of the call. Bindings last until the run ends, even when
    // the call itself is over.
    std::map<std::string, uint64_t> m_labels;
    std::map<std::string, int64_t> m_lastRequest;
    std::set<uint64_t> m_forgotten;
    // For each call the index in the rig's event list where its next expectation starts. This,
    // like the other cursors, relies on the rig only appending to its lists.
    std::map<uint64_t, size_t> m_callCursor;
    // Kept per line and apart from m_lineCursor, so looking for new calls does not use up the
    // line's device events.
    std::map<uint32_t, size_t> m_newCursor;
    std::map<uint32_t, size_t> m_lineCursor;
    size_t m_traceCursor = 0;
    size_t m_tsdiCursor = 0;
};

} // namespace

std::string describe(const TapiEvent& e)
{
    std::string out = nameOf(kMessages, e.message) + " line " + std::to_string(e.line);
    if (e.call)
        out += " call " + hex(e.call);
    if (e.message == LINE_CALLSTATE)
        return out + " " + nameOf(kCallStates, e.p1) + " " + hex(e.p2) + " " + hex(e.p3);
    if (e.message == LINE_LINEDEVSTATE)
        return out + " " + nameOf(kDevStates, e.p1) + " " + hex(e.p2) + " " + hex(e.p3);
    if (e.message == kCompletion)
        return "COMPLETION request " + std::to_string(e.p1) + " result " + hex(e.p2);
    if (e.message == LINE_CALLINFO)
        return out + " " + callInfoNames(e.p1);
    return out + " " + hex(e.p1) + " " + hex(e.p2) + " " + hex(e.p3);
}

// Uses a fresh Runner for each call, so labels and cursors never carry over from one run to the
// next.
RunOutcome runScenario(const Run& run, Rig& rig, const std::string& folder)
{
    return Runner(run, rig, folder).go();
}

} // namespace tests::support::scenario
