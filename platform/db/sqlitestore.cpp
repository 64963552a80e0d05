#include "platform/db/sqlitestore.h"

#include "platform/db/accessfile.h"
#include "platform/db/engineerror.h"
#include "platform/db/errors.h"
#include "platform/db/sqlidentifier.h"
#include "platform/db/sqlitereader.h"
#include "platform/db/sqlitewriter.h"
#include "platform/db/statement.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <QUuid>
#include <sqlite3.h>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zarn {

namespace {

constexpr QStringView kUnknownFormat = u"不可识别的数据库格式 '%1'";
constexpr QStringView kCannotOpen = u"无法打开数据库 '%1'：%2";
constexpr QStringView kAccessFile =
    u"'%1' 是 Access 数据库文件，本程序不能直接打开。请用数据库工具把其中的账目导入新的账本"
    u"（zarn-db import %2 --database NEW.mdb），再用 NEW.mdb 换下 %2";

// Whether this process may create files in the folder, as the engine must
// to write its journal. Asked with the effective user, as the engine runs.
bool folderWritable(const QString &folder)
{
#ifdef Q_OS_UNIX
    return faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK, AT_EACCESS) == 0;
#else
    return QFileInfo(folder).isWritable();
#endif
}

} // namespace

SqliteStore::SqliteStore(const QString &fileName)
    : m_connectionName(QStringLiteral("zarn-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    const QString path = QDir::current().absoluteFilePath(fileName);
    // The engine would create a missing file; the system never does.
    const QFileInfo file(path);
    if (!file.isFile())
        throw ProviderError(QStringLiteral("找不到文件 '%1'").arg(QDir::toNativeSeparators(path)));
    // The engine takes an empty file for an empty database; it holds none.
    if (file.size() == 0)
        throw ProviderError(kUnknownFormat.arg(QDir::toNativeSeparators(path)));

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(QStringLiteral("file:")
                       + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"))
                       + QStringLiteral("?mode=rw"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kLockWaitMs));
    auto fail = [&](const QString &message) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        m_handle = nullptr;
        throw ProviderError(message);
    };
    if (!db.open())
        fail(kCannotOpen
                 .arg(QDir::toNativeSeparators(path),
                      engineErrorText(db.lastError().nativeErrorCode().toInt(), db.lastError().databaseText())));

    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        m_handle = *static_cast<sqlite3 *const *>(handle.constData());
    if (!m_handle)
        fail(QStringLiteral("数据库驱动程序不可用"));

    m_readOnly = sqlite3_db_readonly(m_handle, "main") == 1 || !folderWritable(file.absolutePath());

    // The engine reads the header lazily: touch the schema so that a file of
    // another kind is refused now, not at the first statement.
    if (sqlite3_exec(m_handle, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int code = sqlite3_errcode(m_handle);
        const QString engineText = engineErrorText(sqlite3_extended_errcode(m_handle),
                                                   QString::fromUtf8(sqlite3_errmsg(m_handle)));
        db.close();
        if ((code == SQLITE_NOTADB || code == SQLITE_CORRUPT) && isAccessFile(path))
            fail(kAccessFile.arg(QDir::toNativeSeparators(path), file.fileName()));
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            fail(kUnknownFormat.arg(QDir::toNativeSeparators(path)));
        fail(kCannotOpen.arg(QDir::toNativeSeparators(path), engineText));
    }
}

SqliteStore::~SqliteStore()
{
    close();
}

void SqliteStore::close()
{
    if (!m_handle)
        return;
    m_handle = nullptr;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

std::unique_ptr<SnapshotReader> SqliteStore::read(const Selection &selection, const FieldDefs &fields)
{
    return std::make_unique<SqliteSnapshotReader>(m_handle, selection, fields);
}

std::unique_ptr<RowWriter> SqliteStore::writer(const QString &table, const FieldDefs &fields)
{
    return std::make_unique<SqliteRowWriter>(m_handle, table, fields);
}

TableRows SqliteStore::readTable(const QString &table)
{
    Statement statement(m_handle, QStringLiteral("select * from %1").arg(sqlQuoted(table)));
    sqlite3_stmt *stmt = statement.handle();
    const int columns = sqlite3_column_count(stmt);
    TableRows result;
    for (int c = 0; c < columns; ++c)
        result.columns << QString::fromUtf8(sqlite3_column_name(stmt, c));
    while (statement.step()) {
        std::vector<QVariant> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                row[size_t(c)] = qint64(sqlite3_column_int64(stmt, c));
                break;
            case SQLITE_FLOAT:
                row[size_t(c)] = sqlite3_column_double(stmt, c);
                break;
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
