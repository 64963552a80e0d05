/*
 * Reads one sheet of an older Excel workbook through FreeXL, row by row, for import. The
 * constructor refuses workbooks with a password to open and picks the sheet. For BIFF8 files it
 * gathers the cells FreeXL misses through readMissedCells, and it takes the first non-empty row as
 * the header. next then walks the remaining rows with readRow, which turns each FreeXL value into
 * a SourceCell and falls back on the missed cells for any type it does not map.
 */
#include "data/import/xlstable.h"

#include "data/import/xlsmissedcells.h"
#include "platform/db/errors.h"
#include "platform/db/fieldtext.h"

#include <QDir>
#include <QFile>
#include <freexl.h>

namespace zarn {

namespace {

// Whether an OLE compound file holds an encrypted package: what Excel
// writes for a workbook with a password to open it.
bool isEncryptedPackage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the first 16 MiB (16 << 20 bytes) are searched, so a stream name stored further in goes
    // unseen.
    const QByteArray bytes = file.read(16 << 20);
    // The explicit length keeps the embedded zero bytes; without it the array would stop at the
    // first one.
    static const QByteArray name = QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
    return bytes.contains(name);
}

Error passwordRefusal(const QString &shown)
{
    return Error(QStringLiteral("工作簿 %1 有打开密码：请在 Excel 中去掉密码另存后再导入").arg(shown));
}

} // namespace

XlsTable::XlsTable(const QString &path, const QString &sheet)
{
    const QString shown = QDir::toNativeSeparators(path);
    // Checked before FreeXL opens the file, so an encrypted workbook gets the password message
    // rather than the damaged-file one.
    if (isEncryptedPackage(path))
        throw passwordRefusal(shown);
    const int opened = freexl_open(QFile::encodeName(path).constData(), &m_handle);
    // FreeXL stops at the FILEPASS record of a workbook with a password to
    // open and hands back no workbook, though it reports success.
    if (opened == FREEXL_OK && !m_handle)
        throw passwordRefusal(shown);
    if (opened != FREEXL_OK) {
        // The handle may be partly set after a failed open, so it is closed and cleared here, and
        // the destructor does not close it again.
        freexl_close(m_handle);
        m_handle = nullptr;
        throw Error(QStringLiteral("%1 不是可读的 Excel 工作簿：文件不完整或已损坏").arg(shown));
    }
    unsigned int info = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        throw passwordRefusal(shown);
    unsigned int sheets = 0;
    freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
    int chosen = -1;
    QString chosenName;
    QStringList names;
    // Sheets whose name cannot be read are skipped and left out of the names listed in the error.
    // Without a requested name the first readable sheet is taken; with one, the first exact match.
    for (unsigned short i = 0; i < sheets; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(m_handle, i, &name) != FREEXL_OK || !name)
            continue;
        names << QString::fromUtf8(name);
        if (chosen < 0 && (sheet.isEmpty() || names.last() == sheet)) {
            chosen = i;
            chosenName = names.last();
        }
    }
    if (chosen < 0) {
        if (!sheet.isEmpty())
            throw Error(QStringLiteral("工作簿中没有工作表 '%1'（有：%2）").arg(sheet, names.join(u'、')));
        throw Error(QStringLiteral("工作簿中没有工作表"));
    }
    if (freexl_select_active_worksheet(m_handle, (unsigned short)chosen) != FREEXL_OK
        || freexl_worksheet_dimensions(m_handle, &m_rows, &m_columns) != FREEXL_OK)
        throw Error(QStringLiteral("%1 不是可读的 Excel 工作簿：文件不完整或已损坏").arg(shown));
    unsigned int version = 0;
    // Only BIFF8 workbooks get their missed cells read. They must be read before the first next,
    // because readRow already consults them for the header row. They are looked up by the name as
    // FreeXL returned it, which readMissedCells matches exactly.
    if (freexl_get_info(m_handle, FREEXL_BIFF_VERSION, &version) == FREEXL_OK && version == FREEXL_BIFF_VER_8)
        m_missedCells = readMissedCells(path, chosenName);
    SourceRow first;
    // The header is the first row with any non-empty cell, so blank rows above it are passed over.
    if (!next(first))
        throw Error(QStringLiteral("工作表是空的，没有可导入的内容"));
    // Numeric captions become text through QString::number, so a header cell holding 12 is named
    // "12". Other cells give their trimmed text, which is empty for booleans.
    for (const SourceCell &cell : first.cells)
        m_header << (cell.kind == SourceCell::Kind::Number ? QString::number(cell.number) : cell.text.trimmed());
}

XlsTable::~XlsTable()
{
    if (m_handle)
        freexl_close(m_handle);
}

void XlsTable::readRow(unsigned int index, SourceRow &row) const
{
    // Line numbers are one-based.
    row.line = qint64(index) + 1;
    // Every row gets exactly m_columns cells, all starting Empty.
    row.cells.assign(m_columns, SourceCell());
    for (unsigned short column = 0; column < m_columns; ++column) {
        FreeXL_CellValue value;
        // A cell FreeXL cannot read aborts the whole read, and the error names the row.
        if (freexl_get_cell_value(m_handle, index, column, &value) != FREEXL_OK)
            throw Error(QStringLiteral("工作簿已损坏：第 %1 行的单元格读不出").arg(row.line));
        SourceCell &cell = row.cells[column];
        switch (value.type) {
        case FREEXL_CELL_INT:
            cell.kind = SourceCell::Kind::Number;
            cell.number = value.value.int_value;
            break;
        case FREEXL_CELL_DOUBLE:
            cell.kind = SourceCell::Kind::Number;
            cell.number = value.value.double_value;
            break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
            cell.kind = SourceCell::Kind::Text;
            cell.text = QString::fromUtf8(value.value.text_value);
            break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME: {
            // The library writes "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS".
            QByteArray text(value.value.text_value);
            // A time alone gets the base day, so parseStorageDate sees a full date and time.
            if (value.type == FREEXL_CELL_TIME)
                text.prepend("1899-12-30 ");
            const auto key = fieldtext::parseStorageDate(text.constData(), int(text.size()));
            // Text the date parser refuses stays Text; either way the cell keeps the library's
            // original text.
            cell.kind = key ? SourceCell::Kind::Date : SourceCell::Kind::Text;
            cell.dateKey = key.value_or(0);
            cell.text = QString::fromUtf8(value.value.text_value);
            break;
        }
        // Cells of any other type, empty ones included, take the missed cell at the same row and
        // column when there is one, and otherwise stay Empty.
        default:
            // FreeXL leaves out what formulas show and rich-text labels.
            if (const auto saved = m_missedCells.find({index, column}); saved != m_missedCells.end())
                cell = saved->second;
            break;
        }
    }
}

bool XlsTable::next(SourceRow &row)
{
    while (m_next < m_rows) {
        // m_next advances before the check, so an empty row is passed over and never read again.
        readRow(m_next++, row);
        for (const SourceCell &cell : row.cells)
            if (cell.kind != SourceCell::Kind::Empty)
                return true;
    }
    return false;
}

double XlsTable::progress() const
{
    // A sheet without rows reports as fully read.
    return m_rows > 0 ? double(m_next) / double(m_rows) : 1.0;
}

} // namespace zarn
