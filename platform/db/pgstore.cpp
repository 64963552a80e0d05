#include "platform/db/pgstore.h"

#include "platform/db/pgreader.h"
#include "platform/db/pgwriter.h"

#include <libpq-fe.h>

namespace zarn {

PgStore::PgStore(const QString &connectionString)
    : m_connection(connectionString)
{
}

std::unique_ptr<SnapshotReader> PgStore::read(const Selection &selection, const FieldDefs &fields)
{
    return std::make_unique<PgSnapshotReader>(m_connection, selection, fields);
}

qint64 PgStore::count(const Selection &selection)
{
    const PgResult result
        = m_connection.exec(QStringLiteral("select count(*) from ") + pgSelectionSource(m_connection, selection));
    return QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
}

std::unique_ptr<RowWriter> PgStore::writer(const QString &table, const FieldDefs &fields)
{
    return std::make_unique<PgRowWriter>(m_connection, table, fields);
}

TableRows PgStore::readTable(const QString &table)
{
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
