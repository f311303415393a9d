#include "tools/busslots/SlotArguments.h"

#include <algorithm>

#include "platform/base/Format.h"

namespace tools::busslots {

namespace {

using platform::base::formatText;

constexpr size_t kShortCount = 8;
constexpr size_t kLongCount = 10;
constexpr size_t kPair = 2;
constexpr size_t kOptionLength = 2;
constexpr int64_t kDecimalBase = 10;
constexpr uint32_t kMaxBusSpeed = 1;

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isOption(const std::string& argument)
{
    return argument.size() == kOptionLength && argument[0] == '-';
}

} // namespace

SlotArguments parseSlotArguments(const std::vector<std::string>& arguments)
{
    SlotArguments result;
    // The result file is looked for first, so that a refusal of any other argument still reaches
    // the bus start-up that asked.
    for (size_t i = 0; i + 1 < arguments.size(); i += kPair) {
        if (isOption(arguments[i]) && lower(arguments[i][1]) == 'e')
            result.resultFile = arguments[i + 1];
    }
    auto refuse = [&](std::string message) {
        result.message = std::move(message);
        return result;
    };

    if (arguments.size() != kShortCount && arguments.size() != kLongCount)
        return refuse(formatText("scqlpc.exe - incorrect number of command line arguments: %d", arguments.size()));

    std::optional<int64_t> first, count, speed, unused;
    for (size_t i = 0; i < arguments.size(); i += kPair) {
        const std::string& option = arguments[i];
        const std::string& value = arguments[i + 1];
        if (option.empty() || option[0] != '-')
            return refuse(formatText("scqlpc.exe - incorrect command line format: %c on %d", option.empty() ? ' ' : option[0], i + 1));
        const char letter = option.size() > 1 ? option[1] : ' ';
        if (option.size() != kOptionLength)
            return refuse(formatText("scqlpc.exe - invalid command line argument: %c", letter));
        std::optional<int64_t>* target = nullptr;
        switch (lower(letter)) {
        case 'a': target = &unused; break;
        case 'b': target = &first; break;
        case 'c': target = &count; break;
        case 'f': target = &speed; break;
        case 'e': continue;
        default: return refuse(formatText("scqlpc.exe - invalid command line argument: %c", letter));
        }
        if (target->has_value())
            return refuse(formatText("scqlpc.exe - duplicate command line argument: %c", letter));
        if (value.empty())
            return refuse("scqlpc.exe - not a digit: ");
        int64_t number = 0;
        for (char c : value) {
            if (c < '0' || c > '9')
                return refuse(formatText("scqlpc.exe - not a digit: %c", c));
            // Any value past the limit reads as the first number above it, so it cannot wrap.
            number = std::min(number * kDecimalBase + (c - '0'), kMaxArgumentValue + 1);
        }
        *target = number;
    }
    for (auto [value, letter] : {std::pair{&first, 'b'}, std::pair{&count, 'c'}, std::pair{&speed, 'f'}}) {
        if (!value->has_value())
            return refuse(formatText("scqlpc.exe - missing command line argument: %c", letter));
    }
    if (*speed > kMaxBusSpeed)
        return refuse(formatText("scqlpc.exe - invalid clock speed: %ld", *speed));
    if (*count > kMaxArgumentValue)
        return refuse(formatText("scqlpc.exe - invalid number of time slots: %ld", *count));
    // Signed arithmetic: a count above the bus's slots makes the limit negative, refusing any slot.
    const int64_t lastFirst = kSlotsPerSpeedStep * (*speed + 1) - *count;
    if (*first < 0 || *first > lastFirst)
        return refuse(formatText("scqlpc.exe - invalid first time slot: %ld", *first));
    result.request = SlotRequest{static_cast<uint32_t>(*first), static_cast<uint32_t>(*count), static_cast<uint32_t>(*speed)};
    return result;
}

} // namespace tools::busslots
