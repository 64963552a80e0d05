#pragma once

#include <QString>
#include <QStringList>
#include <memory>

struct sqlite3;

// A database file opened directly through the engine, for the tools that
// copy and check whole files rather than work on the ledger's rows.
namespace zarn::tools {

struct SqliteCloser
{
    void operator()(sqlite3 *db) const;
};
using SqliteFile = std::unique_ptr<sqlite3, SqliteCloser>;

// Opens an existing file (never creates one); raises with the engine's text.
SqliteFile openSqliteFile(const QString &path, bool readOnly);
void execSql(sqlite3 *db, const char *sql);
// The first column of every row a statement returns, as text.
QStringList queryTexts(sqlite3 *db, const QString &sql);
qint64 countRows(sqlite3 *db, const QString &table);
bool hasTable(sqlite3 *db, const QString &table);

} // namespace zarn::tools
