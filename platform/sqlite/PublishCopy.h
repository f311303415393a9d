#pragma once

// The readers' copy of a SQLite store: writers publish the whole store beside it after a change,
// so that readers without the right to lock the store read a file nobody locks.

#include <sqlite3.h>
#include <sys/types.h>

#include <string>

namespace platform::sqlite {

// Replaces `publishedPath` with a copy of `db` as it is now (mode `mode`), under an exclusive
// lock on `lockPath` (mode 0660, opened only by those who may write), so that the copy renamed
// last is never older than one renamed before it. Best effort: a copy that cannot be made is
// made by the next change.
void publishCopy(sqlite3* db, const std::string& publishedPath, const std::string& lockPath, mode_t mode);

} // namespace platform::sqlite
