/*
 * Turns the words of a qlpcsim command into an Options value, or into an error text, without
 * opening a file or a socket. parseCommandLine reads the leading options, then the verb, and hands
 * the remaining words to that verb's branch, which checks them with the small parsers at the top.
 * Those parsers return false or 0 for text they refuse and may already have written their output
 * by then. A branch can therefore fill Options as it goes, because a failure returns no Options
 * and the partial values are lost. applyFaultSettings serves twice: the parser runs it as a dry
 * check, and callers can run it on real faults.
 */
#include "sim/control/qlpcsim/CommandLine.h"

#include <cctype>
#include <charconv>
#include <iterator>

#include "sim/control/ControlFrames.h"

namespace sim::control::tool {

namespace {

constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;
// Compared against 32-bit values before they are narrowed to 16 bits.
constexpr uint32_t kU16Limit = 0xFFFF;
constexpr size_t kHexDigitsPerByte = 2;

// Reads the whole text as an unsigned 32-bit number: "18" and "0x12" both give 18. A sign, a
// trailing character or a value over 32 bits is refused. The output may be written even when the
// answer is false ("12x" leaves 12), so use it only after true.
bool number(std::string_view text, uint32_t& value)
{
    int base = kDecimalBase;
    // The length test keeps a bare "0x" out of the hex path. It is then read as decimal, stops at
    // the x and is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = kHexBase;
    }
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops quietly at the first character it can't use, so the end must be compared
    // too; without that, "12x" would pass as 12.
    return error == std::errc() && end == text.data() + text.size();
}

// The 64-bit counterpart of number, for times in nanoseconds. It reads decimal only, so "0x10"
// stops at the x and is refused; a minus sign parses because the type is signed, and the last test
// then turns the value down.
bool number64(std::string_view text, int64_t& value)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, kDecimalBase);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// Takes exactly "0" or "1"; words such as "true" are refused and leave the value as it was.
bool flag(std::string_view text, bool& value)
{
    if (text != "0" && text != "1")
        return false;
    value = text == "1";
    return true;
}

// Splits CODE[:DATA] at the first colon: "0x12:5" gives code 18 and data 5, "7" gives code 7 and
// data 0. Both "7:" and ":5" are refused, since number takes no empty text.
bool codeAndData(std::string_view text, uint32_t& code, uint32_t& data)
{
    // Set before parsing so that a code without data replaces data left by an earlier setting.
    data = 0;
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos && !number(text.substr(colon + 1), data))
        return false;
    // With no colon, find gives npos and substr(0, npos) is the whole text, so one call covers
    // both forms.
    return number(text.substr(0, colon), code);
}

// Appends one byte for each pair of hex digits: "0aFF" adds 10 and 255. Empty text passes and adds
// nothing. There is no 0x prefix here; in "0x" the digit parser stops at the x and the text is
// refused.
bool hexBytes(std::string_view text, std::vector<uint8_t>& bytes)
{
    // The even length is what keeps the two-digit read in the loop inside the text; the second
    // test bounds the bytes at kMaxEventData before a single one is stored.
    if (text.size() % kHexDigitsPerByte != 0 || text.size() / kHexDigitsPerByte > kMaxEventData)
        return false;
    for (size_t i = 0; i < text.size(); i += kHexDigitsPerByte) {
        uint8_t byte = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + kHexDigitsPerByte, byte, kHexBase);
        // A pair such as "1g" parses as 1 without an error, and only the end position shows that
        // the second digit was not used.
        if (error != std::errc() || end != text.data() + i + kHexDigitsPerByte)
            return false;
        bytes.push_back(byte);
    }
    return true;
}

// The missing Options are what mark a failure; the error text only explains it.
ParsedCommandLine failure(std::string error) { return {std::nullopt, std::move(error)}; }

constexpr int64_t kNsPerMs = 1'000'000;
// Ten minutes. It bounds both the delay of an injected late answer and each of the four times of
// the timing command.
constexpr uint32_t kMaxLateMs = 600'000;
// Ports run from 0 to 15 wherever portOf checks them; event and trace don't use it and take any
// 16-bit port.
constexpr uint32_t kPortLimit = 16;
constexpr uint32_t kMaxTimeoutMs = 3'600'000;

// Parses into 32 bits first, so that 65536 is refused instead of wrapping to 0. The output is
// written only on success.
bool u16Of(std::string_view text, uint16_t& value)
{
    uint32_t n = 0;
    if (!number(text, n) || n > kU16Limit)
        return false;
    value = static_cast<uint16_t>(n);
    return true;
}

// The port is stored before its range is tested: "20" returns false but leaves 20 behind, so a
// caller must give up on false.
bool portOf(std::string_view text, uint16_t& port)
{
    return u16Of(text, port) && port < kPortLimit;
}

// "SLOT PORT" or "ext EXTENSION" at the front of `rest`; how many words it took (0: neither).
size_t stationOf(const std::vector<std::string>& rest, StationAddress& station)
{
    if (rest.size() < 2)
        return 0;
    // The word "ext" can't be confused with a slot, because it is not a number. Slot and port keep
    // their earlier values in this form, and byExtension tells the two forms apart.
    if (rest[0] == "ext") {
        if (rest[1].empty() || rest[1].size() > kMaxWireText)
            return 0;
        station.byExtension = true;
        station.extension = rest[1];
        return 2;
    }
    uint32_t slot = 0;
    if (!number(rest[0], slot) || slot >= kSlotCount || !portOf(rest[1], station.port))
        return 0;
    station.slot = slot;
    return 2;
}

// inject SLOT PORT|board|any CODE|any no-answer|late MS|result R [--times N]
bool faultRuleOf(const std::vector<std::string>& words, FaultRule& rule)
{
    if (words.size() < 3)
        return false;
    // An empty optional in the rule stands for "any". For a given port or code, emplace() first
    // creates the value inside the optional and the parser then fills it in place.
    if (words[0] == "board")
        rule.port = kWireBoardChannel;
    else if (words[0] != "any" && !portOf(words[0], rule.port.emplace()))
        return false;
    if (words[1] != "any" && !u16Of(words[1], rule.code.emplace()))
        return false;
    // From here `at` points at the next unread word. In "3 any late 250 --times 2" it goes from 2
    // to 3 past the kind and to 4 past the 250, where --times is expected.
    size_t at = 2;
    const std::string& kind = words[at++];
    if (kind == "no-answer") {
        rule.kind = FaultKind::NoAnswer;
    } else if (kind == "late" || kind == "result") {
        uint32_t value = 0;
        // The bound is tested before the read, so "late" or "result" as the last word is refused
        // without reading past the end.
        if (at >= words.size() || !number(words[at++], value))
            return false;
        if (kind == "late") {
            if (value > kMaxLateMs)
                return false;
            rule.kind = FaultKind::Late;
            // Widened before multiplying, as the product outgrows 32 bits: the largest delay,
            // 600,000 ms, is 600,000,000,000 ns.
            rule.lateNs = static_cast<int64_t>(value) * kNsPerMs;
        } else {
            if (value > kU16Limit)
                return false;
            rule.kind = FaultKind::Result;
            rule.result = static_cast<uint16_t>(value);
        }
    } else {
        return false;
    }
    if (at < words.size()) {
        // Exactly two words may be left, --times and its number; the size test comes before the
        // read of the second, so a lone --times is refused.
        if (words[at] != "--times" || at + 2 != words.size() || !number(words[at + 1], rule.times))
            return false;
    }
    return true;
}

} // namespace

// The forms listed here are not derived from the parser; a verb or option added to
// parseCommandLine has to be added to this text by hand.
std::string usage()
{
    return "usage: qlpcsim [--socket PATH] list\n"
           "       qlpcsim [--socket PATH] add slot=N [serial=S] [kind=kwx|kwmr] [channels=N] [post=P] [attach=A] [frame=F]\n"
           "       qlpcsim [--socket PATH] remove SLOT\n"
           "       qlpcsim [--socket PATH] post SLOT pass|CODE[:DATA]\n"
           "       qlpcsim [--socket PATH] fault SLOT clear|key=value ...\n"
           "       qlpcsim [--socket PATH] event SLOT PORT CODE [HEXBYTES]\n"
           "       qlpcsim [--socket PATH] trace SLOT PORT KIND [HEXBYTES]\n"
           "       qlpcsim [--socket PATH] set SLOT PORT\n"
           "       qlpcsim [--socket PATH] phone SLOT PORT handset-off|handset-on|voice-on|voice-off|press B|release B\n"
           "       qlpcsim [--socket PATH] inject SLOT clear\n"
           "       qlpcsim [--socket PATH] inject SLOT PORT|board|any CODE|any no-answer|late MS|result R [--times N]\n"
           "       qlpcsim [--socket PATH] ring SLOT PORT|ext EXT --from NUMBER [--name NAME] [--withheld]\n"
           "               [--called NUMBER] [--redirect NUMBER --reason busy|noanswer|always] [--internal]\n"
           "               [--trunk-group GROUP] [--trunk-member MEMBER] [--hunt-group GROUP] [--display-first]\n"
           "       qlpcsim [--socket PATH] far SLOT PORT|ext EXT answer|busy|hangup [--party NUMBER]\n"
           "       qlpcsim [--socket PATH] far SLOT PORT|ext EXT digits KEYS\n"
           "       qlpcsim [--socket PATH] far SLOT PORT|ext EXT tone F1[+F2] ON OFF\n"
           "       qlpcsim [--socket PATH] heard SLOT PORT|ext EXT [--clear]\n"
           "       qlpcsim [--socket PATH] carrier SLOT [PORT] drop|return\n"
           "       qlpcsim [--socket PATH] mwi SLOT PORT|ext EXT on|off\n"
           "       qlpcsim [--socket PATH] station SLOT PORT EXTENSION [NAME ...]\n"
           "       qlpcsim [--socket PATH] bus SLOT PORT\n"
           "       qlpcsim [--socket PATH] display SLOT PORT ROW TEXT ...\n"
           "       qlpcsim [--socket PATH] lamp SLOT PORT ID off|on|flash|flutter|wink|flicker|misc\n"
           "       qlpcsim [--socket PATH] calls [SLOT PORT|ext EXT]\n"
           "       qlpcsim [--socket PATH] program FILE\n"
           "       qlpcsim [--socket PATH] directory set NUMBER answer|busy|noanswer|sit|fax|machine trunk|internal [NAME ...]\n"
           "       qlpcsim [--socket PATH] directory remove NUMBER\n"
           "       qlpcsim [--socket PATH] timing REACTION DIGIT ANSWER INTERDIGIT\n"
           "       qlpcsim --help\n"
           "--socket PATH: the driver service's simulator-control socket (default: the run root's);\n"
           "--timeout MS: how long to wait for the driver service to answer (default 10000).\n";
}

// Works in one pass: help, leading options, verb, then the verb's own words. Each branch checks
// word counts before it indexes into `rest`, and the order inside those conditions matters for
// that reason.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    Options options;
    size_t at = 0;
    // Help counts only as the sole argument. After "--socket PATH" the word --help is taken as the
    // verb and ends as an unknown command.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        options.help = true;
        return {options, {}};
    }
    // Needs a word after the option, so a final "--socket" without a path falls out of the loop
    // and is reported as an unknown command. The two options may come in either order, and the
    // last of a repeated one wins.
    while (at + 1 < arguments.size() && (arguments[at] == "--socket" || arguments[at] == "--timeout")) {
        if (arguments[at] == "--socket") {
            options.socket = arguments[at + 1];
        } else {
            uint32_t ms = 0;
            // Zero is refused, and the upper bound is one hour.
            if (!number(arguments[at + 1], ms) || ms == 0 || ms > kMaxTimeoutMs)
                return failure("not a time-out in milliseconds: " + arguments[at + 1]);
            options.timeoutMs = ms;
        }
        at += 2;
    }
    if (at >= arguments.size())
        return failure("no command");
    // The increment moves past the verb, so `rest` starts at its first argument and rest[0] is,
    // for many verbs, the slot.
    const std::string& verb = arguments[at++];
    const std::vector<std::string> rest(arguments.begin() + static_cast<std::ptrdiff_t>(at), arguments.end());
    // Stores the slot only once it is known to be below kSlotCount; branches that use stationOf
    // keep their slot in options.station instead.
    const auto slotOf = [&](const std::string& text) {
        uint32_t slot = 0;
        if (!number(text, slot) || slot >= kSlotCount)
            return false;
        options.slot = slot;
        return true;
    };
    if (verb == "list") {
        if (!rest.empty())
            return failure("list takes no arguments");
        options.command = Command::List;
    } else if (verb == "add") {
        if (rest.empty())
            return failure("add needs a board");
        options.command = Command::Add;
        // Rejoins the words with single spaces, giving text like "slot=2 kind=kwx". parseBoardSpec
        // is called only to check it here; what is kept is the text.
        for (const std::string& word : rest)
            options.spec += (options.spec.empty() ? "" : " ") + word;
        if (!parseBoardSpec(options.spec))
            return failure("not a board: " + options.spec);
    } else if (verb == "remove") {
        if (rest.size() != 1 || !slotOf(rest[0]))
            return failure("remove needs a slot");
        options.command = Command::Remove;
    } else if (verb == "post") {
        if (rest.size() != 2 || !slotOf(rest[0]))
            return failure("post needs a slot and a result");
        options.command = Command::Post;
        // "pass" leaves code and data at their initial zeros, which is also what "0" gives.
        if (rest[1] != "pass" && !codeAndData(rest[1], options.code, options.data))
            return failure("not a self-test result: " + rest[1]);
    } else if (verb == "fault") {
        if (rest.size() < 2 || !slotOf(rest[0]))
            return failure("fault needs a slot and settings");
        options.command = Command::Fault;
        options.settings.assign(rest.begin() + 1, rest.end());
        // A dry run on a scratch object: it finds a bad setting before anything is sent, its
        // result is dropped, and the words themselves stay in options.settings.
        board::FaultInjection check;
        std::string error;
        if (!applyFaultSettings(options.settings, check, error))
            return failure(error);
    } else if (verb == "event") {
        uint32_t port = 0;
        uint32_t code = 0;
        // Port and code are parsed into 32-bit locals and compared with the 16-bit limit, which
        // makes the casts below lossless. The count is tested first because the later terms index
        // rest[1] and rest[2].
        if (rest.size() < 3 || rest.size() > 4 || !slotOf(rest[0]) || !number(rest[1], port) || !number(rest[2], code)
            || port > kU16Limit || code > kU16Limit)
            return failure("event needs a slot, a port and a code");
        options.command = Command::Event;
        options.port = static_cast<uint16_t>(port);
        options.eventCode = static_cast<uint16_t>(code);
        // The data word is optional; without it the bytes stay empty.
        if (rest.size() == 4 && !hexBytes(rest[3], options.bytes))
            return failure("not event data: " + rest[3]);
    } else if (verb == "trace") {
        uint32_t port = 0;
        uint32_t kind = 0;
        if (rest.size() < 3 || rest.size() > 4 || !slotOf(rest[0]) || !number(rest[1], port) || !number(rest[2], kind)
            || port > kU16Limit || kind > kU16Limit)
            return failure("trace needs a slot, a port and a kind");
        options.command = Command::Trace;
        options.port = static_cast<uint16_t>(port);
        options.traceKind = static_cast<uint16_t>(kind);
        if (rest.size() == 4 && !hexBytes(rest[3], options.bytes))
            return failure("not trace data: " + rest[3]);
    } else if (verb == "set" || verb == "bus") {
        if (rest.size() != 2 || !slotOf(rest[0]) || !portOf(rest[1], options.port))
            return failure(verb + " needs a slot and a port");
        options.command = verb == "set" ? Command::Set : Command::Bus;
    } else if (verb == "phone") {
        if (rest.size() < 3 || !slotOf(rest[0]) || !portOf(rest[1], options.port))
            return failure("phone needs a slot, a port and an action");
        options.command = Command::Phone;
        const std::string& action = rest[2];
        const bool button = action == "press" || action == "release";
        // This exact count is what lets the chain below read rest[3] for press and release. A
        // button number that u16Of refuses ends in the chain's last branch, as an action that is
        // not known.
        if (rest.size() != (button ? 4u : 3u))
            return failure("press and release take a button, the other actions nothing");
        if (action == "handset-off")
            options.phoneAction = PhoneAction::HandsetOff;
        else if (action == "handset-on")
            options.phoneAction = PhoneAction::HandsetOn;
        else if (action == "voice-on")
            options.phoneAction = PhoneAction::VoiceActive;
        else if (action == "voice-off")
            options.phoneAction = PhoneAction::VoiceInactive;
        else if (button && u16Of(rest[3], options.button))
            options.phoneAction = action == "press" ? PhoneAction::ButtonPress : PhoneAction::ButtonRelease;
        else
            return failure("not a phone action: " + action);
    } else if (verb == "inject") {
        if (rest.size() < 2 || !slotOf(rest[0]))
            return failure("inject needs a slot");
        options.command = Command::Inject;
        // "clear" is recognised only when it stands alone after the slot. Otherwise the words
        // after the slot go to faultRuleOf, whose index 0 is therefore the port.
        if (rest.size() == 2 && rest[1] == "clear") {
            options.rule.kind = FaultKind::Clear;
        } else if (!faultRuleOf(std::vector<std::string>(rest.begin() + 1, rest.end()), options.rule)) {
            return failure("not a fault: PORT|board|any CODE|any no-answer|late MS|result R [--times N]");
        }
    } else if (verb == "ring") {
        const size_t used = stationOf(rest, options.station);
        if (!used)
            return failure("ring needs a station: SLOT PORT or ext EXTENSION");
        options.command = Command::Ring;
        bool haveFrom = false;
        bool haveReason = false;
        // Options that take free text map to the string they fill. A new one needs only a row
        // here, as the loop below does the lookup, the length check and the step over its value.
        const std::pair<const char*, std::string*> fields[] = {
            {"--from", &options.calling},
            {"--name", &options.name},
            {"--called", &options.ring.called},
            {"--redirect", &options.ring.redirect},
            {"--trunk-group", &options.ring.trunkGroup},
            {"--trunk-member", &options.ring.trunkMember},
            {"--hunt-group", &options.ring.huntGroup},
        };
        // Starts after the station's words. An option with a value advances `i` itself, and
        // whatever follows is taken as the value even if it begins with dashes. An option missing
        // its value at the end of the line is reported as not being a ring option.
        for (size_t i = used; i < rest.size(); ++i) {
            std::string* field = nullptr;
            for (const auto& [name, target] : fields)
                if (rest[i] == name)
                    field = target;
            if (rest[i] == "--withheld") {
                options.withheld = true;
            } else if (rest[i] == "--display-first") {
                options.ring.displayFirst = true;
            } else if (rest[i] == "--internal") {
                options.ring.trunk = false;
            } else if (rest[i] == "--reason" && i + 1 < rest.size()) {
                const std::string& reason = rest[++i];
                haveReason = true;
                if (reason == "busy")
                    options.ring.reason = 1;
                else if (reason == "noanswer")
                    options.ring.reason = 2;
                else if (reason == "always")
                    options.ring.reason = 3;
                else
                    return failure("--reason takes busy, noanswer or always");
            } else if (field && i + 1 < rest.size()) {
                // Remembers that --from was given, whatever its text, by comparing the target's
                // address.
                haveFrom = haveFrom || field == &options.calling;
                *field = rest[++i];
                if (field->size() > kMaxWireText)
                    return failure("too long: " + *field);
            } else {
                return failure("not a ring option: " + rest[i]);
            }
        }
        if (!haveFrom && !options.withheld)
            return failure("ring needs --from NUMBER (or --withheld)");
        // True when just one of the two is present. With a redirect and no reason it compares
        // false with true and fails; with both or neither the sides are equal. An empty redirect
        // number counts as none.
        if (options.ring.redirect.empty() != !haveReason)
            return failure("--redirect and --reason go together");
    } else if (verb == "heard") {
        const size_t used = stationOf(rest, options.station);
        // The word after the station may only be --clear, and the size test ahead of it keeps
        // rest[used] in range.
        if (!used || rest.size() > used + 1 || (rest.size() == used + 1 && rest[used] != "--clear"))
            return failure("heard needs a station (SLOT PORT or ext EXTENSION) and may take --clear");
        options.command = Command::Heard;
        options.clear = rest.size() == used + 1;
    } else if (verb == "far" && stationOf(rest, options.station)
               && rest.size() == stationOf(rest, options.station) + 3
               && rest[stationOf(rest, options.station)] == "hangup") {
        // One of the station's far parties, by its number, hangs up.
        const size_t used = stationOf(rest, options.station);
        // Reached only with three words after the station, as in "far 1 3 hangup --party 204", so
        // both indexes exist. A hangup without --party is handled by the last of the far branches.
        if (rest[used + 1] != "--party" || rest[used + 2].empty()
            || rest[used + 2].find_first_not_of("0123456789*#") != std::string::npos)
            return failure("far ... hangup takes --party NUMBER");
        options.command = Command::Far;
        options.farAction = FarAction::HangUp;
        options.farParty = rest[used + 2];
    } else if (verb == "far" && stationOf(rest, options.station) && rest.size() > stationOf(rest, options.station) + 1) {
        // Takes the far forms with two or more words after the station. A single word, a missing
        // one or a bad station falls through to the branch shared with mwi, which gives the error
        // for the latter two. The order of the three branches matters.
        const size_t used = stationOf(rest, options.station);
        options.command = Command::Far;
        const std::string& what = rest[used];
        if (what == "digits" && rest.size() == used + 2) {
            options.farAction = FarAction::Digits;
            options.farDigits = rest[used + 1];
            // Capitals are made before the check, so "12ab#" is stored as "12AB#". The cast to
            // unsigned char is needed because toupper is undefined for negative values.
            for (char& c : options.farDigits)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (options.farDigits.empty() || options.farDigits.size() > 32
                || options.farDigits.find_first_not_of("0123456789*#ABCD") != std::string::npos)
                return failure("far digits takes up to 32 keys of 0-9, *, #, A-D");
        } else if (what == "tone" && rest.size() == used + 4) {
            options.farAction = FarAction::Tone;
            const std::string& frequencies = rest[used + 1];
            // "350+440" fills the first two entries with 350 and 440. With "1000" there is no
            // plus, substr takes the whole word and the second entry stays 0.
            const size_t plus = frequencies.find('+');
            // Hides the outer number within this branch and is stricter: one to six decimal
            // digits, no 0x. That bound means stoul has neither a bad character nor an overflow to
            // throw for. "350+" fails on its empty second half.
            const auto number = [](const std::string& text, uint32_t& value) {
                if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
                    return false;
                value = static_cast<uint32_t>(std::stoul(text));
                return true;
            };
            if (!number(frequencies.substr(0, plus), options.farTone[0])
                || (plus != std::string::npos && !number(frequencies.substr(plus + 1), options.farTone[1]))
                || !number(rest[used + 2], options.farTone[2]) || !number(rest[used + 3], options.farTone[3]))
                return failure("far tone takes F1[+F2] ON OFF (Hz, ms)");
        } else {
            return failure("far takes answer, busy, hangup, digits KEYS or tone F1[+F2] ON OFF");
        }
    } else if (verb == "far" || verb == "mwi") {
        const size_t used = stationOf(rest, options.station);
        // Exactly one word must follow the station, which makes rest[used] the action for both
        // verbs.
        if (!used || rest.size() != used + 1)
            return failure(verb + " needs a station (SLOT PORT or ext EXTENSION) and what to do");
        const std::string& what = rest[used];
        if (verb == "far") {
            options.command = Command::Far;
            if (what == "answer")
                options.farAction = FarAction::Answer;
            else if (what == "busy")
                options.farAction = FarAction::Busy;
            else if (what == "hangup")
                options.farAction = FarAction::HangUp;
            else
                return failure("far takes answer, busy or hangup");
        } else {
            options.command = Command::MessageWaiting;
            if (what != "on" && what != "off")
                return failure("mwi takes on or off");
            options.on = what == "on";
        }
    } else if (verb == "carrier") {
        if (rest.size() < 2 || rest.size() > 3 || !slotOf(rest[0]))
            return failure("carrier needs a slot, an optional port and drop or return");
        options.command = Command::Carrier;
        // The middle word is a port only when there are three words. "carrier 1 drop" leaves
        // carrierPort empty, while "carrier 1 5 drop" sets it to 5.
        if (rest.size() == 3 && !portOf(rest[1], options.carrierPort.emplace()))
            return failure("not a port: " + rest[1]);
        const std::string& what = rest.back();
        if (what != "drop" && what != "return")
            return failure("carrier takes drop or return");
        options.on = what == "return";
    } else if (verb == "station") {
        if (rest.size() < 3 || !slotOf(rest[0]) || !portOf(rest[1], options.port) || rest[2].size() > kMaxWireText)
            return failure("station needs a slot, a port and an extension");
        options.command = Command::Station;
        options.extension = rest[2];
        // Name words are joined by single spaces, so a name needs no quotes on the command line;
        // the length is checked on the joined text, spaces included.
        for (size_t i = 3; i < rest.size(); ++i)
            options.name += (options.name.empty() ? "" : " ") + rest[i];
        if (options.name.size() > kMaxWireText)
            return failure("the name is too long");
    } else if (verb == "display") {
        uint32_t row = 0;
        if (rest.size() < 3 || !slotOf(rest[0]) || !portOf(rest[1], options.port) || !number(rest[2], row)
            || row >= kMaxWireRows)
            return failure("display needs a slot, a port, a row and the text");
        options.command = Command::Display;
        options.row = static_cast<uint8_t>(row);
        // The separator depends on the index, not on the text so far, so an empty first word still
        // yields a leading space: "" and "HI" give " HI". With no words after the row the text
        // stays empty.
        for (size_t i = 3; i < rest.size(); ++i)
            options.text += (i > 3 ? " " : "") + rest[i];
        if (options.text.size() > kMaxWireText)
            return failure("the text is too long");
    } else if (verb == "lamp") {
        // The order of this table sets the numbers sent: a mode is its position plus one, so off
        // is 1, flash is 3 and misc is 7. Zero is left to mean that no name matched.
        static const char* const kModes[] = {"off", "on", "flash", "flutter", "wink", "flicker", "misc"};
        if (rest.size() != 4 || !slotOf(rest[0]) || !portOf(rest[1], options.port) || !u16Of(rest[2], options.lampId))
            return failure("lamp needs a slot, a port, a lamp id and a mode");
        options.command = Command::Lamp;
        for (size_t i = 0; i < std::size(kModes); ++i)
            if (rest[3] == kModes[i])
                options.lampMode = static_cast<uint8_t>(i + 1);
        if (options.lampMode == 0)
            return failure("not a lamp mode: " + rest[3]);
    } else if (verb == "calls") {
        options.command = Command::Calls;
        if (!rest.empty()) {
            const size_t used = stationOf(rest, options.station);
            // The station must use up all the words; anything left over is refused.
            if (!used || used != rest.size())
                return failure("calls takes nothing or a station (SLOT PORT or ext EXTENSION)");
            options.oneStation = true;
        }
    } else if (verb == "program") {
        if (rest.size() != 1 || rest[0].empty())
            return failure("program needs the file of a [pbx] section");
        options.command = Command::Program;
        options.file = rest[0];
    } else if (verb == "directory") {
        options.command = Command::Directory;
        // Both accepted forms have at least two words, so the number can be read from rest[1]
        // after this chain for either of them.
        if (rest.size() == 2 && rest[0] == "remove") {
            options.remove = true;
        } else if (rest.size() >= 4 && rest[0] == "set") {
            const std::string& behaviour = rest[2];
            // These numbers go out as they are and have to agree with pbx::FarBehaviour.
            if (behaviour == "answer")
                options.behaviour = 0;
            else if (behaviour == "busy")
                options.behaviour = 1;
            else if (behaviour == "noanswer")
                options.behaviour = 2;
            else if (behaviour == "sit")
                options.behaviour = 3;
            else if (behaviour == "fax")
                options.behaviour = 4;
            else if (behaviour == "machine")
                options.behaviour = 5;
            else
                return failure("a far party answers, is busy or does not answer (answer|busy|noanswer|sit|fax|machine)");
            if (rest[3] != "trunk" && rest[3] != "internal")
                return failure("a far party is trunk or internal");
            options.trunk = rest[3] == "trunk";
            for (size_t i = 4; i < rest.size(); ++i)
                options.name += (i > 4 ? " " : "") + rest[i];
        } else {
            return failure("directory takes set NUMBER answer|busy|noanswer trunk|internal [NAME] or remove NUMBER");
        }
        options.number = rest[1];
        // Shared by set and remove; for remove the name is still empty and passes.
        if (options.number.empty() || options.number.size() > kMaxWireText || options.name.size() > kMaxWireText)
            return failure("not a far party's number or name");
    } else if (verb == "timing") {
        // The word count must equal the array's size, which keeps the index below in bounds. The
        // order is fixed: reaction, digit, answer, interdigit. Zero is accepted.
        if (rest.size() != std::size(options.timing))
            return failure("timing needs four times in milliseconds: reaction, digit, answer, interdigit");
        options.command = Command::Timing;
        for (size_t i = 0; i < rest.size(); ++i)
            if (!number(rest[i], options.timing[i]) || options.timing[i] > kMaxLateMs)
                return failure("not a time in milliseconds: " + rest[i]);
    } else {
        return failure("unknown command: " + verb);
    }
    return {options, {}};
}

// Works from left to right straight on the caller's object. "clear post=7" ends with only the post
// fault, "post=7 clear" with none. On false, the settings before the refused one stay applied, so
// check on a scratch object first if that matters.
bool applyFaultSettings(const std::vector<std::string>& settings, board::FaultInjection& faults, std::string& error)
{
    for (const std::string& setting : settings) {
        if (setting == "clear") {
            faults = {};
            continue;
        }
        const size_t equals = setting.find('=');
        const std::string_view key = std::string_view(setting).substr(0, equals);
        // Without an equals sign the value is left empty here, because npos + 1 wraps to 0 and
        // substr would return the whole setting as its value.
        const std::string_view value =
            equals == std::string::npos ? std::string_view() : std::string_view(setting).substr(equals + 1);
        bool ok = equals != std::string::npos;
        // The empty branch sends a word without an equals sign past the key tests, straight to the
        // error below.
        if (!ok) {
        } else if (key == "post") {
            ok = codeAndData(value, faults.postFailureCode, faults.postFailureData);
        } else if (key == "no-answer") {
            ok = flag(value, faults.noAnswer);
        } else if (key == "late-ns") {
            // The only setting read by number64: 64 bits wide and decimal only, unlike the codes
            // and masks, where 0x0A and 10 are the same.
            ok = number64(value, faults.lateAnswerNs);
        } else if (key == "stuck-in-reset") {
            ok = flag(value, faults.neverLeavesReset);
        } else if (key == "corrupt-pointers") {
            ok = flag(value, faults.corruptPointerTable);
        } else if (key == "progress") {
            ok = flag(value, faults.progressEvents);
        } else if (key == "failed-ports") {
            ok = number(value, faults.failedPorts);
        } else if (key == "start-failure") {
            ok = number(value, faults.startFailureCode);
        } else if (key == "flash-fails") {
            ok = flag(value, faults.flashWriteFails);
        } else if (key == "vpd-stuck") {
            ok = flag(value, faults.vpdFlagStuck);
        } else if (key == "slow-vpd") {
            ok = flag(value, faults.slowVpdReads);
        } else {
            // An unknown key fails just like a bad value, and the message quotes the whole setting
            // in both cases.
            ok = false;
        }
        if (!ok) {
            error = "not a fault setting: " + setting;
            return false;
        }
    }
    return true;
}

} // namespace sim::control::tool
