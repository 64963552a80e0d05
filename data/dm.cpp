/*
 * Builds the data module from the stored description: one connection, the ledger query with its
 * table and field list, and the user table, all owned by the module as children. The query's
 * calculation handler fills the ledger's computed fields through a LedgerCalculation. The opens
 * run in order, connection first; each failure is shown rather than raised, so one failed open
 * does not stop construction, and the finished module is published in dm2.
 */
#include "data/dm.h"

#include "platform/db/connection.h"
#include "data/dmdescription.h"
#include "platform/db/errorhandler.h"
#include "data/ledgerfields.h"
#include "platform/db/querydataset.h"
#include "platform/db/tabledataset.h"

namespace zarn {

// Null until a data module is constructed; a destructor resets it only if it still points to that
// module.
Tdm2 *dm2 = nullptr;

namespace {

// Runs one of the opens at creation; its failure is reported, not raised.
template<typename Open>
void reportFailure(Open open)
{
    try {
        open();
    } catch (const std::exception &error) {
        showError(error);
    }
}

} // namespace

Tdm2::Tdm2(QObject *parent, LedgerView ledgerView)
    : QObject(parent)
{
    setObjectName(QStringLiteral("dm2"));
    const DataModuleDescription description = loadDataModuleDescription();
    ADOConnection1 = new Connection(QStringLiteral("ADOConnection1"), description.databaseFile, this);
    ADOQuery1 = new QueryDataset(QStringLiteral("ADOQuery1"), ADOConnection1, description.ledgerFields, this);
    ADOQuery1->setSelection(Selection{description.ledgerTable, {}, {}});
    ADOTable1 = new TableDataset(QStringLiteral("ADOTable1"), ADOConnection1, description.userTable, this);

    m_calculation = std::make_unique<LedgerCalculation>(*ADOQuery1);
    ADOQuery1->setCalcHandler([this] { ADOQuery1CalcFields(*ADOQuery1); });

    reportFailure([this] { ADOConnection1->open(); });
    // A tool passing LedgerView::Closed skips this open; the connection and user table still open.
    if (ledgerView == LedgerView::Open)
        reportFailure([this] { ADOQuery1->open(); });
    // Still tried after a failed connection open; its own failure is shown separately.
    reportFailure([this] { ADOTable1->open(); });
    dm2 = this;
}

Tdm2::~Tdm2()
{
    // A pending ledger row is discarded with the views.
    ADOQuery1->close();
    // Both views close before the connection they were made on.
    ADOTable1->close();
    ADOConnection1->close();
    if (dm2 == this)
        dm2 = nullptr;
}

void Tdm2::ADOQuery1CalcFields(QueryDataset &)
{
    (*m_calculation)();
}

} // namespace zarn
