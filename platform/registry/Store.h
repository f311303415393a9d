#pragma once

// One hive's store: an SQLite file in rollback-journal mode, with one connection per file per
// process (shared by every library of the process, which is why the registry is a shared
// library). Statements are prepared once per connection; every call reads the file, nothing is
// cached.
//
// The machine's hive is readable by every user but its store only by the administrators
// (0660): any process that can open an SQLite file can lock it, and a reader's lock held for
// ever would stall and then fail every write. After each change a writer publishes a copy of
// the whole store beside it ("registry.published.db", 0644, replaced by rename), and a reader
// who may not open the store itself reads that copy as an immutable file, taking no lock at all.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "platform/registry/Path.h"
#include "platform/registry/Types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::registry {

// What the caller is about to do, which decides the checks made before the store is used.
enum class StoreUse {
    Read,   // a missing store reads as an empty hive
    Write,  // the caller must be allowed to write the store (AccessDenied otherwise)
    Create, // as Write, and a missing store is created
};

inline constexpr int64_t kRootKeyId = 1;

class Store {
public:
    // The store of `hive` as the environment names it now. For Read and Write a missing store
    // gives a null pointer (an empty hive).
    static base::Result<std::shared_ptr<Store>> acquire(Hive hive, StoreUse use);

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    bool writable() const { return !m_readOnly; }
    // False after fork(): a connection is never carried into a child process.
    bool ownedByThisProcess() const;

    base::Result<int64_t> findKey(int64_t from, const std::vector<std::string_view>& names);
    base::Result<int64_t> createKey(int64_t from, const std::vector<std::string_view>& names,
                                    Disposition* disposition);
    base::Status deleteKey(int64_t from, const std::vector<std::string_view>& names);
    base::Status deleteTree(int64_t from, const std::vector<std::string_view>& names);

    // Calls `sink` with the value's type and bytes while they are valid.
    using ValueSink = std::function<void(ValueType, const uint8_t*, uint32_t)>;
    base::ErrorCode readValue(int64_t key, std::string_view name, const ValueSink& sink);
    base::Status writeValue(int64_t key, std::string_view name, ValueType type, std::span<const uint8_t> data);
    base::Status removeValue(int64_t key, std::string_view name);

    base::Result<std::string> subKeyAt(int64_t key, uint32_t index);
    base::Result<ValueEntry> valueAt(int64_t key, uint32_t index);
    base::Result<KeyInfo> info(int64_t key);
    base::Result<std::vector<std::string>> subKeys(int64_t key);
    base::Result<std::vector<ValueEntry>> allValues(int64_t key);

private:
    enum Statement : size_t {
        FindChild,
        InsertKey,
        KeyExists,
        HasChildren,
        DeleteKeyValues,
        DeleteKeyRow,
        DeleteTreeValues,
        DeleteTreeKeys,
        ReadValue,
        WriteValue,
        DeleteValue,
        SubKeyAt,
        ValueAt,
        SubKeyInfo,
        ValueInfo,
        ListSubKeys,
        ListValues,
        Begin,
        Commit,
        Rollback,
        StatementCount,
    };

    Store(std::string path, sqlite3* db, bool readOnly, dev_t device, ino_t inode);
    static base::Result<std::shared_ptr<Store>> openFile(const std::string& path, Hive hive, bool readOnly,
                                                         bool immutable = false);
    // A change went through: the readers' copy of the machine's hive is made anew.
    base::Status changed(base::Status status);
    void publish();

    // Checks the file's format and prepares the statements. A new, empty file reads as an empty
    // hive and gets its tables on the first use by a writer.
    base::Status ready();
    base::Status createSchema();
    sqlite3_stmt* statement(Statement which);
    base::Result<int64_t> lookup(int64_t from, const std::vector<std::string_view>& names);
    base::Result<bool> exists(int64_t key);
    base::Status inTransaction(const std::function<base::Status()>& body);
    base::ErrorCode lastError() const;

    std::string m_path;
    sqlite3* m_db = nullptr;
    bool m_readOnly = true;
    bool m_prepared = false;
    bool m_empty = false; // a read-only connection to a file without tables yet
    dev_t m_device = 0;
    ino_t m_inode = 0;
    pid_t m_pid = 0;
    std::string m_publishedPath; // where a writer of the machine's hive publishes; empty: nowhere
    std::mutex m_lock;
    sqlite3_stmt* m_statements[StatementCount] = {};
};

} // namespace platform::registry
