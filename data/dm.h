#pragma once

#include <QObject>
#include <memory>

namespace zarn {

class Connection;
class LedgerCalculation;
class QueryDataset;
class TableDataset;

// The data module: the one connection to zarn.mdb, the ledger view that
// every window shares and the user table. Creating it opens all three; a
// failing open is shown by the application's error handler and the next one
// is still tried.
class Tdm2 final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tdm2)

public:
    // Whether creating the module opens the ledger view; a tool that reads
    // the stored rows itself leaves it closed.
    enum class LedgerView { Open, Closed };

    explicit Tdm2(QObject *parent, LedgerView ledgerView = LedgerView::Open);
    ~Tdm2() override;

    Connection *ADOConnection1 = nullptr;
    QueryDataset *ADOQuery1 = nullptr;
    TableDataset *ADOTable1 = nullptr;

    // Sets the five computed fields of the row the ledger view calculates.
    void ADOQuery1CalcFields(QueryDataset &DataSet);

private:
    std::unique_ptr<LedgerCalculation> m_calculation;
};

// The module-level reference through which the windows reach the data module:
// the last data module created, until it is destroyed.
extern Tdm2 *dm2;

} // namespace zarn
