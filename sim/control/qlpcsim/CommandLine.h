#pragma once

// The command line of `qlpcsim`, the simulator-control command:
//   qlpcsim [--socket PATH] [--timeout MS] list           (both options go before any command)
//   qlpcsim [--socket PATH] add slot=N [key=value ...]     (the simulator file's board keys)
//   qlpcsim [--socket PATH] remove SLOT
//   qlpcsim [--socket PATH] post SLOT pass|CODE[:DATA]
//   qlpcsim [--socket PATH] fault SLOT setting ...          (clear, or key=value; see below)
//   qlpcsim [--socket PATH] event SLOT PORT CODE [HEXBYTES]
//   qlpcsim [--socket PATH] trace SLOT PORT KIND [HEXBYTES]  a board trace record (at most 92 bytes)
// The emulated sets (a port of a board; the board channel is "board"):
//   qlpcsim set SLOT PORT                                   lamps, display, hook, ringer, voice, trace mask
//   qlpcsim phone SLOT PORT handset-off|handset-on|voice-on|voice-off|press BUTTON|release BUTTON
//   qlpcsim inject SLOT clear
//   qlpcsim inject SLOT PORT|board|any CODE|any no-answer|late MS|result RESULT [--times N]
// The PBX (STATION is "SLOT PORT" or "ext EXTENSION"):
//   qlpcsim ring STATION --from NUMBER [--name NAME] [--withheld] [--called NUMBER]
//               [--redirect NUMBER --reason busy|noanswer|always] [--internal]
//               [--trunk-group GROUP] [--trunk-member MEMBER] [--hunt-group GROUP] [--display-first]
//   qlpcsim far STATION answer|busy|hangup
//   qlpcsim carrier SLOT [PORT] drop|return
//   qlpcsim mwi STATION on|off
//   qlpcsim station SLOT PORT EXTENSION [NAME ...]
//   qlpcsim bus SLOT PORT                                   transmit slots and listeners
//   qlpcsim display SLOT PORT ROW TEXT ...                  forces a row of a set's display
//   qlpcsim lamp SLOT PORT ID off|on|flash|flutter|wink|flicker|misc   forces a lamp
//   qlpcsim calls [STATION]                                 the PBX's legs
//   qlpcsim program FILE                                    the PBX's programming anew (a [pbx] section)
//   qlpcsim directory set NUMBER answer|busy|noanswer trunk|internal [NAME ...]
//   qlpcsim directory remove NUMBER
//   qlpcsim timing REACTION DIGIT ANSWER INTERDIGIT         milliseconds
// Fault settings: post=CODE[:DATA], no-answer=0|1, late-ns=N, stuck-in-reset=0|1,
// corrupt-pointers=0|1, progress=0|1, failed-ports=MASK, start-failure=CODE, flash-fails=0|1,
// vpd-stuck=0|1, slow-vpd=0|1; "clear" first resets every fault. Numbers are decimal or 0x-hex.
// progress=1 makes a boot post progress events before its result: the driver answers the reset
// with the first of them, so the reset reads as a self-test failure with the progress code.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/BoardConfig.h"
#include "sim/control/PhoneFrames.h"

namespace sim::control::tool {

enum class Command : uint8_t {
    List, Add, Remove, Post, Fault, Event,
    Set, Phone, Inject, Ring, Far, Carrier, MessageWaiting, Station, Bus, Heard,
    Display, Lamp, Calls, Program, Directory, Timing, Trace,
};

struct Options {
    Command command = Command::List;
    bool help = false;  // --help: only the usage
    std::string socket; // empty: the run root's
    std::optional<uint32_t> timeoutMs; // none: the client's default
    std::string spec;   // add
    unsigned slot = 0;
    uint32_t code = 0;
    uint32_t data = 0;
    std::vector<std::string> settings; // fault
    uint16_t port = 0;
    uint16_t eventCode = 0;
    std::vector<uint8_t> bytes; // event, trace
    uint16_t traceKind = 0;     // trace
    StationAddress station;     // ring, far, mwi
    PhoneAction phoneAction = PhoneAction::HandsetOff;
    uint16_t button = 0;
    FaultRule rule;             // inject
    std::string calling;        // ring
    std::string name;           // ring, station
    bool withheld = false;
    FarAction farAction = FarAction::Answer;
    std::string farDigits;      // far ... digits
    std::string farParty;       // far ... hangup --party NUMBER
    uint32_t farTone[4] = {};   // far ... tone: f1, f2, on, off
    bool clear = false;         // heard --clear
    std::optional<uint16_t> carrierPort; // none: the whole board
    bool on = false;            // carrier present, message waiting on
    std::string extension;      // station
    RingRequest ring;           // ring: what the call carries beyond calling, name and withheld
    uint8_t row = 0;            // display
    std::string text;           // display
    uint16_t lampId = 0;        // lamp
    uint8_t lampMode = 0;       // lamp
    bool oneStation = false;    // calls
    std::string file;           // program
    bool remove = false;        // directory
    std::string number;         // directory
    bool trunk = true;          // directory
    uint8_t behaviour = 0;      // directory (pbx::FarBehaviour)
    uint32_t timing[4] = {};    // timing: reaction, digit, answer, interdigit (ms)
};

struct ParsedCommandLine {
    std::optional<Options> options; // empty: `error` says why
    std::string error;
};

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);
std::string usage();

// Applies fault settings to `faults`; false (with `error`) for one that does not parse.
bool applyFaultSettings(const std::vector<std::string>& settings, board::FaultInjection& faults, std::string& error);

} // namespace sim::control::tool
