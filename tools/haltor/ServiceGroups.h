#pragma once

// The three groups of voice-board services that Haltor stops. Each group is a setting (a
// multi-string under Haltor's key) whose default names the voice software's own services; the
// first name of group one is its main service.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools::haltor {

inline constexpr std::string_view kSettingsKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Haltor";
inline constexpr size_t kGroupCount = 3;
inline constexpr std::array<std::string_view, kGroupCount> kGroupValueNames = {"Group1", "Group2", "Group3"};

using ServiceGroup = std::vector<std::string>;
using ServiceGroups = std::array<ServiceGroup, kGroupCount>;

ServiceGroups defaultServiceGroups();

// The settings where present (a missing value, or one of another type, keeps the default).
ServiceGroups readServiceGroups();

// Which groups the command line asks for, in the order they are stopped; none for an argument
// that is not one of the numbers the program knows.
std::optional<std::vector<size_t>> selectGroups(std::string_view argument);

} // namespace tools::haltor
