#pragma once

#include "data/exportsheet.h"

#include <cstdio>
#include <string>

namespace zarn {

// A CSV file as spreadsheet programs open it: UTF-8 with a byte-order mark,
// RFC 4180 quoting and line ends, numbers with "." and no thousands
// separators, dates as yyyy/m/d [h:mm:ss]. A text that a spreadsheet would
// take for a formula gets a leading apostrophe.
class CsvSheet final : public ExportSheet
{
public:
    explicit CsvSheet(const QString &path);
    ~CsvSheet() override;
    CsvSheet(const CsvSheet &) = delete;
    CsvSheet &operator=(const CsvSheet &) = delete;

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
    void separate(int column);
    void flush();
    [[noreturn]] void fail() const;

    QString m_path;
    std::FILE *m_file = nullptr;
    std::string m_buffer;
};

} // namespace zarn
