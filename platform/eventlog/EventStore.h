#pragma once

// The event log's file: $QLPC_SYSROOT/eventlog.db, an SQLite database in rollback-journal mode
// that any number of processes append to at once (each append one transaction, waiting out the
// others' locks). The log keeps the newest entries within its limits and drops the oldest first;
// the limits live in the file, so every writer trims alike.
//
// The log is readable by every user and writable by the system root's owner and group: a
// writer checks its rights up front and is refused with AccessDenied rather than failing later
// half-way through a write. The file itself is the writers' only (0660): a reader's lock held
// for ever would stall and then fail every append. After each change a writer publishes a copy
// of the whole log beside it ("eventlog.published.db", 0644, replaced by rename), which every
// reader who may not open the log reads as an immutable file, without any lock.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/Export.h"
#include "platform/base/Result.h"
#include "platform/eventlog/EventTypes.h"
#include "platform/eventlog/MessageCatalogue.h"

struct sqlite3;

namespace platform::eventlog {

constexpr const char* kDefaultSysRoot = "/var/lib/qlpc";
constexpr const char* kStoreFileName = "eventlog.db";
constexpr uint64_t kDefaultMaxBytes = 512 * 1024;
constexpr int kBusyTimeoutMs = 10000;
// What an entry costs against the size limit besides its source, strings and data: the fixed
// part of the system's own event record.
constexpr uint64_t kRecordHeaderBytes = 56;

// $QLPC_SYSROOT/eventlog.db (the variable read now, the default system root when unset).
QLPC_EXPORT std::string defaultStorePath();
// The readers' copy of the log at `path` ("eventlog.published.db" beside "eventlog.db").
QLPC_EXPORT std::string publishedStorePath(const std::string& path);

struct StoreLimits {
    uint64_t maxBytes = kDefaultMaxBytes; // record bytes kept; 0: no limit
    uint64_t maxRecords = 0;              // entries kept; 0: no limit
};

enum class ReadOrder { NewestFirst, OldestFirst };

struct ReadOptions {
    ReadOrder order = ReadOrder::NewestFirst;
    std::string source;    // only this source (compared without regard to case); empty: all
    size_t maxRecords = 0; // 0: all
};

// The bytes an entry counts against the size limit.
QLPC_EXPORT uint64_t recordBytes(const EventRecord& record);

class QLPC_EXPORT EventStore {
public:
    enum class Access { Read, Write };

    // Opens the log at `path`. Read: a log that does not exist yet reads as empty; one the
    // caller may not open is read through its published copy. Write: the folder is created
    // when missing and the file with mode 0660 in the folder's group;
    // AccessDenied when the caller may not write either. A file that is not a database gives
    // InvalidData.
    static base::Result<EventStore> open(const std::string& path, Access access);

    EventStore(EventStore&& other) noexcept;
    EventStore& operator=(EventStore&& other) noexcept;
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;
    ~EventStore();

    // Appends one entry as one transaction and trims the oldest entries beyond the limits (the
    // new entry itself is always kept). The record number is assigned here; the rest is
    // stored as given. InvalidParameter for an entry over the per-report limits.
    base::Result<uint64_t> append(const EventRecord& record);

    // Calls `visit` for each entry in the order asked until it returns false.
    base::Status forEach(const ReadOptions& options, const std::function<bool(const EventRecord&)>& visit) const;
    base::Result<std::vector<EventRecord>> read(const ReadOptions& options) const;
    base::Result<uint64_t> count() const;

    // A source's catalogue file, as installed; nullopt when none was registered.
    base::Status registerCatalogueFile(const std::string& source, const std::string& cataloguePath);
    base::Result<std::optional<std::string>> catalogueFile(const std::string& source) const;

    // A source's texts kept in the log itself, for code whose catalogue is compiled in;
    // replaces what the source had stored before.
    base::Status registerMessages(const std::string& source, const MessageCatalogue& catalogue);
    base::Result<MessageCatalogue> storedMessages(const std::string& source) const;

    base::Status setLimits(const StoreLimits& limits);
    base::Result<StoreLimits> limits() const;

    const std::string& path() const { return m_path; }
    Access access() const { return m_access; }

private:
    EventStore(std::string path, Access access, sqlite3* db);
    base::Status trim(int64_t newestId);
    // A change went through: the readers' copy is made anew.
    base::Status changed(base::Status status) const;
    void publish() const;

    std::string m_path;
    Access m_access;
    sqlite3* m_db = nullptr; // null: a read-only log that does not exist yet
};

} // namespace platform::eventlog
