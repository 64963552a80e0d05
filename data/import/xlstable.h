#pragma once

#include "data/import/xlsmissedcells.h"
#include "data/import/sourcetable.h"

#include <map>

namespace zarn {

// One sheet of an Excel 97-2003 workbook (.xls), read through FreeXL, with
// the cells it misses read beside it. The format holds at most 65,536 rows,
// which the library keeps in memory.
class XlsTable final : public SourceTable
{
public:
    XlsTable(const QString &path, const QString &sheet);
    ~XlsTable() override;

    const QStringList &header() const override { return m_header; }
    bool next(SourceRow &row) override;
    double progress() const override;

private:
    void readRow(unsigned int index, SourceRow &row) const;

    const void *m_handle = nullptr;
    unsigned int m_rows = 0;
    unsigned short m_columns = 0;
    unsigned int m_next = 0;
    QStringList m_header;
    std::map<SheetCell, SourceCell> m_missedCells;
};

} // namespace zarn
