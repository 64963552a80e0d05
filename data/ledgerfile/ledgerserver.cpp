// The PostgreSQL server's side of the bulk sink: tables created with the
// server's types and a hidden key, rows sent with COPY.
#include "data/ledgerschema.h"
#include "platform/db/errors.h"
#include "platform/db/fieldtext.h"
#include "platform/db/pgconnection.h"
#include "data/ledgerfile/ledgersink.h"

#include <bit>
#include <libpq-fe.h>

namespace zarn::detail {

namespace {

// A value in COPY's text format: backslash, tab and line ends escaped.
void appendCopyText(QByteArray &out, const QString &text)
{
    // Bytes of multibyte UTF-8 characters never equal these ASCII values, so they pass through
    // unchanged.
    const QByteArray utf8 = text.toUtf8();
    for (char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
}

// Holds one transaction, from the constructor to commit(). Rows are streamed by COPY, but a user
// is inserted as a statement, so addUser first ends any running copy and the next addRow starts a
// new one.
class ServerSink final : public LedgerSink
{
public:
    explicit ServerSink(const QString &connectionString)
        : m_schema(SqlDialect::PostgreSql), m_connection(connectionString)
    {
        // m_open is set only after begin succeeds; if begin raises, the constructor fails and no
        // rollback is attempted.
        m_connection.exec(QStringLiteral("begin"));
        m_open = true;
    }

    ~ServerSink() override
    {
        if (!m_open)
            return;
        // Not committed: end the copy and roll back. A session that fails
        // here is rolled back by the server when it ends, which is the same.
        try {
            // The copy has to end before the rollback statement can be sent on the connection.
            if (m_copying)
                m_connection.copyEnd();
            m_connection.exec(QStringLiteral("rollback"));
        } catch (const Error &) {
        }
    }

    void addUser(const QString &name, const QVariant &password) override
    {
        endCopy();
        QStringList names;
        for (const FieldDef &def : m_schema.userColumns())
            names << m_schema.quoted(def.name);
        // The name and password are bound as parameters, not spliced into the statement; a null
        // password is sent as a null parameter.
        m_connection.exec(QStringLiteral("insert into %1 (%2) values ($1, $2)")
                              .arg(m_schema.quoted(m_schema.userTable()), names.join(QStringLiteral(", "))),
                          {name.toUtf8(), password.isNull() ? PgParameter() : PgParameter(password.toString().toUtf8())});
    }

    void addRow(const Row &row) override
    {
        if (!m_copying) {
            QStringList names;
            for (const FieldDef &def : m_schema.ledgerColumns())
                names << m_schema.quoted(def.name);
            m_connection.exec(QStringLiteral("copy %1 (%2) from stdin")
                                  .arg(m_schema.quoted(m_schema.ledgerTable()), names.join(QStringLiteral(", "))));
            m_copying = true;
        }
        const FieldDefs &columns = m_schema.ledgerColumns();
        // One text line per row: values separated by tabs, in ledgerColumns order, with a null
        // written as \N.
        for (int i = 0; i < int(columns.size()); ++i) {
            if (i > 0)
                m_buffer += '\t';
            if (row.isNull(i)) {
                m_buffer += "\\N";
                continue;
            }
            const qint64 number = row.numbers[size_t(i)];
            switch (columns[size_t(i)].type) {
            case FieldType::Text:
                appendCopyText(m_buffer, row.texts[size_t(i)]);
                break;
            case FieldType::Integer:
                // Integer columns are written as 32-bit values.
                m_buffer += QByteArray::number(qint32(number));
                break;
            case FieldType::DateTime:
                m_buffer += fieldtext::dateToStorageText(number).toUtf8();
                break;
            case FieldType::Decimal:
                m_buffer += fieldtext::decimalToStorageText(number).toUtf8();
                break;
            case FieldType::Currency:
                // A Currency number holds a double's bits; 17 significant digits restore the same
                // double when read back.
                m_buffer += QByteArray::number(std::bit_cast<double>(number), 'g', 17);
                break;
            }
        }
        m_buffer += '\n';
        // Sends the buffer once it passes 1,048,576 bytes, so memory stays bounded on long copies.
        if (m_buffer.size() > (1 << 20))
            flush();
    }

    void commit() override
    {
        endCopy();
        m_connection.exec(QStringLiteral("commit"));
        // Once committed, the destructor does nothing.
        m_open = false;
    }

private:
    void flush()
    {
        if (!m_buffer.isEmpty())
            m_connection.copyData(m_buffer);
        m_buffer.clear();
    }

    void endCopy()
    {
        if (!m_copying)
            return;
        flush();
        // m_copying is cleared before copyEnd, so if copyEnd raises the destructor only rolls back
        // instead of ending the copy again.
        m_copying = false;
        m_connection.copyEnd();
    }

    LedgerSchema m_schema;
    PgConnection m_connection;
    QByteArray m_buffer;
    bool m_open = false;
    bool m_copying = false;
};

} // namespace

void createServerLedger(const QString &connectionString)
{
    const LedgerSchema schema(SqlDialect::PostgreSql);
    PgConnection connection(connectionString);
    PgTransaction transaction(connection);
    // to_regclass yields null for a missing table; a non-null result comes back as the text "t".
    for (const QString &table : {schema.ledgerTable(), schema.userTable()}) {
        const PgResult found = connection.exec(QStringLiteral("select to_regclass($1) is not null"),
                                               {schema.quoted(table).toUtf8()});
        if (found.rows() > 0 && QByteArray(PQgetvalue(found.get(), 0, 0)) == "t")
            throw Error(QStringLiteral("数据库中已有表 %1，不会覆盖").arg(table));
    }
    for (const QString &statement : schema.createStatements())
        connection.exec(statement);
    // The commit is reached only when neither table existed and every create statement succeeded.
    transaction.commit();
}

std::unique_ptr<LedgerSink> openServerSink(const QString &connectionString)
{
    return std::make_unique<ServerSink>(connectionString);
}

} // namespace zarn::detail
