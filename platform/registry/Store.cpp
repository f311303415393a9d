/*
 * Keeps each hive in an SQLite file of its own, with keys as a tree of rows linked by parent id
 * and values as rows under a key's id. A caller first goes through acquire, which checks rights,
 * makes the file when asked to and hands out the process's shared connection to it. The operations
 * on keys and values then run under withConnection, which holds the store's lock and repeats the
 * call while another process has the file locked. Each of them begins with ready(), which lays out
 * an empty file and prepares the statements. Changes made of several statements go through
 * inTransaction, and a committed change to the machine's hive is copied to the published file,
 * which readers barred from the store open instead.
 */
#include "platform/registry/Store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "platform/registry/Key.h"
#include "platform/sqlite/PublishCopy.h"

namespace platform::registry {

using base::ErrorCode;
using base::fail;
using base::Result;
using base::Status;

namespace {

// Marks our own table layout in the file's user_version, so a foreign SQLite file is refused.
constexpr int kStoreFormat = 1;
// How long a call waits for another process's write to finish before giving up with Busy.
constexpr std::chrono::milliseconds kBusyTimeout{10000};
// The pauses between a call's attempts while the file is locked: short at first, then no
// longer than this, so that a call goes on soon after the other process lets go.
constexpr std::chrono::milliseconds kFirstBusyPause{1};
constexpr std::chrono::milliseconds kLongestBusyPause{20};

// The leading 2 is the set-group-ID bit: files and folders made inside take the folder's group
// instead of their creator's.
constexpr mode_t kSystemFolderMode = 02775; // administrators' group inherited by the store
constexpr mode_t kSystemStoreMode = 0660;   // administrators only: others read the published copy
constexpr mode_t kPublishedStoreMode = 0644;
constexpr mode_t kProtectedStoreMode = 0660; // root and the administrators only
constexpr mode_t kUserFolderMode = 0700;
constexpr mode_t kUserStoreMode = 0600;

constexpr const char* kStoreFileName = "registry.db";
constexpr const char* kProtectedStoreFileName = "protected.db";
constexpr const char* kPublishedFileName = "registry.published.db";
// Orders the writers' publications, so that the copy renamed last is never older than one
// renamed before it; only administrators can open it.
constexpr const char* kPublishLockFileName = "registry.publish.lock";
// Used when QLPC_SYSROOT is unset or set to nothing.
constexpr const char* kDefaultSystemRoot = "/var/lib/qlpc";

// May run again on a store that already has the layout: tables and index carry IF NOT EXISTS and
// the root row OR IGNORE, so two processes that both saw an empty file can run it one after the
// other. The unique index on (parent, fold) stops two sibling keys from differing only in case,
// and it serves the lookups by parent and folded name. The version set at the end must equal
// kStoreFormat, or ready() refuses the store.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL,
    fold TEXT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, fold);
CREATE TABLE IF NOT EXISTS vals(
    key INTEGER NOT NULL,
    fold TEXT NOT NULL,
    name TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(key, fold)) WITHOUT ROWID;
INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(1, 0, '', '');
PRAGMA user_version = 1;
)sql";

// Statements by Store::Statement, prepared once per connection. Key ids are never reused
// (AUTOINCREMENT), so a handle to a deleted key cannot reach a newer key of the same id.
const char* const kStatementText[] = {
    "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2",
    "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)",
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM vals WHERE key = ?1",
    "DELETE FROM keys WHERE id = ?1",
    "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
    "DELETE FROM vals WHERE key IN sub",
    "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
    "DELETE FROM keys WHERE id IN (SELECT id FROM sub WHERE id <> ?1 OR ?2)",
    // The key's own row tells a deleted key (no row) from a missing value (a row, no value).
    "SELECT v.type, v.data FROM keys k LEFT JOIN vals v ON v.key = k.id AND v.fold = ?2 WHERE k.id = ?1",
    "INSERT INTO vals(key, fold, name, type, data) SELECT ?1, ?2, ?3, ?4, ?5 "
    "WHERE EXISTS(SELECT 1 FROM keys WHERE id = ?1) "
    "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1",
    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(data)), 0) "
    "FROM vals WHERE key = ?1",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY fold",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
};

ErrorCode errorFromSqlite(int rc)
{
    // A writer died in a transaction and a reader who may not write cannot roll it back: the
    // next writer or administrator that opens the store does, so this passes.
    if (rc == SQLITE_READONLY_ROLLBACK)
        return ErrorCode::Retry;
    // An extended code carries its family in the low byte. SQLITE_READONLY_ROLLBACK is 776, and
    // 776 & 0xFF is 8, SQLITE_READONLY, so without the test above it would come out as
    // AccessDenied instead of Retry.
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return ErrorCode::Success;
    case SQLITE_NOTADB:
        return ErrorCode::BadDb;
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
        return ErrorCode::RegistryCorrupt;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ErrorCode::Busy;
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_READONLY:
        return ErrorCode::AccessDenied;
    case SQLITE_NOMEM:
        return ErrorCode::NotEnoughMemory;
    case SQLITE_FULL:
        return ErrorCode::CantWrite;
    case SQLITE_CANTOPEN:
        return ErrorCode::CantOpen;
    case SQLITE_IOERR:
        // Compares the whole code, since the members of the I/O family share one low byte. The
        // distinction needs the extended result codes that openFile turns on.
        if (rc == SQLITE_IOERR_READ || rc == SQLITE_IOERR_SHORT_READ)
            return ErrorCode::CantRead;
        if (rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_FSYNC)
            return ErrorCode::CantWrite;
        return ErrorCode::RegistryIoFailed;
    case SQLITE_TOOBIG:
        return ErrorCode::InvalidParameter;
    // Plain SQLITE_ERROR lands here too, which is what preparing a statement against a missing
    // table gives; ready() relies on that to recognise tables that are not ours.
    default:
        return ErrorCode::RegistryIoFailed;
    }
}

// A variable that is set but empty counts as unset.
std::string environmentOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

// The first source that gives something wins: QLPC_USERROOT is taken as it is, XDG_CONFIG_HOME
// gets "/qlpc" added, and the home folder gets "/.config/qlpc". With XDG_CONFIG_HOME=/home/u/cfg
// the store's folder is /home/u/cfg/qlpc.
std::string userFolder()
{
    if (const char* root = std::getenv("QLPC_USERROOT"); root && *root)
        return root;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/qlpc";
    std::string home = environmentOr("HOME", "");
    if (home.empty()) {
        // The password database is asked for the effective user, the same identity that mayAccess
        // and the ownership test in acquire use.
        if (passwd* pw = getpwuid(geteuid()))
            home = pw->pw_dir;
    }
    return home + "/.config/qlpc";
}

std::string folderOf(Hive hive)
{
    // The protected hive shares the machine hive's folder and differs only in its file name, so
    // both follow QLPC_SYSROOT.
    return hive == Hive::CurrentUser ? userFolder() : environmentOr("QLPC_SYSROOT", kDefaultSystemRoot);
}

const char* fileNameOf(Hive hive)
{
    return hive == Hive::Protected ? kProtectedStoreFileName : kStoreFileName;
}

bool mayAccess(const std::string& path, int mode)
{
    // AT_EACCESS tests the effective user and group, the ones a later open is judged by; without
    // it faccessat would test the real ones, which differ in a set-user-ID process.
    return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// "/var/lib" gives "/var", "/var" gives "/", and a name without a slash gives ".". Both "/" and
// "." are their own parents, which is how checkWritable knows it can climb no further.
std::string parentOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The writer's right is checked here, before SQLite sees the file: a process that may not write
// must be told AccessDenied when it opens the key, not fail later inside a transaction.
ErrorCode checkWritable(const std::string& folder, const std::string& file, bool fileExists)
{
    // Write access to the file alone is not enough: SQLite creates its journal beside the
    // database, so the folder must allow new entries as well.
    if (fileExists)
        return mayAccess(file, W_OK) && mayAccess(folder, W_OK | X_OK) ? ErrorCode::Success : ErrorCode::AccessDenied;
    // The store will be created: the folder, or its nearest existing ancestor, must be writable.
    std::string probe = folder;
    struct stat info {};
    // Climbs until something exists. With /var/lib/qlpc missing, the first stat fails with ENOENT,
    // the probe becomes /var/lib, and the write test below is made there, where makeFolder would
    // have to create the rest. An error other than ENOENT ends the climb, since a parent's rights
    // would say nothing about the obstacle.
    while (stat(probe.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return errno == ENOTDIR ? ErrorCode::PathNotFound : ErrorCode::AccessDenied;
        std::string up = parentOf(probe);
        if (up == probe)
            return ErrorCode::PathNotFound;
        probe = up;
    }
    if (!S_ISDIR(info.st_mode))
        return ErrorCode::PathNotFound;
    return mayAccess(probe, W_OK | X_OK) ? ErrorCode::Success : ErrorCode::AccessDenied;
}

// Makes missing parents first by calling itself, each with the same mode. The recursion ends at
// the first folder that exists, and that folder keeps the mode it has.
ErrorCode makeFolder(const std::string& folder, mode_t mode)
{
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? ErrorCode::Success : ErrorCode::PathNotFound;
    if (ErrorCode parent = makeFolder(parentOf(folder), mode); parent != ErrorCode::Success)
        return parent;
    // EEXIST means another process made the folder after the stat above, which serves as well.
    if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        return base::errorFromErrno(errno);
    // mkdir is filtered by the umask; the store's folder needs exactly its mode.
    chmod(folder.c_str(), mode);
    return ErrorCode::Success;
}

// Creates an empty store file (SQLite takes a zero-length file as an empty database) with the
// hive's mode and, for the system hive, the folder's group: the administrators.
ErrorCode createStoreFile(Hive hive, const std::string& folder, const std::string& file)
{
    // True for the machine's hive and the protected one: both live in the system folder and take
    // its group.
    const bool system = hive != Hive::CurrentUser;
    if (ErrorCode made = makeFolder(folder, system ? kSystemFolderMode : kUserFolderMode); made != ErrorCode::Success)
        return made;
    const mode_t mode = hive == Hive::Protected ? kProtectedStoreMode : system ? kSystemStoreMode : kUserStoreMode;
    // O_EXCL lets exactly one process create the file and set its mode and group. One that comes
    // second gets EEXIST and reports success, because the store it wanted is there.
    int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0)
        return errno == EEXIST ? ErrorCode::Success : base::errorFromErrno(errno);
    // The mode given to open is reduced by the umask: 0660 under a umask of 022 would become 0640
    // and shut the group out of writing.
    fchmod(fd, mode);
    struct stat folderInfo {};
    // The owner argument of -1 leaves the owner unchanged, so only the group is set.
    if (system && stat(folder.c_str(), &folderInfo) == 0) {
        // Best effort: a user who may create the store but not give it away keeps its own group.
        if (fchown(fd, static_cast<uid_t>(-1), folderInfo.st_gid) != 0) {
        }
    }
    ::close(fd);
    return ErrorCode::Success;
}

char foldChar(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// One connection per store file per process. Entries are checked against the file on every
// acquire, so a store that was replaced or removed is opened afresh.
struct Cache {
    // Guards the two fields below. acquire holds it while it looks up, opens and enters a
    // connection, so two threads cannot open the same file twice.
    std::mutex lock;
    // The process the entries belong to. A mismatch with getpid() tells acquire that it runs in a
    // forked child.
    pid_t pid = 0;
    std::map<std::string, std::shared_ptr<Store>> stores;
};

Cache& cache()
{
    static Cache* instance = new Cache; // never destroyed: handles may outlive static destruction
    return *instance;
}

// The two overloads let withConnection test whatever its body returns: readValue gives a bare
// ErrorCode, the other operations a Result or Status.
bool isBusy(ErrorCode error)
{
    return error == ErrorCode::Busy;
}

template<typename R>
bool isBusy(const R& result)
{
    return !result.ok() && result.error() == ErrorCode::Busy;
}

// A store's connection is its process's, shared by the threads under `lock`. Another process's
// lock on the file is waited out here rather than in SQLite's busy wait, which would keep `lock`
// the whole time and so stall every thread of the process, even the readers the file would let
// through. An attempt finds the file locked at once (the connection has no busy wait), lets go
// of `lock`, pauses and runs the whole call again (a transaction that could not commit was
// rolled back), until kBusyTimeout has passed.
template<typename Body>
auto withConnection(std::mutex& lock, Body&& body) -> decltype(body())
{
    using Clock = std::chrono::steady_clock;
    // The body may run many times before this deadline, so it must start from scratch on each run.
    // Counters and lists therefore belong inside the body and not in the function around it.
    const Clock::time_point deadline = Clock::now() + kBusyTimeout;
    Clock::duration pause = kFirstBusyPause;
    for (;;) {
        {
            std::lock_guard guard(lock);
            auto result = body();
            if (!isBusy(result))
                return result;
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                return result;
            // Shortens the last pause so that the final attempt falls at the deadline. The pauses
            // run 1, 2, 4, 8, 16 and then 20 ms; with 5 ms left, a pause of 20 becomes 5.
            pause = std::min(pause, deadline - now);
        }
        // Sleeps outside the block above, so the guard has released the lock and other threads can
        // use the connection meanwhile.
        std::this_thread::sleep_for(pause);
        pause = std::min<Clock::duration>(pause * 2, kLongestBusyPause);
    }
}

// Returns a shared prepared statement to its idle state at the end of a scope. A SELECT left after
// its first row would keep its read lock on the file and hold up writers in other processes. It
// cannot be copied, since a second owner would reset the statement while the first still steps it.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : m_statement(statement) {}
    ~StatementUse()
    {
        if (m_statement) {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement;
};

void bindText(sqlite3_stmt* statement, int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the text need not outlive this call.
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bindBlob(sqlite3_stmt* statement, int index, std::span<const uint8_t> data)
{
    // A null pointer would bind NULL: an empty value is an empty blob.
    if (data.empty())
        sqlite3_bind_zeroblob(statement, index, 0);
    else
        sqlite3_bind_blob(statement, index, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* statement, int column)
{
    // The text is fetched before its byte count, the order SQLite asks for, because fetching may
    // convert the value and so change its size. The count is passed on so that text with a zero
    // byte inside is not cut short.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

std::vector<uint8_t> columnBlob(sqlite3_stmt* statement, int column)
{
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    // SQLite gives a null pointer for a blob of length zero, so an empty value comes back as an
    // empty vector.
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

uint32_t columnU32(sqlite3_stmt* statement, int column)
{
    return static_cast<uint32_t>(sqlite3_column_int64(statement, column));
}

} // namespace

std::string storePath(Hive hive)
{
    return folderOf(hive) + "/" + fileNameOf(hive);
}

// The views point at string literals, so they stay valid for the life of the program.
std::string_view hiveName(Hive hive)
{
    switch (hive) {
    case Hive::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case Hive::CurrentUser: return "HKEY_CURRENT_USER";
    case Hive::Protected: break;
    }
    return "PROTECTED";
}

// Works byte by byte and keeps the length: "Com1" and "COM1" both become "COM1", while the bytes
// of a letter such as "é" stay as they are, so "é" and "É" are different names. Stored folds are
// compared with freshly folded names, so changing this rule would leave existing keys and values
// unreachable.
std::string foldName(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = foldChar(c);
    return folded;
}

// The views point into `path`, which must outlive them. An empty path gives no names, which the
// Store methods take as the starting key itself. For \A\\B the result is A and B.
Result<std::vector<std::string_view>> splitPath(std::string_view path)
{
    std::vector<std::string_view> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view name = path.substr(start, end - start);
        // The limit counts bytes, and one name that is too long fails the whole path.
        if (name.size() > kMaxKeyNameLength)
            return fail(ErrorCode::InvalidParameter);
        if (!name.empty())
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

std::string publishedStorePath()
{
    return folderOf(Hive::LocalMachine) + "/" + kPublishedFileName;
}

namespace {

// An SQLite URI for a file name: the characters a URI gives a meaning are escaped.
std::string immutableUri(const std::string& path)
{
    std::string uri = "file:";
    for (char c : path) {
        // A '?' in the path would otherwise begin the query part and a '#' would end the name. The
        // name a?b becomes file:a%3Fb?immutable=1, as '?' is 0x3F.
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[static_cast<unsigned char>(c) >> 4];
            uri += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
            uri += c;
        }
    }
    // immutable=1 tells SQLite that the file will not change, so it takes no locks and looks for
    // no journal. It therefore suits only the published copy, which is replaced by renaming a new
    // file over it and not written in place; acquire notices the new inode and opens the new copy.
    return uri + "?immutable=1";
}

} // namespace

// Takes over the open connection, which the destructor closes. The process id is recorded so that
// a forked child can tell the connection is not its own.
Store::Store(std::string path, sqlite3* db, bool readOnly, dev_t device, ino_t inode)
    : m_path(std::move(path)), m_db(db), m_readOnly(readOnly), m_device(device), m_inode(inode), m_pid(getpid())
{
}

Store::~Store()
{
    // A connection inherited across fork() belongs to the parent: closing it here could disturb
    // the parent's locks, so the child just lets it go.
    if (!ownedByThisProcess())
        return;
    // Statements are finalized first: sqlite3_close_v2 would otherwise keep the connection alive
    // until the last of them is gone.
    for (sqlite3_stmt* statement : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_db);
}

bool Store::ownedByThisProcess() const
{
    return m_pid == getpid();
}

Result<std::shared_ptr<Store>> Store::openFile(const std::string& path, Hive hive, bool readOnly, bool immutable)
{
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so its users must
    // hold m_lock. SQLITE_OPEN_CREATE is not given: a missing file is an error here, because
    // createStoreFile is what gives a new store its mode and group.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX
                      | (immutable ? SQLITE_OPEN_URI : 0);
    // The temporary URI string lives until the end of this full expression, long enough for the
    // open call.
    int rc = sqlite3_open_v2(immutable ? immutableUri(path).c_str() : path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        ErrorCode error = errorFromSqlite(rc);
        // A failed open usually still yields a handle that has to be closed, and closing a null
        // one does nothing.
        sqlite3_close_v2(db);
        return fail(error);
    }
    // No busy wait of SQLite's own: see withConnection.
    sqlite3_busy_timeout(db, 0);
    sqlite3_extended_result_codes(db, 1);
    struct stat info {};
    // Device and inode identify the file behind the path; acquire compares them later to see
    // whether the path has come to name another file.
    if (stat(path.c_str(), &info) != 0) {
        sqlite3_close_v2(db);
        return fail(ErrorCode::CantOpen);
    }
    auto store = std::shared_ptr<Store>(new Store(path, db, readOnly, info.st_dev, info.st_ino));
    // Only a writable connection to the machine's hive gets a publication path. On the others it
    // stays empty, which makes publish() do nothing.
    if (hive == Hive::LocalMachine && !readOnly)
        store->m_publishedPath = publishedStorePath();
    return store;
}

// Gives the connection for a hive, or a null pointer with success when the file does not exist and
// the use is not Create; callers must tell that null from an error. Rights are checked on every
// call, even when the connection is already cached.
Result<std::shared_ptr<Store>> Store::acquire(Hive hive, StoreUse use)
{
    const std::string folder = folderOf(hive);
    const std::string path = folder + "/" + fileNameOf(hive);

    struct stat info {};
    bool fileExists = stat(path.c_str(), &info) == 0;
    // ENOENT and ENOTDIR both mean that there is no store at this path. Other failures say nothing
    // about whether one exists, so they are reported instead of being taken for an empty hive.
    if (!fileExists && errno != ENOENT && errno != ENOTDIR)
        return fail(errno == EACCES ? ErrorCode::AccessDenied : base::errorFromErrno(errno));
    if (fileExists && !S_ISREG(info.st_mode))
        return fail(ErrorCode::CantRead);

    const bool wantsWrite = use != StoreUse::Read;
    if (wantsWrite) {
        if (ErrorCode error = checkWritable(folder, path, fileExists); error != ErrorCode::Success)
            return fail(error);
        if (!fileExists && use == StoreUse::Create) {
            if (ErrorCode error = createStoreFile(hive, folder, path); error != ErrorCode::Success)
                return fail(error);
            if (stat(path.c_str(), &info) != 0)
                return fail(ErrorCode::CantOpen);
            fileExists = true;
        }
    }
    // A reader of the machine's hive who may not open its store reads the writers' copy.
    std::string openPath = path;
    bool published = false;
    // Only a plain read of the machine's hive is sent to the copy. A writer was already refused in
    // checkWritable, and for the other hives an unreadable store is AccessDenied.
    if (!wantsWrite && hive == Hive::LocalMachine && fileExists && !mayAccess(path, R_OK)) {
        openPath = publishedStorePath();
        struct stat copy {};
        if (stat(openPath.c_str(), &copy) != 0 || !S_ISREG(copy.st_mode) || !mayAccess(openPath, R_OK))
            return fail(ErrorCode::AccessDenied);
        published = true;
    } else if (!wantsWrite && fileExists && !mayAccess(path, R_OK)) {
        return fail(ErrorCode::AccessDenied);
    }

    Cache& shared = cache();
    std::lock_guard guard(shared.lock);
    if (shared.pid != getpid()) {
        // A forked child starts with no connections of its own; dropping the inherited entries
        // leaves their connections open (see ~Store).
        shared.stores.clear();
        shared.pid = getpid();
    }
    // Drop connections to store files that are gone or replaced (a test's roots, a restored file).
    for (auto it = shared.stores.begin(); it != shared.stores.end();) {
        struct stat now {};
        const bool same = stat(it->first.c_str(), &now) == 0 && now.st_dev == it->second->m_device &&
                          now.st_ino == it->second->m_inode;
        // Erasing drops only the cache's reference. A handle that still shares the connection
        // keeps it open until it lets go.
        it = same ? std::next(it) : shared.stores.erase(it);
    }
    if (!fileExists)
        return std::shared_ptr<Store>();

    auto found = shared.stores.find(openPath);
    // A cached read-only connection is not enough for a writer. A new one is then opened and takes
    // its place in the map, while existing handles keep using the old one.
    if (found != shared.stores.end() && (!wantsWrite || found->second->writable()))
        return found->second;

    // A writer opens read-write; a reader too when it may write, so later writes share the
    // connection. Only a reader without write access gets a read-only connection.
    const bool readOnly = published || (!wantsWrite && !(mayAccess(path, W_OK) && mayAccess(folder, W_OK | X_OK)));
    auto opened = openFile(openPath, hive, readOnly, published);
    if (!opened)
        return opened;
    shared.stores[openPath] = *opened;
    if (!readOnly && hive == Hive::LocalMachine) {
        // A store made before its readers had a copy of their own: closed to them now, and
        // its copy published.
        struct stat store {};
        // The mask 07777 leaves the permission and set-ID bits without the file type. The owner
        // test is there because changing a file's mode is the owner's right, or root's.
        if (stat(path.c_str(), &store) == 0 && (store.st_mode & 07777) != kSystemStoreMode && store.st_uid == geteuid())
            (void)chmod(path.c_str(), kSystemStoreMode);
        struct stat copy {};
        if (stat(publishedStorePath().c_str(), &copy) != 0) {
            // The store's lock is taken while the cache's lock is held. Code that ever needs both
            // must take them in this order, or two threads could wait for each other. ready() runs
            // here without withConnection, so a locked file is not waited for and the copy is
            // skipped this time.
            std::lock_guard storeGuard((*opened)->m_lock);
            if ((*opened)->ready().ok() && !(*opened)->m_empty)
                (*opened)->publish();
        }
    }
    return opened;
}

base::ErrorCode Store::lastError() const
{
    return errorFromSqlite(sqlite3_extended_errcode(m_db));
}

// Runs the text directly, because the prepared statements cannot exist before the tables do. BEGIN
// IMMEDIATE takes the write lock at once, so processes creating the same store go one after the
// other.
Status Store::createSchema()
{
    char* message = nullptr;
    int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return fail(errorFromSqlite(rc));
    rc = sqlite3_exec(m_db, kSchema, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail(errorFromSqlite(rc));
    }
    rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // A COMMIT that fails as busy leaves the transaction open. It is ended here so that the
        // next attempt by withConnection can begin a new one.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail(errorFromSqlite(rc));
    }
    publish();
    return {};
}

// Wraps the result of inTransaction. The argument is complete before this runs, so publication
// follows the commit, and a failed change publishes nothing. The status passes through unaltered,
// whatever comes of the copying.
Status Store::changed(Status status)
{
    if (status)
        publish();
    return status;
}

// Called with m_lock held, after a change was committed. The copy is the store as it is when
// the publication runs, under the publishers' lock: whoever renames last read last.
void Store::publish()
{
    if (m_publishedPath.empty())
        return;
    sqlite::publishCopy(m_db, m_publishedPath, parentOf(m_publishedPath) + "/" + kPublishLockFileName,
                        kPublishedStoreMode);
}

// Must come first in every operation, with m_lock held: the prepared statements exist only after
// it has succeeded. Once they do, later calls return at the m_prepared test.
Status Store::ready()
{
    if (!ownedByThisProcess())
        return fail(ErrorCode::InvalidHandle);
    if (m_prepared)
        return {};

    // Reads the version and the number of schema entries in one statement, so both come from the
    // same state of the file even while another process is creating the layout.
    auto readFormat = [this](int& format, int& tables) -> Status {
        sqlite3_stmt* probe = nullptr;
        int rc = sqlite3_prepare_v2(m_db,
                                    "SELECT (SELECT user_version FROM pragma_user_version), "
                                    "(SELECT count(*) FROM sqlite_master)",
                                    -1, &probe, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(probe);
        if (rc == SQLITE_ROW) {
            format = sqlite3_column_int(probe, 0);
            tables = sqlite3_column_int(probe, 1);
            rc = SQLITE_OK;
        }
        sqlite3_finalize(probe);
        return rc == SQLITE_OK ? Status() : Status(fail(errorFromSqlite(rc)));
    };

    int format = 0;
    int tables = 0;
    if (Status read = readFormat(format, tables); !read)
        return read;
    // Version 0 with no tables is a file nobody has laid out, such as the zero-length one
    // createStoreFile makes. Version 0 with tables is somebody else's database and falls through
    // to BadDb.
    if (format == 0 && tables == 0) {
        if (m_readOnly) {
            // A reader cannot create the layout, so the hive reads as empty. m_prepared stays
            // false, so each later call probes the file again and finds the layout once a writer
            // has made it.
            m_empty = true;
            return {};
        }
        if (Status made = createSchema(); !made)
            return made;
        if (Status read = readFormat(format, tables); !read)
            return read;
    }
    if (format != kStoreFormat)
        return fail(ErrorCode::BadDb);

    // Pairs each text with its enumerator by position, so kStatementText and Store::Statement must
    // keep the same order and length.
    for (size_t i = 0; i < StatementCount; ++i) {
        int rc = sqlite3_prepare_v3(m_db, kStatementText[i], -1, SQLITE_PREPARE_PERSISTENT, &m_statements[i], nullptr);
        if (rc != SQLITE_OK) {
            // Our format number on tables that are not ours.
            ErrorCode error = errorFromSqlite(rc);
            // Clears the statements prepared so far, so that a later attempt, for instance after
            // Busy, starts with none and leaks nothing.
            for (sqlite3_stmt*& statement : m_statements) {
                sqlite3_finalize(statement);
                statement = nullptr;
            }
            return fail(error == ErrorCode::RegistryIoFailed ? ErrorCode::BadDb : error);
        }
    }
    m_prepared = true;
    m_empty = false;
    return {};
}

sqlite3_stmt* Store::statement(Statement which)
{
    return m_statements[which];
}

Result<bool> Store::exists(int64_t key)
{
    StatementUse use(statement(KeyExists));
    sqlite3_bind_int64(use.get(), 1, key);
    int rc = sqlite3_step(use.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return fail(errorFromSqlite(rc));
}

// Follows the names down from a key, one indexed lookup per level. With no names it only checks
// that the starting key is still there, giving KeyDeleted if it is not. With names, a deleted
// starting key shows as FileNotFound, since no child is found under it.
Result<int64_t> Store::lookup(int64_t from, const std::vector<std::string_view>& names)
{
    if (names.empty()) {
        auto found = exists(from);
        if (!found)
            return fail(found.error());
        if (!*found)
            return fail(from == kRootKeyId ? ErrorCode::FileNotFound : ErrorCode::KeyDeleted);
        return from;
    }
    int64_t current = from;
    for (std::string_view name : names) {
        StatementUse use(statement(FindChild));
        sqlite3_bind_int64(use.get(), 1, current);
        const std::string folded = foldName(name);
        bindText(use.get(), 2, folded);
        int rc = sqlite3_step(use.get());
        if (rc == SQLITE_DONE)
            return fail(ErrorCode::FileNotFound);
        if (rc != SQLITE_ROW)
            return fail(errorFromSqlite(rc));
        current = sqlite3_column_int64(use.get(), 0);
    }
    return current;
}

// Runs the body between BEGIN IMMEDIATE and COMMIT, and undoes everything when the body or the
// commit fails. Taking the write lock at the start means a busy file is met before the body has
// read anything, so what the body reads cannot be changed by another process before it writes. The
// caller must hold m_lock and have called ready().
Status Store::inTransaction(const std::function<Status()>& body)
{
    {
        StatementUse begin(statement(Begin));
        int rc = sqlite3_step(begin.get());
        if (rc != SQLITE_DONE)
            return fail(errorFromSqlite(rc));
    }
    Status result = body();
    if (result) {
        StatementUse commit(statement(Commit));
        int rc = sqlite3_step(commit.get());
        if (rc == SQLITE_DONE)
            return {};
        result = fail(errorFromSqlite(rc));
    }
    // On some errors, such as a full disk, SQLite has already rolled back by itself. Autocommit is
    // then on again, and a second ROLLBACK would only fail.
    if (!sqlite3_get_autocommit(m_db)) {
        StatementUse rollback(statement(Rollback));
        (void)sqlite3_step(rollback.get());
    }
    return result;
}

Result<int64_t> Store::findKey(int64_t from, const std::vector<std::string_view>& names)
{
    return withConnection(m_lock, [&]() -> Result<int64_t> {
        if (Status ok = ready(); !ok)
            return fail(ok.error());
        // The root counts as existing although the file has no row for it yet, so a reader can
        // open a hive that is still empty; any other key is not found.
        if (m_empty)
            return names.empty() && from == kRootKeyId ? Result<int64_t>(kRootKeyId) : fail(ErrorCode::FileNotFound);
        return lookup(from, names);
    });
}

Result<int64_t> Store::createKey(int64_t from, const std::vector<std::string_view>& names, Disposition* disposition)
{
    return withConnection(m_lock, [&]() -> Result<int64_t> {
        if (Status ok = ready(); !ok)
            return fail(ok.error());
        if (m_readOnly)
            return fail(ErrorCode::AccessDenied);
        // Declared inside the repeated body, so an attempt after a busy file begins at `from`
        // again and does not carry over ids from the transaction that was rolled back.
        int64_t current = from;
        bool created = false;
        Status done = inTransaction([&]() -> Status {
            // The keys table has no foreign key on parent, so this check is what stops a new key
            // from being inserted under one that another process has deleted.
            auto start = lookup(from, {});
            if (!start)
                return fail(start.error());
            // For A\B\C with only A present, A is found, B is inserted under A's id and C under
            // B's new id. All of it is one transaction, so a failure at C leaves no B behind.
            for (std::string_view name : names) {
                const std::string folded = foldName(name);
                {
                    StatementUse find(statement(FindChild));
                    sqlite3_bind_int64(find.get(), 1, current);
                    bindText(find.get(), 2, folded);
                    int rc = sqlite3_step(find.get());
                    if (rc == SQLITE_ROW) {
                        current = sqlite3_column_int64(find.get(), 0);
                        // Leaves the block, so `find` is reset before the next name uses the same
                        // statement again.
                        continue;
                    }
                    if (rc != SQLITE_DONE)
                        return fail(errorFromSqlite(rc));
                }
                StatementUse insert(statement(InsertKey));
                sqlite3_bind_int64(insert.get(), 1, current);
                bindText(insert.get(), 2, name);
                bindText(insert.get(), 3, folded);
                int rc = sqlite3_step(insert.get());
                if (rc != SQLITE_DONE)
                    return fail(errorFromSqlite(rc));
                current = sqlite3_last_insert_rowid(m_db);
                created = true;
            }
            return {};
        });
        if (!done)
            return fail(done.error());
        // Merely opening existing keys changes nothing, so no copy is made then.
        if (created)
            publish();
        // One new key on the way is enough for CreatedNewKey. It is set only after the commit, so
        // a failed call leaves the caller's variable alone.
        if (disposition)
            *disposition = created ? Disposition::CreatedNewKey : Disposition::OpenedExistingKey;
        return current;
    });
}

// The test for children and the two deletions share a transaction, so no other process can add a
// subkey between them and leave it without a parent.
Status Store::deleteKey(int64_t from, const std::vector<std::string_view>& names)
{
    return withConnection(m_lock, [&]() -> Status {
        if (Status ok = ready(); !ok)
            return ok;
        if (m_readOnly)
            return fail(ErrorCode::AccessDenied);
        return changed(inTransaction([&]() -> Status {
            auto target = lookup(from, names);
            if (!target)
                return fail(target.error());
            // Covers an empty path on the root's handle, where lookup returns the root itself.
            if (*target == kRootKeyId)
                return fail(ErrorCode::AccessDenied);
            {
                StatementUse children(statement(HasChildren));
                sqlite3_bind_int64(children.get(), 1, *target);
                int rc = sqlite3_step(children.get());
                if (rc == SQLITE_ROW)
                    return fail(ErrorCode::AccessDenied);
                if (rc != SQLITE_DONE)
                    return fail(errorFromSqlite(rc));
            }
            for (Statement which : {DeleteKeyValues, DeleteKeyRow}) {
                StatementUse remove(statement(which));
                sqlite3_bind_int64(remove.get(), 1, *target);
                if (int rc = sqlite3_step(remove.get()); rc != SQLITE_DONE)
                    return fail(errorFromSqlite(rc));
            }
            return {};
        }));
    });
}

Status Store::deleteTree(int64_t from, const std::vector<std::string_view>& names)
{
    return withConnection(m_lock, [&]() -> Status {
        if (Status ok = ready(); !ok)
            return ok;
        if (m_readOnly)
            return fail(ErrorCode::AccessDenied);
        return changed(inTransaction([&]() -> Status {
            auto target = lookup(from, names);
            if (!target)
                return fail(target.error());
            // RegDeleteTree without a subkey empties the key but keeps it. A hive's root is never
            // emptied: that would take every service definition and board configuration with it,
            // and deleting the root is refused the same way.
            if (*target == kRootKeyId)
                return fail(ErrorCode::AccessDenied);
            // With a subkey named, its row goes too. With an empty path, the row of the starting
            // key stays, while its values and everything below it are removed.
            const bool includeSelf = !names.empty();
            // Values must go first: both statements find the subtree by walking the key rows, so
            // once those rows were deleted the values below them could no longer be found.
            for (Statement which : {DeleteTreeValues, DeleteTreeKeys}) {
                StatementUse remove(statement(which));
                sqlite3_bind_int64(remove.get(), 1, *target);
                // The values statement has no second parameter, as it clears the starting key's
                // values in either case.
                if (which == DeleteTreeKeys)
                    sqlite3_bind_int(remove.get(), 2, includeSelf ? 1 : 0);
                if (int rc = sqlite3_step(remove.get()); rc != SQLITE_DONE)
                    return fail(errorFromSqlite(rc));
            }
            return {};
        }));
    });
}

// Hands the value to `sink` while the row is current. The pointer is SQLite's own memory, valid
// only until the statement is reset on return, so the sink must copy what it keeps. It runs under
// m_lock and must not call back into this store. For an empty value the pointer is null and the
// size 0.
ErrorCode Store::readValue(int64_t key, std::string_view name, const ValueSink& sink)
{
    return withConnection(m_lock, [&]() -> base::ErrorCode {
        if (Status ok = ready(); !ok)
            return ok.error();
        if (m_empty)
            return ErrorCode::FileNotFound;
        StatementUse use(statement(ReadValue));
        sqlite3_bind_int64(use.get(), 1, key);
        const std::string folded = foldName(name);
        bindText(use.get(), 2, folded);
        int rc = sqlite3_step(use.get());
        if (rc == SQLITE_DONE)
            return ErrorCode::KeyDeleted;
        if (rc != SQLITE_ROW)
            return errorFromSqlite(rc);
        // The type column of a stored value is never NULL, so a NULL here comes from the outer
        // join: the key exists but has no such value.
        if (sqlite3_column_type(use.get(), 0) == SQLITE_NULL)
            return ErrorCode::FileNotFound;
        const auto type = static_cast<ValueType>(columnU32(use.get(), 0));
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(use.get(), 1));
        const auto size = static_cast<uint32_t>(sqlite3_column_bytes(use.get(), 1));
        sink(type, data, size);
        return ErrorCode::Success;
    });
}

// Inserts or replaces in a single statement, which is its own transaction. On a replacement only
// type and data change, so a value created as "Port" and later written as "PORT" is still listed
// as "Port".
Status Store::writeValue(int64_t key, std::string_view name, ValueType type, std::span<const uint8_t> data)
{
    return withConnection(m_lock, [&]() -> Status {
        if (Status ok = ready(); !ok)
            return ok;
        if (m_readOnly)
            return fail(ErrorCode::AccessDenied);
        StatementUse use(statement(WriteValue));
        sqlite3_bind_int64(use.get(), 1, key);
        const std::string folded = foldName(name);
        bindText(use.get(), 2, folded);
        bindText(use.get(), 3, name);
        sqlite3_bind_int64(use.get(), 4, static_cast<int64_t>(type));
        bindBlob(use.get(), 5, data);
        int rc = sqlite3_step(use.get());
        if (rc != SQLITE_DONE)
            return fail(errorFromSqlite(rc));
        // The statement selects no row to insert when the key is gone, which SQLite counts as a
        // success with 0 changes. Replacing a value with equal data still counts as 1.
        if (sqlite3_changes(m_db) == 0)
            return fail(ErrorCode::KeyDeleted);
        publish();
        return {};
    });
}

Status Store::removeValue(int64_t key, std::string_view name)
{
    return withConnection(m_lock, [&]() -> Status {
        if (Status ok = ready(); !ok)
            return ok;
        if (m_readOnly)
            return fail(ErrorCode::AccessDenied);
        {
            StatementUse use(statement(DeleteValue));
            sqlite3_bind_int64(use.get(), 1, key);
            const std::string folded = foldName(name);
            bindText(use.get(), 2, folded);
            int rc = sqlite3_step(use.get());
            if (rc != SQLITE_DONE)
                return fail(errorFromSqlite(rc));
            if (sqlite3_changes(m_db) > 0) {
                publish();
                return {};
            }
        }
        // Nothing was deleted, which can mean two things, so the key itself is looked up to choose
        // between a missing value and a deleted key.
        auto found = exists(key);
        if (!found)
            return fail(found.error());
        return fail(*found ? ErrorCode::FileNotFound : ErrorCode::KeyDeleted);
    });
}

// The index is a position in folded-name order at the moment of the call. Deleting the key at
// index 0 moves the one at 1 to 0, so a loop that deletes while counting up skips keys. A deleted
// key has no rows and also gives NoMoreItems.
Result<std::string> Store::subKeyAt(int64_t key, uint32_t index)
{
    return withConnection(m_lock, [&]() -> Result<std::string> {
        if (Status ok = ready(); !ok)
            return fail(ok.error());
        if (m_empty)
            return fail(ErrorCode::NoMoreItems);
        StatementUse use(statement(SubKeyAt));
        sqlite3_bind_int64(use.get(), 1, key);
        sqlite3_bind_int64(use.get(), 2, index);
        int rc = sqlite3_step(use.get());
        if (rc == SQLITE_ROW)
            return columnText(use.get(), 0);
        if (rc != SQLITE_DONE)
            return fail(errorFromSqlite(rc));
        return fail(ErrorCode::NoMoreItems);
    });
}

// Finds the value by position as subKeyAt does. The name, type and data come from one row, so they
// belong together even while other processes write.
Result<ValueEntry> Store::valueAt(int64_t key, uint32_t index)
{
    return withConnection(m_lock, [&]() -> Result<ValueEntry> {
        if (Status ok = ready(); !ok)
            return fail(ok.error());
        if (m_empty)
            return fail(ErrorCode::NoMoreItems);
        StatementUse use(statement(ValueAt));
        sqlite3_bind_int64(use.get(), 1, key);
        sqlite3_bind_int64(use.get(), 2, index);
        int rc = sqlite3_step(use.get());
        if (rc == SQLITE_ROW)
            return ValueEntry{columnText(use.get(), 0), static_cast<ValueType>(columnU32(use.get(), 1)),
                              columnBlob(use.get(), 2)};
        if (rc != SQLITE_DONE)
            return fail(errorFromSqlite(rc));
        return fail(ErrorCode::NoMoreItems);
    });
}

Result<KeyInfo> Store::info(int64_t key)
{
    return withConnection(m_lock, [&]() -> Result<KeyInfo> {
        if (Status ok = ready(); !ok)
            return fail(ok.error());
        KeyInfo info;
        if (m_empty)
            return info;
        {
            StatementUse use(statement(SubKeyInfo));
            sqlite3_bind_int64(use.get(), 1, key);
            // An aggregate without GROUP BY gives one row even when nothing matches, so anything
            // else is a failure. A key without subkeys, or one that was deleted, therefore reports
            // zeros.
            if (int rc = sqlite3_step(use.get()); rc != SQLITE_ROW)
                return fail(errorFromSqlite(rc));
            info.subKeys = columnU32(use.get(), 0);
            // In bytes, not characters: the statement casts the name to a blob before taking its
            // length, so a key named "é" in UTF-8 counts as 2.
            info.maxSubKeyLength = columnU32(use.get(), 1);
        }
        StatementUse use(statement(ValueInfo));
        sqlite3_bind_int64(use.get(), 1, key);
        if (int rc = sqlite3_step(use.get()); rc != SQLITE_ROW)
            return fail(errorFromSqlite(rc));
        info.values = columnU32(use.get(), 0);
        info.maxValueNameLength = columnU32(use.get(), 1);
        info.maxValueLength = columnU32(use.get(), 2);
        return info;
    });
}

// Reads the whole list with one statement, so it shows a single state of the hive, which stepping
// through subKeyAt cannot promise while others write.
Result<std::vector<std::string>> Store::subKeys(int64_t key)
{
    return withConnection(m_lock, [&]() -> Result<std::vector<std::string>> {
        if (Status ok = ready(); !ok)
            return fail(ok.error());
        std::vector<std::string> names;
        if (m_empty)
            return names;
        StatementUse use(statement(ListSubKeys));
        sqlite3_bind_int64(use.get(), 1, key);
        int rc;
        while ((rc = sqlite3_step(use.get())) == SQLITE_ROW)
            names.push_back(columnText(use.get(), 0));
        // The loop also ends on an error. The names gathered so far are then dropped, so a caller
        // never takes a partial list for a complete one.
        if (rc != SQLITE_DONE)
            return fail(errorFromSqlite(rc));
        return names;
    });
}

// Copies each value's data in full, so the result's memory grows with everything stored under the
// key. A deleted key gives an empty list, not an error.
Result<std::vector<ValueEntry>> Store::allValues(int64_t key)
{
    return withConnection(m_lock, [&]() -> Result<std::vector<ValueEntry>> {
        if (Status ok = ready(); !ok)
            return fail(ok.error());
        std::vector<ValueEntry> entries;
        if (m_empty)
            return entries;
        StatementUse use(statement(ListValues));
        sqlite3_bind_int64(use.get(), 1, key);
        int rc;
        while ((rc = sqlite3_step(use.get())) == SQLITE_ROW)
            entries.push_back(ValueEntry{columnText(use.get(), 0), static_cast<ValueType>(columnU32(use.get(), 1)),
                                         columnBlob(use.get(), 2)});
        if (rc != SQLITE_DONE)
            return fail(errorFromSqlite(rc));
        return entries;
    });
}

} // namespace platform::registry
