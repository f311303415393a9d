#include "platform/tapi/tapicfg/CommandLine.h"

#include <cerrno>
#include <cstdlib>

#include "platform/base/Utf.h"
#include "platform/tapi/RecordCodec.h"

namespace platform::tapi::tapicfg {

namespace {

constexpr size_t kCodeOffset = 88;
constexpr size_t kNameOffset = 100;
constexpr size_t kStringOffset = 202;
constexpr size_t kValueOffset = 304;
constexpr size_t kTextChars = 51; // 50 characters and the terminator

std::optional<uint32_t> number(const std::string& text)
{
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || !end || *end != '\0' || value > UINT32_MAX || text[0] == '-')
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

void putText(std::vector<uint8_t>& block, size_t offset, const std::string& text)
{
    std::u16string wide = base::utf8ToUtf16(text);
    char16_t buffer[kTextChars] = {};
    base::copyTerminated(buffer, kTextChars, wide);
    for (size_t i = 0; i < kTextChars; ++i) {
        block[offset + 2 * i] = static_cast<uint8_t>(buffer[i]);
        block[offset + 2 * i + 1] = static_cast<uint8_t>(buffer[i] >> 8);
    }
}

} // namespace

std::optional<Command> parseCommandLine(const std::vector<std::string>& arguments, std::string& error)
{
    if (arguments.empty()) {
        error = "no command";
        return std::nullopt;
    }
    const std::string& verb = arguments[0];
    Command command;
    auto count = [&](size_t low, size_t high) {
        if (arguments.size() - 1 < low || arguments.size() - 1 > high) {
            error = "wrong number of arguments for " + verb;
            return false;
        }
        return true;
    };
    auto idAt = [&](size_t index, uint32_t& out) {
        auto value = number(arguments[index]);
        if (!value) {
            error = "not a number: " + arguments[index];
            return false;
        }
        out = *value;
        return true;
    };
    if (verb == "providers" || verb == "lines") {
        if (!count(0, 0))
            return std::nullopt;
        command.verb = verb == "lines" ? Verb::Lines : Verb::Providers;
        return command;
    }
    if (verb == "add") {
        if (!count(1, 1))
            return std::nullopt;
        command.verb = Verb::Add;
        command.file = arguments[1];
        return command;
    }
    if (verb == "remove" || verb == "config" || verb == "line-config") {
        if (!count(1, 1) || !idAt(1, command.id))
            return std::nullopt;
        command.verb = verb == "remove" ? Verb::Remove : verb == "config" ? Verb::Config : Verb::LineConfig;
        return command;
    }
    if (verb == "relay") {
        if (!count(3, 5) || !idAt(1, command.id) || !idAt(2, command.type) || !idAt(3, command.code))
            return std::nullopt;
        if (command.type < 1 || command.type > 3) {
            error = "object type must be 1 (line), 2 (phone) or 3 (provider)";
            return std::nullopt;
        }
        command.verb = Verb::Relay;
        if (arguments.size() > 4)
            command.name = arguments[4];
        if (arguments.size() > 5)
            command.value = arguments[5];
        return command;
    }
    error = "unknown command: " + verb;
    return std::nullopt;
}

std::vector<uint8_t> relayBlock(const Command& command)
{
    std::vector<uint8_t> block(kRelayBlockSize, 0);
    setFieldAt(block, kCodeOffset, command.code);
    putText(block, kNameOffset, command.name);
    if (auto value = number(command.value))
        setFieldAt(block, kValueOffset, *value);
    putText(block, kStringOffset, command.value);
    return block;
}

} // namespace platform::tapi::tapicfg
