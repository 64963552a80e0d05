/*
 * Reads a selection's rows from a database connection, with the rowid in result column 0 when the
 * table has one. Without read-ahead, each row is stepped and converted on the caller's thread.
 * After readAhead(), rows are stepped on a SqliteReadAhead thread and converted here.
 * setColumnOfField() has to come before the first next(), which uses the mapping it stores.
 */
#include "platform/db/sqlitereader.h"

#include "platform/db/errors.h"
#include "platform/db/sqlidentifier.h"
#include "platform/db/sqlitestore.h"
#include "platform/db/sqlitevalues.h"

#include <sqlite3.h>

namespace zarn {

QString sqliteSelectionSource(const Selection &selection)
{
    QString from = sqlQuoted(selection.table);
    // Adds one placeholder. The reader and SqliteStore::count both bind the selection's value to
    // it as parameter 1.
    if (!selection.column.isEmpty())
        from += QStringLiteral(" where %1 = ?").arg(sqlQuoted(selection.column));
    return from;
}

SqliteSnapshotReader::SqliteSnapshotReader(sqlite3 *db, const Selection &selection, const FieldDefs &fields)
    : m_fields(fields)
{
    const QString from = sqliteSelectionSource(selection);
    try {
        m_statement = std::make_unique<Statement>(db, QStringLiteral("select _rowid_, * from ") + from);
        // Column 0 is then the rowid; updatable() and the rowid each row reports both depend on
        // this.
        m_firstColumn = 1;
    } catch (const ProviderError &) {
        // No rowid to be had: the plain statement decides.
        m_statement = std::make_unique<Statement>(db, QStringLiteral("select * from ") + from);
        m_firstColumn = 0;
    }
    if (!selection.column.isEmpty())
        m_statement->bindText(1, selection.value);
    sqlite3_stmt *stmt = m_statement->handle();
    const int count = sqlite3_column_count(stmt);
    // Starting at m_firstColumn keeps the rowid out of columns(). A column with no declared type,
    // such as an expression, is classified from an empty string.
    for (int c = m_firstColumn; c < count; ++c) {
        const char *declared = sqlite3_column_decltype(stmt, c);
        m_columns.push_back(StoreColumn{QString::fromUtf8(sqlite3_column_name(stmt, c)),
                                        classifyColumn(QString::fromUtf8(declared ? declared : ""))});
    }
}

void SqliteSnapshotReader::setColumnOfField(std::vector<int> columnOfField)
{
    // columns() leaves out the rowid; the statement counts it
    for (int &c : columnOfField)
        if (c >= 0)
            c += m_firstColumn;
    m_columnOfField = std::move(columnOfField);
}

bool SqliteSnapshotReader::next(Row &row, std::vector<RawText> &texts)
{
    if (!m_readsAhead)
        return step(row, texts);
    // Built on the first call, when the field-to-column mapping is already set. Fields without a
    // column are left out and stay null in m_values.
    if (!m_readAhead) {
        std::vector<int> storedFields;
        for (size_t field = 0; field < m_fields.size(); ++field)
            if (m_columnOfField[field] >= 0)
                storedFields.push_back(int(field));
        m_values.assign(m_fields.size(), SqliteValue{});
        // Stepping and fetching on the read-ahead's thread; converting (and
        // the fingerprint) here, beside the caller's work on the rows.
        m_readAhead = std::make_unique<SqliteReadAhead>(
            std::move(storedFields), m_fields.size(), [this](SqliteValue *values, qint64 &rowid) {
                if (!m_statement->step())
                    return false;
                sqlite3_stmt *stmt = m_statement->handle();
                fetchSqliteValues(stmt, m_fields, m_columnOfField, values);
                // Without a rowid column, every row reports rowid 0.
                rowid = m_firstColumn ? sqlite3_column_int64(stmt, 0) : 0;
                return true;
            });
    }
    if (!m_readAhead->next(m_values.data(), row.rowid))
        return false;
    convertSqliteValues(m_values.data(), m_fields, m_columnOfField, row, texts);
    return true;
}

bool SqliteSnapshotReader::step(Row &row, std::vector<RawText> &texts)
{
    if (!m_statement->step())
        return false;
    sqlite3_stmt *stmt = m_statement->handle();
    readSqliteValues(stmt, m_fields, m_columnOfField, row, texts);
    row.rowid = m_firstColumn ? sqlite3_column_int64(stmt, 0) : 0;
    return true;
}

} // namespace zarn
