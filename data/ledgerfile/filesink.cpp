// The ledger file's side of the bulk sink.
#include "data/ledgerschema.h"
#include "platform/db/engineerror.h"
#include "platform/db/errors.h"
#include "platform/db/sqlitefile.h"
#include "platform/db/statement.h"
#include "data/ledgerfile/ledgersink.h"

#include <QFileInfo>
#include <bit>
#include <sqlite3.h>

namespace zarn::detail {

namespace {

// Rows added before the ledger's indexes make way: a bulk load keeps them
// current row by row only while that is cheaper than building them again.
constexpr qint64 kRowsBeforeIndexRebuild = 20000;

// An insert of every column of `table`, values bound in column order.
QString insertStatement(const LedgerSchema &schema, const QString &table, const FieldDefs &columns)
{
    QStringList names;
    for (const FieldDef &def : columns)
        names << schema.quoted(def.name);
    return QStringLiteral("insert into %1 (%2) values (%3)")
        .arg(schema.quoted(table), names.join(QStringLiteral(", ")),
             QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(",")));
}

class FileSink final : public LedgerSink
{
public:
    explicit FileSink(const QString &path)
        : m_schema(SqlDialect::Sqlite), m_db(openSqliteFile(path, SqliteAccess::ReadWrite))
    {
        sqlite3 *db = m_db.get();
        execSql(db, QStringLiteral("begin"));
        m_rows = std::make_unique<Statement>(
            db, insertStatement(m_schema, m_schema.ledgerTable(), m_schema.ledgerColumns()));
        m_users = std::make_unique<Statement>(
            db, insertStatement(m_schema, m_schema.userTable(), m_schema.userColumns()));
    }

    void addUser(const QString &name, const QVariant &password) override
    {
        m_users->reset();
        m_users->bindText(1, name);
        if (password.isNull())
            m_users->bindNull(2);
        else
            m_users->bindText(2, password.toString());
        m_users->step();
    }

    void addRow(const Row &row) override
    {
        m_rows->reset();
        if (++m_added == kRowsBeforeIndexRebuild)
            dropIndexes();
        const FieldDefs &columns = m_schema.ledgerColumns();
        for (int i = 0; i < int(columns.size()); ++i) {
            if (row.isNull(i)) {
                m_rows->bindNull(i + 1);
                continue;
            }
            const qint64 number = row.numbers[size_t(i)];
            switch (columns[size_t(i)].type) {
            case FieldType::Text:
                m_rows->bindText(i + 1, row.texts[size_t(i)]);
                break;
            case FieldType::Integer:
                m_rows->bindInt64(i + 1, qint32(number));
                break;
            case FieldType::DateTime:
                m_rows->bindDate(i + 1, number);
                break;
            case FieldType::Decimal:
                m_rows->bindDecimal(i + 1, number);
                break;
            case FieldType::Currency:
                m_rows->bindDouble(i + 1, std::bit_cast<double>(number));
                break;
            }
        }
        m_rows->step();
    }

    void commit() override
    {
        m_rows.reset();
        m_users.reset();
        for (const QString &statement : m_indexes)
            execSql(m_db.get(), statement);
        execSql(m_db.get(), QStringLiteral("commit"));
    }

private:
    // A random key (the contract number) inserted into a large index touches a
    // page the cache no longer holds on nearly every row; built once at the
    // end, the index is sorted instead. Both happen inside the one
    // transaction, so an import that fails or stops leaves the indexes as
    // they were.
    void dropIndexes()
    {
        QString table = m_schema.ledgerTable();
        const QString where = QStringLiteral(" from sqlite_master where type = 'index' and tbl_name = '%1'"
                                             " and sql is not null order by name")
                                  .arg(table.replace(u'\'', QStringLiteral("''")));
        const QStringList names = queryTexts(m_db.get(), QStringLiteral("select name") + where);
        m_indexes = queryTexts(m_db.get(), QStringLiteral("select sql") + where);
        for (const QString &name : names)
            execSql(m_db.get(), QStringLiteral("drop index %1").arg(m_schema.quoted(name)));
    }

    LedgerSchema m_schema;
    SqliteFile m_db;
    std::unique_ptr<Statement> m_rows;
    std::unique_ptr<Statement> m_users;
    qint64 m_added = 0;
    QStringList m_indexes; // the statements that build again the indexes dropped
};

} // namespace

namespace {

void writeSchema(const QString &path, SqliteAccess access)
{
    const SqliteFile file = openSqliteFile(path, access);
    execSql(file.get(), QStringLiteral("begin"));
    for (const QString &statement : LedgerSchema(SqlDialect::Sqlite).createStatements())
        execSql(file.get(), statement);
    execSql(file.get(), QStringLiteral("commit"));
}

} // namespace

void createFileLedger(const QString &path)
{
    if (QFileInfo::exists(path))
        throw Error(QStringLiteral("%1 已存在，不会覆盖").arg(path));
    writeSchema(path, SqliteAccess::Create);
}

void writeFileSchema(const QString &path)
{
    writeSchema(path, SqliteAccess::ReadWrite);
}

std::unique_ptr<LedgerSink> openFileSink(const QString &path)
{
    return std::make_unique<FileSink>(path);
}

} // namespace zarn::detail
