/*
 * Opens ledger files through the SQLite C API and wraps the calls made on a handle: plain
 * statements, a text column, row counts, a table check and a whole-database copy. Failures become
 * ProviderErrors built from the engine's code and message. openSqliteFile() sets the busy timeout
 * from lockWaitMs(), and copySqliteSnapshot() swaps in its own busy handler for the copy and sets
 * that timeout again on every exit.
 */
#include "platform/db/sqlitefile.h"

#include "platform/db/engineerror.h"
#include "platform/db/errors.h"
#include "platform/db/lockwait.h"
#include "platform/db/sqlidentifier.h"
#include "platform/db/statement.h"
#include "platform/db/storefiletype.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <sqlite3.h>

namespace zarn {

void SqliteCloser::operator()(sqlite3 *db) const
{
    sqlite3_close(db);
}

SqliteFile openSqliteFile(const QString &path, SqliteAccess access)
{
    // Relative paths resolve against the current directory; an existing file's type is checked
    // before opening, a file to be created isn't.
    const QString absolute = QDir::current().absoluteFilePath(path);
    if (access != SqliteAccess::Create)
        checkLedgerFileType(absolute);
    // The access is the URI's mode; the flags allow the most any mode asks.
    const char *mode = access == SqliteAccess::ReadOnly ? "ro" : access == SqliteAccess::ReadWrite ? "rw" : "rwc";
    // Slashes stay literal in the encoded path. The URI's mode is what limits access, since the
    // flags allow reading, writing and creating.
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(absolute, "/") + "?mode=" + mode;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_PRIVATECACHE
        | SQLITE_OPEN_NOMUTEX;
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(uri.constData(), &db, flags, nullptr);
    // The handle is owned before rc is checked, so a handle returned by a failed open is closed
    // when the exception leaves.
    SqliteFile file(db);
    if (rc != SQLITE_OK) {
        const QString reason = engineErrorText(rc, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString());
        throw ProviderError((access == SqliteAccess::Create ? QStringLiteral("无法创建数据库 '%1'：%2")
                                                            : QStringLiteral("无法打开数据库 '%1'：%2"))
                                .arg(QDir::toNativeSeparators(path), reason));
    }
    sqlite3_busy_timeout(db, lockWaitMs());
    // From here on, errors on this handle carry extended result codes.
    sqlite3_extended_result_codes(db, 1);
    return file;
}

void execSql(sqlite3 *db, const QString &sql)
{
    char *message = nullptr;
    // When sqlite3_exec leaves no message, the handle's last error text is used instead.
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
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
    // The name is quoted, and count(*) always yields exactly one row.
    Statement statement(db, QStringLiteral("select count(*) from %1").arg(sqlQuoted(table)));
    statement.step();
    return sqlite3_column_int64(statement.handle(), 0);
}

bool hasTable(sqlite3 *db, const QString &table)
{
    // Only tables match, not views, and the name is compared regardless of case.
    Statement statement(db, QStringLiteral("select 1 from sqlite_master where type = 'table' and name = ? collate nocase"));
    statement.bindText(1, table);
    return statement.step();
}

namespace {

// How long a snapshot copy waits to begin its read, in steps of a millisecond.
constexpr int kReadWaitSteps = 60000;

} // namespace

// Copies every page of `source` into `copy` inside one transaction on `source`; `inSnapshot` runs
// within that transaction before the pages are copied.
void copySqliteSnapshot(sqlite3 *source, sqlite3 *copy, const std::function<void()> &inSnapshot)
{
    // A writer that commits back to back leaves a reader only short gaps;
    // the engine's own wait sleeps in ever longer steps and misses them, so
    // poll every millisecond instead, for up to a minute.
    sqlite3_busy_handler(
        source, [](void *, int attempts) { return attempts < kReadWaitSteps && sqlite3_sleep(1) >= 0 ? 1 : 0; },
        nullptr);
    // The handler above sleeps one millisecond per busy callback and gives up after 60000
    // attempts.
    try {
        execSql(source, QStringLiteral("begin"));
        if (inSnapshot)
            inSnapshot();
        sqlite3_backup *backup = sqlite3_backup_init(copy, "main", source, "main");
        if (!backup)
            throw engineError(copy);
        // -1 copies all remaining pages in one step; finish is always called, releasing the
        // backup.
        const int stepped = sqlite3_backup_step(backup, -1);
        const int finished = sqlite3_backup_finish(backup);
        if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
            // The copy's connection holds the system's reason for a failed write.
            if (sqlite3_errcode(copy) != SQLITE_OK)
                throw engineError(copy);
            throw ProviderError(engineErrorText(stepped != SQLITE_DONE ? stepped : finished, QString()));
        }
        execSql(source, QStringLiteral("commit"));
    } catch (...) {
        // Rolls back only if a transaction is still open; resetting the busy timeout also removes
        // the polling handler before the error goes on.
        if (!sqlite3_get_autocommit(source))
            sqlite3_exec(source, "rollback", nullptr, nullptr, nullptr);
        sqlite3_busy_timeout(source, lockWaitMs());
        throw;
    }
    // On success the normal timeout likewise replaces the polling handler.
    sqlite3_busy_timeout(source, lockWaitMs());
}

} // namespace zarn
