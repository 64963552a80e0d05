#pragma once

#include "data/import/sourcetable.h"

#include <memory>

namespace zarn {

// A table of an Access database (Jet 3, Jet 4 or ACE), read row by row
// through libmdb. Numbers and currencies come as numbers, dates as dates.
class AccessTable final : public SourceTable
{
public:
    AccessTable(const QString &path, const QString &table);
    ~AccessTable() override;

    const QStringList &header() const override { return m_header; }
    bool next(SourceRow &row) override;
    double progress() const override;

private:
    struct Database;
    std::unique_ptr<Database> m_db;
    QStringList m_header;
};

} // namespace zarn
