#pragma once

// What the scenario runner drives: a family's lines behind TAPI, the PBX behind the boards, and
// (at level A) hsk's calls. InProcessRig is level A, DaemonRig (tests/e2e) level B.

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
    uint64_t newCall = 0;        // lineMakeCall's new call, when it made one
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

    // Lets the rig move (dispatches callbacks; level A: nothing to do) for at most `ms`.
    virtual void pump(uint32_t ms) = 0;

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

    // A TAPI request: FUNCTION with its arguments, calls already resolved to the rig's handles.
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

} // namespace tests::support::scenario
