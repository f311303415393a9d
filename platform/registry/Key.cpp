#include "platform/registry/Key.h"

#include <cstring>

#include "platform/registry/Store.h"

namespace platform::registry {

using base::ErrorCode;
using base::fail;
using base::Result;
using base::Status;

namespace {

constexpr uint32_t kDwordSize = 4;
constexpr int kBitsPerByte = 8;

Status checkValueName(std::string_view name)
{
    return name.size() > kMaxValueNameLength ? Status(fail(ErrorCode::InvalidParameter)) : Status();
}

} // namespace

Key::Key() = default;
Key::~Key() = default;

Key::Key(Key&& other) noexcept
    : m_hive(other.m_hive), m_access(other.m_access), m_open(other.m_open), m_store(std::move(other.m_store)),
      m_id(other.m_id)
{
    other.m_open = false;
    other.m_id = 0;
}

Key& Key::operator=(Key&& other) noexcept
{
    if (this != &other) {
        m_hive = other.m_hive;
        m_access = other.m_access;
        m_open = other.m_open;
        m_store = std::move(other.m_store);
        m_id = other.m_id;
        other.m_open = false;
        other.m_id = 0;
    }
    return *this;
}

Key::Key(Hive hive, Access access, std::shared_ptr<Store> store, int64_t id)
    : m_hive(hive), m_access(access), m_open(true), m_store(std::move(store)), m_id(id)
{
}

void Key::close()
{
    m_open = false;
    m_store.reset();
    m_id = 0;
}

Result<Key> Key::open(Hive hive, std::string_view path, Access access)
{
    auto names = splitPath(path);
    if (!names)
        return fail(names.error());
    auto store = Store::acquire(hive, allows(access, Access::Write) ? StoreUse::Write : StoreUse::Read);
    if (!store)
        return fail(store.error());
    if (!*store) {
        // No store yet: the hive is empty, and only its root exists.
        if (!names->empty())
            return fail(ErrorCode::FileNotFound);
        return Key(hive, access, nullptr, kRootKeyId);
    }
    auto id = (*store)->findKey(kRootKeyId, *names);
    if (!id)
        return fail(id.error());
    return Key(hive, access, std::move(*store), *id);
}

Result<Key> Key::create(Hive hive, std::string_view path, Access access, Disposition* disposition)
{
    auto names = splitPath(path);
    if (!names)
        return fail(names.error());
    auto store = Store::acquire(hive, StoreUse::Create);
    if (!store)
        return fail(store.error());
    auto id = (*store)->createKey(kRootKeyId, *names, disposition);
    if (!id)
        return fail(id.error());
    return Key(hive, access, std::move(*store), *id);
}

Result<std::shared_ptr<Store>> Key::store(bool forWrite) const
{
    if (!m_open)
        return fail(ErrorCode::InvalidHandle);
    if (forWrite && !allows(m_access, Access::Write))
        return fail(ErrorCode::AccessDenied);
    if (!m_store || (forWrite && !m_store->writable())) {
        // The hive's root, opened before its store existed, or a reader's connection that must
        // now write: take the store as it is now.
        auto current = Store::acquire(m_hive, forWrite ? StoreUse::Create : StoreUse::Read);
        if (!current)
            return fail(current.error());
        m_store = std::move(*current);
    }
    if (!m_store)
        return std::shared_ptr<Store>();
    return m_store;
}

Result<Key> Key::openSubKey(std::string_view path, Access access) const
{
    auto names = splitPath(path);
    if (!names)
        return fail(names.error());
    if (!m_open)
        return fail(ErrorCode::InvalidHandle);
    if (allows(access, Access::Write)) {
        // The write right is checked when the key is opened, as for a hive path.
        auto writable = Store::acquire(m_hive, StoreUse::Write);
        if (!writable)
            return fail(writable.error());
    }
    auto current = store(false);
    if (!current)
        return fail(current.error());
    if (!*current) {
        if (!names->empty())
            return fail(ErrorCode::FileNotFound);
        return Key(m_hive, access, nullptr, m_id);
    }
    auto id = (*current)->findKey(m_id, *names);
    if (!id)
        return fail(id.error());
    return Key(m_hive, access, std::move(*current), *id);
}

Result<Key> Key::createSubKey(std::string_view path, Access access, Disposition* disposition) const
{
    auto names = splitPath(path);
    if (!names)
        return fail(names.error());
    // Creating below a key needs the right to write the store, not the parent handle's right:
    // RegCreateKeyEx checks the parent for KEY_CREATE_SUB_KEY, which Write carries.
    auto current = store(true);
    if (!current)
        return fail(current.error());
    auto id = (*current)->createKey(m_id, *names, disposition);
    if (!id)
        return fail(id.error());
    return Key(m_hive, access, std::move(*current), *id);
}

Status Key::deleteSubKey(std::string_view path) const
{
    auto names = splitPath(path);
    if (!names)
        return fail(names.error());
    auto current = store(true);
    if (!current)
        return fail(current.error());
    return (*current)->deleteKey(m_id, *names);
}

Status Key::deleteTree(std::string_view path) const
{
    auto names = splitPath(path);
    if (!names)
        return fail(names.error());
    auto current = store(true);
    if (!current)
        return fail(current.error());
    return (*current)->deleteTree(m_id, *names);
}

ErrorCode Key::queryValue(std::string_view name, ValueType* type, uint8_t* data, uint32_t* size) const
{
    if (data && !size)
        return ErrorCode::InvalidParameter;
    if (Status valid = checkValueName(name); !valid)
        return valid.error();
    auto current = store(false);
    if (!current)
        return current.error();
    if (!*current)
        return ErrorCode::FileNotFound;
    ErrorCode result = ErrorCode::Success;
    ErrorCode found = (*current)->readValue(m_id, name, [&](ValueType storedType, const uint8_t* bytes, uint32_t length) {
        if (type)
            *type = storedType;
        if (data && *size < length)
            result = ErrorCode::MoreData;
        else if (data && length > 0)
            std::memcpy(data, bytes, length);
        if (size)
            *size = length;
    });
    return found != ErrorCode::Success ? found : result;
}

Result<ValueInfo> Key::valueInfo(std::string_view name) const
{
    ValueInfo info;
    if (ErrorCode error = queryValue(name, &info.type, nullptr, &info.size); error != ErrorCode::Success)
        return fail(error);
    return info;
}

ErrorCode Key::readRaw(std::string_view name, ValueType& type, std::vector<uint8_t>& bytes) const
{
    if (Status valid = checkValueName(name); !valid)
        return valid.error();
    auto current = store(false);
    if (!current)
        return current.error();
    if (!*current)
        return ErrorCode::FileNotFound;
    return (*current)->readValue(m_id, name, [&](ValueType storedType, const uint8_t* data, uint32_t length) {
        type = storedType;
        bytes.assign(data, data + length);
    });
}

Result<std::vector<uint8_t>> Key::readBinary(std::string_view name) const
{
    ValueType type = ValueType::None;
    std::vector<uint8_t> bytes;
    if (ErrorCode error = readRaw(name, type, bytes); error != ErrorCode::Success)
        return fail(error);
    return bytes;
}

Result<uint32_t> Key::readDword(std::string_view name) const
{
    uint8_t bytes[kDwordSize] = {};
    ValueType type = ValueType::None;
    uint32_t size = sizeof bytes;
    if (ErrorCode error = queryValue(name, &type, bytes, &size); error != ErrorCode::Success)
        return fail(error == ErrorCode::MoreData ? ErrorCode::InvalidDataType : error);
    if (type != ValueType::Dword || size != kDwordSize)
        return fail(ErrorCode::InvalidDataType);
    uint32_t value = 0;
    for (uint32_t i = 0; i < kDwordSize; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (kBitsPerByte * i);
    return value;
}

Result<std::string> Key::readString(std::string_view name) const
{
    ValueType type = ValueType::None;
    std::vector<uint8_t> bytes;
    if (ErrorCode error = readRaw(name, type, bytes); error != ErrorCode::Success)
        return fail(error);
    if (type != ValueType::Sz && type != ValueType::ExpandSz)
        return fail(ErrorCode::InvalidDataType);
    std::string text(bytes.begin(), bytes.end());
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

Result<std::vector<std::string>> Key::readMultiString(std::string_view name) const
{
    ValueType type = ValueType::None;
    std::vector<uint8_t> bytes;
    if (ErrorCode error = readRaw(name, type, bytes); error != ErrorCode::Success)
        return fail(error);
    if (type != ValueType::MultiSz)
        return fail(ErrorCode::InvalidDataType);
    // Texts end at each zero; the list ends at an empty text or at the end of the data, so a
    // value written without its closing zeros still reads whole.
    std::vector<std::string> texts;
    std::string current;
    for (uint8_t byte : bytes) {
        if (byte != 0) {
            current.push_back(static_cast<char>(byte));
            continue;
        }
        if (current.empty())
            break;
        texts.push_back(std::move(current));
        current.clear();
    }
    if (!current.empty())
        texts.push_back(std::move(current));
    return texts;
}

Status Key::setValue(std::string_view name, ValueType type, std::span<const uint8_t> data) const
{
    if (Status valid = checkValueName(name); !valid)
        return valid;
    if (data.size() > kMaxValueSize)
        return fail(ErrorCode::InvalidParameter);
    auto current = store(true);
    if (!current)
        return fail(current.error());
    return (*current)->writeValue(m_id, name, type, data);
}

Status Key::setDword(std::string_view name, uint32_t value) const
{
    uint8_t bytes[kDwordSize];
    for (uint32_t i = 0; i < kDwordSize; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (kBitsPerByte * i));
    return setValue(name, ValueType::Dword, bytes);
}

Status Key::setString(std::string_view name, std::string_view text, ValueType type) const
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return setValue(name, type, bytes);
}

Status Key::setBinary(std::string_view name, std::span<const uint8_t> data) const
{
    return setValue(name, ValueType::Binary, data);
}

Status Key::setMultiString(std::string_view name, const std::vector<std::string>& texts) const
{
    std::vector<uint8_t> bytes;
    for (const std::string& text : texts) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    bytes.push_back(0);
    return setValue(name, ValueType::MultiSz, bytes);
}

Status Key::deleteValue(std::string_view name) const
{
    if (Status valid = checkValueName(name); !valid)
        return valid;
    auto current = store(true);
    if (!current)
        return fail(current.error());
    return (*current)->removeValue(m_id, name);
}

Result<std::string> Key::enumKey(uint32_t index) const
{
    auto current = store(false);
    if (!current)
        return fail(current.error());
    if (!*current)
        return fail(ErrorCode::NoMoreItems);
    return (*current)->subKeyAt(m_id, index);
}

Result<ValueEntry> Key::enumValue(uint32_t index) const
{
    auto current = store(false);
    if (!current)
        return fail(current.error());
    if (!*current)
        return fail(ErrorCode::NoMoreItems);
    return (*current)->valueAt(m_id, index);
}

Result<KeyInfo> Key::queryInfo() const
{
    auto current = store(false);
    if (!current)
        return fail(current.error());
    if (!*current)
        return KeyInfo{};
    return (*current)->info(m_id);
}

Result<std::vector<std::string>> Key::subKeyNames() const
{
    auto current = store(false);
    if (!current)
        return fail(current.error());
    if (!*current)
        return std::vector<std::string>{};
    return (*current)->subKeys(m_id);
}

Result<std::vector<ValueEntry>> Key::values() const
{
    auto current = store(false);
    if (!current)
        return fail(current.error());
    if (!*current)
        return std::vector<ValueEntry>{};
    return (*current)->allValues(m_id);
}

} // namespace platform::registry
