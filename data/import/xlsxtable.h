#pragma once

#include "data/import/sourcetable.h"

#include <QXmlStreamReader>
#include <memory>

typedef struct zip zip_t;

namespace zarn {

class ZipEntryDevice;

// One sheet of an Excel workbook (.xlsx), read from the zip archive as a
// stream: shared and inline strings, numbers, booleans, and dates told by
// their cell's number format in either date system. A formula cell gives its
// cached value.
class XlsxTable final : public SourceTable
{
public:
    XlsxTable(const QString &path, const QString &sheet);
    ~XlsxTable() override;

    const QStringList &header() const override { return m_header; }
    bool next(SourceRow &row) override;
    double progress() const override;

private:
    struct ZipCloser
    {
        void operator()(zip_t *archive) const;
    };

    std::unique_ptr<ZipEntryDevice> openEntry(const QString &name, bool required);
    QString sheetEntry(const QString &sheet);
    void readSharedStrings();
    void readStyles();
    bool readRow(SourceRow &row); // the sheet's next row element
    void readCell(SourceRow &row, int &nextColumn);
    [[noreturn]] void damaged(const QString &reason) const;

    QString m_path;
    std::unique_ptr<zip_t, ZipCloser> m_archive;
    bool m_date1904 = false;
    std::vector<QString> m_sharedStrings;
    std::vector<bool> m_dateStyles; // by cell style index
    std::unique_ptr<ZipEntryDevice> m_sheet;
    QXmlStreamReader m_xml;
    qint64 m_nextLine = 1;
    QStringList m_header;
};

} // namespace zarn
