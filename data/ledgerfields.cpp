/*
 * Binds a ledger view's input and computed fields once by column name. On each call it reads the
 * six inputs of the current row, runs computeLedgerAmounts on them and writes the five results
 * back. The object keeps the Field pointers the view returned, so it is tied to that view's field
 * objects.
 */
#include "data/ledgerfields.h"

#include "data/ledgercalc.h"
#include "platform/db/field.h"
#include "platform/db/querydataset.h"

namespace zarn {

LedgerCalculation::LedgerCalculation(const QueryDataset &view)
    : m_stockInQuantity(view.fieldByName(QStringLiteral("数量1"))),
      m_stockInPrice(view.fieldByName(QStringLiteral("收入"))),
      m_salesQuantity(view.fieldByName(QStringLiteral("数量2"))),
      m_salesPrice(view.fieldByName(QStringLiteral("支出"))),
      m_receiptsUsd(view.fieldByName(QStringLiteral("收汇"))),
      m_exchangeRate(view.fieldByName(QStringLiteral("汇率"))),
      m_stockInAmount(view.fieldByName(QStringLiteral("合计"))),
      m_salesAmount(view.fieldByName(QStringLiteral("销售金额"))),
      m_balanceQuantity(view.fieldByName(QStringLiteral("结存数量"))),
      m_balanceAmount(view.fieldByName(QStringLiteral("结存金额"))),
      m_grossProfit(view.fieldByName(QStringLiteral("毛利")))
{
}

// Each result depends only on the inputs read here, so the order of the setters does not matter.
void LedgerCalculation::operator()() const
{
    const LedgerAmounts amounts = computeLedgerAmounts(
        m_stockInQuantity->asInteger(), m_stockInPrice->asCurrency(), m_salesQuantity->asInteger(),
        m_salesPrice->asCurrency(), m_receiptsUsd->asCurrency(), m_exchangeRate->asCurrency());
    m_stockInAmount->setFloat(amounts.stockInAmount);
    m_salesAmount->setFloat(amounts.salesAmount);
    m_balanceQuantity->setInteger(amounts.balanceQuantity);
    m_balanceAmount->setFloat(amounts.balanceAmount);
    m_grossProfit->setFloat(amounts.grossProfit);
}

} // namespace zarn
