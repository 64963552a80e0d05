/*
 * Helpers for command-line tools working on a SQLite ledger file: opening it with the file-type
 * check and the lock wait, running a script, reading single-column results and row counts, and
 * testing whether a table exists.
 */
#include "tools/sqlitefile.h"

#include "platform/db/storeaccess.h"
#include "platform/db/engineerror.h"
#include "platform/db/errors.h"
#include "platform/db/sqlidentifier.h"
#include "platform/db/statement.h"
#include "platform/db/storefiletype.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace zarn::tools {

void SqliteCloser::operator()(sqlite3 *db) const
{
    sqlite3_close(db);
}

SqliteFile openSqliteFile(const QString &path, bool readOnly)
{
    checkLedgerFileType(path);
    sqlite3 *db = nullptr;
    // No create flag, so a missing file fails instead of being created.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, nullptr);
    // Owned before the check, so the handle is closed when the error is thrown.
    SqliteFile file(db);
    if (rc != SQLITE_OK)
        throw ProviderError(QStringLiteral("无法打开 %1：%2").arg(QDir::toNativeSeparators(path), engineError(db).message()));
    // Wait for a writer's lock as long as the application itself would.
    sqlite3_busy_timeout(db, kLockWaitMs);
    return file;
}

void execSql(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // When the engine gives no message, the connection's last error text is used instead.
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        throw ProviderError(engineErrorText(engineErrorCode(db), text));
    }
}

QStringList queryTexts(sqlite3 *db, const QString &sql)
{
    Statement statement(db, sql);
    QStringList texts;
    while (statement.step())
        texts << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.handle(), 0)));
    return texts;
}

qint64 countRows(sqlite3 *db, const QString &table)
{
    // The table name is quoted as an identifier rather than bound, since placeholders cannot stand
    // for names.
    Statement statement(db, QStringLiteral("select count(*) from %1").arg(sqlQuoted(table)));
    statement.step();
    return sqlite3_column_int64(statement.handle(), 0);
}

bool hasTable(sqlite3 *db, const QString &table)
{
    Statement statement(db, QStringLiteral("select 1 from sqlite_master where type = 'table' and name = ? collate nocase"));
    statement.bindText(1, table);
    // Matches the name case-insensitively; true when any row comes back.
    return statement.step();
}

} // namespace zarn::tools
