#pragma once

#include "platform/db/fielddef.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace zarn {

// One column of an exported sheet: a field of the ledger view with the
// grid's caption and width.
struct ExportColumn
{
    int field = 0; // position in the view's field list
    QString caption;
    FieldType type = FieldType::Text;
    double width = 10; // in widths of the digit "0"
};

// Amounts are yuan, kept to the fen.
inline constexpr int kExportAmountDecimals = 2;

// A spreadsheet file written row by row, first the caption row, then the
// cells of each row left to right. Nothing is kept of a written row, so
// memory stays flat however long the ledger is. Write failures raise.
class ExportSheet
{
public:
    virtual ~ExportSheet() = default;

    virtual void writeHeader(const std::vector<ExportColumn> &columns) = 0;
    virtual void beginRow() = 0;
    virtual void writeNull(int column) = 0;
    // `utf8` is followed by a NUL at `size`, as the engine and QByteArray keep texts.
    virtual void writeText(int column, const char *utf8, int size) = 0;
    virtual void writeInteger(int column, qint64 value) = 0;
    virtual void writeDecimal(int column, qint64 scaled) = 0;
    virtual void writeAmount(int column, double value) = 0;
    virtual void writeDate(int column, qint64 dateKey) = 0;
    virtual void endRow() = 0;
    // Completes the file. A sheet destroyed without it leaves an incomplete file.
    virtual void finish() = 0;
};

enum class ExportFormat { Xlsx, Csv };

// The format a file name asks for: CSV for ".csv", otherwise an Excel workbook.
ExportFormat exportFormatOf(const QString &fileName);

// A sheet writing to `path` in the given format.
std::unique_ptr<ExportSheet> createExportSheet(ExportFormat format, const QString &path);

} // namespace zarn
