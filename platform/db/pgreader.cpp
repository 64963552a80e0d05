/*
 * Reads a table's rows, optionally filtered by one column's value, through a read-only
 * repeatable-read transaction and a binary COPY. The constructor first asks for the hidden key and
 * xmin ahead of every column. If that raises, it rolls back and starts again with the table's
 * columns only, so rowid and version stay zero. start describes the columns with an empty select,
 * then opens the copy that PgCopyRows reads. next decodes each row through the field map that
 * setColumnOfField sets, and rolls back once the rows end.
 */
#include "platform/db/pgreader.h"

#include "platform/db/errors.h"
#include "platform/db/pgstore.h"
#include "platform/db/pgvalues.h"

#include <QtEndian>
#include <libpq-fe.h>

namespace zarn {

QString pgSelectionSource(const PgConnection &connection, const Selection &selection)
{
    // The table is quoted as an identifier and the value escaped as a literal by this session.
    QString from = pgQuoted(selection.table);
    if (!selection.column.isEmpty())
        from += QStringLiteral(" where %1 = %2").arg(pgQuoted(selection.column), connection.literal(selection.value));
    return from;
}

PgSnapshotReader::PgSnapshotReader(PgConnection &connection, const Selection &selection, const FieldDefs &fields,
                                   const QString &snapshot)
    : m_connection(connection), m_fields(fields), m_snapshot(snapshot)
{
    const QString from = pgSelectionSource(m_connection, selection);
    try {
        // The first two copied columns are the hidden key and xmin; firstColumn 2 keeps them out
        // of columns().
        start(QStringLiteral("%1, xmin, *").arg(QLatin1String(kPgKeyColumn)), from, 2);
    } catch (const ProviderError &) {
        // No hidden key: the rows are read-only.
        finish();
        // finish has already ended the failed transaction, so a new one can begin.
        start(QStringLiteral("*"), from, 0);
    }
}

void PgSnapshotReader::start(const QString &columns, const QString &from, int firstColumn)
{
    m_connection.exec(QStringLiteral("begin isolation level repeatable read read only"));
    m_inTransaction = true;
    // With a snapshot, this reader sees the same data as the session that exported it; without
    // one, the transaction takes its own.
    if (!m_snapshot.isEmpty())
        m_connection.exec(QStringLiteral("set transaction snapshot ") + m_connection.literal(m_snapshot));
    // A copy names no columns and types: an empty select of the same
    // columns does, and takes the snapshot the copy then reads.
    const PgResult described = m_connection.exec(QStringLiteral("select %1 from %2 limit 0").arg(columns, from));
    PGresult *r = described.get();
    m_columns.clear();
    m_types.clear();
    // m_types keeps every copied column's type, the hidden two included, because the copy sends
    // them all.
    for (int c = 0; c < PQnfields(r); ++c) {
        m_types.push_back(PQftype(r, c));
        if (c >= firstColumn)
            m_columns.push_back(StoreColumn{QString::fromUtf8(PQfname(r, c)), pgColumnType(r, c)});
    }
    m_connection.exec(QStringLiteral("copy (select %1 from %2) to stdout (format binary)").arg(columns, from));
    // Each copied row must carry this many columns, or PgCopyRows raises.
    m_rows = std::make_unique<PgCopyRows>(m_connection, PQnfields(r));
    m_firstColumn = firstColumn;
}

PgSnapshotReader::~PgSnapshotReader()
{
    // A copy still running ends before the transaction can.
    m_rows.reset();
    // PQexec is called directly, bypassing exec, so a failure here raises nothing from a
    // destructor.
    if (m_inTransaction)
        PQclear(PQexec(m_connection.handle(), "rollback"));
}

void PgSnapshotReader::finish()
{
    m_rows.reset();
    // A second call, after the rows have already ended, does nothing.
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    m_connection.exec(QStringLiteral("rollback"));
}

void PgSnapshotReader::setColumnOfField(std::vector<int> columnOfField)
{
    // columns() leaves out the hidden key; the copy sends it
    for (int &c : columnOfField)
        if (c >= 0)
            c += m_firstColumn;
    m_columnOfField = std::move(columnOfField);
}

bool PgSnapshotReader::next(Row &row, std::vector<RawText> &texts)
{
    // Null after finish, so later calls keep returning false.
    if (!m_rows)
        return false;
    if (!m_rows->next()) {
        finish();
        return false;
    }
    const PgValue *values = m_rows->values();
    readPgValues(values, m_types.data(), m_fields, m_columnOfField, row, texts);
    // The key is an 8-byte big-endian integer and xmin 4 bytes; a null key leaves rowid and
    // version at zero.
    if (m_firstColumn > 0 && values[0].p) {
        if (values[0].length != 8 || !values[1].p || values[1].length != 4)
            PgCopyRows::unreadable(); // not the hidden key and the row version
        row.rowid = qFromBigEndian<qint64>(values[0].p);
        row.version = qFromBigEndian<quint32>(values[1].p);
    } else {
        row.rowid = 0;
        row.version = 0;
    }
    return true;
}

} // namespace zarn
