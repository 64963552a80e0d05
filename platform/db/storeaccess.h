#pragma once

#include "platform/db/columntypes.h"
#include "platform/db/fielddef.h"
#include "platform/db/recordstore.h"
#include "platform/db/row.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace zarn {

// What a write that waited in vain says, on every store.
inline constexpr QStringView kStoreLocked = u"数据库已被其他用户锁定, 请稍后再试";

// What a dataset reads: every row of one table, or the rows whose column
// equals a text. The store quotes the names and binds the value.
struct Selection
{
    QString table;
    QString column; // empty: every row
    QString value;
};

// A column of a result, with its declared type in the data layer's terms.
struct StoreColumn
{
    QString name;
    ColumnType type;
};

// Reads one selection into a snapshot, row by row. The dataset matches its
// fields against columns() and hands the match back before the first row.
class SnapshotReader
{
public:
    virtual ~SnapshotReader() = default;

    virtual const std::vector<StoreColumn> &columns() const = 0;
    // Whether the rows carry an identity that writes can name.
    virtual bool updatable() const = 0;
    // The result column of each field, -1 for a field the store does not hold.
    virtual void setColumnOfField(std::vector<int> columnOfField) = 0;
    // Reads the next row into the stored fields of `row` (numbers, Null flags
    // and identity) and `texts` (one per text field, valid until the next
    // call). False after the last row.
    virtual bool next(Row &row, std::vector<RawText> &texts) = 0;
    // Lets the reader fetch rows ahead on a thread of its own: the caller
    // promises not to use the connection until the last row is read.
    virtual void readAhead() {}
};

// Writes single rows of one table at once, under optimistic locking: an
// update or delete first checks, inside the store's write lock, that the
// stored row's version (Row::version) is still the one the snapshot read.
class RowWriter
{
public:
    enum class Outcome {
        Written,
        Changed,    // another writer changed or removed the row: nothing written
        Unreadable, // written, but the row could not be read back
    };

    virtual ~RowWriter() = default;

    // Adds a row with the `assigned` fields of `values`; the table's defaults
    // fill the rest. `written` receives the stored row, texts included.
    virtual Outcome insert(const Row &values, const std::vector<int> &assigned, Row &written) = 0;
    // Writes the `changed` fields of `values` over the row `original` names.
    virtual Outcome update(const Row &original, const Row &values, const std::vector<int> &changed,
                           Row &written) = 0;
    virtual Outcome remove(const Row &original) = 0;
    // Reads the row `original` names as it is stored now; false when it is gone.
    virtual bool read(const Row &original, Row &stored) = 0;
};

// A whole table in its column order, values as QVariants (Null as a null
// QVariant): what the read-only table view shows.
struct TableRows
{
    QStringList columns;
    std::vector<std::vector<QVariant>> rows;
};

// One open store: a database file or a database server.
class StoreAccess
{
public:
    virtual ~StoreAccess() = default;

    // `fields` is the dataset's field list; calculated fields are not read.
    virtual std::unique_ptr<SnapshotReader> read(const Selection &selection, const FieldDefs &fields) = 0;
    // How many rows read() would give now, without reading them.
    virtual qint64 count(const Selection &selection) = 0;
    virtual std::unique_ptr<RowWriter> writer(const QString &table, const FieldDefs &fields) = 0;
    virtual TableRows readTable(const QString &table) = 0;
    // The largest magnitude of a scaled decimal the store keeps exactly.
    virtual qint64 largestDecimal() const = 0;
    // Whether the store refuses every write, so that no view offers changes.
    virtual bool isReadOnly() const { return false; }
    // Keeps the store's state of this moment for readers in other processes
    // and names it for useSnapshot(); counts of this store then see that
    // moment too, until it is closed. Empty for a store that cannot (a file,
    // whose long readers take a copy with copyTo()).
    virtual QString shareSnapshot() { return {}; }
    // Makes every later read and count see the moment another process's
    // store named with shareSnapshot().
    virtual void useSnapshot(const QString &name) { Q_UNUSED(name); }
    // Writes the whole store as it is at this moment into a new file of its
    // kind at `path`, for a long read that is to hold no lock; false for a
    // store that has no file form (a server, whose readers hold none).
    virtual bool copyTo(const QString &path)
    {
        Q_UNUSED(path);
        return false;
    }
};

// Whether two rows hold the same value in one field (Null equals Null).
inline bool sameFieldValue(const FieldDefs &fields, const Row &a, const Row &b, int field)
{
    if (a.isNull(field) != b.isNull(field))
        return false;
    if (a.isNull(field))
        return true;
    if (fields[size_t(field)].type == FieldType::Text)
        return a.texts[size_t(field)] == b.texts[size_t(field)];
    return a.numbers[size_t(field)] == b.numbers[size_t(field)];
}

} // namespace zarn
