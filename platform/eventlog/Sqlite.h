#pragma once

// Small helpers over the SQLite C interface for the log's file; internal to this library.

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/Result.h"

namespace platform::eventlog::detail {

base::ErrorCode errorFromSqlite(int rc);

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepared() const { return m_stmt != nullptr; }
    int prepareResult() const { return m_prepareRc; }

    void bind(int index, int64_t value);
    void bind(int index, std::string_view text);
    void bindBlob(int index, std::span<const uint8_t> bytes);

    // SQLITE_ROW, SQLITE_DONE or an error.
    int step();
    void reset();

    int64_t integer(int column) const;
    std::string text(int column) const;
    std::span<const uint8_t> blob(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_prepareRc = SQLITE_OK;
};

// Runs SQL that returns no rows.
base::Status execute(sqlite3* db, const char* sql);

// BEGIN IMMEDIATE ... COMMIT, rolled back unless commit() succeeded.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    base::Status begun() const { return m_begun; }
    base::Status commit();

private:
    sqlite3* m_db;
    base::Status m_begun;
    bool m_open = false;
};


// An SQLite URI that opens `path` as an immutable file: no lock is taken, nothing is written.
std::string immutableUri(const std::string& path);

} // namespace platform::eventlog::detail
