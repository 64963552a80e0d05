#include "data/xlsxsheet.h"

#include "data/sheetrowspacker.h"

#include "platform/db/errors.h"
#include "platform/db/fieldtext.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <xlsxwriter.h>
#include <zlib.h>

namespace zarn {

namespace {

constexpr qint64 kMsPerDay = 86400000;
// Day 0 of the spreadsheet's date numbers is 1899-12-30 as a Julian day.
constexpr qint64 kSerialEpoch = 2415019;
// Before 1900-03-01 the spreadsheet counts a 29 February 1900 that never was;
// such dates, and those past 9999, are written as texts.
constexpr double kFirstSerial = 61;
constexpr double kLastSerial = 2958466;

} // namespace

XlsxSheet::XlsxSheet(const QString &path)
    : m_path(path)
{
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    m_workbook = workbook_new_opt(file.constData(), &options);
    if (!m_workbook)
        throw Error(QStringLiteral("无法写入 %1").arg(QDir::toNativeSeparators(path)));
    m_sheet = workbook_add_worksheet(m_workbook, nullptr);
    if (!m_sheet)
        throw Error(QStringLiteral("无法写入 %1").arg(QDir::toNativeSeparators(path)));
    m_rows = std::make_unique<SheetRowsPacker>(m_sheet, QDir::tempPath());
    auto numberFormat = [this](const char *code) {
        lxw_format *format = workbook_add_format(m_workbook);
        format_set_num_format(format, code);
        return format;
    };
    m_header = workbook_add_format(m_workbook);
    format_set_bold(m_header);
    m_decimal = numberFormat("0.0000");
    m_amount = numberFormat("\"¥\"#,##0.00;\"¥\"-#,##0.00");
    m_date = numberFormat("yyyy/m/d");
    m_dateTime = numberFormat("yyyy/m/d h:mm:ss");
}

XlsxSheet::~XlsxSheet()
{
    if (m_workbook)
        lxw_workbook_free(m_workbook);
}

void XlsxSheet::check(int error) const
{
    if (error != LXW_NO_ERROR)
        throw Error(QStringLiteral("无法写入 %1：%2")
                        .arg(QDir::toNativeSeparators(m_path),
                             QString::fromUtf8(lxw_strerror(lxw_error(error)))));
}

void XlsxSheet::writeHeader(const std::vector<ExportColumn> &columns)
{
    for (int i = 0; i < int(columns.size()); ++i) {
        const ExportColumn &column = columns[size_t(i)];
        check(worksheet_set_column(m_sheet, lxw_col_t(i), lxw_col_t(i), column.width, nullptr));
        check(worksheet_write_string(m_sheet, 0, lxw_col_t(i), column.caption.toUtf8().constData(), m_header));
    }
    worksheet_freeze_panes(m_sheet, 1, 0);
    m_row = 0;
}

void XlsxSheet::beginRow()
{
    if (m_row + 1 >= LXW_ROW_MAX)
        throw Error(QStringLiteral("无法写入 %1：Excel 工作表最多容纳 %2 行数据，请导出为 CSV 文件")
                        .arg(QDir::toNativeSeparators(m_path))
                        .arg(LXW_ROW_MAX - 1));
    ++m_row;
}

void XlsxSheet::writeNull(int)
{
}

void XlsxSheet::writeText(int column, const char *utf8, int)
{
    check(worksheet_write_string(m_sheet, m_row, lxw_col_t(column), utf8, nullptr));
}

void XlsxSheet::writeInteger(int column, qint64 value)
{
    // The general format shows a whole number as it is.
    check(worksheet_write_number(m_sheet, m_row, lxw_col_t(column), double(value), nullptr));
}

void XlsxSheet::writeDecimal(int column, qint64 scaled)
{
    check(worksheet_write_number(m_sheet, m_row, lxw_col_t(column),
                                 double(scaled) / double(fieldtext::kDecimalScale), m_decimal));
}

void XlsxSheet::writeAmount(int column, double value)
{
    check(worksheet_write_number(m_sheet, m_row, lxw_col_t(column), value, m_amount));
}

void XlsxSheet::writeDate(int column, qint64 dateKey)
{
    qint64 day = dateKey / kMsPerDay;
    qint64 ms = dateKey % kMsPerDay;
    if (ms < 0) {
        ms += kMsPerDay;
        --day;
    }
    const double serial = double(day - kSerialEpoch) + double(ms) / double(kMsPerDay);
    if (serial < kFirstSerial || serial >= kLastSerial) {
        const QByteArray text = fieldtext::dateToStorageText(dateKey).toUtf8();
        writeText(column, text.constData(), int(text.size()));
        return;
    }
    check(worksheet_write_number(m_sheet, m_row, lxw_col_t(column), serial, ms == 0 ? m_date : m_dateTime));
}

void XlsxSheet::endRow()
{
}

void XlsxSheet::finish()
{
    lxw_workbook *workbook = m_workbook;
    m_workbook = nullptr;
    // Closing writes the file and frees the workbook, failed or not.
    m_rows->beginClose();
    const int closed = workbook_close(workbook);
    m_rows->endClose();
    check(closed);
}

} // namespace zarn
