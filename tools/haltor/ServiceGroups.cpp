#include "tools/haltor/ServiceGroups.h"

#include <cstdint>

#include "platform/registry/Key.h"

namespace tools::haltor {

namespace {

constexpr size_t kGroupOne = 0;
constexpr size_t kGroupTwo = 1;
constexpr size_t kGroupThree = 2;

// The command line's selections.
constexpr uint32_t kSelectAll = 0;
constexpr uint32_t kSelectOneAndThree = 1;
constexpr uint32_t kSelectTwo = 2;

// Longer numbers are not selections; this also keeps the parse from overflowing.
constexpr size_t kMaxSelectionDigits = 9;

} // namespace

ServiceGroups defaultServiceGroups()
{
    return {
        ServiceGroup{"PvxBoards", "PvxDevices", "PvxEvents", "PvxVoice"},
        ServiceGroup{"PvxBus"},
        ServiceGroup{"PvxFax", "PvxConference", "PvxSpeech", "PvxGateway", "PvxMonitor", "PvxTrace", "PvxConfig"},
    };
}

ServiceGroups readServiceGroups()
{
    ServiceGroups groups = defaultServiceGroups();
    auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, kSettingsKey);
    if (!key)
        return groups;
    for (size_t i = 0; i < kGroupCount; ++i) {
        auto names = key->readMultiString(kGroupValueNames[i]);
        if (names)
            groups[i] = std::move(names).value();
    }
    return groups;
}

std::optional<std::vector<size_t>> selectGroups(std::string_view argument)
{
    // An empty argument means the same as none.
    uint32_t selection = kSelectAll;
    if (!argument.empty()) {
        if (argument.size() > kMaxSelectionDigits)
            return std::nullopt;
        selection = 0;
        for (char digit : argument) {
            // A typo must not stop every group, as reading it as 0 would.
            if (digit < '0' || digit > '9')
                return std::nullopt;
            selection = selection * 10 + static_cast<uint32_t>(digit - '0');
        }
    }
    switch (selection) {
    case kSelectAll:
        return std::vector<size_t>{kGroupOne, kGroupTwo, kGroupThree};
    case kSelectOneAndThree:
        return std::vector<size_t>{kGroupOne, kGroupThree};
    case kSelectTwo:
        return std::vector<size_t>{kGroupTwo};
    default:
        return std::nullopt;
    }
}

} // namespace tools::haltor
