/*
 * Serves the ledger from a PostgreSQL connection: reads go through a PgSnapshotReader, writes
 * through a PgRowWriter, and counts run "select count(*)" over the selection's source, all on the
 * one connection. shareSnapshot opens a repeatable-read, read-only transaction that stays open and
 * exports its snapshot. useSnapshot names another session's exported snapshot, which later reads
 * hand to the reader and counts set on a short transaction of their own. Once this session shares,
 * read is refused and only counts run, inside the open transaction. readTable fetches a whole
 * table, leaving out the hidden key, and turns integer and floating columns into numbers.
 */
#include "platform/db/pgstore.h"

#include "platform/db/pgreader.h"
#include "platform/db/pgwriter.h"

#include <libpq-fe.h>
#include <stdexcept>

namespace zarn {

PgStore::PgStore(const QString &connectionString)
    : m_connection(connectionString)
{
}

std::unique_ptr<SnapshotReader> PgStore::read(const Selection &selection, const FieldDefs &fields)
{
    // The reader's own transaction would end the one that keeps the snapshot.
    if (m_sharing)
        throw std::logic_error("a store that shares its snapshot only counts");
    return std::make_unique<PgSnapshotReader>(m_connection, selection, fields, m_snapshot);
}

QString PgStore::shareSnapshot()
{
    // The transaction is opened only on the first call; later calls export again from the
    // transaction already open.
    if (!m_sharing) {
        m_connection.exec(QStringLiteral("begin isolation level repeatable read read only"));
        m_sharing = true;
    }
    const PgResult result = m_connection.exec(QStringLiteral("select pg_export_snapshot()"));
    // The exported name is the single value in the first row and column of the result.
    return QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
}

void PgStore::useSnapshot(const QString &name)
{
    m_snapshot = name;
}

qint64 PgStore::count(const Selection &selection)
{
    const QString sql = QStringLiteral("select count(*) from ") + pgSelectionSource(m_connection, selection);
    // A sharing session counts inside its own open transaction, so it sees its exported snapshot;
    // with no snapshot named, the count runs on its own.
    if (m_sharing || m_snapshot.isEmpty()) {
        const PgResult result = m_connection.exec(sql);
        return QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
    }
    // The isolation level is set before the snapshot because the server takes a snapshot only in a
    // repeatable-read or serializable transaction, and before any query, whose own snapshot would
    // come first.
    PgTransaction transaction(m_connection);
    m_connection.exec(QStringLiteral("set transaction isolation level repeatable read, read only"));
    m_connection.exec(QStringLiteral("set transaction snapshot ") + m_connection.literal(m_snapshot));
    const PgResult result = m_connection.exec(sql);
    return QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
}

std::unique_ptr<RowWriter> PgStore::writer(const QString &table, const FieldDefs &fields)
{
    return std::make_unique<PgRowWriter>(m_connection, table, fields);
}

TableRows PgStore::readTable(const QString &table)
{
    // "select *" also returns the hidden key column, which both loops below skip by name, so it is
    // neither a column nor a value of the result.
    const PgResult result = m_connection.exec(QStringLiteral("select * from %1").arg(pgQuoted(table)));
    PGresult *r = result.get();
    TableRows rows;
    const int columns = PQnfields(r);
    for (int c = 0; c < columns; ++c)
        if (QLatin1String(PQfname(r, c)) != QLatin1String(kPgKeyColumn))
            rows.columns << QString::fromUtf8(PQfname(r, c));
    for (int i = 0; i < result.rows(); ++i) {
        std::vector<QVariant> row;
        for (int c = 0; c < columns; ++c) {
            if (QLatin1String(PQfname(r, c)) == QLatin1String(kPgKeyColumn))
                continue;
            if (PQgetisnull(r, i, c)) {
                row.emplace_back();
                continue;
            }
            // The values are parsed from their text form; a type not listed below, such as a
            // numeric "12.50", stays a string.
            const QString text = QString::fromUtf8(PQgetvalue(r, i, c), PQgetlength(r, i, c));
            switch (PQftype(r, c)) {
            case 20: // bigint, integer, smallint
            case 21:
            case 23:
                row.emplace_back(text.toLongLong());
                break;
            case 700: // real, double precision
            case 701:
                row.emplace_back(text.toDouble());
                break;
            default:
                row.emplace_back(text);
                break;
            }
        }
        rows.rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace zarn
