#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <vector>

namespace zarn {

// One cell of a file being imported, as its format holds it.
struct SourceCell
{
    enum class Kind { Empty, Text, Number, Boolean, Date, Formula };
    Kind kind = Kind::Empty;
    QString text;      // Text; the formula of a Formula without a cached value
    double number = 0; // Number, Boolean (0 or 1)
    qint64 dateKey = 0; // Date, as fieldtext::dateKey
};

// A row of cells with the row's number in the file as its program shows it
// (1 for a sheet's first row or a CSV file's first line).
struct SourceRow
{
    qint64 line = 0;
    std::vector<SourceCell> cells;
};

// A table read row by row from a file: the header row first, then the data.
// Nothing is kept of a row once the next is read, so memory stays flat
// however long the file is. Unreadable input raises Error with a message in
// the user's words.
class SourceTable
{
public:
    virtual ~SourceTable() = default;
    // The column names: the first row of a sheet, or the table's columns.
    virtual const QStringList &header() const = 0;
    // The next data row; false after the last.
    virtual bool next(SourceRow &row) = 0;
    // How far the reading got, from 0 to 1, for progress bars.
    virtual double progress() const = 0;
};

// What to read of a workbook or database.
struct SourceChoice
{
    QString sheet; // a workbook's sheet; empty: the first
    QString table; // an Access file's table; empty: the ledger's table
};

// Opens `path` by its content (a zip workbook, an older Excel workbook, an
// Access file, otherwise CSV text).
std::unique_ptr<SourceTable> openSourceTable(const QString &path, const SourceChoice &choice,
                                             const QString &ledgerTable);

// A number written plainly, as files hold them ("-1234.5", "1e3"), read
// without QString's slower general path; nothing for any other text.
std::optional<double> plainNumber(QStringView text);

} // namespace zarn
