/*
 * Opens a ledger file through the engine and serves reads, counts, writes, table dumps and copies
 * over that one connection. Before any statement runs, the constructor refuses a file that is not
 * a usable database. This covers an empty file and a file whose schema query fails, with an Access
 * file told apart. The constructor also decides read-only from both the engine and the folder.
 * Readers and writers receive the raw connection that m_file owns.
 */
#include "platform/db/sqlitestore.h"

#include "platform/db/accessfile.h"
#include "platform/db/engineerror.h"
#include "platform/db/errors.h"
#include "platform/db/sqlitefile.h"
#include "platform/db/sqlidentifier.h"
#include "platform/db/sqlitereader.h"
#include "platform/db/sqlitewriter.h"
#include "platform/db/statement.h"
#include "platform/db/storefiletype.h"
#include "platform/system/system.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace zarn {

namespace {

constexpr QStringView kUnknownFormat = u"不可识别的数据库格式 '%1'";
constexpr QStringView kCannotOpen = u"无法打开数据库 '%1'：%2";
constexpr QStringView kAccessFile =
    u"'%1' 是 Access 数据库文件，本程序不能直接打开。请用数据库工具把其中的账目导入新的账本"
    u"（zarn-db import %2 --database NEW.mdb），再用 NEW.mdb 换下 %2";

} // namespace

SqliteStore::SqliteStore(const QString &fileName)
{
    // Relative names resolve against the current folder, so the type check, the messages and the
    // Access hint all see a full path.
    const QString path = QDir::current().absoluteFilePath(fileName);
    // The engine would create a missing file; the system never does.
    checkLedgerFileType(path);
    const QFileInfo file(path);
    // The engine takes an empty file for an empty database; it holds none.
    if (file.size() == 0)
        throw ProviderError(kUnknownFormat.arg(QDir::toNativeSeparators(path)));

    m_file = openSqliteFile(path, SqliteAccess::ReadWrite);
    sqlite3 *db = m_file.get();
    // The engine writes its journal beside the file: a folder it cannot
    // create files in makes the ledger read-only.
    m_readOnly = sqlite3_db_readonly(db, "main") == 1 || !os::folderWritable(file.filesystemAbsolutePath());

    // The engine reads the header lazily: touch the schema so that a file of
    // another kind is refused now, not at the first statement.
    if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The code and message are read before m_file.reset() closes the connection they belong
        // to.
        const int code = sqlite3_errcode(db);
        const QString engineText = engineErrorText(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
        m_file.reset();
        // Only a file the engine calls not-a-database or corrupt is checked for the Access format.
        // Any other failure reports the engine's own text.
        if ((code == SQLITE_NOTADB || code == SQLITE_CORRUPT) && isAccessFile(path))
            throw ProviderError(kAccessFile.arg(QDir::toNativeSeparators(path), file.fileName()));
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            throw ProviderError(kUnknownFormat.arg(QDir::toNativeSeparators(path)));
        throw ProviderError(kCannotOpen.arg(QDir::toNativeSeparators(path), engineText));
    }
}

SqliteStore::~SqliteStore() = default;

std::unique_ptr<SnapshotReader> SqliteStore::read(const Selection &selection, const FieldDefs &fields)
{
    return std::make_unique<SqliteSnapshotReader>(m_file.get(), selection, fields);
}

qint64 SqliteStore::count(const Selection &selection)
{
    Statement statement(m_file.get(), QStringLiteral("select count(*) from ") + sqliteSelectionSource(selection));
    if (!selection.column.isEmpty())
        statement.bindText(1, selection.value);
    // A count query yields exactly one row, so a single step is enough and column 0 is read
    // without checking the step's result.
    statement.step();
    return sqlite3_column_int64(statement.handle(), 0);
}

bool SqliteStore::copyTo(const QString &path)
{
    // The copy is created if missing and is closed when copyTo returns. A failure to open it
    // surfaces as ProviderError from openSqliteFile, not as a false result.
    const SqliteFile copy = openSqliteFile(path, SqliteAccess::Create);
    copySqliteSnapshot(m_file.get(), copy.get());
    return true;
}

std::unique_ptr<RowWriter> SqliteStore::writer(const QString &table, const FieldDefs &fields)
{
    return std::make_unique<SqliteRowWriter>(m_file.get(), table, fields);
}

TableRows SqliteStore::readTable(const QString &table)
{
    Statement statement(m_file.get(), QStringLiteral("select * from %1").arg(sqlQuoted(table)));
    sqlite3_stmt *stmt = statement.handle();
    const int columns = sqlite3_column_count(stmt);
    TableRows result;
    // Column names come from the prepared statement, so a table with no rows still reports them.
    for (int c = 0; c < columns; ++c)
        result.columns << QString::fromUtf8(sqlite3_column_name(stmt, c));
    while (statement.step()) {
        std::vector<QVariant> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_NULL:
                // A null stays a default, invalid QVariant.
                break;
            case SQLITE_INTEGER:
                row[size_t(c)] = qint64(sqlite3_column_int64(stmt, c));
                break;
            case SQLITE_FLOAT:
                row[size_t(c)] = sqlite3_column_double(stmt, c);
                break;
            // Text and blobs alike are read as UTF-8 text of their bytes.
            default:
                row[size_t(c)] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                                                   sqlite3_column_bytes(stmt, c));
                break;
            }
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

} // namespace zarn
