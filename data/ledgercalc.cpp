/*
 * Derives a ledger row's computed amounts from its quantities and fixed-point prices, working in
 * long double and dividing out the scale of ten thousand before narrowing each result to double.
 */
#include "data/ledgercalc.h"

namespace zarn {

namespace {

// 32-bit signed subtraction that wraps like the machine's, without the
// undefined behaviour of signed overflow.
qint32 wrappingDifference(qint32 a, qint32 b)
{
    // Example: a = INT32_MIN and b = 1 gives INT32_MAX instead of overflowing.
    return qint32(quint32(a) - quint32(b));
}

} // namespace

LedgerAmounts computeLedgerAmounts(qint32 stockInQuantity, qint64 stockInPrice, qint32 salesQuantity,
                                   qint64 salesPrice, qint64 receiptsUsd, qint64 exchangeRate)
{
    static_assert(sizeof(long double) > sizeof(double), "the amounts need extended precision");
    constexpr long double scale = 10000.0L;
    LedgerAmounts amounts;
    // Example: quantity 3 at stored price 25000 gives 3 * 25000 / 10000 = 7.5.
    amounts.stockInAmount = double(static_cast<long double>(stockInQuantity) * stockInPrice / scale);
    amounts.salesAmount =
        double(static_cast<long double>(exchangeRate) * static_cast<long double>(receiptsUsd) / (scale * scale));
    // The balance amount below is computed from this wrapped quantity.
    amounts.balanceQuantity = wrappingDifference(stockInQuantity, salesQuantity);
    amounts.balanceAmount = double(static_cast<long double>(amounts.balanceQuantity) * stockInPrice / scale);
    amounts.grossProfit = double((static_cast<long double>(salesPrice) - static_cast<long double>(stockInPrice))
                                 * salesQuantity / scale);
    return amounts;
}

} // namespace zarn
