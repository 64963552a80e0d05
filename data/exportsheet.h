#pragma once

#include "platform/db/fielddef.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <string_view>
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
// memory stays flat however long the ledger is. Write failures raise, with
// a message naming the file the user chose.
class ExportSheet
{
public:
    virtual ~ExportSheet() = default;

    virtual void writeHeader(const std::vector<ExportColumn> &columns) = 0;
    virtual void beginRow() = 0;
    virtual void writeNull(int column) = 0;
    // Any bytes: what is not UTF-8 is written as U+FFFD.
    virtual void writeText(int column, std::string_view text) = 0;
    virtual void writeInteger(int column, qint64 value) = 0;
    virtual void writeDecimal(int column, qint64 scaled) = 0;
    // `value`: the amount at the fen as plain decimal text ("-651.63"), the
    // value the grid shows.
    virtual void writeAmount(int column, std::string_view value) = 0;
    virtual void writeDate(int column, qint64 dateKey) = 0;
    virtual void endRow() = 0;
    // Completes the file. A sheet destroyed without it leaves an incomplete file.
    virtual void finish() = 0;

    // The rows, numbered as the spreadsheet numbers them (the caption row is
    // 1), where a text was cut to what a cell holds.
    const std::vector<qint64> &cutRows() const { return m_cutRows; }

protected:
    std::vector<qint64> m_cutRows;
};

enum class ExportFormat { Xlsx, Csv };

// The format a file name asks for: CSV for ".csv", otherwise an Excel workbook.
ExportFormat exportFormatOf(const QString &fileName);

// A sheet writing to `path` in the given format; messages name `shownName`.
std::unique_ptr<ExportSheet> createExportSheet(ExportFormat format, const QString &path, const QString &shownName);

} // namespace zarn
