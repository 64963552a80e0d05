#pragma once

#include "data/exportsheet.h"

#include <memory>

struct lxw_format;
struct lxw_workbook;
struct lxw_worksheet;

namespace zarn {

class SheetRowsPacker;

// An Excel workbook of one sheet, written through libxlsxwriter in its
// constant-memory mode: quantities as integers, decimals with four places,
// amounts in the yuan currency format, dates as spreadsheet dates shown
// yyyy/m/d (with the time when it is not midnight), texts as texts, Null as
// an empty cell; the caption row is frozen.
class XlsxSheet final : public ExportSheet
{
public:
    explicit XlsxSheet(const QString &path);
    ~XlsxSheet() override;
    XlsxSheet(const XlsxSheet &) = delete;
    XlsxSheet &operator=(const XlsxSheet &) = delete;

    void writeHeader(const std::vector<ExportColumn> &columns) override;
    void beginRow() override;
    void writeNull(int column) override;
    void writeText(int column, const char *utf8, int size) override;
    void writeInteger(int column, qint64 value) override;
    void writeDecimal(int column, qint64 scaled) override;
    void writeAmount(int column, double value) override;
    void writeDate(int column, qint64 dateKey) override;
    void endRow() override;
    void finish() override;

private:
    void check(int error) const;

    QString m_path;
    std::unique_ptr<SheetRowsPacker> m_rows; // declared first: outlives the workbook
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_header = nullptr;
    lxw_format *m_decimal = nullptr;
    lxw_format *m_amount = nullptr;
    lxw_format *m_date = nullptr;
    lxw_format *m_dateTime = nullptr;
    quint32 m_row = 0;
};

} // namespace zarn
