/*
 * Opens an Access database through libmdb, finds the named user table and binds one buffer per
 * column, so that each mdb_fetch_row fills those buffers with the row's values as text. next()
 * turns each bound text into a SourceCell according to the column's stored type: numbers are
 * parsed, booleans become 0 or 1, and dates are read as the stored double from the row's page
 * buffer rather than from the bound text. Database owns the libmdb handle, the table definition
 * and the buffers, and it frees them when it is destroyed. progress() compares the rows fetched so
 * far with the table's row count.
 */
#include "data/import/accesstable.h"

#include "platform/db/errors.h"
#include "platform/db/fieldtext.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <mdbtools.h>

namespace zarn {

namespace {

// An Access date: days since 30 December 1899, the fraction's magnitude the
// time of day (so -1.25 is 29 December 1899, 6:00).
qint64 dateKeyOfStored(double stored)
{
    constexpr qint64 msPerDay = 86400000;
    const double whole = std::trunc(stored);
    // The fraction's magnitude is taken because a negative date still counts its time forward.
    // With stored = -1.25: whole = -1, ms = 0.25 × 86400000 = 21600000 (6:00), and days = -1.
    qint64 ms = std::llround(std::abs(stored - whole) * double(msPerDay));
    qint64 days = qint64(whole);
    // llround reaches a whole day when the fraction lies within half a millisecond of 1. For
    // example, 2.9999999999 gives ms = 86400000, which becomes day 3 at 0:00. The day moves away
    // from zero, which keeps the sign of the date.
    if (ms >= msPerDay) {
        ms -= msPerDay;
        days += stored < 0 ? -1 : 1;
    }
    return fieldtext::dateKey(QDate(1899, 12, 30).addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

} // namespace

// libmdb writes into values and lengths on every fetch, so those buffers must keep their addresses
// from the moment they are bound until the table is freed.
struct AccessTable::Database
{
    MdbHandle *mdb = nullptr;
    MdbTableDef *table = nullptr;
    std::vector<int> types;
    std::vector<MdbColumn *> columns;
    std::vector<std::unique_ptr<char[]>> values;
    std::vector<int> lengths;
    // The number of rows fetched so far; next() uses it for line numbers and progress() for the
    // fraction done.
    qint64 read = 0;

    ~Database()
    {
        // The table definition is freed before the handle that read it is closed.
        if (table)
            mdb_free_tabledef(table);
        if (mdb)
            mdb_close(mdb);
    }
};

AccessTable::AccessTable(const QString &path, const QString &table)
    : m_db(std::make_unique<Database>())
{
    const QString shown = QDir::toNativeSeparators(path);
    // encodeName gives the path in the file system's encoding for libmdb's C API.
    m_db->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!m_db->mdb)
        throw Error(QStringLiteral("%1 不是可读的 Access 数据库：文件不完整或已损坏").arg(shown));
    if (!mdb_read_catalog(m_db->mdb, MDB_TABLE))
        throw Error(QStringLiteral("%1 不是可读的 Access 数据库：读不出它的表").arg(shown));
    QStringList tables;
    QByteArray chosen;
    // Only user tables are listed. The first one whose name matches exactly is chosen, and every
    // name is collected for the error message.
    for (unsigned int i = 0; i < m_db->mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(m_db->mdb->catalog, i));
        if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry))
            continue;
        const QString name = QString::fromUtf8(entry->object_name);
        tables << name;
        if (chosen.isEmpty() && name == table)
            chosen = entry->object_name;
    }
    if (chosen.isEmpty())
        throw Error(QStringLiteral("Access 数据库 %1 中没有表 '%2'（有：%3）；用 --table 选择要导入的表")
                        .arg(shown, table, tables.join(u'、')));
    m_db->table = mdb_read_table_by_name(m_db->mdb, chosen.data(), MDB_TABLE);
    if (!m_db->table || !mdb_read_columns(m_db->table))
        throw Error(QStringLiteral("%1 不是可读的 Access 数据库：读不出表 '%2'").arg(shown, table));
    // Puts the read position at the first row before any fetch.
    mdb_rewind_table(m_db->table);
    const unsigned int count = m_db->table->num_cols;
    m_db->types.resize(count);
    // lengths reaches its full size before any &lengths[i] is bound; growing it later would move
    // the ints that libmdb writes to.
    m_db->lengths.resize(count);
    for (unsigned int i = 0; i < count; ++i) {
        auto *column = static_cast<MdbColumn *>(g_ptr_array_index(m_db->table->columns, i));
        m_header << QString::fromUtf8(column->name);
        m_db->types[i] = column->col_type;
        m_db->columns.push_back(column);
        // bind_size bytes plus one for the terminator that libmdb adds.
        m_db->values.push_back(std::make_unique<char[]>(m_db->mdb->bind_size + 1));
        // libmdb numbers the bound columns from 1.
        mdb_bind_column(m_db->table, int(i) + 1, m_db->values.back().get(), &m_db->lengths[i]);
    }
}

AccessTable::~AccessTable() = default;

bool AccessTable::next(SourceRow &row)
{
    if (!mdb_fetch_row(m_db->table))
        return false;
    // Row numbers as Access shows them in the table's sheet, after the header.
    row.line = ++m_db->read + 1;
    // Each row starts from default cells, so a null or empty value keeps the default kind.
    row.cells.assign(m_db->types.size(), SourceCell());
    for (size_t i = 0; i < m_db->types.size(); ++i) {
        const int length = m_db->lengths[i];
        const char *value = m_db->values[i].get();
        SourceCell &cell = row.cells[i];
        // The library binds Null as no bytes, as it does an empty text.
        if (length <= 0)
            continue;
        // Only `length` bytes are copied; the buffer may still hold bytes from a longer earlier
        // value.
        const QByteArray bytes(value, length);
        switch (m_db->types[i]) {
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
        case MDB_MONEY:
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_NUMERIC: {
            bool ok = false;
            cell.number = bytes.toDouble(&ok);
            // A numeric column whose text does not parse still comes through, as Text, with its
            // bytes kept.
            cell.kind = ok ? SourceCell::Kind::Number : SourceCell::Kind::Text;
            cell.text = QString::fromUtf8(bytes);
            break;
        }
        case MDB_BOOL:
            cell.kind = SourceCell::Kind::Boolean;
            // "1" or "true" in any case counts as true; every other text counts as false.
            cell.number = bytes == "1" || bytes.toLower() == "true" ? 1 : 0;
            break;
        case MDB_DATETIME:
            // The bound text loses years before 1900 and after 9998; the
            // stored number is exact.
            cell.kind = SourceCell::Kind::Date;
            // This reads the 8-byte double at the column's current value offset in the page that
            // was just fetched.
            cell.dateKey = dateKeyOfStored(mdb_get_double(m_db->mdb->pg_buf, m_db->columns[i]->cur_value_start));
            break;
        default:
            cell.kind = SourceCell::Kind::Text;
            cell.text = QString::fromUtf8(bytes);
            break;
        }
    }
    return true;
}

double AccessTable::progress() const
{
    const unsigned int rows = m_db->table->num_rows;
    // An empty table, or one whose row count is unknown, reports as done.
    return rows > 0 ? double(m_db->read) / double(rows) : 1.0;
}

} // namespace zarn
