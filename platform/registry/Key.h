#pragma once

// An open registry key, the stand-in for an HKEY. Paths are written with backslashes, as the
// system writes them ("SOFTWARE\Tessaro Labs, Inc.\KWX\Configuration"); names of keys and values
// compare without regard to case (ASCII letters) and keep the case they were created with.
//
// Every call reads or writes the hive's store: nothing is cached in a process, so a value one
// process writes is seen by the next read of any other. Each write is one atomic transaction.
// The handle closes when it goes out of scope.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/registry/Types.h"

namespace platform::registry {

class Store;

class QLPC_EXPORT Key {
public:
    Key();
    ~Key();
    Key(Key&& other) noexcept;
    Key& operator=(Key&& other) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // RegOpenKeyEx: a missing key is FileNotFound; asking for Write where the store may not be
    // written is AccessDenied. An empty path opens the hive's root.
    static base::Result<Key> open(Hive hive, std::string_view path, Access access = Access::Read);
    // RegCreateKeyEx: opens the key, creating it and every missing parent; creates the store
    // when it does not exist yet.
    static base::Result<Key> create(Hive hive, std::string_view path, Access access = Access::All,
                                    Disposition* disposition = nullptr);

    base::Result<Key> openSubKey(std::string_view path, Access access = Access::Read) const;
    base::Result<Key> createSubKey(std::string_view path, Access access = Access::All,
                                   Disposition* disposition = nullptr) const;

    bool isOpen() const { return m_open; }
    Hive hive() const { return m_hive; }
    Access access() const { return m_access; }
    void close();

    // RegDeleteKey: the subkey must have no subkeys of its own (AccessDenied otherwise, as on the
    // system's platform). The root of a hive cannot be deleted.
    base::Status deleteSubKey(std::string_view path) const;
    // RegDeleteTree: deletes the subkey with everything below it; with an empty path, deletes
    // this key's subkeys and values but keeps the key.
    base::Status deleteTree(std::string_view path = {}) const;

    // RegQueryValueEx. `type` and `size` may be null. Without `data`, gives the type and size.
    // With a buffer of *size bytes that is too small, fails with MoreData and sets *size to the
    // size needed. On success *size is the value's size.
    base::ErrorCode queryValue(std::string_view name, ValueType* type, uint8_t* data, uint32_t* size) const;
    base::Result<ValueInfo> valueInfo(std::string_view name) const;

    // Typed getters: the value must have the type (InvalidDataType otherwise).
    base::Result<uint32_t> readDword(std::string_view name) const;
    // Sz or ExpandSz; one terminating zero, when the value has it, is not part of the text.
    base::Result<std::string> readString(std::string_view name) const;
    // Any type: the bytes as stored.
    base::Result<std::vector<uint8_t>> readBinary(std::string_view name) const;
    base::Result<std::vector<std::string>> readMultiString(std::string_view name) const;

    // RegSetValueEx: stores `data` byte for byte.
    base::Status setValue(std::string_view name, ValueType type, std::span<const uint8_t> data) const;
    base::Status setDword(std::string_view name, uint32_t value) const;
    // Writes the text with its terminating zero (RegSetValueEx with strlen + 1).
    base::Status setString(std::string_view name, std::string_view text, ValueType type = ValueType::Sz) const;
    base::Status setBinary(std::string_view name, std::span<const uint8_t> data) const;
    // Each text with its zero, then the closing zero.
    base::Status setMultiString(std::string_view name, const std::vector<std::string>& texts) const;
    base::Status deleteValue(std::string_view name) const;

    // RegEnumKeyEx / RegEnumValue: by index in case-insensitive name order; past the end,
    // NoMoreItems.
    base::Result<std::string> enumKey(uint32_t index) const;
    base::Result<ValueEntry> enumValue(uint32_t index) const;
    base::Result<KeyInfo> queryInfo() const;
    base::Result<std::vector<std::string>> subKeyNames() const;
    base::Result<std::vector<ValueEntry>> values() const;

private:
    Key(Hive hive, Access access, std::shared_ptr<Store> store, int64_t id);
    base::Result<std::shared_ptr<Store>> store(bool forWrite) const;
    base::ErrorCode readRaw(std::string_view name, ValueType& type, std::vector<uint8_t>& bytes) const;

    Hive m_hive = Hive::LocalMachine;
    Access m_access = Access::Read;
    bool m_open = false;
    // Null for the root of a hive whose store did not exist when it was opened: it reads as
    // empty until another process creates the store.
    mutable std::shared_ptr<Store> m_store;
    int64_t m_id = 0;
};

// The path of a hive's store file, from the environment as it is now.
QLPC_EXPORT std::string storePath(Hive hive);
// The copy of the machine's hive that every user who may not open its store reads (its
// writers publish it after each change).
QLPC_EXPORT std::string publishedStorePath();
QLPC_EXPORT std::string_view hiveName(Hive hive);

} // namespace platform::registry
