/*
 * Writes rows of one table and reads them back in one shape. The constructor builds a select list
 * once: every non-calculated field in order, then the hidden key and xmin. Each statement returns
 * or selects that list, so readBack can turn the first result row into a Row through readPgValues,
 * taking the key and version from the last two columns. An insert names only the assigned fields
 * and returns the row with the server's defaults. Update and remove run in a transaction that
 * first locks the row and compares its version through unchanged, and answer Changed, writing
 * nothing, when it differs. read fetches a row again by its key, without a lock.
 */
#include "platform/db/pgwriter.h"

#include "platform/db/pgstore.h"
#include "platform/db/pgvalues.h"

#include <QStringList>
#include <QtEndian>
#include <libpq-fe.h>

namespace zarn {

PgRowWriter::PgRowWriter(PgConnection &connection, const QString &table, const FieldDefs &fields)
    : m_connection(connection), m_table(pgQuoted(table)), m_fields(fields)
{
    QStringList columns;
    for (int i = 0; i < int(fields.size()); ++i) {
        if (fields[size_t(i)].calculated)
            continue;
        m_storedFields.push_back(i);
        columns << pgQuoted(fields[size_t(i)].name);
    }
    // The key and xmin come last, so readBack finds them at positions m_storedFields.size() and
    // one past it.
    columns << QLatin1String(kPgKeyColumn) << QStringLiteral("xmin");
    m_columns = columns.join(QStringLiteral(", "));
}

bool PgRowWriter::readBack(const PgResult &result, Row &row) const
{
    // No row means no row has that key, for instance one deleted by someone else; `row` is left
    // untouched.
    if (result.rows() == 0)
        return false;
    // The select lists follow the stored fields in order, then the key and
    // the row version.
    std::vector<int> columnOfField(m_fields.size(), -1);
    // For fields A (stored), B (calculated), C (stored): columnOfField is {0, -1, 1}, the key is
    // column 2 and xmin column 3.
    for (size_t i = 0; i < m_storedFields.size(); ++i)
        columnOfField[size_t(m_storedFields[i])] = int(i);
    // readPgValues leaves texts only as pointers into the result, so the loop below copies them
    // into QStrings while the result is still alive.
    row.numbers.assign(m_fields.size(), 0);
    row.texts.assign(m_fields.size(), QString());
    std::vector<RawText> texts(m_fields.size());
    readPgValues(result.get(), 0, m_fields, columnOfField, row, texts);
    // readPgValues fills one RawText slot per text field, in field order, so `t` advances on text
    // fields only.
    size_t t = 0;
    for (int field = 0; field < int(m_fields.size()); ++field) {
        if (m_fields[size_t(field)].type != FieldType::Text)
            continue;
        const RawText &raw = texts[t++];
        row.texts[size_t(field)] = QString::fromUtf8(raw.p, raw.size);
    }
    // The result is binary: the key is read as a big-endian 64-bit integer and xmin as a
    // big-endian 32-bit one.
    row.rowid = qFromBigEndian<qint64>(PQgetvalue(result.get(), 0, int(m_storedFields.size())));
    row.version = qFromBigEndian<quint32>(PQgetvalue(result.get(), 0, int(m_storedFields.size()) + 1));
    return true;
}

bool PgRowWriter::unchanged(const Row &original)
{
    // The lock taken by "for update" lasts until the caller's transaction ends, so no other writer
    // can change the row between this check and the write.
    const PgResult result = m_connection.exec(
        QStringLiteral("select %1 from %2 where %3 = $1 for update")
            .arg(m_columns, m_table, QLatin1String(kPgKeyColumn)),
        {QByteArray::number(original.rowid)}, true);
    // Every update gives the row a new version (xmin), whatever it changed.
    Row current;
    // A deleted row fails readBack and so counts as changed too.
    return readBack(result, current) && current.version == original.version;
}

bool PgRowWriter::read(const Row &original, Row &stored)
{
    const PgResult result = m_connection.exec(
        QStringLiteral("select %1 from %2 where %3 = $1").arg(m_columns, m_table, QLatin1String(kPgKeyColumn)),
        {QByteArray::number(original.rowid)}, true);
    return readBack(result, stored);
}

RowWriter::Outcome PgRowWriter::insert(const Row &values, const std::vector<int> &assigned, Row &written)
{
    QStringList columns;
    QStringList placeholders;
    std::vector<PgParameter> parameters;
    // Placeholders follow the order of `assigned`: assigned fields 2 and 5 give "(b, e) values
    // ($1, $2)".
    for (int field : assigned) {
        columns << pgQuoted(m_fields[size_t(field)].name);
        placeholders << QStringLiteral("$%1").arg(parameters.size() + 1);
        parameters.push_back(pgParameter(m_fields[size_t(field)], values, field));
    }
    QString sql = QStringLiteral("insert into %1").arg(m_table);
    // With no field assigned, the row takes every column's default.
    if (columns.isEmpty())
        sql += QStringLiteral(" default values");
    else
        sql += QStringLiteral(" (%1) values (%2)")
                   .arg(columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
    // The row as stored, defaults filled in, in the same round trip.
    sql += QStringLiteral(" returning ") + m_columns;
    const PgResult result = m_connection.exec(sql, parameters, true);
    return readBack(result, written) ? Outcome::Written : Outcome::Unreadable;
}

RowWriter::Outcome PgRowWriter::update(const Row &original, const Row &values, const std::vector<int> &changed,
                                       Row &written)
{
    PgTransaction transaction(m_connection);
    if (!unchanged(original))
        return Outcome::Changed;
    QStringList assignments;
    std::vector<PgParameter> parameters;
    for (int field : changed) {
        parameters.push_back(pgParameter(m_fields[size_t(field)], values, field));
        assignments << QStringLiteral("%1 = $%2").arg(pgQuoted(m_fields[size_t(field)].name)).arg(parameters.size());
    }
    // The key parameter comes after the changed values, so with two changes the condition reads "=
    // $3".
    parameters.push_back(QByteArray::number(original.rowid));
    const QString key = QStringLiteral("%1 = $%2").arg(QLatin1String(kPgKeyColumn)).arg(parameters.size());
    // When nothing changed, no update runs and the row keeps its version; the locked row is
    // selected instead, so the caller still gets it back as stored.
    const PgResult result = assignments.isEmpty()
        ? m_connection.exec(QStringLiteral("select %1 from %2 where %3").arg(m_columns, m_table, key), parameters, true)
        : m_connection.exec(QStringLiteral("update %1 set %2 where %3 returning %4")
                                .arg(m_table, assignments.join(QStringLiteral(", ")), key, m_columns),
                            parameters, true);
    if (!readBack(result, written))
        return Outcome::Unreadable;
    transaction.commit();
    return Outcome::Written;
}

RowWriter::Outcome PgRowWriter::remove(const Row &original)
{
    PgTransaction transaction(m_connection);
    if (!unchanged(original))
        return Outcome::Changed;
    // The row is locked and known to exist, so the delete is not checked for a count.
    m_connection.exec(QStringLiteral("delete from %1 where %2 = $1").arg(m_table, QLatin1String(kPgKeyColumn)),
                      {QByteArray::number(original.rowid)});
    transaction.commit();
    return Outcome::Written;
}

} // namespace zarn
