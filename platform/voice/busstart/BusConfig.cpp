#include "platform/voice/busstart/BusConfig.h"

#include <algorithm>

namespace platform::voice {

namespace {

constexpr std::string_view kSpace = " \t\r";
constexpr char kComment = '#';
constexpr uint32_t kDecimalBase = 10;

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> result;
    size_t position = 0;
    while ((position = line.find_first_not_of(kSpace, position)) != std::string_view::npos) {
        const size_t end = std::min(line.find_first_of(kSpace, position), line.size());
        result.push_back(line.substr(position, end - position));
        position = end;
    }
    return result;
}

bool saysNothing(std::string_view line)
{
    const size_t first = line.find_first_not_of(kSpace);
    return first == std::string_view::npos || line[first] == kComment;
}

} // namespace

std::optional<BusLine> parseBusLine(std::string_view line)
{
    if (saysNothing(line))
        return std::nullopt;
    const auto words = fields(line);
    if (words.size() < 2)
        return std::nullopt;
    uint32_t slots = 0;
    for (char c : words[0]) {
        if (c < '0' || c > '9')
            return std::nullopt;
        slots = slots * kDecimalBase + static_cast<uint32_t>(c - '0');
        if (slots > kMaxLineSlots)
            return std::nullopt;
    }
    BusLine parsed;
    parsed.slots = slots;
    parsed.program = std::string(words[1]);
    for (size_t i = 2; i < words.size(); ++i)
        parsed.arguments.emplace_back(words[i]);
    return parsed;
}

BusConfig parseBusConfig(std::string_view contents)
{
    BusConfig config;
    size_t number = 0;
    while (!contents.empty()) {
        const size_t end = contents.find('\n');
        const std::string_view line = contents.substr(0, end);
        contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
        ++number;
        if (saysNothing(line))
            continue;
        if (auto parsed = parseBusLine(line))
            config.lines.push_back(std::move(*parsed));
        else
            config.badLines.push_back(number);
    }
    return config;
}

} // namespace platform::voice
