// qlpcsim's commands carried out over a connection to the simulator-control socket: what the
// program prints and the exit code it returns, with the output kept by the caller (the program
// prints it; the scenario runner reads it).

#include "sim/control/qlpcsim/Run.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "sim/control/TraceVerbs.h"
#include "sim/voicebus/VoiceHost.h"

namespace sim::control::tool {

// Carries out one parsed command as requests on a ControlClient and turns the answer into text and
// an exit code. connectAndRun opens the connection itself and runArguments takes one that is
// already open; both parse first, deal with usage errors and help, and then hand over to run,
// whose switch picks the request. Text gathers in the two strings of ToolOutput, so nothing here
// writes to a stream. A failed request goes through Reporter, which words the error and gives the
// exit code that run returns.
void ToolOutput::print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    append(m_output, format, args);
    va_end(args);
}

void ToolOutput::error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    append(m_errors, format, args);
    va_end(args);
}

// Formats in two passes, one to measure and one to write, so text of any length fits without a
// fixed buffer.
void ToolOutput::append(std::string& to, const char* format, va_list args)
{
    // The measuring pass uses up the list it is given, so it gets a copy and args stays fresh for
    // the writing pass.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative count is a formatting error and zero is empty text; both leave the string as it
    // was.
    if (needed <= 0)
        return;
    const size_t at = to.size();
    // vsnprintf also writes a terminating zero, so room is made for it and then cut off again.
    // Adding "abc" to five characters grows the string to 9, writes from index 5 and ends at 8.
    to.resize(at + static_cast<size_t>(needed) + 1);
    std::vsnprintf(to.data() + at, static_cast<size_t>(needed) + 1, format, args);
    to.resize(at + static_cast<size_t>(needed));
}

namespace {

// The state words the board tools use (qlpcdemo, qlpcload): the boot code's reset and self-test
// as "starting", a passed self-test as "booted", the application as "running".
const char* bootStateName(sim::board::BootState state)
{
    switch (state) {
    case sim::board::BootState::HeldInReset: return "reset";
    case sim::board::BootState::Booting: return "starting";
    case sim::board::BootState::Ready: return "booted";
    case sim::board::BootState::Failed: return "boot failed";
    case sim::board::BootState::Application: return "running";
    }
    // The switch has no default, so a compiler can warn when a new state lacks a case; a value
    // outside the enumerators ends here.
    return "unknown";
}

// What the board's own self-test said, from where its boot code went.
const char* selfTestName(sim::board::BootState state)
{
    // The result is read from the boot state alone. A board configured to fail but still booting
    // therefore says "not run", even though the list line names the configured failure.
    switch (state) {
    case sim::board::BootState::HeldInReset:
    case sim::board::BootState::Booting: return "not run";
    case sim::board::BootState::Ready:
    case sim::board::BootState::Application: return "passed";
    case sim::board::BootState::Failed: return "failed";
    }
    return "unknown";
}

// The serial as the system writes it: two letters ('0' for none) and six digits, "QL000101".
std::string serialText(uint32_t serial)
{
    // The number sits in the low 20 bits with two five-bit letters above it, and the top two bits
    // are not shown. For 0x22C00065 the first letter is 17 (0x40 + 17 is 'Q'), the second is 12
    // ('L') and the number is 0x65, or 101, which gives "QL000101". A plain 77 has no letters and
    // reads "00000077".
    constexpr unsigned kFirstShift = 25;
    constexpr unsigned kSecondShift = 20;
    constexpr uint32_t kLetterMask = 0x1F;
    constexpr uint32_t kNumberMask = 0xFFFFF;
    constexpr char kLetterBase = 0x40;
    const auto letter = [&](uint32_t value) { return value == 0 ? '0' : static_cast<char>(kLetterBase + value); };
    // Twenty bits reach 1048575, which is seven digits, so the longest text is nine characters and
    // the terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "%c%c%06u", letter((serial >> kFirstShift) & kLetterMask),
                  letter((serial >> kSecondShift) & kLetterMask), serial & kNumberMask);
    return text;
}

const char* lampModeName(uint8_t mode)
{
    // Modes count from 1: mode 1 is "off" and mode 7 is "misc". Mode 0 and anything from 8 up give
    // "?", and the lower bound is tested before the subtraction so that 0 does not index outside
    // the table.
    static const char* const kNames[] = {"off", "on", "flash", "flutter", "wink", "flicker", "misc"};
    constexpr uint8_t kFirstMode = 1;
    return mode >= kFirstMode && mode < kFirstMode + std::size(kNames) ? kNames[mode - kFirstMode] : "?";
}

} // namespace

// The first lines come out for every set, while the caller, lamp and message lines depend on the
// state. A reader of the text has to take a missing line as "none" or "off".
void printSet(ToolOutput& out, unsigned slot, unsigned port, const SetState& state)
{
    const auto has = [&](uint8_t bit) { return (state.flags & bit) != 0; };
    out.print("set %u %u %s %s carrier %s ringer %s (mode %u volume %u)\n", slot, port,
                has(setFlag::kRunning) ? "running" : "stopped", has(setFlag::kOffHook) ? "off-hook" : "on-hook",
                has(setFlag::kCarrier) ? "present" : "lost", has(setFlag::kRinging) ? "on" : "off", state.ringerMode,
                state.ringerVolume);
    out.print("voice devices 0x%04x volume %u phone handset %s voice %s\n", state.voiceDevices, state.voiceVolume,
                has(setFlag::kHandsetOff) ? "off" : "on", has(setFlag::kPhoneVoice) ? "active" : "inactive");
    for (size_t row = 0; row < state.rows.size(); ++row)
        out.print("display %zu \"%s\"\n", row, state.rows[row].c_str());
    out.print("cursor %u %u\n", state.cursorRow, state.cursorColumn);
    // One known number is enough for the line, and the other then shows as an empty pair of
    // quotes.
    if (!state.calling.empty() || !state.called.empty())
        out.print("caller \"%s\" called \"%s\"\n", state.calling.c_str(), state.called.c_str());
    for (const LampState& lamp : state.lamps)
        out.print("lamp 0x%04x %s\n", lamp.id, lampModeName(lamp.mode));
    if (has(setFlag::kMessageWaiting))
        out.print("message waiting\n");
}

namespace {

void printBus(ToolOutput& out, unsigned slot, unsigned port, const BusState& state)
{
    out.print("bus type %u speed %u translation %u\n", state.busType, state.clockSpeed, state.translation);
    for (const BearerState& bearer : state.bearers) {
        out.print("port %u %u bearer %u", slot, port, bearer.bearer);
        // The test is whether a value is there and not whether it is nonzero, so time slot 0
        // prints as a slot and stays apart from "none". The same holds for the listening side
        // below.
        if (bearer.transmitSlot)
            out.print(" transmits %u", *bearer.transmitSlot);
        else
            out.print(" transmits none");
        if (bearer.listensTo)
            out.print(" listens %u", *bearer.listensTo);
        else
            out.print(" listens none");
        out.print("\n");
        for (const BusEndpoint& listener : bearer.listeners) {
            // A voice board's party by the name its library opens it by.
            if (const auto name = sim::voicebus::voicePartyName({listener.device, listener.port, listener.bearer}))
                out.print("  listener %s\n", name->c_str());
            else
                out.print("  listener device %u port %u bearer %u\n", listener.device, listener.port,
                            listener.bearer);
        }
    }
}

const char* legStateName(uint8_t state)
{
    // Unlike the lamp modes these count from 0: state 0 is "dialing", 8 is "conference" and 9 or
    // more gives "?". The order of the names is the meaning of the numbers, so a new state goes at
    // the end.
    static const char* const kNames[] = {"dialing", "ringback", "busy", "reorder", "ringing",
                                         "active", "held", "consult-held", "conference"};
    return state < std::size(kNames) ? kNames[state] : "?";
}

void printCalls(ToolOutput& out, const std::vector<CallRecord>& calls)
{
    for (const CallRecord& call : calls) {
        // A record with this flag joins two far parties, so its line names both of them and no
        // station. The rest of the loop, which prints the station's side, is skipped.
        if (call.flags & callFlag::kFarJoin) {
            out.print("call %llu joined far \"%s\" with far \"%s\" names \"%s\" \"%s\"\n",
                      static_cast<unsigned long long>(call.id), call.farNumber.c_str(), call.joinedNumber.c_str(),
                      call.farName.c_str(), call.joinedName.c_str());
            continue;
        }
        out.print("call %llu station %u %u ext \"%s\" %s", static_cast<unsigned long long>(call.id), call.slot,
                    call.port, call.extension.c_str(), legStateName(call.state));
        // The value 0xFFFF leaves the word out, while appearance 0 is printed. The line is built
        // in pieces, and the newline comes after the optional peer.
        if (call.appearance != 0xFFFF)
            out.print(" appearance %u", call.appearance);
        out.print("%s%s far \"%s\" \"%s\"", (call.flags & callFlag::kOutgoing) ? " outgoing" : " incoming",
                    (call.flags & callFlag::kCurrent) ? " current" : "", call.farNumber.c_str(), call.farName.c_str());
        if (call.flags & callFlag::kPeer)
            out.print(" peer %u %u", call.peerSlot, call.peerPort);
        out.print("\n");
    }
}

// The text of a [pbx] section from a file, at most what the control socket carries.
bool readProgramming(const std::string& path, std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // A file that cannot be opened leaves the caller's text untouched; from here on a failure may
    // leave part of the file in it.
    text.clear();
    char buffer[4096];
    size_t got = 0;
    // The size is tested after each read, so an oversized file stops the loop with at most one
    // buffer (4096 bytes) beyond the limit in memory, however long the file is.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= kMaxProgrammingText)
        text.append(buffer, got);
    // fread gives 0 both at the end and on an error, so ferror tells them apart, and it has to be
    // asked before the file is closed. Text of exactly the limit passes; one byte more is refused.
    const bool ok = !std::ferror(file) && text.size() <= kMaxProgrammingText;
    std::fclose(file);
    return ok;
}

// Says what went wrong the way the other programs do: the error's text, and for the connection
// to the driver service what the person can do about it.
struct Reporter {
    ToolOutput& out;
    std::string verb;
    std::string socket;
    std::chrono::milliseconds timeout{};

    // Returns the exit code as well as printing, so that run can end a case with one statement.
    // Success prints nothing and gives 0; every error gives kExitFailed.
    int operator()(const platform::base::Status& status) const
    {
        if (status)
            return 0;
        using platform::base::ErrorCode;
        const ErrorCode error = status.error();
        switch (error) {
        // This code has two meanings. Before the connection stands it means that no socket is
        // there; afterwards it is the service's answer, for example for an empty slot, and takes
        // the general wording at the end.
        case ErrorCode::FileNotFound:
            if (!connected) {
                out.error("qlpcsim: the driver service is not running (nothing answers at %s)\n",
                             socket.c_str());
                return kExitFailed;
            }
            break;
        // A timeout is worded the same while connecting and while waiting for an answer, so
        // connected is not asked here.
        case ErrorCode::Timeout:
            out.error("qlpcsim: the driver service does not answer (no answer from %s in %lld ms)\n",
                         socket.c_str(), static_cast<long long>(timeout.count()));
            return kExitFailed;
        case ErrorCode::BrokenPipe:
            out.error("qlpcsim: %s: the driver service closed the connection (did it stop?)\n",
                         verb.c_str());
            return kExitFailed;
        // Before the connection the refusal concerns the socket, so its path is named; afterwards
        // it concerns the command, and the general line names the verb.
        case ErrorCode::AccessDenied:
            if (!connected) {
                out.error("qlpcsim: %s (%s)\n", platform::base::systemMessage(error).c_str(),
                             socket.c_str());
                return kExitFailed;
            }
            break;
        default: break;
        }
        out.error("qlpcsim: %s: %s\n", verb.c_str(), platform::base::systemMessage(error).c_str());
        return kExitFailed;
    }

    // Stays false while connectAndRun is connecting and is set by run, which already has an open
    // client. It decides how FileNotFound and AccessDenied are worded.
    bool connected = false;
};

} // namespace

std::string verbOf(const std::vector<std::string>& arguments)
{
    // The first word after the options.
    for (size_t at = 0; at < arguments.size(); at += 2)
        if (arguments[at] != "--socket" && arguments[at] != "--timeout")
            return arguments[at];
    return {};
}

int run(const Options& options, ControlClient& client, ToolOutput& out, const std::string& verb,
        const std::string& socket)
{
    Reporter report{out};
    report.verb = verb;
    report.socket = socket.empty() ? controlSocketPath() : socket;
    // This is for the wording of a timeout message; the client keeps the timeout it was connected
    // with.
    report.timeout = options.timeoutMs ? std::chrono::milliseconds(*options.timeoutMs) : kDefaultControlTimeout;
    report.connected = true;
    switch (options.command) {
    case tool::Command::List: {
        auto boards = client.list();
        if (!boards)
            return report(platform::base::fail(boards.error()));
        for (const BoardInfo& info : *boards) {
            // Code 0 means that no failure is configured, so the part in brackets is left out for
            // it.
            const uint32_t configured = info.faults.postFailureCode;
            // A channel count of 0 means that the board's spec names none, and the number that
            // belongs to its kind is printed instead.
            out.print("slot %u serial %s kind %s channels %u state %s self-test %s", info.spec.slot,
                        serialText(info.serial).c_str(), info.spec.kind == sim::images::BoardKind::Kwmr ? "kwmr" : "kwx",
                        info.spec.channels ? info.spec.channels : portsOf(info.spec.kind),
                        bootStateName(info.bootState), selfTestName(info.bootState));
            if (configured != 0)
                out.print(" (configured to fail: 0x%08x:%u)", configured, info.faults.postFailureData);
            out.print(" frame %s\n", info.spec.frame.c_str());
        }
        return 0;
    }
    case tool::Command::Add: return report(client.add(options.spec));
    case tool::Command::Remove: return report(client.remove(options.slot));
    case tool::Command::Post: return report(client.setPostResult(options.slot, options.code, options.data));
    case tool::Command::Fault: {
        // setFaults sends the whole fault record, so the board's present one is fetched first and
        // the settings are laid over it. Without this, a command that names one fault would reset
        // the others, the configured self-test failure among them.
        auto boards = client.list();
        if (!boards)
            return report(platform::base::fail(boards.error()));
        for (const BoardInfo& info : *boards) {
            if (info.spec.slot != options.slot)
                continue;
            sim::board::FaultInjection faults = info.faults;
            std::string error;
            (void)tool::applyFaultSettings(options.settings, faults, error);
            return report(client.setFaults(options.slot, faults));
        }
        // An empty slot is found in the list, so this message is printed without a setFaults
        // request being sent.
        out.error("qlpcsim: fault: no board in slot %u\n", options.slot);
        return kExitFailed;
    }
    case tool::Command::Event:
        return report(client.postEvent(options.slot, options.port, options.eventCode, options.bytes));
    case tool::Command::Set: {
        auto state = client.setState({options.slot, options.port});
        if (!state)
            return report(platform::base::fail(state.error()));
        printSet(out, options.slot, options.port, *state);
        // The board trace mask of a line port (the board channel has none).
        if (auto mask = traceMask(client, {options.slot, options.port}))
            out.print("trace mask 0x%08x\n", *mask);
        // A port whose trace mask cannot be read still ends with 0, since the set's own state was
        // read and printed.
        return 0;
    }
    case tool::Command::Trace:
        return report(postTraceRecord(client, options.slot, options.port, options.traceKind, options.bytes));
    case tool::Command::Bus: {
        auto state = client.voiceBus({options.slot, options.port});
        if (!state)
            return report(platform::base::fail(state.error()));
        printBus(out, options.slot, options.port, *state);
        return 0;
    }
    case tool::Command::Phone:
        return report(client.phoneSide({options.slot, options.port}, options.phoneAction, options.button));
    case tool::Command::Inject: return report(client.commandFault(options.slot, options.rule));
    case tool::Command::Ring: {
        // The options are const, so the request is a copy; the station, the caller and the
        // withheld mark are parsed into fields of their own and are filled in here.
        RingRequest request = options.ring;
        request.station = options.station;
        request.calling = options.calling;
        request.name = options.name;
        request.withheld = options.withheld;
        auto id = client.ring(request);
        if (!id)
            return report(platform::base::fail(id.error()));
        out.print("call %llu\n", static_cast<unsigned long long>(*id));
        return 0;
    }
    case tool::Command::Far:
        if (options.farAction == FarAction::Digits)
            return report(client.farDigits(options.station, options.farDigits));
        if (options.farAction == FarAction::Tone)
            return report(client.farTone(options.station, options.farTone[0], options.farTone[1], options.farTone[2],
                                          options.farTone[3]));
        // A hang-up that names a party goes out as its own request. Without a name it falls
        // through to farParty, like the actions that have no branch here.
        if (options.farAction == FarAction::HangUp && !options.farParty.empty())
            return report(client.farHangUp(options.station, options.farParty));
        return report(client.farParty(options.station, options.farAction));
    case tool::Command::Heard: {
        auto digits = client.heard(options.station, options.clear);
        if (!digits)
            return report(platform::base::fail(digits.error()));
        out.print("%s\n", digits->c_str());
        return 0;
    }
    case tool::Command::Carrier: return report(client.carrier(options.slot, options.carrierPort, options.on));
    case tool::Command::MessageWaiting: return report(client.messageWaiting(options.station, options.on));
    case tool::Command::Station:
        return report(client.programStation({options.slot, options.port}, options.extension, options.name));
    case tool::Command::Display:
        return report(client.forceDisplay({options.slot, options.port}, options.row, options.text));
    case tool::Command::Lamp:
        return report(client.forceLamp({options.slot, options.port}, options.lampId, options.lampMode));
    case tool::Command::Calls: {
        // Without a station on the command line the empty optional asks for the calls of all
        // stations. The type is spelled out because an address and nullopt have no common type.
        auto calls = client.calls(options.oneStation ? std::optional<StationAddress>(options.station) : std::nullopt);
        if (!calls)
            return report(platform::base::fail(calls.error()));
        printCalls(out, *calls);
        return 0;
    }
    case tool::Command::Program: {
        std::string text;
        // The file is read by this program and its text is sent, so the path is resolved here and
        // not by the service. If it cannot be read or is too long, no request is made.
        if (!readProgramming(options.file, text)) {
            out.error("qlpcsim: cannot read %s\n", options.file.c_str());
            return kExitFailed;
        }
        return report(client.loadProgramming(text));
    }
    case tool::Command::Directory:
        if (options.remove)
            return report(client.removeFarParty(options.number));
        return report(client.setFarParty(options.number, options.name, options.trunk, options.behaviour));
    case tool::Command::Timing:
        return report(client.setTiming(options.timing[0], options.timing[1], options.timing[2], options.timing[3]));
    }
    // A command value without a case above ends as a usage error.
    return kExitUsage;
}

int runArguments(const std::vector<std::string>& arguments, ControlClient& client, ToolOutput& out,
                 const std::string& where)
{
    // A socket or timeout among the arguments is parsed but has no effect on the client, which is
    // already connected.
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    if (!parsed.options) {
        out.error("qlpcsim: %s\n%s", parsed.error.c_str(), usage().c_str());
        return kExitUsage;
    }
    if (parsed.options->help) {
        out.print("%s", usage().c_str());
        return 0;
    }
    return run(*parsed.options, client, out, verbOf(arguments), where);
}

int connectAndRun(const std::vector<std::string>& arguments, ToolOutput& out)
{
    // Parsing comes before connecting, so help and usage errors work when no service is running.
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    if (!parsed.options) {
        out.error("qlpcsim: %s\n%s", parsed.error.c_str(), usage().c_str());
        return kExitUsage;
    }
    const Options& options = *parsed.options;
    if (options.help) {
        out.print("%s", usage().c_str());
        return 0;
    }
    // connected keeps its default of false here, so a failure to connect is worded as a missing or
    // closed socket; run makes a Reporter of its own for what follows.
    Reporter report{out};
    report.socket = options.socket.empty() ? controlSocketPath() : options.socket;
    report.timeout = options.timeoutMs ? std::chrono::milliseconds(*options.timeoutMs) : kDefaultControlTimeout;
    report.verb = verbOf(arguments);
    auto client = ControlClient::connect(report.socket, report.timeout);
    if (!client)
        return report(platform::base::fail(client.error()));
    return run(options, *client, out, report.verb, report.socket);
}

} // namespace sim::control::tool
