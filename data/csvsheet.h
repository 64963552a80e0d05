#pragma once

#include "data/exportsheet.h"

#include <memory>
#include <string>

namespace zarn {

class SheetFile;

// A CSV file as spreadsheet programs open it: UTF-8 with a byte-order mark,
// RFC 4180 quoting and line ends, numbers with "." and no thousands
// separators, dates as yyyy/m/d [h:mm:ss]. A text that a spreadsheet would
// take for a formula gets a leading apostrophe; bytes that are not UTF-8
// are written as U+FFFD.
class CsvSheet final : public ExportSheet
{
public:
    CsvSheet(const QString &path, const QString &shownName);
    ~CsvSheet() override;
    CsvSheet(const CsvSheet &) = delete;
    CsvSheet &operator=(const CsvSheet &) = delete;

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
    void separate(int column);
    void flush();

    std::unique_ptr<SheetFile> m_file;
    std::string m_buffer;
    std::string m_scratch;
};

} // namespace zarn
