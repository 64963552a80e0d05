#pragma once

namespace zarn {

class Field;
class QueryDataset;

// The fields of a ledger view that the computed amounts read and set, and the
// calculation of one row through them. Any view with the ledger's field list
// can use it as its calculate handler.
class LedgerCalculation final
{
public:
    // Looks the fields up by column name; an unknown name raises.
    explicit LedgerCalculation(const QueryDataset &view);

    // Sets the five computed fields of the row the view is calculating.
    void operator()() const;

private:
    Field *m_stockInQuantity = nullptr;
    Field *m_stockInPrice = nullptr;
    Field *m_salesQuantity = nullptr;
    Field *m_salesPrice = nullptr;
    Field *m_receiptsUsd = nullptr;
    Field *m_exchangeRate = nullptr;
    Field *m_stockInAmount = nullptr;
    Field *m_salesAmount = nullptr;
    Field *m_balanceQuantity = nullptr;
    Field *m_balanceAmount = nullptr;
    Field *m_grossProfit = nullptr;
};

} // namespace zarn
