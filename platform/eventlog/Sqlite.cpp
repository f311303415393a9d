/*
 * Thin layer between the event log and SQLite's C interface. Statement owns one prepared statement
 * from construction to destruction and keeps a failed prepare's result, so a caller may go
 * straight to step() and learn of it there. WriteTransaction and execute() report through
 * base::Status, with errorFromSqlite() reducing SQLite's many codes to the few the library uses. A
 * transaction that is not committed is rolled back when its object goes.
 */
#include "platform/eventlog/Sqlite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::eventlog::detail {

using base::ErrorCode;

ErrorCode errorFromSqlite(int rc)
{
    // A writer died in a transaction and a reader who may not write cannot roll it back: the
    // next writer or administrator that opens the log does, so this passes.
    if (rc == SQLITE_READONLY_ROLLBACK)
        return ErrorCode::Retry;
    // The low byte of an extended code is its primary code. SQLITE_READONLY_ROLLBACK is 776, and
    // 776 & 0xFF is 8, plain SQLITE_READONLY: tested after this mask it would come out as
    // AccessDenied instead of Retry.
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ErrorCode::Success;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ErrorCode::Busy;
    case SQLITE_NOMEM:
        return ErrorCode::NotEnoughMemory;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ErrorCode::AccessDenied;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
        return ErrorCode::InvalidData;
    case SQLITE_CANTOPEN:
        return ErrorCode::CantOpen;
    case SQLITE_IOERR:
    case SQLITE_FULL:
        return ErrorCode::WriteFault;
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
        return ErrorCode::InvalidParameter;
    default:
        return ErrorCode::GenFailure;
    }
}

Statement::Statement(sqlite3* db, std::string_view sql)
{
    m_prepareRc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    if (m_prepareRc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, int64_t value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's string may go
    // before step().
    sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bindBlob(int index, std::span<const uint8_t> bytes)
{
    // A zero-length blob is still a blob, not NULL: the columns are NOT NULL.
    static const uint8_t empty = 0;
    sqlite3_bind_blob64(m_stmt, index, bytes.empty() ? &empty : bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

int Statement::step()
{
    return m_stmt ? sqlite3_step(m_stmt) : m_prepareRc;
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::string Statement::text(int column) const
{
    auto* p = sqlite3_column_text(m_stmt, column);
    // The length is asked for after the text, since sqlite3_column_text may convert the value and
    // change its byte count. Taking the length from here also keeps embedded NULs.
    int n = sqlite3_column_bytes(m_stmt, column);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// The span points into memory SQLite owns: it is valid until the next step(), reset() or the
// statement's end, so copy what must live longer.
std::span<const uint8_t> Statement::blob(int column) const
{
    auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, column));
    int n = sqlite3_column_bytes(m_stmt, column);
    if (!p || n <= 0)
        return {};
    return {p, static_cast<size_t>(n)};
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

base::Status execute(sqlite3* db, const char* sql)
{
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return base::fail(errorFromSqlite(rc));
    return {};
}

WriteTransaction::WriteTransaction(sqlite3* db) : m_db(db)
{
    // IMMEDIATE takes the write lock at once, so a competing writer shows up here as Busy and not
    // halfway through the caller's changes.
    m_begun = execute(db, "BEGIN IMMEDIATE");
    m_open = m_begun.ok();
}

WriteTransaction::~WriteTransaction()
{
    if (m_open)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

base::Status WriteTransaction::commit()
{
    auto status = execute(m_db, "COMMIT");
    // After a failed COMMIT m_open stays true, which leaves the rollback to the destructor.
    if (status.ok())
        m_open = false;
    return status;
}

// Escapes the three characters that have a meaning in a URI: '?' is 0x3F, so "a?b" becomes
// "file:a%3Fb?immutable=1". Unescaped, the rest of the name would be read as parameters.
std::string immutableUri(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            uri += '%';
            uri += kHex[static_cast<unsigned char>(c) >> 4];
            uri += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

} // namespace platform::eventlog::detail
