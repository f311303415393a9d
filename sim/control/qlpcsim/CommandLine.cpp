#include "sim/control/qlpcsim/CommandLine.h"

#include <charconv>

#include "sim/control/ControlFrames.h"

namespace sim::control::tool {

namespace {

constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;
constexpr uint32_t kU16Limit = 0xFFFF;
constexpr size_t kHexDigitsPerByte = 2;

bool number(std::string_view text, uint32_t& value)
{
    int base = kDecimalBase;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = kHexBase;
    }
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

bool number64(std::string_view text, int64_t& value)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, kDecimalBase);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

bool flag(std::string_view text, bool& value)
{
    if (text != "0" && text != "1")
        return false;
    value = text == "1";
    return true;
}

bool codeAndData(std::string_view text, uint32_t& code, uint32_t& data)
{
    data = 0;
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos && !number(text.substr(colon + 1), data))
        return false;
    return number(text.substr(0, colon), code);
}

bool hexBytes(std::string_view text, std::vector<uint8_t>& bytes)
{
    if (text.size() % kHexDigitsPerByte != 0 || text.size() / kHexDigitsPerByte > kMaxEventData)
        return false;
    for (size_t i = 0; i < text.size(); i += kHexDigitsPerByte) {
        uint8_t byte = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + kHexDigitsPerByte, byte, kHexBase);
        if (error != std::errc() || end != text.data() + i + kHexDigitsPerByte)
            return false;
        bytes.push_back(byte);
    }
    return true;
}

ParsedCommandLine failure(std::string error) { return {std::nullopt, std::move(error)}; }

} // namespace

std::string usage()
{
    return "usage: qlpcsim [--socket PATH] list\n"
           "       qlpcsim [--socket PATH] add slot=N [serial=S] [kind=kwx|kwmr] [channels=N] [post=P] [attach=A] [frame=F]\n"
           "       qlpcsim [--socket PATH] remove SLOT\n"
           "       qlpcsim [--socket PATH] post SLOT pass|CODE[:DATA]\n"
           "       qlpcsim [--socket PATH] fault SLOT clear|key=value ...\n"
           "       qlpcsim [--socket PATH] event SLOT PORT CODE [HEXBYTES]\n";
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    Options options;
    size_t at = 0;
    if (at + 1 < arguments.size() && arguments[at] == "--socket") {
        options.socket = arguments[at + 1];
        at += 2;
    }
    if (at >= arguments.size())
        return failure("no command");
    const std::string& verb = arguments[at++];
    const std::vector<std::string> rest(arguments.begin() + static_cast<std::ptrdiff_t>(at), arguments.end());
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
        if (rest[1] != "pass" && !codeAndData(rest[1], options.code, options.data))
            return failure("not a self-test result: " + rest[1]);
    } else if (verb == "fault") {
        if (rest.size() < 2 || !slotOf(rest[0]))
            return failure("fault needs a slot and settings");
        options.command = Command::Fault;
        options.settings.assign(rest.begin() + 1, rest.end());
        board::FaultInjection check;
        std::string error;
        if (!applyFaultSettings(options.settings, check, error))
            return failure(error);
    } else if (verb == "event") {
        uint32_t port = 0;
        uint32_t code = 0;
        if (rest.size() < 3 || rest.size() > 4 || !slotOf(rest[0]) || !number(rest[1], port) || !number(rest[2], code)
            || port > kU16Limit || code > kU16Limit)
            return failure("event needs a slot, a port and a code");
        options.command = Command::Event;
        options.port = static_cast<uint16_t>(port);
        options.eventCode = static_cast<uint16_t>(code);
        if (rest.size() == 4 && !hexBytes(rest[3], options.bytes))
            return failure("not event data: " + rest[3]);
    } else {
        return failure("unknown command: " + verb);
    }
    return {options, {}};
}

bool applyFaultSettings(const std::vector<std::string>& settings, board::FaultInjection& faults, std::string& error)
{
    for (const std::string& setting : settings) {
        if (setting == "clear") {
            faults = {};
            continue;
        }
        const size_t equals = setting.find('=');
        const std::string_view key = std::string_view(setting).substr(0, equals);
        const std::string_view value =
            equals == std::string::npos ? std::string_view() : std::string_view(setting).substr(equals + 1);
        bool ok = equals != std::string::npos;
        if (!ok) {
        } else if (key == "post") {
            ok = codeAndData(value, faults.postFailureCode, faults.postFailureData);
        } else if (key == "no-answer") {
            ok = flag(value, faults.noAnswer);
        } else if (key == "late-ns") {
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
