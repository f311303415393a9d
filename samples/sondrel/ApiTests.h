#pragma once

// The exerciser's table of native-API tests: one row per call, in the list's order, with its
// prototype text, the parameter rows it asks for, and the call itself, which returns the lines
// the log shows. The interactive tests and the macro commands share each row's call.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "api/qlpcapi.h"
#include "samples/sondrel/Parameters.h"

namespace sondrel {

// A call's argument: a number, or a text (a dial string, a word, a value).
struct Arg {
    uint32_t number = 0;
    std::string text;
};
using Args = std::vector<Arg>;

// Where a call runs from; a few rows print their results another way in a macro.
enum class Mode : uint8_t { Interactive, Macro };

struct Outcome {
    QL_RETURN_STATUS_T code = QL_OK;
    // "-->" and the result's mnemonic (none for the text look-ups).
    std::vector<std::string> result;
    // The returned values, read only when the call succeeded (the text look-ups: always).
    std::vector<std::string> fields;
    // The lines of an interactive run after the test's name.
    std::vector<std::string> lines() const;
};

// A parameter row of a test: a number from the defaults (`fromDefault`) or a constant, a text of
// its own or the defaults' dial string, or the Info record.
struct ParamSpec {
    ParamKind kind = ParamKind::Number;
    const char* name = "";
    const char* fromDefault = nullptr;
    uint32_t initial = 0;
    const char* initialText = "";
    bool info = false;
};

struct ApiTest {
    const char* name;
    const char* prototype;
    std::vector<ParamSpec> parameters; // empty: the test runs without the dialog
    // The arguments an interactive run adds after its rows' (ql_get_event's 1000 ms).
    Args extra;
    std::function<Outcome(const Args& args, Mode mode)> run;

    // The test's rows for one run, their first values from the defaults.
    ParamTable table(Defaults& defaults) const;
    // The call's arguments from a filled table (the Info rows left out), then `extra`.
    Args arguments(const ParamTable& table) const;
};

// The 54 tests, "ql_abort_xfer" to "kwx_get_voice_state".
std::span<const ApiTest> apiTests();
const ApiTest* findTest(const std::string& name);

// The PBX name of a 16-bit PBX type ("-->Lucent 7400" ...), none for an unknown type.
const char* pbxName(uint32_t type);

} // namespace sondrel
