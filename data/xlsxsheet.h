#pragma once

#include "data/exportsheet.h"

#include <memory>
#include <string>

namespace zarn {

class ZipArchive;

// An Excel workbook of one sheet, its XML written as the rows come and
// packed at once at deflate's fastest level: quantities as integers,
// decimals with four places, amounts in the yuan currency format, dates as
// spreadsheet dates shown yyyy/m/d (with the time when it is not midnight),
// texts as texts (cut to what a cell holds), Null as an empty cell; the
// caption row is frozen.
class XlsxSheet final : public ExportSheet
{
public:
    XlsxSheet(const QString &path, const QString &shownName);
    ~XlsxSheet() override;
    XlsxSheet(const XlsxSheet &) = delete;
    XlsxSheet &operator=(const XlsxSheet &) = delete;

    void writeHeader(const std::vector<ExportColumn> &columns) override;
    void beginRow() override;
    void writeNull(int column) override;
    void writeText(int column, std::string_view text) override;
    void writeInteger(int column, qint64 value) override;
    void writeDecimal(int column, qint64 scaled) override;
    void writeAmount(int column, std::string_view value) override;
    void writeDate(int column, qint64 dateKey) override;
    void endRow() override;
    void finish() override;

private:
    enum Style { Plain, Header, Decimal, Amount, Date, DateTime };

    void beginCell(int column, Style style, bool text);
    void writeNumber(int column, Style style, std::string_view number);
    void writeCellText(int column, Style style, std::string_view text);
    void send();

    QString m_shownName;
    std::unique_ptr<ZipArchive> m_zip;
    std::string m_xml; // of the sheet, waiting to be packed
    quint64 m_sent = 0; // bytes of the sheet's XML packed so far
    std::vector<std::string> m_columnNames; // "A", "B", …
    qint64 m_row = 0; // as the spreadsheet numbers it
    char m_rowNumber[12] = {};
    int m_rowNumberSize = 0;
    std::string m_scratch;
};

} // namespace zarn
