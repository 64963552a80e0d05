#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct sqlite3;

namespace zarn {

struct SqliteCloser
{
    void operator()(sqlite3 *db) const;
};
// A connection of the engine to a database file, closed with it.
using SqliteFile = std::unique_ptr<sqlite3, SqliteCloser>;

enum class SqliteAccess {
    ReadOnly,
    ReadWrite,
    Create, // read-write, and a missing file is created
};

// The one place the program opens a database file, for the application's
// store and the tools alike. Every connection is opened the same way: the
// path as a file URI, a cache of its own, used by one thread at a time,
// the engine's extended result codes, and a write waits lockWaitMs() for
// another connection's lock. A missing file is refused unless `access` is
// Create (the engine would create it). Raises ProviderError with the
// engine's reason.
SqliteFile openSqliteFile(const QString &path, SqliteAccess access);

void execSql(sqlite3 *db, const QString &sql);
// The first column of every row a statement returns, as text.
QStringList queryTexts(sqlite3 *db, const QString &sql);
qint64 countRows(sqlite3 *db, const QString &table);
bool hasTable(sqlite3 *db, const QString &table);

// Copies the whole of `source` into `copy` as one snapshot, through the
// engine's online backup, while other processes may be writing `source`;
// `inSnapshot`, when given, runs first in the same read transaction.
// Writers wait (as they would for any reader) until the copy is done.
void copySqliteSnapshot(sqlite3 *source, sqlite3 *copy, const std::function<void()> &inSnapshot = {});

} // namespace zarn
