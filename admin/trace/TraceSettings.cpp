#include "admin/trace/TraceSettings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/registry/Key.h"

namespace admin::trace {

using platform::base::ErrorCode;
using platform::registry::ValueType;

namespace {

constexpr const char* kConfigurationKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
constexpr const char* kInstallRootValue = "QLPCPATH";
constexpr const char* kInstallRootVariable = "QLPCPATH";
constexpr const char* kDefaultInstallRoot = "/opt/qlpc";
// A path longer than any folder the system can open is still only text to the store.
constexpr uint32_t kMaxPathBytes = 65536;

class RegistrySettingsKey final : public SettingsKey {
public:
    explicit RegistrySettingsKey(platform::registry::Key key) : m_key(std::move(key)) {}

    ErrorCode query(std::string_view name, ValueType& type, std::vector<uint8_t>& bytes, uint32_t maxBytes) override
    {
        bytes.assign(maxBytes, 0);
        uint32_t size = maxBytes;
        const ErrorCode code = m_key.queryValue(name, &type, bytes.data(), &size);
        bytes.resize(code == ErrorCode::Success ? size : 0);
        return code;
    }

    ErrorCode set(std::string_view name, ValueType type, std::span<const uint8_t> bytes) override
    {
        const auto status = m_key.setValue(name, type, bytes);
        return status ? ErrorCode::Success : status.error();
    }

    ErrorCode close() override
    {
        m_key.close();
        return ErrorCode::Success;
    }

private:
    platform::registry::Key m_key;
};

template<typename T>
ErrorCode codeOf(const platform::base::Result<T>& result)
{
    return result ? ErrorCode::Success : result.error();
}

bool missing(ErrorCode code)
{
    return code == ErrorCode::FileNotFound;
}

} // namespace

ErrorCode RegistrySettingsStore::open(std::unique_ptr<SettingsKey>& key)
{
    auto opened = platform::registry::Key::open(platform::registry::Hive::LocalMachine, kSettingsKey,
                                                platform::registry::Access::Read);
    if (!opened)
        return opened.error();
    key = std::make_unique<RegistrySettingsKey>(std::move(*opened));
    return ErrorCode::Success;
}

ErrorCode RegistrySettingsStore::create(std::unique_ptr<SettingsKey>& key)
{
    auto created = platform::registry::Key::create(platform::registry::Hive::LocalMachine, kSettingsKey,
                                                   platform::registry::Access::All);
    if (!created)
        return created.error();
    key = std::make_unique<RegistrySettingsKey>(std::move(*created));
    return ErrorCode::Success;
}

std::string installRoot()
{
    if (auto key = platform::registry::Key::open(platform::registry::Hive::LocalMachine, kConfigurationKey)) {
        if (auto root = key->readString(kInstallRootValue); root && !root->empty())
            return *root;
    }
    if (const char* root = std::getenv(kInstallRootVariable); root && *root)
        return root;
    return kDefaultInstallRoot;
}

std::string defaultLogPath()
{
    return installRoot() + kDefaultLogStem;
}

std::string TraceValues::logPath() const
{
    std::lock_guard guard(m_lock);
    return m_logPath;
}

void TraceValues::setLogPath(std::string path)
{
    std::lock_guard guard(m_lock);
    m_logPath = std::move(path);
}

TraceSettings::TraceSettings(SettingsStore& store, platform::ui::MessageService& messages, TraceValues& values,
                             std::string defaultPath)
    : m_store(store), m_messages(messages), m_values(values), m_defaultPath(std::move(defaultPath))
{
}

void TraceSettings::showError(ErrorCode code, const char* caption)
{
    m_messages.show(nullptr, platform::base::systemMessage(static_cast<uint32_t>(code)), caption,
                    platform::ui::Icon::Information, platform::ui::Buttons::Ok);
}

uint32_t TraceSettings::clampMinFreeSpace(uint32_t bytes)
{
    return std::clamp(bytes, kMinMinFreeSpace, kMaxMinFreeSpace);
}

bool TraceSettings::queryDword(SettingsKey& key, const char* name, uint32_t& value, ErrorCode& error)
{
    ValueType type = ValueType::None;
    std::vector<uint8_t> bytes;
    error = key.query(name, type, bytes, sizeof(uint32_t));
    if (error != ErrorCode::Success)
        return false;
    uint8_t word[sizeof(uint32_t)] = {};
    if (!bytes.empty())
        std::memcpy(word, bytes.data(), std::min(bytes.size(), sizeof word));
    value = uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
    return true;
}

void TraceSettings::loadMaskConfig(MaskConfig& words)
{
    words.fill(kTspMaskDefault);
    std::unique_ptr<SettingsKey> key;
    if (m_store.open(key) != ErrorCode::Success)
        return;
    ValueType type = ValueType::None;
    std::vector<uint8_t> bytes;
    const ErrorCode code = key->query(kConfigValue, type, bytes, kMaskConfigBytes);
    if (code != ErrorCode::Success) {
        if (!missing(code))
            showError(code, kCaptionReading);
    } else {
        // A shorter value gives its whole words; the rest keep the default.
        for (size_t i = 0; i < kMaskConfigWords && (i + 1) * 4 <= bytes.size(); ++i) {
            const uint8_t* w = bytes.data() + i * 4;
            words[i] = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
        }
    }
    (void)key->close();
}

void TraceSettings::saveMaskConfig(const MaskConfig& words)
{
    std::unique_ptr<SettingsKey> key;
    ErrorCode code = m_store.create(key);
    if (code != ErrorCode::Success) {
        showError(code, kCaptionSavingConfig);
        return;
    }
    std::vector<uint8_t> bytes(kMaskConfigBytes);
    for (size_t i = 0; i < kMaskConfigWords; ++i)
        for (size_t b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    code = key->set(kConfigValue, ValueType::Binary, bytes);
    if (code != ErrorCode::Success)
        showError(code, kCaptionSavingConfig);
    (void)key->close();
}

std::string TraceSettings::loadLogPath()
{
    std::unique_ptr<SettingsKey> key;
    if (m_store.open(key) != ErrorCode::Success)
        return m_defaultPath;
    ValueType type = ValueType::None;
    std::vector<uint8_t> bytes;
    std::string path;
    const ErrorCode code = key->query(kLogPathValue, type, bytes, kMaxPathBytes);
    if (code == ErrorCode::Success) {
        // The text up to its zero, whatever the value's type says.
        const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
        path.assign(bytes.begin(), end);
    } else {
        if (!missing(code))
            showError(code, kCaptionReading);
        path = m_defaultPath;
    }
    if (const ErrorCode closed = key->close(); closed != ErrorCode::Success)
        showError(closed, kCaptionClosing);
    return path;
}

void TraceSettings::saveLogPath(std::string& path)
{
    std::unique_ptr<SettingsKey> key;
    ErrorCode code = m_store.create(key);
    if (code != ErrorCode::Success) {
        showError(code, kCaptionSavingTo);
        path = m_defaultPath;
        return;
    }
    // The text and its zero, nothing of what followed it in a buffer.
    std::vector<uint8_t> bytes(path.begin(), path.end());
    bytes.push_back(0);
    code = key->set(kLogPathValue, ValueType::Sz, bytes);
    if (code != ErrorCode::Success) {
        showError(code, kCaptionSavingTo);
        path = m_defaultPath;
        (void)key->close();
        return;
    }
    const uint32_t minFree = m_values.minFreeSpace.load();
    const uint8_t word[4] = {uint8_t(minFree), uint8_t(minFree >> 8), uint8_t(minFree >> 16), uint8_t(minFree >> 24)};
    code = key->set(kMinFreeSpaceValue, ValueType::Dword, word);
    if (code != ErrorCode::Success)
        showError(code, kCaptionSaving);
    if (const ErrorCode closed = key->close(); closed != ErrorCode::Success)
        showError(closed, kCaptionClosing);
}

uint32_t TraceSettings::loadMaxFileSize()
{
    std::unique_ptr<SettingsKey> key;
    if (m_store.open(key) != ErrorCode::Success)
        return kDefaultMaxFileSize;
    uint32_t value = 0;
    ErrorCode code = ErrorCode::Success;
    uint32_t result = kDefaultMaxFileSize;
    if (queryDword(*key, kMaxFileSizeValue, value, code)) {
        if (acceptedMaxFileSize(value))
            result = value;
    } else if (!missing(code)) {
        showError(code, kCaptionReading);
    }
    (void)key->close();
    return result;
}

void TraceSettings::saveMaxFileSize(uint32_t bytes)
{
    std::unique_ptr<SettingsKey> key;
    ErrorCode code = m_store.create(key);
    if (code != ErrorCode::Success) {
        showError(code, kCaptionSavingConfig);
        return;
    }
    const uint8_t word[4] = {uint8_t(bytes), uint8_t(bytes >> 8), uint8_t(bytes >> 16), uint8_t(bytes >> 24)};
    code = key->set(kMaxFileSizeValue, ValueType::Dword, word);
    if (code != ErrorCode::Success)
        showError(code, kCaptionSavingConfig);
    if (const ErrorCode closed = key->close(); closed != ErrorCode::Success)
        showError(closed, kCaptionSavingConfig);
}

void TraceSettings::loadMinFreeSpace()
{
    m_values.minFreeSpace = kMinMinFreeSpace;
    std::unique_ptr<SettingsKey> key;
    if (m_store.open(key) != ErrorCode::Success)
        return;
    uint32_t value = 0;
    ErrorCode code = ErrorCode::Success;
    if (queryDword(*key, kMinFreeSpaceValue, value, code))
        m_values.minFreeSpace = clampMinFreeSpace(value);
    else if (!missing(code))
        showError(code, kCaptionReading);
    if (const ErrorCode closed = key->close(); closed != ErrorCode::Success)
        showError(closed, kCaptionClosing);
}

void TraceSettings::saveMinFreeSpace()
{
    const uint32_t value = clampMinFreeSpace(m_values.minFreeSpace.load());
    m_values.minFreeSpace = value;
    std::unique_ptr<SettingsKey> key;
    ErrorCode code = m_store.create(key);
    if (code != ErrorCode::Success) {
        showError(code, kCaptionSavingTo);
        return;
    }
    const uint8_t word[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    code = key->set(kMinFreeSpaceValue, ValueType::Dword, word);
    if (code != ErrorCode::Success && !missing(code))
        showError(code, kCaptionWriting);
    if (const ErrorCode closed = key->close(); closed != ErrorCode::Success)
        showError(closed, kCaptionClosing);
}

} // namespace admin::trace
