#pragma once

#include "platform/db/querydataset.h"
#include "platform/reporting/reportlayout.h"

#include <QHash>
#include <memory>

namespace zarn {

class Field;

// The ledger's rows as the report reads them straight from the store, one
// at a time, instead of from the open view: a report of any length then
// takes the memory of one row. The rows are counted first, for the report's
// row count and page total; a walk that then finds another number of rows
// was printing a ledger somebody changed meanwhile, and raises Error.
class LedgerStreamSource final : public ReportDataSource
{
public:
    explicit LedgerStreamSource(QueryDataset &view);

    bool first() override;
    void next() override;
    bool eof() const override { return m_eof; }
    int recordCount() const override { return m_count; }
    QString text(const QString &field) const override;
    // Raises Error unless the count is `rows`, which another process counted.
    void expectCount(int rows) const;

private:
    void read();

    QueryDataset &m_view;
    int m_count = 0;
    int m_read = 0;
    bool m_eof = true;
    std::unique_ptr<QueryDataset::Stream> m_stream;
    mutable QHash<QString, const Field *> m_fields; // by name, looked up once
};

} // namespace zarn
