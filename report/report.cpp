#include "report/report.h"

#include "data/owner.h"
#include "report/ledgersource.h"

namespace zarn {

std::shared_ptr<const ReportTemplate> Tqr1::storedTemplate()
{
    ReportTemplate layout = ReportTemplate::fromResource(QStringLiteral(":/report.json"));
    // The title band's first label names the owner; the stored template
    // leaves its text to the program.
    for (ReportBand &band : layout.bands)
        for (ReportElement &element : band.elements)
            if (element.name == u"QRLabel1")
                element.text = ownerName();
    return std::make_shared<const ReportTemplate>(std::move(layout));
}

Tqr1::Tqr1(QueryDataset *view, QObject *owner)
    : Tqr1(std::make_unique<LedgerReportSource>(view), owner)
{
}

Tqr1::Tqr1(std::unique_ptr<ReportDataSource> source, QObject *owner)
    : ReportRun(storedTemplate(), std::move(source), owner)
{
    setObjectName(QStringLiteral("qr1"));
}

} // namespace zarn
