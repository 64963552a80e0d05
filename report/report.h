#pragma once

#include "platform/reporting/reportrun.h"

namespace zarn {

class QueryDataset;

// The ledger report: the stored template of the landscape A4 ledger bound
// to the ledger view, or to another source of the ledger's rows. Everything
// it prints comes from the template and those rows.
class Tqr1 final : public ReportRun
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tqr1)

public:
    Tqr1(QueryDataset *view, QObject *owner);
    // The report of other rows than the view's, such as the stored ones.
    Tqr1(std::unique_ptr<ReportDataSource> source, QObject *owner);

    // The template as stored with the program, read anew for each report.
    static std::shared_ptr<const ReportTemplate> storedTemplate();
};

} // namespace zarn
