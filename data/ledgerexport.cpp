/*
 * Writes a ledger view's rows to a CSV or Excel file. Both exports hand writeFile a loop, and
 * writeFile widens the columns with wholeRows, writes the header to a sheet over a pending file
 * beside the target, runs the loop, and commits the pending file only when the loop reports
 * completion. exportLedgerView walks the loaded rows by position, while exportLedgerStatement
 * takes rows from the view's scan with texts as raw slices. writeRow turns each stored value into
 * a cell according to the column's field type.
 */
#include "data/ledgerexport.h"

#include "data/csvsheet.h"
#include "data/sheettext.h"
#include "data/xlsxsheet.h"
#include "platform/db/field.h"
#include "platform/db/fieldtext.h"
#include "platform/db/pendingfile.h"
#include "platform/db/querydataset.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <bit>

namespace zarn {

namespace {

// How often the progress is reported, in rows.
constexpr qint64 kProgressStep = 2048;

// The rows a message lists before it only counts the rest.
constexpr size_t kListedRows = 10;

// A stored value its field cannot hold is written as the grids show it,
// never as the number that marks it.
constexpr std::string_view kOverflowText = "BCD 溢出";
void writeUnreadable(ExportSheet &sheet, int column)
{
    // Converted once per process and reused for every unreadable cell.
    static const QByteArray text = QString::fromUtf16(kUnreadableText).toUtf8();
    sheet.writeText(column, std::string_view(text.constData(), size_t(text.size())));
}

// A column of `field` as wide as the grid makes it by default: the display
// width, or the caption's when wider, where a Chinese character is about
// two digits wide.
ExportColumn defaultColumn(const Field *field, const QString &caption)
{
    // Example: a caption of two Chinese characters and one digit counts 2 + 2 + 1 = 5, and with a
    // display width of 4 the column is max(4, 5) + 1 = 6 wide. Code points from U+2E80 up count as
    // two.
    int captionWidth = 0;
    for (const QChar c : caption)
        captionWidth += c.unicode() >= 0x2E80 ? 2 : 1;
    return {field->index(), caption, field->type(), double(std::max(field->def().displayWidth, captionWidth) + 1)};
}

// `columns`, then the stored fields they lack, under their column names.
std::vector<ExportColumn> wholeRows(const QueryDataset &view, std::vector<ExportColumn> columns)
{
    // Fields already listed, matched by index, are not added again, and calculated fields are
    // never added, so the appended columns follow the view's field order.
    for (int i = 0; i < view.fieldCount(); ++i) {
        const Field *field = view.field(i);
        const bool listed = std::any_of(columns.begin(), columns.end(),
                                        [i](const ExportColumn &column) { return column.field == i; });
        if (!field->isCalculated() && !listed)
            columns.push_back(defaultColumn(field, field->def().name));
    }
    return columns;
}

// Writes one row's cells; `textOf` gives a text field's UTF-8 value.
template<typename TextOf>
void writeRow(ExportSheet &sheet, const std::vector<ExportColumn> &columns, const Row &row, TextOf textOf)
{
    sheet.beginRow();
    for (int i = 0; i < int(columns.size()); ++i) {
        const ExportColumn &column = columns[size_t(i)];
        // Null is checked before the type, so a null cell never reaches the sentinel tests or the
        // currency conversion.
        if (row.isNull(column.field)) {
            sheet.writeNull(i);
            continue;
        }
        // There is one 64-bit slot per field, holding an integer, decimal or date value, or the
        // bit pattern of a currency double. kUnreadable marks a value its field could not hold.
        const qint64 number = row.numbers[size_t(column.field)];
        switch (column.type) {
        case FieldType::Text:
            textOf(i, column.field);
            break;
        case FieldType::Integer:
            if (number == kUnreadable)
                writeUnreadable(sheet, i);
            else
                sheet.writeInteger(i, qint32(number));
            break;
        case FieldType::Decimal:
            if (number == kUnreadable)
                sheet.writeText(i, kOverflowText);
            else
                sheet.writeDecimal(i, number);
            break;
        case FieldType::Currency: {
            // The value the grid shows, at the fen.
            const fieldtext::RoundedAmount amount(std::bit_cast<double>(number), kExportAmountDecimals);
            if (amount.isFinite())
                sheet.writeAmount(i, amount.text());
            else
                sheet.writeNull(i);
            break;
        }
        case FieldType::DateTime:
            if (number == kUnreadable)
                writeUnreadable(sheet, i);
            else
                sheet.writeDate(i, number);
            break;
        }
    }
    sheet.endRow();
}

// Runs `write` on a sheet over a file beside `path`, which replaces `path`
// when `write` completes.
ExportResult writeFile(const QueryDataset &view, const std::vector<ExportColumn> &columns, const QString &path,
                       const std::function<bool(ExportSheet &, const std::vector<ExportColumn> &, qint64 &)> &write)
{
    const std::vector<ExportColumn> all = wholeRows(view, columns);
    PendingFile file(path);
    ExportResult result;
    {
        // The sheet lives in this block, so it is destroyed before the pending file is committed
        // below.
        std::unique_ptr<ExportSheet> sheet = createExportSheet(exportFormatOf(path), file.path(), path);
        sheet->writeHeader(all);
        // write counts the rows it wrote into result.rows, which stays filled even when the loop
        // stops early.
        result.complete = write(*sheet, all, result.rows);
        if (result.complete)
            sheet->finish();
        result.cutRows = sheet->cutRows();
    }
    // A cancel skips the commit, and an exception thrown above leaves the function before it is
    // reached.
    if (result.complete)
        file.commitReplacing();
    return result;
}

} // namespace

ExportFormat exportFormatOf(const QString &fileName)
{
    // Only a csv suffix, in any case, selects CSV: 'a.CSV' is Csv, while 'a.txt' or a name without
    // a suffix is Xlsx.
    return QFileInfo(fileName).suffix().compare(u"csv", Qt::CaseInsensitive) == 0 ? ExportFormat::Csv
                                                                                   : ExportFormat::Xlsx;
}

std::unique_ptr<ExportSheet> createExportSheet(ExportFormat format, const QString &path, const QString &shownName)
{
    if (format == ExportFormat::Csv)
        return std::make_unique<CsvSheet>(path, shownName);
    return std::make_unique<XlsxSheet>(path, shownName);
}

std::vector<ExportColumn> ledgerGridColumns(const QueryDataset &view)
{
    std::vector<ExportColumn> columns;
    for (int i = 0; i < view.fieldCount(); ++i) {
        const Field *field = view.field(i);
        if (field->def().visible)
            columns.push_back(defaultColumn(field, field->label()));
    }
    return columns;
}

ExportResult exportLedgerView(QueryDataset &view, const std::vector<ExportColumn> &columns, const QString &path,
                              const ExportProgress &progress)
{
    // The view is settled before recordCount so that a pending row is counted and written.
    view.settle();
    return writeFile(view, columns, path, [&](ExportSheet &sheet, const std::vector<ExportColumn> &all, qint64 &written) {
        const qint64 total = view.recordCount();
        for (int position = 0; position < total; ++position) {
            // Progress is reported at positions 0, 2048, 4096 and so on. A false answer cancels,
            // leaving the rows before that position written.
            if (progress && position % kProgressStep == 0 && !progress(position, total))
                return false;
            const Row row = view.rowAt(position);
            writeRow(sheet, all, row, [&](int column, int field) {
                const QByteArray text = row.texts[size_t(field)].toUtf8();
                sheet.writeText(column, std::string_view(text.constData(), size_t(text.size())));
            });
            // Kept current on each row, so a cancel reports exactly the rows already in the sheet.
            written = position + 1;
        }
        // A final report of total out of total is made, and a false answer to it also cancels.
        return !progress || progress(total, total);
    });
}

ExportResult exportLedgerStatement(QueryDataset &view, const std::vector<ExportColumn> &columns, const QString &path,
                                   const ExportProgress &progress)
{
    // The engine hands texts over in the order of the record store's text fields.
    std::vector<int> textSlot(size_t(view.fieldCount()), -1);
    // Example: stored fields Text, Integer, calculated Text and Text map to slots 0, -1, -1 and 1.
    int slot = 0;
    for (int i = 0; i < view.fieldCount(); ++i)
        if (view.field(i)->type() == FieldType::Text && !view.field(i)->isCalculated())
            textSlot[size_t(i)] = slot++;
    return writeFile(view, columns, path, [&](ExportSheet &sheet, const std::vector<ExportColumn> &all, qint64 &written) {
        bool stopped = false;
        view.scan([&](const Row &row, const RawText *texts) {
            // The total is unknown while scanning, hence -1. The check runs when written is 0,
            // 2048 and so on.
            if (progress && written % kProgressStep == 0 && !progress(written, -1)) {
                stopped = true;
                return false;
            }
            writeRow(sheet, all, row, [&](int column, int field) {
                const RawText &text = texts[textSlot[size_t(field)]];
                sheet.writeText(column, std::string_view(text.p, size_t(text.size)));
            });
            ++written;
            return true;
        });
        return !stopped && (!progress || progress(written, written));
    });
}

QString cutRowsMessage(const std::vector<qint64> &rows)
{
    if (rows.empty())
        return {};
    QStringList listed;
    for (size_t i = 0; i < rows.size() && i < kListedRows; ++i)
        listed << QString::number(rows[i]);
    // Example: twelve rows list the first ten numbers and then the count 12, while five rows list
    // all five.
    const QString which = rows.size() > kListedRows
        ? QStringLiteral("第 %1 等 %2 行").arg(listed.join(u'、')).arg(rows.size())
        : QStringLiteral("第 %1 行").arg(listed.join(u'、'));
    return QStringLiteral("%1的文字超过了 Excel 单元格最多容纳的 %2 个字符，已截断。").arg(which).arg(kCellTextLimit);
}

} // namespace zarn
