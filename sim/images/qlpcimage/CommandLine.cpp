#include "sim/images/qlpcimage/CommandLine.h"

#include <charconv>
#include <limits>

namespace sim::images::tool {

namespace {

constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;
// Images are built in memory; anything above this is a typing error, not an image.
constexpr uint64_t kMaxImageSize = 64ull * 1024 * 1024;

std::optional<uint64_t> parseNumber(std::string_view text)
{
    int base = kDecimalBase;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = kHexBase;
    }
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<uint32_t> parseWord(std::string_view text)
{
    const auto value = parseNumber(text);
    if (!value || *value > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(*value);
}

std::optional<Command> parseCommand(std::string_view text)
{
    if (text == "bootcode") return Command::BootCode;
    if (text == "logic") return Command::Logic;
    if (text == "application") return Command::Application;
    if (text == "all") return Command::All;
    if (text == "check") return Command::Check;
    return std::nullopt;
}

std::optional<Breakage> parseBreakage(std::string_view text)
{
    if (text == "checksum") return Breakage::BadChecksum;
    if (text == "truncated") return Breakage::Truncated;
    if (text == "kind") return Breakage::WrongKind;
    if (text == "entry") return Breakage::BadEntryPoint;
    return std::nullopt;
}

ParsedCommandLine failure(std::string message) { return {std::nullopt, std::move(message)}; }

} // namespace

std::string_view usage()
{
    return "usage: qlpcimage bootcode|logic|application FILE [options]\n"
           "       qlpcimage all DIR\n"
           "       qlpcimage check FILE [--kind kwx|kwmr]\n"
           "options: --kind kwx|kwmr  --ports MASK  --version V  --build B  --address A\n"
           "         --size N  --record N  --break checksum|truncated|kind|entry\n";
}

ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& args)
{
    if (args.size() < 2)
        return failure("missing command or file");
    const auto command = parseCommand(args[0]);
    if (!command)
        return failure("unknown command");
    Options options;
    options.command = *command;
    options.path = std::string(args[1]);
    if (options.path.empty())
        return failure("empty file name");

    for (size_t i = 2; i < args.size(); i += 2) {
        const std::string_view name = args[i];
        if (i + 1 >= args.size())
            return failure("option without a value");
        const std::string_view value = args[i + 1];
        bool good = true;
        if (name == "--kind") {
            if (value == "kwx")
                options.kind = BoardKind::Kwx;
            else if (value == "kwmr")
                options.kind = BoardKind::Kwmr;
            else
                good = false;
        } else if (name == "--break") {
            const auto breakage = parseBreakage(value);
            good = breakage.has_value();
            if (good)
                options.breakage = *breakage;
        } else if (name == "--size") {
            options.size = parseNumber(value);
            good = options.size && *options.size <= kMaxImageSize;
        } else if (name == "--ports") {
            options.ports = parseWord(value);
            good = options.ports.has_value();
        } else if (name == "--version") {
            options.version = parseWord(value);
            good = options.version.has_value();
        } else if (name == "--build") {
            options.build = parseWord(value);
            good = options.build.has_value();
        } else if (name == "--address") {
            options.address = parseWord(value);
            good = options.address.has_value();
        } else if (name == "--record") {
            options.record = parseWord(value);
            good = options.record && *options.record > 0 && *options.record <= kMaxRecordLength;
        } else {
            return failure("unknown option " + std::string(name));
        }
        if (!good)
            return failure("bad value for " + std::string(name));
    }
    return {options, {}};
}

} // namespace sim::images::tool
