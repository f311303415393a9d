// A writer that dies in the middle of its transaction: it changes a registry store behind the
// layer's back, far enough that SQLite has spilled changed pages into the file, says so, and
// waits to be killed. What it leaves is a hot journal that the next reader must roll back.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int kRows = 4000;
constexpr int kRowBytes = 512;

bool exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 1;
    // A tiny page cache forces the changes out to the file before the commit.
    if (!exec(db, "PRAGMA cache_size = 2") || !exec(db, "BEGIN IMMEDIATE") ||
        !exec(db, "UPDATE vals SET data = zeroblob(64)"))
        return 1;
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO vals(key, fold, name, type, data) VALUES(1, ?1, ?1, 3, zeroblob(?2))", -1,
                           &insert, nullptr) != SQLITE_OK)
        return 1;
    for (int i = 0; i < kRows; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "SPILL%05d", i);
        sqlite3_bind_text(insert, 1, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, kRowBytes);
        if (sqlite3_step(insert) != SQLITE_DONE)
            return 1;
        sqlite3_reset(insert);
    }
    std::printf("holding\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
