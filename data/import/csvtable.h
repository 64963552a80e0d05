#pragma once

#include "data/import/sourcetable.h"

#include <QFile>
#include <QStringDecoder>

namespace zarn {

// A CSV file as other programs write it: UTF-8 with or without a byte-order
// mark, UTF-16 with one, or GB18030 as Chinese Windows programs write it;
// cells separated by commas, semicolons or tabs (whichever the header line
// uses most) and quoted as RFC 4180 says.
class CsvTable final : public SourceTable
{
public:
    explicit CsvTable(const QString &path);

    const QStringList &header() const override { return m_header; }
    bool next(SourceRow &row) override;
    double progress() const override;

private:
    bool fill(); // decodes the next chunk of the file; false at its end
    // Reads one record's cells; false at the end of the file.
    bool readRecord(std::vector<SourceCell> &cells, qint64 &line);
    // Reads one cell's text; true when a separator ends it, false at the end
    // of the record or the file.
    bool readCell(QString &text, bool &quoted);
    [[noreturn]] void unknownEncoding() const;

    QString m_path;
    QFile m_file;
    QStringDecoder m_decoder;
    QString m_buffer;
    qsizetype m_pos = 0;
    bool m_atEnd = false;
    QChar m_separator = u',';
    qint64 m_line = 1;
    QStringList m_header;
};

} // namespace zarn
