#include "data/ledgerexport.h"

#include "data/csvsheet.h"
#include "data/xlsxsheet.h"
#include "platform/db/field.h"
#include "platform/db/pendingfile.h"
#include "platform/db/querydataset.h"

#include <QFileInfo>
#include <bit>
#include <cstring>

namespace zarn {

namespace {

// How often the progress is reported, in rows.
constexpr qint64 kProgressStep = 2048;

// A stored value its field cannot hold is written as the grids show it,
// never as the number that marks it.
const char kOverflowText[] = "BCD 溢出";
const QByteArray &unreadableText()
{
    static const QByteArray text = QString::fromUtf16(kUnreadableText).toUtf8();
    return text;
}

void writeUnreadable(ExportSheet &sheet, int column)
{
    sheet.writeText(column, unreadableText().constData(), int(unreadableText().size()));
}

// Writes one row's cells; `textOf` gives a text field's UTF-8 value.
template<typename TextOf>
void writeRow(ExportSheet &sheet, const std::vector<ExportColumn> &columns, const Row &row, TextOf textOf)
{
    sheet.beginRow();
    for (int i = 0; i < int(columns.size()); ++i) {
        const ExportColumn &column = columns[size_t(i)];
        if (row.isNull(column.field)) {
            sheet.writeNull(i);
            continue;
        }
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
                sheet.writeText(i, kOverflowText, int(std::strlen(kOverflowText)));
            else
                sheet.writeDecimal(i, number);
            break;
        case FieldType::Currency:
            // Adding zero turns a product's -0 into 0, which no sheet shows as "-0.00".
            sheet.writeAmount(i, std::bit_cast<double>(number) + 0.0);
            break;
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
bool writeFile(const std::vector<ExportColumn> &columns, const QString &path,
               const std::function<bool(ExportSheet &)> &write)
{
    PendingFile file(path);
    bool complete = false;
    {
        std::unique_ptr<ExportSheet> sheet = createExportSheet(exportFormatOf(path), file.path());
        sheet->writeHeader(columns);
        complete = write(*sheet);
        if (complete)
            sheet->finish();
    }
    if (complete)
        file.commitReplacing();
    return complete;
}

} // namespace

ExportFormat exportFormatOf(const QString &fileName)
{
    return QFileInfo(fileName).suffix().compare(u"csv", Qt::CaseInsensitive) == 0 ? ExportFormat::Csv
                                                                                   : ExportFormat::Xlsx;
}

std::unique_ptr<ExportSheet> createExportSheet(ExportFormat format, const QString &path)
{
    if (format == ExportFormat::Csv)
        return std::make_unique<CsvSheet>(path);
    return std::make_unique<XlsxSheet>(path);
}

std::vector<ExportColumn> ledgerGridColumns(const QueryDataset &view)
{
    std::vector<ExportColumn> columns;
    for (int i = 0; i < view.fieldCount(); ++i) {
        const Field *field = view.field(i);
        if (!field->def().visible)
            continue;
        // As the grid does: the display width, or the caption's when wider,
        // where a Chinese character is about two digits wide.
        int captionWidth = 0;
        for (const QChar c : field->label())
            captionWidth += c.unicode() >= 0x2E80 ? 2 : 1;
        columns.push_back({i, field->label(), field->type(),
                           double(std::max(field->def().displayWidth, captionWidth) + 1)});
    }
    return columns;
}

bool exportLedgerView(QueryDataset &view, const std::vector<ExportColumn> &columns, const QString &path,
                      const ExportProgress &progress)
{
    view.settle();
    return writeFile(columns, path, [&](ExportSheet &sheet) {
        const qint64 total = view.recordCount();
        for (int position = 0; position < total; ++position) {
            if (progress && position % kProgressStep == 0 && !progress(position, total))
                return false;
            const Row row = view.rowAt(position);
            writeRow(sheet, columns, row, [&](int column, int field) {
                const QByteArray text = row.texts[size_t(field)].toUtf8();
                sheet.writeText(column, text.constData(), int(text.size()));
            });
        }
        return !progress || progress(total, total);
    });
}

bool exportLedgerStatement(QueryDataset &view, const std::vector<ExportColumn> &columns, const QString &path,
                           const ExportProgress &progress)
{
    // The engine hands texts over in the order of the record store's text fields.
    std::vector<int> textSlot(size_t(view.fieldCount()), -1);
    int slot = 0;
    for (int i = 0; i < view.fieldCount(); ++i)
        if (view.field(i)->type() == FieldType::Text && !view.field(i)->isCalculated())
            textSlot[size_t(i)] = slot++;
    return writeFile(columns, path, [&](ExportSheet &sheet) {
        qint64 written = 0;
        bool stopped = false;
        view.scan([&](const Row &row, const RawText *texts) {
            if (progress && written % kProgressStep == 0 && !progress(written, -1)) {
                stopped = true;
                return false;
            }
            writeRow(sheet, columns, row, [&](int column, int field) {
                const RawText &text = texts[textSlot[size_t(field)]];
                sheet.writeText(column, text.p, text.size);
            });
            ++written;
            return true;
        });
        return !stopped && (!progress || progress(written, written));
    });
}

} // namespace zarn
