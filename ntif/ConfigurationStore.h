#pragma once

// The registry image of the configuration: the key HKEY_LOCAL_MACHINE
// "SOFTWARE\Tessaro Labs, Inc.\KWX\Configuration" with the system values and one subkey per
// board ("Board 0" + serial text) holding its DWORD values. The key itself belongs to the
// installation; this library creates and deletes only board subkeys. The writes say whether
// every value reached the store (false when the key cannot be opened for writing or a value
// was refused); the set functions report that, the enumeration's own repairs ignore it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ntif/KWXNTIF.h"

namespace ntif {

constexpr std::string_view kConfigurationKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";

namespace boardValues {
constexpr std::string_view kValid = "Valid";
constexpr std::string_view kPhysicalId = "PhysicalId";
constexpr std::string_view kTiming = "Timing";
constexpr std::string_view kBusTermination = "Bus Termination";
constexpr std::string_view kLogicalId = "LogicalId";
constexpr std::string_view kMapPrefix = "Map";
} // namespace boardValues

// What a board key holds of the board's settings (missing values: none).
struct BoardSettings {
    std::optional<uint32_t> timing;
    std::optional<uint32_t> busTermination;
    std::optional<uint32_t> logicalId;
};

using ChannelMap = std::array<std::optional<uint32_t>, KWX_MAX_PORTS>;

namespace store {

KWX_SystemConfig readSystem();
bool writeSystem(const KWX_SystemConfig& record);
// "LoadFpga", or its default.
uint32_t loadFpgaValue();

// The configuration key's subkeys in the registry's order; none when they cannot be listed.
std::optional<std::vector<std::string>> subKeyNames();

BoardSettings readBoard(uint32_t serial);
// "Timing", "Bus Termination" and "LogicalId".
bool writeSettings(uint32_t serial, uint32_t timing, uint32_t busTermination, uint32_t logicalId);
bool writeLogicalId(uint32_t serial, uint32_t logicalId);
// "Valid" and "PhysicalId".
void writePresence(uint32_t serial, uint32_t valid, uint32_t physicalId);

bool createBoardKey(uint32_t serial);
bool deleteBoardKey(uint32_t serial);

std::string mapValueName(uint32_t port);
bool writeChannel(uint32_t serial, uint32_t port, uint32_t channel);
std::optional<uint32_t> readChannel(uint32_t serial, uint32_t port);
// Every "Map" value of ports 0 to 15 at once.
ChannelMap readChannelMap(uint32_t serial);

} // namespace store

} // namespace ntif
