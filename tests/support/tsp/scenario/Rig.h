#pragma once

// What the scenario runner drives: a family's lines behind TAPI, the PBX behind the boards, and
// (at level A) hsk's calls. InProcessRig is level A, DaemonRig (tests/e2e) level B.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/tsp/scenario/Scenario.h"

namespace tests::support::scenario {

// One TAPI event as the application sees it: `call` is the rig's handle of the call (0 for a
// line event), `line` the scenario's line number.
struct TapiEvent {
    uint32_t message = 0;
    uint32_t line = 0;
    uint64_t call = 0;
    uint64_t p1 = 0, p2 = 0, p3 = 0;
};

// One request hsk was asked for, without its "TSDI_" prefix.
struct TsdiRequest {
    std::string name;
    uint32_t channel = 0;
    std::vector<uint32_t> args;
    std::string text;
};

// A request's outcome: what the function returned, and (asynchronous ones) the request id whose
// completion arrives as a TapiEvent of message kCompletion (p1 the id, p2 the result).
struct TapiAnswer {
    int64_t result = 0;          // the function's result: a request id (> 0), 0, or an error
    bool asynchronous = false;
    // The calls the request made, in its labels' order: lineMakeCall's and lineSetupTransfer's
    // (one), lineCompleteTransfer's in conference mode (the conference), lineSetupConference's
    // (the conference, then the consultation), linePrepareAddToConference's (the consultation).
    std::vector<uint64_t> newCalls;
};
constexpr uint32_t kCompletion = 0xFFFF0001;

class Rig {
public:
    virtual ~Rig() = default;
    virtual Level level() const = 0;

    // Sets the system up for the run (rules, config, setup) and opens its lines; false with the
    // reason when it cannot.
    virtual bool start(const Run& run, const std::string& scenarioFolder, std::string& error) = 0;
    virtual void stop() = 0;

    // A qlpcsim command line: its exit code, output and error messages.
    virtual int pbx(const std::vector<std::string>& arguments, std::string& output, std::string& errors) = 0;

    // Lets the rig move for `ms` (level B: dispatches callbacks for at most that long; level A:
    // moves the test clock on that far, once its threads are at rest; 0: only lets them come
    // to rest).
    virtual void pump(uint32_t ms) = 0;
    // The rig's time in milliseconds, by which `within` and `wait` are measured: real time, or
    // the test clock's at level A.
    virtual int64_t nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // The step the runner pumps by while it waits.
    virtual uint32_t pollMs() const { return 5; }

    // Everything seen so far, in order.
    virtual std::vector<TapiEvent> tapiEvents() = 0;
    virtual std::vector<std::string> traces() = 0;
    // hsk's requests (level A only; empty at B).
    virtual std::vector<TsdiRequest> tsdiRequests() { return {}; }

    // The call's information fields (caller, called, redirecting, name, reason, origin, display,
    // state); none when the call is gone.
    virtual std::optional<std::map<std::string, std::string>> callInfo(uint64_t call) = 0;
    // A line's device status fields (devstatus flags) by name.
    virtual std::optional<std::map<std::string, std::string>> lineStatus(uint32_t line) = 0;

    // A TAPI request: FUNCTION with its arguments, calls already resolved to the rig's handles
    // (`calls` holds the arguments that are call labels, in order). Carried at both levels:
    //   lineAnswer|lineDrop|lineHold|lineUnhold CALL        lineDial|lineBlindTransfer CALL NUMBER
    //   lineMakeCall LINE [NUMBER]                          lineDeallocateCall CALL
    //   lineSetupTransfer CALL                  (makes the consultation call)
    //   lineCompleteTransfer CALL CONSULT [transfer|conference]   (conference: makes the conference)
    //   lineSetupConference CALL|line N [PARTIES]   (makes the conference, then the consultation)
    //   linePrepareAddToConference CONF         (makes the consultation call)
    //   lineAddToConference CONF CONSULT        lineSwapHold ACTIVE HELD
    //   lineDevSpecific LINE mwi EXTENSION on|off
    // and at level A only lineRemoveFromConference CALL (the TAPI client has no such function) and
    // lineClose LINE / lineOpen LINE (a line closed under its calls, opened again).
    virtual std::optional<TapiAnswer> request(const std::string& function, const std::vector<std::string>& arguments,
                                              const std::vector<uint64_t>& calls, uint32_t line,
                                              std::string& error) = 0;

    // hsk's faults (level A only): false with the reason where the rig has none.
    virtual bool tsdiFault(const std::vector<std::string>& words, std::string& error)
    {
        (void)words;
        error = "tsdi faults are a level A rig's";
        return false;
    }

    // What a station shows: qlpcsim's "set" text at B, the rig's set in the same words at A.
    virtual bool stationText(const std::vector<std::string>& station, std::string& text, std::string& error) = 0;
};

// lineCompleteTransfer's mode: the word after CALL CONSULT ("transfer" when there is none);
// none for another word or more words.
inline std::optional<uint32_t> transferModeOf(const std::vector<std::string>& arguments)
{
    if (arguments.size() == 2 || (arguments.size() == 3 && arguments[2] == "transfer"))
        return 0x00000001; // LINETRANSFERMODE_TRANSFER
    if (arguments.size() == 3 && arguments[2] == "conference")
        return 0x00000002; // LINETRANSFERMODE_CONFERENCE
    return std::nullopt;
}

// lineSetupConference's arguments: CALL [PARTIES] or line N [PARTIES]; the line (for `line N`)
// and the party count (3 by default), none when they do not read so.
struct ConferenceSetup {
    std::optional<uint32_t> line;
    uint32_t parties = 3;
};
inline std::optional<ConferenceSetup> conferenceSetupOf(const std::vector<std::string>& arguments, bool callGiven)
{
    ConferenceSetup out;
    size_t at = 0;
    uint64_t n = 0;
    if (!arguments.empty() && arguments[0] == "line") {
        if (arguments.size() < 2 || !parseNumber(arguments[1], n) || n > 0xFFFF)
            return std::nullopt;
        out.line = static_cast<uint32_t>(n);
        at = 2;
    } else if (callGiven && !arguments.empty()) {
        at = 1;
    } else {
        return std::nullopt;
    }
    if (at < arguments.size()) {
        if (at + 1 != arguments.size() || !parseNumber(arguments[at], n) || n < 2 || n > 32)
            return std::nullopt;
        out.parties = static_cast<uint32_t>(n);
    }
    return out;
}

} // namespace tests::support::scenario
