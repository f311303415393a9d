/*
 * Keeps the event log in an SQLite database: appends entries, trims old ones, reads them back and
 * stores catalogues and limits. Opening decides what a caller gets: the log itself, the published
 * copy for a reader without access to it, or, when no log exists, a store with a null handle that
 * reads as empty. Changes need a store opened for writing, and publish refreshes the copy once
 * they are committed. Entries written by append are decoded by forEach, so the two must agree on
 * columns and encoding. A store owns one connection, opened without SQLite's mutexes, so threads
 * must not use it at the same time.
 */
#include "platform/eventlog/EventStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include <fmt/format.h>

#include "platform/eventlog/Sqlite.h"
#include "platform/sqlite/PublishCopy.h"
#include "platform/eventlog/StringList.h"

namespace platform::eventlog {

namespace {

using base::ErrorCode;
using base::fail;
using detail::Statement;

// The log can be read and written by its owner and group, while the copy can be read by everyone
// and written by its owner alone.
constexpr mode_t kStoreFileMode = 0660;
constexpr mode_t kPublishedFileMode = 0644;
constexpr const char* kPublishedSuffix = ".published";
constexpr const char* kPublishLockSuffix = ".publish.lock";
constexpr mode_t kStoreFolderMode = 0775;
// Must match the number of names listed in schemaComplete and of tables in kSchema: with another
// value every writer's open would run the schema again.
constexpr int64_t kSchemaTables = 4;
// The log's own entries.
constexpr const char* kEventLogSource = "EventLog";
// The top two bits are 2, the warning severity, which agrees with the Warning type given to the
// note in open.
constexpr uint32_t kLogSetAsideEventId = 0x80000001;

// Each statement is IF NOT EXISTS, so the schema can run on a log that has some of the tables.
// AUTOINCREMENT keeps ids of trimmed entries from being used again, so id order stays the order of
// writing. The size column holds recordBytes, which lets trim add up the log without decoding
// entries. NOCASE folds ASCII letters only.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS records("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time INTEGER NOT NULL,"
    " source TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " category INTEGER NOT NULL,"
    " event_id INTEGER NOT NULL,"
    " strings BLOB NOT NULL,"
    " data BLOB NOT NULL,"
    " pid INTEGER NOT NULL,"
    " kind INTEGER NOT NULL,"
    " final_status INTEGER NOT NULL,"
    " unique_value INTEGER NOT NULL,"
    " size INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS records_by_source ON records(source, id);"
    "CREATE TABLE IF NOT EXISTS sources(name TEXT PRIMARY KEY COLLATE NOCASE, catalogue TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS messages(source TEXT NOT NULL COLLATE NOCASE, id INTEGER NOT NULL,"
    " text TEXT NOT NULL, PRIMARY KEY(source, id));"
    "CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value INTEGER NOT NULL);";

// forEach reads these by position, 0 for id to 11 for unique_value, so a change of order here must
// be made there too.
constexpr const char* kRecordColumns =
    "id, time, source, type, category, event_id, strings, data, pid, kind, final_status, unique_value";

constexpr std::string_view kMaxBytesSetting = "max_bytes";
constexpr std::string_view kMaxRecordsSetting = "max_records";

std::string parentFolder(const std::string& path)
{
    // For example a/b.db gives a, /b.db gives / and b.db gives the current folder.
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string(1, '.');
    return slash == 0 ? std::string(1, '/') : path.substr(0, slash);
}

bool mayAccess(const std::string& path, int mode)
{
    // AT_EACCESS tests the effective user and group, as open does; without it faccessat tests the
    // real ones.
    return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// Creates the log file with the log's own mode and the folder's group, so that everyone in the
// system root's group can append whoever wrote first.
base::Status createStoreFile(const std::string& path, const std::string& folder)
{
    // O_EXCL makes sure that only the writer that created the file goes on to set its group and
    // mode.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kStoreFileMode);
    if (fd < 0) {
        if (errno == EEXIST)
            return {}; // another writer was first
        return fail(base::errorFromErrno(errno));
    }
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) == 0)
        (void)fchown(fd, static_cast<uid_t>(-1), folderInfo.st_gid); // best effort: not a member
    (void)fchmod(fd, kStoreFileMode);                                    // undo the umask
    ::close(fd);
    return {};
}

// Whether the log has every table already: opening it then writes nothing, so a writer's open
// never waits for the readers of the moment.
base::Result<bool> schemaComplete(sqlite3* db)
{
    Statement query(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                        " AND name IN ('records', 'sources', 'messages', 'settings')");
    if (!query.prepared())
        return fail(detail::errorFromSqlite(query.prepareResult()));
    const int rc = query.step();
    if (rc != SQLITE_ROW)
        return fail(detail::errorFromSqlite(rc));
    return query.integer(0) == kSchemaTables;
}

base::Result<sqlite3*> openDatabase(const std::string& path, EventStore::Access access)
{
    sqlite3* db = nullptr;
    // Neither mode has SQLITE_OPEN_CREATE: SQLite must not make the file itself, since
    // createStoreFile gives it its mode and group.
    const int flags = (access == EventStore::Access::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can give a handle even when opening fails, and that handle must still be closed.
        sqlite3_close_v2(db);
        return fail(detail::errorFromSqlite(rc));
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Extended codes: a reader must tell a log left to roll back from one it may not read.
    sqlite3_extended_result_codes(db, 1);
    const auto failed = [db](ErrorCode code) {
        sqlite3_close_v2(db);
        return fail(code);
    };
    // Reading the schema is the first touch of the file: a file that is not a database fails here.
    auto complete = schemaComplete(db);
    if (!complete)
        return failed(complete.error());
    // A reader never creates tables; it takes a log without them as it is, and the read methods
    // check for the table they need.
    if (access == EventStore::Access::Write && !*complete) {
        // The journal mode is set before the transaction, because SQLite cannot leave WAL mode
        // inside one.
        auto journal = detail::execute(db, "PRAGMA journal_mode=DELETE");
        if (!journal)
            return failed(journal.error());
        detail::WriteTransaction transaction(db);
        if (!transaction.begun())
            return failed(transaction.begun().error());
        auto schema = detail::execute(db, kSchema);
        if (!schema)
            return failed(schema.error());
        auto committed = transaction.commit();
        if (!committed)
            return failed(committed.error());
    }
    return db;
}

// Renames a damaged log (and a journal beside it, which would otherwise be played back into
// its successor) to "<log>.corrupt-<time>"; gives the new name.
base::Result<std::string> setCorruptLogAside(const std::string& path)
{
    std::string aside = fmt::format("{}.corrupt-{}", path, static_cast<int64_t>(::time(nullptr)));
    // rename would silently replace an older file of that name, so a free one is sought:
    // log.db.corrupt-1700000000, then log.db.corrupt-1700000000-1, then the same with -2.
    for (int suffix = 1; ::access(aside.c_str(), F_OK) == 0; ++suffix)
        aside = fmt::format("{}.corrupt-{}-{}", path, static_cast<int64_t>(::time(nullptr)), suffix);
    if (::rename(path.c_str(), aside.c_str()) != 0)
        return fail(base::errorFromErrno(errno));
    (void)::rename((path + "-journal").c_str(), (aside + "-journal").c_str());
    return aside;
}

// The same texts under the same ids, whatever order they were listed in.
bool sameEntries(std::vector<MessageEntry> a, std::vector<MessageEntry> b)
{
    if (a.size() != b.size())
        return false;
    const auto byId = [](const MessageEntry& x, const MessageEntry& y) { return x.id < y.id; };
    std::sort(a.begin(), a.end(), byId);
    std::sort(b.begin(), b.end(), byId);
    return std::equal(a.begin(), a.end(), b.begin(),
                      [](const MessageEntry& x, const MessageEntry& y) { return x.id == y.id && x.text == y.text; });
}

// Runs one step, which completes a plain INSERT, UPDATE or DELETE. A row counts as success too and
// stays readable for the caller, as trim needs for its totals. A statement that failed to prepare
// is reported here, so callers may leave that check to this function.
base::Status checkedStep(Statement& statement)
{
    if (!statement.prepared())
        return fail(detail::errorFromSqlite(statement.prepareResult()));
    int rc = statement.step();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        return fail(detail::errorFromSqlite(rc));
    return {};
}

// Whether the log has a table yet: a file just created by a writer that has not yet given it
// its tables reads as an empty log.
base::Result<bool> tableExists(sqlite3* db, std::string_view table)
{
    Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!query.prepared())
        return fail(detail::errorFromSqlite(query.prepareResult()));
    query.bind(1, table);
    int rc = query.step();
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return fail(detail::errorFromSqlite(rc));
}

bool validRecord(const EventRecord& record)
{
    if (record.source.empty() || record.source.size() > kMaxSourceBytes)
        return false;
    if (!isEventType(static_cast<uint32_t>(record.type)))
        return false;
    if (record.strings.size() > kMaxStrings || record.data.size() > kMaxDataBytes)
        return false;
    for (const auto& s : record.strings)
        if (s.size() > kMaxStringBytes)
            return false;
    // Parts that are each within their limits can still be too much together, so the sum is
    // checked last.
    return recordBytes(record) <= kMaxRecordBytes;
}

} // namespace

std::string defaultStorePath()
{
    const char* root = std::getenv("QLPC_SYSROOT");
    // A variable that is set but empty counts as unset.
    return fmt::format("{}/{}", (root && *root) ? root : kDefaultSysRoot, kStoreFileName);
}

std::string publishedStorePath(const std::string& path)
{
    constexpr std::string_view kDatabaseExtension = ".db";
    // events.db gives events.published.db, and events gives events.published. The size test is
    // strict, so a path that is just .db gets the suffix at its end: .db.published.
    const bool db = path.size() > kDatabaseExtension.size()
                    && path.compare(path.size() - kDatabaseExtension.size(), kDatabaseExtension.size(), kDatabaseExtension) == 0;
    return db ? path.substr(0, path.size() - kDatabaseExtension.size()) + kPublishedSuffix + std::string(kDatabaseExtension)
              : path + kPublishedSuffix;
}

uint64_t recordBytes(const EventRecord& record)
{
    // Each string counts one byte more than its length, so empty strings are not free. Source App,
    // strings ab and an empty one, and 4 data bytes give the header size plus 3 + 3 + 1 + 4 = 11.
    uint64_t bytes = kRecordHeaderBytes + record.source.size() + record.data.size();
    for (const auto& s : record.strings)
        bytes += s.size() + 1;
    return bytes;
}

EventStore::EventStore(std::string path, Access access, sqlite3* db)
    : m_path(std::move(path)), m_access(access), m_db(db)
{
}

// The moved-from store is left without a handle, so only one of the two closes it. Reads on it
// then find nothing and changes are refused.
EventStore::EventStore(EventStore&& other) noexcept
    : m_path(std::move(other.m_path)), m_access(other.m_access), m_db(other.m_db)
{
    other.m_db = nullptr;
}

EventStore& EventStore::operator=(EventStore&& other) noexcept
{
    // On self-assignment the handle would otherwise be closed and then lost.
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_path = std::move(other.m_path);
        m_access = other.m_access;
        m_db = other.m_db;
        other.m_db = nullptr;
    }
    return *this;
}

EventStore::~EventStore()
{
    sqlite3_close_v2(m_db);
}

base::Result<EventStore> EventStore::open(const std::string& path, Access access)
{
    if (path.empty())
        return fail(ErrorCode::InvalidParameter);
    const std::string folder = parentFolder(path);

    struct stat fileInfo {};
    bool exists = ::stat(path.c_str(), &fileInfo) == 0;
    if (exists && !S_ISREG(fileInfo.st_mode))
        return fail(ErrorCode::InvalidData);

    if (access == Access::Read) {
        if (!exists)
            return EventStore(path, access, nullptr);
        if (!mayAccess(path, R_OK)) {
            // Not the caller's to open: the writers' copy, which nobody locks.
            const std::string copy = publishedStorePath(path);
            struct stat copyInfo {};
            if (::stat(copy.c_str(), &copyInfo) != 0 || !S_ISREG(copyInfo.st_mode) || !mayAccess(copy, R_OK))
                return fail(ErrorCode::AccessDenied);
            sqlite3* db = nullptr;
            // SQLITE_OPEN_URI is needed for the name to be read as a URI and not as a plain file
            // name. The copy is opened directly, with no schema check.
            const int rc = sqlite3_open_v2(detail::immutableUri(copy).c_str(), &db,
                                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
            if (rc != SQLITE_OK) {
                sqlite3_close_v2(db);
                return fail(detail::errorFromSqlite(rc));
            }
            sqlite3_extended_result_codes(db, 1);
            return EventStore(path, access, db);
        }
    } else {
        // The first writer on a fresh machine makes the system root itself; its parent is the
        // installation's business.
        if (::mkdir(folder.c_str(), kStoreFolderMode) != 0 && errno != EEXIST)
            return fail(base::errorFromErrno(errno));
        // mkdir also reports EEXIST when the name belongs to a file, so the folder is checked to
        // be one.
        struct stat folderInfo {};
        if (::stat(folder.c_str(), &folderInfo) != 0)
            return fail(base::errorFromErrno(errno));
        if (!S_ISDIR(folderInfo.st_mode))
            return fail(ErrorCode::PathNotFound);
        // The rollback journal lives beside the file: a writer needs the folder too.
        if (!mayAccess(folder, W_OK | X_OK) || (exists && !mayAccess(path, R_OK | W_OK)))
            return fail(ErrorCode::AccessDenied);
        // The access checks come first, so a caller who may not write leaves no new log file
        // behind.
        if (!exists) {
            auto created = createStoreFile(path, folder);
            if (!created)
                return fail(created.error());
        }
    }

    auto opened = openDatabase(path, access);
    // A read-only connection cannot play back a leftover journal. Opening for writing reads the
    // schema, which makes SQLite do it; that handle is closed again at once, and the read-only
    // open is tried one more time, its result deciding.
    if (!opened && opened.error() == ErrorCode::Retry && access == Access::Read && mayAccess(path, R_OK | W_OK)
        && mayAccess(folder, W_OK | X_OK)) {
        // A reader who may write (an administrator's viewer) rolls back what a killed writer
        // left, for everyone, and reads on.
        if (auto writer = openDatabase(path, Access::Write))
            sqlite3_close_v2(*writer);
        opened = openDatabase(path, access);
    }
    std::string setAside;
    // Readers do not take this path: they report InvalidData and leave the file in place.
    if (!opened && opened.error() == ErrorCode::InvalidData && access == Access::Write) {
        // A log that is not a database any more stays unusable until somebody removes it: the
        // writer puts it aside, starts a new one and says so in it.
        auto moved = setCorruptLogAside(path);
        if (!moved)
            return fail(moved.error());
        setAside = std::move(*moved);
        if (auto created = createStoreFile(path, folder); !created)
            return fail(created.error());
        opened = openDatabase(path, access);
    }
    if (!opened)
        return fail(opened.error());
    EventStore store(path, access, *opened);
    if (access == Access::Write) {
        // A log made before its readers had a copy of their own is closed to them now; a
        // missing copy (a new log, one set aside) is published.
        struct stat now {};
        // The mask drops the file type bits so that only permissions are compared. Only the log's
        // owner tries the chmod, since another ordinary user would be refused.
        if (::stat(path.c_str(), &now) == 0 && (now.st_mode & 07777) != kStoreFileMode && now.st_uid == ::geteuid())
            (void)::chmod(path.c_str(), kStoreFileMode);
        struct stat copy {};
        // After a log was set aside, an existing copy still shows the damaged log's entries, so it
        // is published again even though it is there.
        if (!setAside.empty() || ::stat(publishedStorePath(path).c_str(), &copy) != 0)
            store.publish();
    }
    if (!setAside.empty()) {
        EventRecord note;
        note.timeWritten = static_cast<int64_t>(::time(nullptr));
        note.source = kEventLogSource;
        note.type = EventType::Warning;
        note.eventId = kLogSetAsideEventId;
        note.strings = {"The event log was damaged and was set aside as " + setAside + "; a new log was started."};
        note.processId = static_cast<uint32_t>(::getpid());
        (void)store.append(note);
    }
    return store;
}

base::Result<uint64_t> EventStore::append(const EventRecord& record)
{
    if (m_access != Access::Write || !m_db)
        return fail(ErrorCode::AccessDenied);
    // Validation and encoding come before the transaction, so a refused record takes no lock and a
    // good one holds it for less time.
    if (!validRecord(record))
        return fail(ErrorCode::InvalidParameter);

    auto strings = encodeStrings(record.strings);
    detail::WriteTransaction transaction(m_db);
    if (!transaction.begun())
        return fail(transaction.begun().error());

    Statement insert(m_db,
                     "INSERT INTO records(time, source, type, category, event_id, strings, data, pid, kind,"
                     " final_status, unique_value, size) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    insert.bind(1, record.timeWritten);
    insert.bind(2, std::string_view(record.source));
    insert.bind(3, static_cast<int64_t>(record.type));
    insert.bind(4, static_cast<int64_t>(record.category));
    insert.bind(5, static_cast<int64_t>(record.eventId));
    insert.bindBlob(6, strings);
    insert.bindBlob(7, record.data);
    insert.bind(8, static_cast<int64_t>(record.processId));
    insert.bind(9, static_cast<int64_t>(record.kind));
    insert.bind(10, static_cast<int64_t>(record.finalStatus));
    insert.bind(11, static_cast<int64_t>(record.uniqueValue));
    // The same measure as in validRecord, so the sum in trim and the record limit speak of the
    // same bytes.
    insert.bind(12, static_cast<int64_t>(recordBytes(record)));
    auto inserted = checkedStep(insert);
    if (!inserted)
        return fail(inserted.error());
    int64_t id = sqlite3_last_insert_rowid(m_db);

    // The new id tells trim which entry it must keep. If trimming fails, the method returns before
    // the commit and the entry is not reported as written.
    auto trimmed = trim(id);
    if (!trimmed)
        return fail(trimmed.error());
    auto committed = transaction.commit();
    if (!committed)
        return fail(committed.error());
    // Published after the commit, so the copy can hold the new entry. The copy's outcome is not
    // returned: by now the entry is in the log.
    publish();
    return static_cast<uint64_t>(id);
}

// Passes a change's status through and refreshes the copy only when the change succeeded.
base::Status EventStore::changed(base::Status status) const
{
    if (status)
        publish();
    return status;
}

void EventStore::publish() const
{
    if (m_access == Access::Write && m_db)
        sqlite::publishCopy(m_db, publishedStorePath(m_path), m_path + kPublishLockSuffix, kPublishedFileMode);
}

// Drops the oldest entries until the log is within its limits again; runs inside the append's
// transaction so that no reader sees the log over its limits.
base::Status EventStore::trim(int64_t newestId)
{
    auto currentLimits = limits();
    if (!currentLimits)
        return fail(currentLimits.error());
    const StoreLimits& limit = currentLimits.value();

    // sum over no rows is NULL, which coalesce turns into 0.
    Statement totals(m_db, "SELECT count(*), coalesce(sum(size), 0) FROM records");
    auto summed = checkedStep(totals);
    if (!summed)
        return summed;
    uint64_t records = static_cast<uint64_t>(totals.integer(0));
    uint64_t bytes = static_cast<uint64_t>(totals.integer(1));
    // A limit of 0 means no limit. The totals include the entry just inserted.
    auto over = [&] {
        return (limit.maxBytes && bytes > limit.maxBytes) || (limit.maxRecords && records > limit.maxRecords);
    };
    if (!over())
        return {};

    // The newest entry is left out, so it stays even when it alone exceeds the byte limit. With
    // maxRecords 3 and ids 5 to 8, the total is 4; stepping over id 5 brings it to 3, the cutoff
    // becomes 5 and the loop ends.
    Statement oldest(m_db, "SELECT id, size FROM records WHERE id < ?1 ORDER BY id ASC");
    if (!oldest.prepared())
        return fail(detail::errorFromSqlite(oldest.prepareResult()));
    oldest.bind(1, newestId);
    int64_t cutoff = -1;
    while (over()) {
        int rc = oldest.step();
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            return fail(detail::errorFromSqlite(rc));
        cutoff = oldest.integer(0);
        uint64_t size = static_cast<uint64_t>(oldest.integer(1));
        // The totals are unsigned, so the subtraction stops at 0 instead of wrapping round.
        bytes = size > bytes ? 0 : bytes - size;
        --records;
    }
    // Ends the read of the table before rows are deleted from it.
    oldest.reset();
    if (cutoff < 0)
        return {};
    // The entries were walked in id order from the lowest, so one range delete removes exactly
    // those counted off.
    Statement drop(m_db, "DELETE FROM records WHERE id <= ?1");
    if (!drop.prepared())
        return fail(detail::errorFromSqlite(drop.prepareResult()));
    drop.bind(1, cutoff);
    return checkedStep(drop);
}

// Entries are visited one at a time while the query is open. On the log itself this holds a read
// lock, so a slow visitor can keep writers from committing. When an entry is malformed the method
// stops with an error, but the earlier ones have been visited already.
base::Status EventStore::forEach(const ReadOptions& options,
                                 const std::function<bool(const EventRecord&)>& visit) const
{
    if (!m_db)
        return {};
    auto hasTable = tableExists(m_db, "records");
    if (!hasTable)
        return fail(hasTable.error());
    if (!hasTable.value())
        return {};

    std::string sql = fmt::format("SELECT {} FROM records", kRecordColumns);
    if (!options.source.empty())
        sql += " WHERE source = ?1";
    sql += options.order == ReadOrder::NewestFirst ? " ORDER BY id DESC" : " ORDER BY id ASC";
    // The parameters are numbered, so the limit stays ?2 when there is no source condition and ?1
    // is absent.
    if (options.maxRecords)
        sql += " LIMIT ?2";
    Statement query(m_db, sql);
    if (!query.prepared())
        return fail(detail::errorFromSqlite(query.prepareResult()));
    if (!options.source.empty())
        query.bind(1, std::string_view(options.source));
    if (options.maxRecords)
        query.bind(2, static_cast<int64_t>(options.maxRecords));

    for (;;) {
        int rc = query.step();
        if (rc == SQLITE_DONE)
            return {};
        if (rc != SQLITE_ROW)
            return fail(detail::errorFromSqlite(rc));
        EventRecord record;
        record.recordNumber = static_cast<uint64_t>(query.integer(0));
        record.timeWritten = query.integer(1);
        record.source = query.text(2);
        int64_t type = query.integer(3);
        // The sign is tested before the cast, because -1 would become 4294967295.
        if (type < 0 || !isEventType(static_cast<uint32_t>(type)))
            return fail(ErrorCode::InvalidData);
        record.type = static_cast<EventType>(type);
        record.category = static_cast<uint16_t>(query.integer(4));
        record.eventId = static_cast<uint32_t>(query.integer(5));
        auto strings = decodeStrings(query.blob(6));
        if (!strings)
            return fail(strings.error());
        record.strings = std::move(strings.value());
        auto data = query.blob(7);
        record.data.assign(data.begin(), data.end());
        record.processId = static_cast<uint32_t>(query.integer(8));
        int64_t kind = query.integer(9);
        if (kind != static_cast<int64_t>(RecordKind::Application) && kind != static_cast<int64_t>(RecordKind::Driver))
            return fail(ErrorCode::InvalidData);
        record.kind = static_cast<RecordKind>(kind);
        record.finalStatus = static_cast<uint32_t>(query.integer(10));
        record.uniqueValue = static_cast<uint32_t>(query.integer(11));
        // A visitor that returns false ends the walk early, and that counts as success.
        if (!visit(record))
            return {};
    }
}

base::Result<std::vector<EventRecord>> EventStore::read(const ReadOptions& options) const
{
    std::vector<EventRecord> records;
    auto status = forEach(options, [&](const EventRecord& record) {
        records.push_back(record);
        return true;
    });
    // A failure part of the way discards the entries gathered so far.
    if (!status)
        return fail(status.error());
    return records;
}

base::Result<uint64_t> EventStore::count() const
{
    uint64_t n = 0;
    auto status = forEach({}, [&](const EventRecord&) {
        ++n;
        return true;
    });
    if (!status)
        return fail(status.error());
    return n;
}

base::Status EventStore::registerCatalogueFile(const std::string& source, const std::string& cataloguePath)
{
    if (m_access != Access::Write || !m_db)
        return fail(ErrorCode::AccessDenied);
    if (source.empty() || source.size() > kMaxSourceBytes)
        return fail(ErrorCode::InvalidParameter);
    // Installed already as it is: nothing to write (every program installs at each start).
    if (auto stored = catalogueFile(source); stored && *stored && **stored == cataloguePath)
        return {};
    // A single statement commits by itself, so no transaction is opened. The name column ignores
    // ASCII case, so registering App after app replaces app's path and keeps the first spelling of
    // the name.
    Statement upsert(m_db, "INSERT INTO sources(name, catalogue) VALUES(?1, ?2)"
                           " ON CONFLICT(name) DO UPDATE SET catalogue = excluded.catalogue");
    upsert.bind(1, std::string_view(source));
    upsert.bind(2, std::string_view(cataloguePath));
    return changed(checkedStep(upsert));
}

// An error means the query failed; an empty optional means that nothing is registered for the
// source, which also holds when the log or its table does not exist yet.
base::Result<std::optional<std::string>> EventStore::catalogueFile(const std::string& source) const
{
    if (!m_db)
        return std::optional<std::string>();
    auto hasTable = tableExists(m_db, "sources");
    if (!hasTable)
        return fail(hasTable.error());
    if (!hasTable.value())
        return std::optional<std::string>();
    Statement query(m_db, "SELECT catalogue FROM sources WHERE name = ?1");
    if (!query.prepared())
        return fail(detail::errorFromSqlite(query.prepareResult()));
    query.bind(1, std::string_view(source));
    int rc = query.step();
    if (rc == SQLITE_DONE)
        return std::optional<std::string>();
    if (rc != SQLITE_ROW)
        return fail(detail::errorFromSqlite(rc));
    return std::optional<std::string>(query.text(0));
}

base::Status EventStore::registerMessages(const std::string& source, const MessageCatalogue& catalogue)
{
    if (m_access != Access::Write || !m_db)
        return fail(ErrorCode::AccessDenied);
    if (source.empty() || source.size() > kMaxSourceBytes)
        return fail(ErrorCode::InvalidParameter);
    // Installed already as it is: nothing to write (every program installs at each start).
    if (auto stored = storedMessages(source); stored && sameEntries(stored->entries(), catalogue.entries()))
        return {};
    detail::WriteTransaction transaction(m_db);
    if (!transaction.begun())
        return transaction.begun();
    // The old texts are removed first so that identifiers missing from the new catalogue do not
    // linger. Both steps share the transaction, so readers of the log see the old set or the new
    // one.
    Statement clear(m_db, "DELETE FROM messages WHERE source = ?1");
    clear.bind(1, std::string_view(source));
    auto cleared = checkedStep(clear);
    if (!cleared)
        return cleared;
    Statement insert(m_db, "INSERT INTO messages(source, id, text) VALUES(?1, ?2, ?3)");
    if (!insert.prepared())
        return fail(detail::errorFromSqlite(insert.prepareResult()));
    for (const auto& entry : catalogue.entries()) {
        insert.bind(1, std::string_view(source));
        insert.bind(2, static_cast<int64_t>(entry.id));
        insert.bind(3, std::string_view(entry.text));
        auto added = checkedStep(insert);
        if (!added)
            return added;
        // SQLite refuses to bind a statement that has been stepped and not reset.
        insert.reset();
    }
    return changed(transaction.commit());
}

base::Result<MessageCatalogue> EventStore::storedMessages(const std::string& source) const
{
    // A source without stored texts gives an empty catalogue and not an error; registerMessages
    // relies on this when it compares against a source that is new.
    MessageCatalogue catalogue;
    if (!m_db)
        return catalogue;
    auto hasTable = tableExists(m_db, "messages");
    if (!hasTable)
        return fail(hasTable.error());
    if (!hasTable.value())
        return catalogue;
    Statement query(m_db, "SELECT id, text FROM messages WHERE source = ?1");
    if (!query.prepared())
        return fail(detail::errorFromSqlite(query.prepareResult()));
    query.bind(1, std::string_view(source));
    for (;;) {
        int rc = query.step();
        if (rc == SQLITE_DONE)
            return catalogue;
        if (rc != SQLITE_ROW)
            return fail(detail::errorFromSqlite(rc));
        catalogue.insert(static_cast<uint32_t>(query.integer(0)), query.text(1));
    }
}

// Stores the limits without trimming: the log shrinks at the next append. Both values are written
// in one transaction, so that a reader cannot see one new and one old.
base::Status EventStore::setLimits(const StoreLimits& newLimits)
{
    if (m_access != Access::Write || !m_db)
        return fail(ErrorCode::AccessDenied);
    detail::WriteTransaction transaction(m_db);
    if (!transaction.begun())
        return transaction.begun();
    Statement upsert(m_db, "INSERT INTO settings(name, value) VALUES(?1, ?2)"
                           " ON CONFLICT(name) DO UPDATE SET value = excluded.value");
    if (!upsert.prepared())
        return fail(detail::errorFromSqlite(upsert.prepareResult()));
    const std::pair<std::string_view, uint64_t> values[] = {{kMaxBytesSetting, newLimits.maxBytes},
                                                            {kMaxRecordsSetting, newLimits.maxRecords}};
    for (const auto& [name, value] : values) {
        upsert.bind(1, name);
        upsert.bind(2, static_cast<int64_t>(value));
        auto stored = checkedStep(upsert);
        if (!stored)
            return stored;
        upsert.reset();
    }
    return changed(transaction.commit());
}

base::Result<StoreLimits> EventStore::limits() const
{
    // Limits that have no row keep the defaults of StoreLimits, and rows with other names are
    // ignored.
    StoreLimits result;
    if (!m_db)
        return result;
    auto hasTable = tableExists(m_db, "settings");
    if (!hasTable)
        return fail(hasTable.error());
    if (!hasTable.value())
        return result;
    Statement query(m_db, "SELECT name, value FROM settings");
    if (!query.prepared())
        return fail(detail::errorFromSqlite(query.prepareResult()));
    for (;;) {
        int rc = query.step();
        if (rc == SQLITE_DONE)
            return result;
        if (rc != SQLITE_ROW)
            return fail(detail::errorFromSqlite(rc));
        auto name = query.text(0);
        int64_t value = query.integer(1);
        // Cast to unsigned, -1 would become an enormous limit, so negative values are refused as
        // invalid data.
        if (value < 0)
            return fail(ErrorCode::InvalidData);
        if (name == kMaxBytesSetting)
            result.maxBytes = static_cast<uint64_t>(value);
        else if (name == kMaxRecordsSetting)
            result.maxRecords = static_cast<uint64_t>(value);
    }
}

} // namespace platform::eventlog
