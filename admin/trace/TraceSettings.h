#pragma once

// The trace monitor's settings in the machine's registry: the provider masks ("config"), the log
// base path ("qlmkdbg"), the log file size at which a new file starts ("maxfilesize") and the
// least free space below which old files are reused ("minfreespace"). Each operation opens and
// closes the key itself; a failure is shown in a box with the system's text for the error and
// the monitor goes on with the defaults. HKLM is written by administrators only, so another
// user's saves fail with these boxes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "admin/trace/TraceMasks.h"
#include "platform/base/Error.h"
#include "platform/registry/Types.h"
#include "platform/ui/Services.h"

namespace admin::trace {

inline constexpr const char* kSettingsKey = "Software\\Tessaro Labs, Inc.\\Quillan 2000\\debug";
inline constexpr const char* kConfigValue = "config";
inline constexpr const char* kLogPathValue = "qlmkdbg";
inline constexpr const char* kMaxFileSizeValue = "maxfilesize";
inline constexpr const char* kMinFreeSpaceValue = "minfreespace";

inline constexpr uint32_t kMinMaxFileSize = 1048576;
inline constexpr uint32_t kMaxMaxFileSize = 104857600;
inline constexpr uint32_t kDefaultMaxFileSize = 10485760;
inline constexpr uint32_t kMinMinFreeSpace = 1048576;
inline constexpr uint32_t kMaxMinFreeSpace = 524288000;
// The stem of the log files, below the install root: "<root>/log/debug0.txt", ...
inline constexpr const char* kDefaultLogStem = "/log/debug";

inline constexpr const char* kCaptionSavingConfig = "Saving Config ...";
inline constexpr const char* kCaptionReading = "Error Reading Registry";
inline constexpr const char* kCaptionClosing = "Error Closing Registry";
inline constexpr const char* kCaptionSavingTo = "Error Saving to Registry";
inline constexpr const char* kCaptionSaving = "Error Saving Registry";
inline constexpr const char* kCaptionWriting = "Error Writing Registry";

// One open key of the settings store.
class SettingsKey {
public:
    virtual ~SettingsKey() = default;
    // Up to `maxBytes` of the value (MoreData when it is longer), with its type.
    virtual platform::base::ErrorCode query(std::string_view name, platform::registry::ValueType& type,
                                            std::vector<uint8_t>& bytes, uint32_t maxBytes) = 0;
    virtual platform::base::ErrorCode set(std::string_view name, platform::registry::ValueType type,
                                          std::span<const uint8_t> bytes) = 0;
    virtual platform::base::ErrorCode close() = 0;
};

// Where the settings key lives (the registry; tests give a fake).
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The existing key, for reading.
    virtual platform::base::ErrorCode open(std::unique_ptr<SettingsKey>& key) = 0;
    // The key, created when missing, for writing.
    virtual platform::base::ErrorCode create(std::unique_ptr<SettingsKey>& key) = 0;
};

// HKLM's settings key through platform/registry.
class RegistrySettingsStore final : public SettingsStore {
public:
    platform::base::ErrorCode open(std::unique_ptr<SettingsKey>& key) override;
    platform::base::ErrorCode create(std::unique_ptr<SettingsKey>& key) override;
};

// The install root (the configuration key's "QLPCPATH", else the environment's, else /opt/qlpc).
std::string installRoot();
std::string defaultLogPath();

// The values the capture worker reads while the dialog changes them.
class TraceValues {
public:
    std::atomic<uint32_t> maxFileSize{kDefaultMaxFileSize};
    std::atomic<uint32_t> minFreeSpace{kMinMinFreeSpace};

    std::string logPath() const;
    void setLogPath(std::string path);

private:
    mutable std::mutex m_lock;
    std::string m_logPath;
};

class TraceSettings {
public:
    TraceSettings(SettingsStore& store, platform::ui::MessageService& messages, TraceValues& values,
                  std::string defaultPath = defaultLogPath());

    TraceValues& values() { return m_values; }
    const std::string& defaultPath() const { return m_defaultPath; }

    void loadMaskConfig(MaskConfig& words);
    void saveMaskConfig(const MaskConfig& words);
    // The stored base path, as stored (its case kept), or the default.
    std::string loadLogPath();
    // Stores the path, then the current minimum free space; on failure the path becomes the
    // default.
    void saveLogPath(std::string& path);
    uint32_t loadMaxFileSize();
    void saveMaxFileSize(uint32_t bytes);
    // Sets values().minFreeSpace from the store (kept within its bounds).
    void loadMinFreeSpace();
    void saveMinFreeSpace();

    static uint32_t clampMinFreeSpace(uint32_t bytes);
    static bool acceptedMaxFileSize(uint32_t bytes) { return bytes >= kMinMaxFileSize && bytes <= kMaxMaxFileSize; }

private:
    void showError(platform::base::ErrorCode code, const char* caption);
    // A DWORD read as the registry's query into a 4-byte buffer gives it: whatever the type, the
    // bytes little-endian; false (with the error) when the query failed.
    bool queryDword(SettingsKey& key, const char* name, uint32_t& value, platform::base::ErrorCode& error);

    SettingsStore& m_store;
    platform::ui::MessageService& m_messages;
    TraceValues& m_values;
    std::string m_defaultPath;
};

} // namespace admin::trace
