#include "platform/db/pgreader.h"

#include "platform/db/errors.h"
#include "platform/db/pgstore.h"
#include "platform/db/pgvalues.h"

#include <QtEndian>
#include <libpq-fe.h>

namespace zarn {

namespace {

constexpr int kBlockRows = 20000;

} // namespace

PgSnapshotReader::PgSnapshotReader(PgConnection &connection, const Selection &selection, const FieldDefs &fields)
    : m_connection(connection), m_fields(fields)
{
    QString from = pgQuoted(selection.table);
    if (!selection.column.isEmpty())
        from += QStringLiteral(" where %1 = %2").arg(pgQuoted(selection.column), m_connection.literal(selection.value));
    auto declare = [&](const QString &columns) {
        m_connection.exec(QStringLiteral("begin isolation level repeatable read read only"));
        m_inTransaction = true;
        m_connection.exec(QStringLiteral("declare zarn_snapshot binary no scroll cursor for select %1 from %2")
                              .arg(columns, from));
    };
    try {
        declare(QStringLiteral("%1, *").arg(QLatin1String(kPgKeyColumn)));
        m_firstColumn = 1;
    } catch (const ProviderError &) {
        // No hidden key: the rows are read-only.
        finish();
        declare(QStringLiteral("*"));
        m_firstColumn = 0;
    }
    fetch();
    PGresult *r = m_block.get();
    for (int c = m_firstColumn; c < PQnfields(r); ++c)
        m_columns.push_back(StoreColumn{QString::fromUtf8(PQfname(r, c)), pgColumnType(r, c)});
}

PgSnapshotReader::~PgSnapshotReader()
{
    if (m_inTransaction)
        PQclear(PQexec(m_connection.handle(), "rollback"));
}

void PgSnapshotReader::finish()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    m_connection.exec(QStringLiteral("rollback"));
}

void PgSnapshotReader::fetch()
{
    m_block = m_connection.exec(QStringLiteral("fetch %1 from zarn_snapshot").arg(kBlockRows));
    m_next = 0;
    m_lastBlock = m_block.rows() < kBlockRows;
}

void PgSnapshotReader::setColumnOfField(std::vector<int> columnOfField)
{
    // columns() leaves out the hidden key; the result counts it
    for (int &c : columnOfField)
        if (c >= 0)
            c += m_firstColumn;
    m_columnOfField = std::move(columnOfField);
}

bool PgSnapshotReader::next(Row &row, std::vector<RawText> &texts)
{
    if (m_next >= m_block.rows()) {
        if (m_lastBlock) {
            finish();
            return false;
        }
        fetch();
        if (m_block.rows() == 0) {
            finish();
            return false;
        }
    }
    PGresult *r = m_block.get();
    readPgValues(r, m_next, m_fields, m_columnOfField, row, texts);
    row.rowid = m_firstColumn ? qFromBigEndian<qint64>(PQgetvalue(r, m_next, 0)) : 0;
    ++m_next;
    return true;
}

} // namespace zarn
