/*
 * Implements the user table over two stores: a SQLite file driven through prepared statements, and
 * a PostgreSQL server driven through parameterized queries on one connection. openUserTable picks
 * the store by the form of the location. Both take table and column names from LedgerSchema in
 * their dialect and quote them, and bind every name and password as a parameter. Each write runs
 * in its own transaction and commits only at its end, so a throw before that skips the commit.
 */
#include "tools/usertable.h"

#include "data/ledgerschema.h"
#include "data/passwordhash.h"
#include "platform/db/errors.h"
#include "platform/db/pgconnection.h"
#include "platform/db/statement.h"
#include "platform/db/storelocation.h"
#include "platform/db/sqlitefile.h"

#include <libpq-fe.h>
#include <sqlite3.h>

namespace zarn::tools {

namespace {

// Answers an invalid QVariant for SQL NULL so callers can tell a missing value from empty text;
// the byte length is read after the text so it measures that UTF-8 value.
QVariant sqliteText(sqlite3_stmt *statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

// The same for a libpq result, where a NULL must be asked for separately because its value reads
// as empty text.
QVariant pgText(const PgResult &result, int row, int column)
{
    if (PQgetisnull(result.get(), row, column))
        return {};
    return QString::fromUtf8(PQgetvalue(result.get(), row, column), PQgetlength(result.get(), row, column));
}

class FileUserTable final : public UserTable
{
public:
    // Opens the file for reading and writing; the schema in the SQLite dialect supplies the table
    // and column names and their quoting.
    explicit FileUserTable(const QString &path) : m_file(openSqliteFile(path, SqliteAccess::ReadWrite)), m_schema(SqlDialect::Sqlite) {}

    std::vector<User> users() override
    {
        // No order by clause, so rows come in whatever order the engine returns them.
        Statement select(m_file.get(), QStringLiteral("select %1, %2 from %3").arg(name(), password(), table()));
        std::vector<User> users;
        while (select.step())
            users.push_back({sqliteText(select.handle(), 0), sqliteText(select.handle(), 1)});
        return users;
    }

    void add(const QString &userName, const QString &newPassword) override
    {
        // The check and the insert share one transaction, so nothing is committed unless both
        // succeed and commit is reached.
        WriteTransaction transaction(m_file.get());
        Statement found(m_file.get(), QStringLiteral("select 1 from %1 where %2 = ?").arg(table(), name()));
        found.bindText(1, userName);
        // A duplicate throws before the insert, leaving the transaction uncommitted.
        if (found.step())
            throw Error(QStringLiteral("用户 %1 已存在").arg(userName));
        Statement insert(m_file.get(),
                         QStringLiteral("insert into %1 (%2, %3) values (?, ?)").arg(table(), name(), password()));
        insert.bindText(1, userName);
        insert.bindText(2, newPassword);
        insert.step();
        transaction.commit();
    }

    int setPassword(const QString &userName, const QString &newPassword) override
    {
        WriteTransaction transaction(m_file.get());
        Statement update(m_file.get(),
                         QStringLiteral("update %1 set %2 = ? where %3 = ?").arg(table(), password(), name()));
        update.bindText(1, newPassword);
        update.bindText(2, userName);
        update.step();
        // Read right after the update's step, it counts the rows the update matched: 0 for an
        // unknown name, 2 for a name held by two rows.
        const int changed = sqlite3_changes(m_file.get());
        transaction.commit();
        return changed;
    }

    int remove(const QString &userName) override
    {
        WriteTransaction transaction(m_file.get());
        Statement remove(m_file.get(), QStringLiteral("delete from %1 where %2 = ?").arg(table(), name()));
        remove.bindText(1, userName);
        remove.step();
        // Counted the same way as in setPassword: every row of the name goes.
        const int removed = sqlite3_changes(m_file.get());
        transaction.commit();
        return removed;
    }

    int replacePasswords(const std::function<QString(const QString &)> &replacement) override
    {
        WriteTransaction transaction(m_file.get());
        // Read whole before writing: the engine leaves undefined what a
        // running select sees of rows changed under it.
        std::vector<std::pair<qint64, QString>> rows;
        {
            // rowid picks out each row for the update, since names may repeat or be null; rows
            // without a password are never offered to the replacement.
            Statement select(m_file.get(), QStringLiteral("select rowid, %1 from %2 where %1 is not null")
                                               .arg(password(), table()));
            while (select.step())
                rows.emplace_back(sqlite3_column_int64(select.handle(), 0), sqliteText(select.handle(), 1).toString());
        }
        Statement update(m_file.get(), QStringLiteral("update %1 set %2 = ? where rowid = ?").arg(table(), password()));
        int replaced = 0;
        for (const auto &[rowid, stored] : rows) {
            const QString replacing = replacement(stored);
            // A null answer keeps the stored text and is not counted.
            if (replacing.isNull())
                continue;
            update.bindText(1, replacing);
            update.bindInt64(2, rowid);
            update.step();
            // Reset lets the one prepared update run again with the next row's bindings.
            update.reset();
            ++replaced;
        }
        transaction.commit();
        return replaced;
    }

private:
    QString table() const { return m_schema.quoted(m_schema.userTable()); }
    QString name() const { return m_schema.quoted(m_schema.userNameColumn()); }
    QString password() const { return m_schema.quoted(m_schema.passwordColumn()); }

    SqliteFile m_file;
    LedgerSchema m_schema;
};

class ServerUserTable final : public UserTable
{
public:
    // Opens the connection from the location string; the schema is in the PostgreSQL dialect.
    explicit ServerUserTable(const QString &connectionString)
        : m_schema(SqlDialect::PostgreSql), m_connection(connectionString)
    {
    }

    std::vector<User> users() override
    {
        const PgResult result = m_connection.exec(QStringLiteral("select %1, %2 from %3").arg(name(), password(), table()));
        std::vector<User> users;
        for (int i = 0; i < result.rows(); ++i)
            users.push_back({pgText(result, i, 0), pgText(result, i, 1)});
        return users;
    }

    void add(const QString &userName, const QString &newPassword) override
    {
        PgTransaction transaction(m_connection);
        // Inside the same transaction, so a widened column is committed with the insert or dropped
        // with it, since PostgreSQL alters tables transactionally.
        makeRoomForHashes();
        // Names and passwords travel as parameters $1 and $2, never spliced into the SQL text.
        const PgResult found = m_connection.exec(QStringLiteral("select 1 from %1 where %2 = $1").arg(table(), name()),
                                                 {userName.toUtf8()});
        if (found.rows() > 0)
            throw Error(QStringLiteral("用户 %1 已存在").arg(userName));
        m_connection.exec(QStringLiteral("insert into %1 (%2, %3) values ($1, $2)").arg(table(), name(), password()),
                          {userName.toUtf8(), newPassword.toUtf8()});
        transaction.commit();
    }

    int setPassword(const QString &userName, const QString &newPassword) override
    {
        PgTransaction transaction(m_connection);
        makeRoomForHashes();
        const PgResult result = m_connection.exec(
            QStringLiteral("update %1 set %2 = $1 where %3 = $2").arg(table(), password(), name()),
            {newPassword.toUtf8(), userName.toUtf8()});
        transaction.commit();
        return changedRows(result);
    }

    int remove(const QString &userName) override
    {
        PgTransaction transaction(m_connection);
        const PgResult result =
            m_connection.exec(QStringLiteral("delete from %1 where %2 = $1").arg(table(), name()), {userName.toUtf8()});
        transaction.commit();
        return changedRows(result);
    }

    int replacePasswords(const std::function<QString(const QString &)> &replacement) override
    {
        PgTransaction transaction(m_connection);
        makeRoomForHashes();
        // The table has no key of its own; a row's place stays put while the
        // transaction holds it.
        const PgResult rows = m_connection.exec(
            QStringLiteral("select ctid::text, %1 from %2 where %1 is not null for update").arg(password(), table()));
        int replaced = 0;
        for (int i = 0; i < rows.rows(); ++i) {
            const QString replacing = replacement(pgText(rows, i, 1).toString());
            if (replacing.isNull())
                continue;
            m_connection.exec(QStringLiteral("update %1 set %2 = $1 where ctid = $2::tid").arg(table(), password()),
                              {replacing.toUtf8(), QByteArray(PQgetvalue(rows.get(), i, 0))});
            ++replaced;
        }
        transaction.commit();
        return replaced;
    }

private:
    QString table() const { return m_schema.quoted(m_schema.userTable()); }
    QString name() const { return m_schema.quoted(m_schema.userNameColumn()); }
    QString password() const { return m_schema.quoted(m_schema.passwordColumn()); }

    // PQcmdTuples gives the count as text, such as "3" after updating three rows; text that is not
    // a number reads as 0.
    static int changedRows(const PgResult &result) { return QByteArray(PQcmdTuples(result.get())).toInt(); }

    // A ledger made before hashes has a password column of 50 characters.
    void makeRoomForHashes()
    {
        // For a varchar(n) column atttypmod holds n + 4, so varchar(50) stores 54 and the query
        // answers 50; text or unlimited columns have no typmod above 4 and give no row, as does a
        // table that to_regclass cannot find.
        const PgResult column = m_connection.exec(
            QStringLiteral("select atttypmod - 4 from pg_attribute where attrelid = to_regclass($1) and attname = $2 "
                           "and atttypmod > 4"),
            {table().toUtf8(), m_schema.passwordColumn().toUtf8()});
        if (column.rows() == 0)
            return; // no limit
        const int width = QByteArray(PQgetvalue(column.get(), 0, 0)).toInt();
        // Widened only when narrower than the longest hash; the new width is kPasswordColumnWidth,
        // not the hash length itself.
        if (width >= passwordhash::longestHash())
            return;
        try {
            m_connection.exec(QStringLiteral("alter table %1 alter column %2 type varchar(%3)")
                                  .arg(table(), password())
                                  .arg(kPasswordColumnWidth));
        } catch (const Error &error) {
            // The message names the table, its present width, the width a hash needs and the
            // server's own answer.
            throw Error(QStringLiteral("用户表 %1 的密码列只有 %2 个字符宽，放不下密码的散列（%3 个字符）；"
                                       "只有表的所有者（管理员的角色）能加宽它。服务器的回答：%4")
                            .arg(m_schema.userTable())
                            .arg(width)
                            .arg(passwordhash::longestHash())
                            .arg(error.message()));
        }
    }

    LedgerSchema m_schema;
    PgConnection m_connection;
};

} // namespace

std::unique_ptr<UserTable> openUserTable(const QString &location)
{
    // A location in the server's form gets a connection; anything else is taken as a file path.
    if (isServerLocation(location))
        return std::make_unique<ServerUserTable>(location);
    return std::make_unique<FileUserTable>(location);
}

} // namespace zarn::tools
