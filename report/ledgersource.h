#pragma once

#include "platform/reporting/reportlayout.h"

#include <QHash>
#include <QPointer>

namespace zarn {

class Field;
class QueryDataset;

// The ledger view as the report reads it: first, next, the end flag, the
// row count and the display texts of the current row.
class LedgerReportSource final : public ReportDataSource
{
public:
    explicit LedgerReportSource(QueryDataset *view);

    bool first() override;
    void next() override;
    bool eof() const override;
    int recordCount() const override;
    QString text(const QString &field) const override;
    void beginWalk() override;
    void showCurrent() override;
    void endWalk() override;

private:
    QPointer<QueryDataset> m_view;
    mutable QHash<QString, const Field *> m_fields; // by name, for the walk under way
};

} // namespace zarn
