/*
 * Reads and writes the system-wide settings and the per-board settings in the registry, under one
 * configuration key with a subkey per board serial number. Each call opens its key afresh and
 * closes it on return, so nothing is cached and two calls may see different states. Reads go
 * through rawValue or a listing of the key and fall back to defaults or empty optionals; most
 * writes report failure as false. No lock is taken here, so callers that need several steps to
 * hold together must order them themselves.
 */
#include "ntif/ConfigurationStore.h"

#include <algorithm>
#include <cctype>

#include "ntif/SerialNumber.h"
#include "ntif/SystemRecord.h"
#include "platform/base/Format.h"
#include "platform/registry/Key.h"

namespace ntif::store {

using namespace platform::registry;

namespace {

std::optional<Key> configuration(Access access)
{
    auto key = Key::open(Hive::LocalMachine, kConfigurationKey, access);
    if (!key.ok())
        return std::nullopt;
    return std::move(key.value());
}

// Opens the parent with the same access as the board's subkey, so a caller refused on either one
// gets nullopt, just as for a board without a key.
std::optional<Key> board(uint32_t serial, Access access)
{
    auto root = configuration(access);
    if (!root)
        return std::nullopt;
    auto key = root->openSubKey(boardKeyName(serial), access);
    if (!key.ok())
        return std::nullopt;
    return std::move(key.value());
}

// Asks for the size first, with no buffer, then fetches the data. nullopt means the value could
// not be read, while an oversized one keeps its type with empty data.
std::optional<RawValue> rawValue(const Key& key, std::string_view name)
{
    ValueType type = ValueType::None;
    uint32_t size = 0;
    if (key.queryValue(name, &type, nullptr, &size) != platform::base::ErrorCode::Success)
        return std::nullopt;
    // A value too large for the buffer its reader has is as good as missing.
    if (size > kTextValueBuffer)
        return RawValue{type, {}};
    RawValue value{type, std::vector<uint8_t>(size)};
    if (key.queryValue(name, &value.type, value.data.data(), &size) != platform::base::ErrorCode::Success)
        return std::nullopt;
    // The second query may report fewer bytes than the first if the value was rewritten in
    // between.
    value.data.resize(size);
    return value;
}

std::optional<uint32_t> dwordIn(const Key& key, std::string_view name)
{
    return dwordOf(rawValue(key, name));
}

// Takes the optional as the open returned it, so writers can pass on a failed open and get false
// without a test of their own.
bool setDword(const std::optional<Key>& key, std::string_view name, uint32_t value)
{
    return key && key->setDword(name, value).ok();
}

} // namespace

// Without a readable key the whole record is the default one; otherwise readSystemRecord fetches
// the values by name through the callback.
KWX_SystemConfig readSystem()
{
    auto key = configuration(Access::Read);
    if (!key)
        return defaultSystemRecord();
    return readSystemRecord([&](std::string_view name) { return rawValue(*key, name); });
}

bool writeSystem(const KWX_SystemConfig& record)
{
    auto key = configuration(Access::Write);
    if (!key)
        return false;
    bool all = true;
    // The write stands left of `&& all`, so one failure does not skip the values after it. On
    // false, some values may already have been changed.
    for (const ValueWrite& write : systemRecordValues(record))
        all = key->setValue(write.name, write.value.type, write.value.data).ok() && all;
    return all;
}

uint32_t loadFpgaValue()
{
    auto key = configuration(Access::Read);
    if (!key)
        return kDefaultLoadFpga;
    return dwordIn(*key, values::kLoadFpga).value_or(kDefaultLoadFpga);
}

std::optional<std::vector<std::string>> subKeyNames()
{
    auto key = configuration(Access::Read);
    if (!key)
        return std::nullopt;
    std::vector<std::string> names;
    for (uint32_t index = 0;; ++index) {
        auto name = key->enumKey(index);
        if (!name.ok()) {
            // Running out of entries is the normal end. Another error drops the names gathered so
            // far, so a partial list is not mistaken for the full set of boards.
            if (name.error() == platform::base::ErrorCode::NoMoreItems)
                return names;
            return std::nullopt;
        }
        names.push_back(std::move(name.value()));
    }
}

// A board without a key and a key without these values look alike to the caller: the fields stay
// as BoardSettings initialises them or come back empty.
BoardSettings readBoard(uint32_t serial)
{
    BoardSettings settings;
    auto key = board(serial, Access::Read);
    if (!key)
        return settings;
    settings.timing = dwordIn(*key, boardValues::kTiming);
    settings.busTermination = dwordIn(*key, boardValues::kBusTermination);
    settings.logicalId = dwordIn(*key, boardValues::kLogicalId);
    return settings;
}

bool writeSettings(uint32_t serial, uint32_t timing, uint32_t busTermination, uint32_t logicalId)
{
    auto key = board(serial, Access::Write);
    // As in writeSystem, all three writes are tried whatever the earlier ones returned, and true
    // needs every one to succeed.
    bool all = setDword(key, boardValues::kTiming, timing);
    all = setDword(key, boardValues::kBusTermination, busTermination) && all;
    return setDword(key, boardValues::kLogicalId, logicalId) && all;
}

bool writeLogicalId(uint32_t serial, uint32_t logicalId)
{
    return setDword(board(serial, Access::Write), boardValues::kLogicalId, logicalId);
}

// Best effort: a missing board key or a failed write is dropped without a sign to the caller.
void writePresence(uint32_t serial, uint32_t valid, uint32_t physicalId)
{
    auto key = board(serial, Access::Write);
    (void)setDword(key, boardValues::kValid, valid);
    (void)setDword(key, boardValues::kPhysicalId, physicalId);
}

// Only adds the board's subkey; the configuration key must already exist, or this returns false.
bool createBoardKey(uint32_t serial)
{
    auto root = configuration(Access::All);
    return root && root->createSubKey(boardKeyName(serial), Access::All).ok();
}

bool deleteBoardKey(uint32_t serial)
{
    auto root = configuration(Access::All);
    if (!root)
        return false;
    // A key another process removed already is gone as asked.
    const auto deleted = root->deleteTree(boardKeyName(serial));
    // Two processes removing the same board can therefore both report success.
    return deleted.ok() || deleted.error() == platform::base::ErrorCode::FileNotFound;
}

// The port follows the prefix in plain decimal without padding; writer and readers share this
// function so that their names agree.
std::string mapValueName(uint32_t port)
{
    return platform::base::formatText("%s%d", boardValues::kMapPrefix, port);
}

bool writeChannel(uint32_t serial, uint32_t port, uint32_t channel)
{
    auto key = board(serial, Access::Write);
    return key && key->setDword(mapValueName(port), channel).ok();
}

std::optional<uint32_t> readChannel(uint32_t serial, uint32_t port)
{
    auto key = board(serial, Access::Read);
    if (!key)
        return std::nullopt;
    return dwordIn(*key, mapValueName(port));
}

// Lists the board's values once and matches them in memory, instead of one registry query per port
// as readChannel makes. Ports without a value keep the entry ChannelMap starts with, and so does
// the whole map when the key cannot be opened or listed.
ChannelMap readChannelMap(uint32_t serial)
{
    ChannelMap map;
    auto key = board(serial, Access::Read);
    if (!key)
        return map;
    auto entries = key->values();
    if (!entries.ok())
        return map;
    for (uint32_t port = 0; port < KWX_MAX_PORTS; ++port) {
        const std::string name = mapValueName(port);
        for (const ValueEntry& entry : entries.value()) {
            // Registry value names ignore case, so the comparison must too. The size test comes
            // first: it keeps port 1 from matching the value of port 10 and std::equal from
            // reading past a shorter name. The casts are needed because tolower is undefined for
            // negative char values.
            if (entry.name.size() != name.size() ||
                !std::equal(name.begin(), name.end(), entry.name.begin(),
                            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                        std::tolower(static_cast<unsigned char>(b)); }))
                continue;
            map[port] = dwordOf(RawValue{entry.type, entry.data});
            break;
        }
    }
    return map;
}

} // namespace ntif::store
