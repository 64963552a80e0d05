#include "platform/db/sqlitewriter.h"

#include "platform/db/sqlidentifier.h"
#include "platform/db/sqlitestore.h"
#include "platform/db/sqlitevalues.h"
#include "platform/db/statement.h"

#include <QStringList>
#include <bit>
#include <sqlite3.h>

namespace zarn {

SqliteRowWriter::SqliteRowWriter(sqlite3 *db, const QString &table, const FieldDefs &fields)
    : m_db(db), m_table(sqlQuoted(table)), m_fields(fields)
{
    for (int i = 0; i < int(fields.size()); ++i)
        if (!fields[size_t(i)].calculated)
            m_storedFields.push_back(i);
}

void SqliteRowWriter::bindValue(Statement &statement, int index, const Row &row, int field) const
{
    if (row.isNull(field)) {
        statement.bindNull(index);
        return;
    }
    const qint64 number = row.numbers[size_t(field)];
    switch (m_fields[size_t(field)].type) {
    case FieldType::Text:
        statement.bindText(index, row.texts[size_t(field)]);
        break;
    case FieldType::Integer:
        statement.bindInt64(index, qint32(number));
        break;
    case FieldType::DateTime:
        statement.bindDate(index, number);
        break;
    case FieldType::Decimal:
        statement.bindDecimal(index, number);
        break;
    case FieldType::Currency:
        statement.bindDouble(index, std::bit_cast<double>(number));
        break;
    }
}

bool SqliteRowWriter::reread(qint64 rowid, Row &row) const
{
    QString columns;
    for (int field : m_storedFields)
        columns += (columns.isEmpty() ? QString() : QStringLiteral(", "))
            + sqlQuoted(m_fields[size_t(field)].name);
    Statement statement(m_db, QStringLiteral("select %1 from %2 where _rowid_ = ?").arg(columns, m_table));
    statement.bindInt64(1, rowid);
    if (!statement.step())
        return false;
    // The columns of this statement follow the stored fields in order.
    std::vector<int> columnOfField(m_fields.size(), -1);
    for (size_t i = 0; i < m_storedFields.size(); ++i)
        columnOfField[size_t(m_storedFields[i])] = int(i);
    row.numbers.assign(m_fields.size(), 0);
    row.texts.assign(m_fields.size(), QString());
    std::vector<RawText> texts(m_fields.size());
    readSqliteValues(statement.handle(), m_fields, columnOfField, row, texts);
    size_t t = 0;
    for (int field = 0; field < int(m_fields.size()); ++field) {
        if (m_fields[size_t(field)].type != FieldType::Text)
            continue;
        const RawText &raw = texts[t++];
        row.texts[size_t(field)] = QString::fromUtf8(raw.p, raw.size);
    }
    row.rowid = rowid;
    return true;
}

bool SqliteRowWriter::unchanged(const Row &original) const
{
    Row current;
    // Compared as stored, not as the view holds them: a change below the
    // view's precision is a change too.
    return reread(original.rowid, current) && current.version == original.version;
}

RowWriter::Outcome SqliteRowWriter::insert(const Row &values, const std::vector<int> &assigned, Row &written)
{
    WriteTransaction transaction(m_db);
    QStringList columns;
    for (int field : assigned)
        columns << sqlQuoted(m_fields[size_t(field)].name);
    QString sql = QStringLiteral("insert into %1").arg(m_table);
    if (columns.isEmpty())
        sql += QStringLiteral(" default values");
    else
        sql += QStringLiteral(" (%1) values (%2)")
                   .arg(columns.join(QStringLiteral(", ")),
                        QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    Statement statement(m_db, sql);
    for (size_t i = 0; i < assigned.size(); ++i)
        bindValue(statement, int(i) + 1, values, assigned[i]);
    statement.step();
    // Read the row back: the table's defaults fill what was not assigned.
    if (!reread(sqlite3_last_insert_rowid(m_db), written))
        return Outcome::Unreadable;
    transaction.commit();
    return Outcome::Written;
}

RowWriter::Outcome SqliteRowWriter::update(const Row &original, const Row &values, const std::vector<int> &changed,
                                           Row &written)
{
    WriteTransaction transaction(m_db);
    if (!unchanged(original))
        return Outcome::Changed;
    if (!changed.empty()) {
        QStringList assignments;
        for (int field : changed)
            assignments << sqlQuoted(m_fields[size_t(field)].name) + QStringLiteral(" = ?");
        Statement statement(m_db, QStringLiteral("update %1 set %2 where _rowid_ = ?")
                                      .arg(m_table, assignments.join(QStringLiteral(", "))));
        for (size_t i = 0; i < changed.size(); ++i)
            bindValue(statement, int(i) + 1, values, changed[i]);
        statement.bindInt64(int(changed.size()) + 1, original.rowid);
        statement.step();
    }
    if (!reread(original.rowid, written))
        return Outcome::Unreadable;
    transaction.commit();
    return Outcome::Written;
}

bool SqliteRowWriter::read(const Row &original, Row &stored)
{
    return reread(original.rowid, stored);
}

RowWriter::Outcome SqliteRowWriter::remove(const Row &original)
{
    WriteTransaction transaction(m_db);
    if (!unchanged(original))
        return Outcome::Changed;
    Statement statement(m_db, QStringLiteral("delete from %1 where _rowid_ = ?").arg(m_table));
    statement.bindInt64(1, original.rowid);
    statement.step();
    transaction.commit();
    return Outcome::Written;
}

} // namespace zarn
