// The five computed amounts of a ledger row: the formulas, exact decimal
// arithmetic, and Null inputs through the ledger view.
#include "data/dm.h"
#include "data/ledgercalc.h"
#include "platform/db/querydataset.h"
#include "report/ledgersource.h"
#include "tests/testsupport.h"

#include <QTest>
#include <limits>

using namespace zarn;

class TestLedgerCalc : public QObject
{
    Q_OBJECT

private slots:
    // Every expected display text below, such as "¥12,345.00", depends on this default locale, so
    // it has to be set before any dataset is created.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void formulas_data();
    void formulas();
    void productIsFormedOnScaledIntegers();
    void balanceQuantityWrapsLikeThe32BitMachine();
    void nullStoredRowGivesZeros();
    void largeAndNegativeAmountsAsShown();
    void newRowStaysBlankUntilFirstAssignment();
    void amountsFollowAssignedValues();
};

// Prices, dollars and rate are integers scaled by 10000, so 12345000 is 1234.5 and 82765 is
// 8.2765. The expected columns fit these formulas: stock-in = q1 × priceIn, sales = usd × rate,
// balance quantity = q1 − q2, balance = (q1 − q2) × priceIn, and profit = q2 × (priceOut −
// priceIn). In the worked row, profit is 4 × (1500 − 1234.5) = 1062 and sales is 1000 × 8.2765 =
// 8276.5.
void TestLedgerCalc::formulas_data()
{
    QTest::addColumn<int>("q1");
    QTest::addColumn<qint64>("priceIn");
    QTest::addColumn<int>("q2");
    QTest::addColumn<qint64>("priceOut");
    QTest::addColumn<qint64>("usd");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("sales");
    QTest::addColumn<int>("balanceQty");
    QTest::addColumn<double>("balance");
    QTest::addColumn<double>("profit");
    QTest::newRow("worked example") << 10 << qint64(12345000) << 4 << qint64(15000000) << qint64(10000000)
                                    << qint64(82765) << 12345.0 << 8276.5 << 6 << 7407.0 << 1062.0;
    QTest::newRow("all zero") << 0 << qint64(0) << 0 << qint64(0) << qint64(0) << qint64(0) << 0.0 << 0.0 << 0
                              << 0.0 << 0.0;
    QTest::newRow("no sales price: loss") << 5 << qint64(20000) << 3 << qint64(0) << qint64(0) << qint64(0)
                                          << 10.0 << 0.0 << 2 << 4.0 << -6.0;
    // Selling more than was taken in makes the balance quantity −3 and the balance −3 × 1, while
    // the profit 5 × (3 − 1) = 10 stays positive.
    QTest::newRow("sold more than taken in") << 2 << qint64(10000) << 5 << qint64(30000) << qint64(0)
                                             << qint64(0) << 2.0 << 0.0 << -3 << -3.0 << 10.0;
    // A negative intake carries through: the total and the balance are both −4 × 2.5 = −10.
    QTest::newRow("negative quantity") << -4 << qint64(25000) << 0 << qint64(0) << qint64(0) << qint64(0)
                                       << -10.0 << 0.0 << -4 << -10.0 << 0.0;
}

void TestLedgerCalc::formulas()
{
    QFETCH(int, q1);
    QFETCH(qint64, priceIn);
    QFETCH(int, q2);
    QFETCH(qint64, priceOut);
    QFETCH(qint64, usd);
    QFETCH(qint64, rate);
    QFETCH(double, total);
    QFETCH(double, sales);
    QFETCH(int, balanceQty);
    QFETCH(double, balance);
    QFETCH(double, profit);
    // q2 and priceOut take no part in the sales amount, which comes from usd and rate alone.
    const LedgerAmounts a = computeLedgerAmounts(q1, priceIn, q2, priceOut, usd, rate);
    // Exact comparisons: each amount must be the double nearest its decimal.
    QVERIFY2(a.stockInAmount == total, qPrintable(QString::number(a.stockInAmount, 'g', 17)));
    QVERIFY2(a.salesAmount == sales, qPrintable(QString::number(a.salesAmount, 'g', 17)));
    QCOMPARE(a.balanceQuantity, balanceQty);
    QVERIFY2(a.balanceAmount == balance, qPrintable(QString::number(a.balanceAmount, 'g', 17)));
    QVERIFY2(a.grossProfit == profit, qPrintable(QString::number(a.grossProfit, 'g', 17)));
}

void TestLedgerCalc::productIsFormedOnScaledIntegers()
{
    // 3 × 0.1: the double nearest 0.3, not 3 × the double 0.1.
    const LedgerAmounts a = computeLedgerAmounts(3, 1000, 0, 0, 0, 0);
    // The scaled product 3 × 1000 = 3000 is divided by 10000 once, giving the double nearest 0.3.
    // Multiplying 3 by the double 0.1 gives 0.30000000000000004, which the next line rules out.
    QVERIFY(a.stockInAmount == 0.3);
    QVERIFY(a.stockInAmount != 3 * 0.1);
    // Both scales divided out at once: 0.0001 × 0.0001.
    const LedgerAmounts tiny = computeLedgerAmounts(0, 0, 0, 0, 1, 1);
    QVERIFY(tiny.salesAmount == 1e-8);
    // 1.1 × 1.1 dollars at the rate: exactly 1.21.
    const LedgerAmounts rate = computeLedgerAmounts(0, 0, 0, 0, 11000, 11000);
    // 11000 × 11000 = 121000000, divided by 10^8; multiplying two doubles 1.1 would give
    // 1.2100000000000002 instead.
    QVERIFY(rate.salesAmount == 1.21);
    // The largest inputs stay finite.
    const qint64 largest = std::numeric_limits<qint64>::max();
    // These products lie far beyond the range of qint64, about 9.2e18, so the test checks only
    // that the results are finite, not what they are.
    const LedgerAmounts big = computeLedgerAmounts(std::numeric_limits<qint32>::max(), largest, 0, 0, largest, largest);
    QVERIFY(std::isfinite(big.stockInAmount) && std::isfinite(big.salesAmount));
}

void TestLedgerCalc::balanceQuantityWrapsLikeThe32BitMachine()
{
    const qint32 lowest = std::numeric_limits<qint32>::min();
    // −2147483648 − 1 wraps to 2147483647 in 32-bit arithmetic, which is the value the next line
    // expects.
    const LedgerAmounts a = computeLedgerAmounts(lowest, 10000, 1, 0, 0, 0);
    QCOMPARE(a.balanceQuantity, std::numeric_limits<qint32>::max());
    // The balance is formed from the wrapped quantity: 2147483647 × 1, since a scaled price of
    // 10000 is 1.
    QVERIFY(a.balanceAmount == double(std::numeric_limits<qint32>::max()));
}

void TestLedgerCalc::nullStoredRowGivesZeros()
{
    test::LedgerFixture fixture;
    // A row with every column Null, stored before the module opens its view.
    fixture.exec(QStringLiteral("insert into xmb default values"));
    // The recorder is created before Tdm2 so that messages raised while its constructor opens the
    // datasets are captured.
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QVERIFY2(errors.messages.isEmpty(), qPrintable(errors.messages.join(u'\n')));
    QueryDataset *view = dm.ADOQuery1;
    QCOMPARE(view->recordCount(), 1);
    // Null inputs count as 0, so each computed amount is 0 and not Null.
    for (const char *name : {"合计", "销售金额", "结存数量", "结存金额", "毛利"}) {
        Field *field = view->fieldByName(QString::fromUtf8(name));
        QVERIFY2(!field->isNull(), name);
        QCOMPARE(field->asFloat(), 0.0);
    }
    // Amounts show with the currency symbol and two places; the balance quantity shows as a plain
    // integer.
    QCOMPARE(view->fieldByName(QStringLiteral("合计"))->displayText(), QStringLiteral("¥0.00"));
    QCOMPARE(view->fieldByName(QStringLiteral("结存数量"))->displayText(), QStringLiteral("0"));
}

void TestLedgerCalc::largeAndNegativeAmountsAsShown()
{
    // The largest quantity at the largest price the file keeps, sold at no
    // price: 15 significant digits in the grid, the editors and the report,
    // and the minus after the currency symbol.
    test::LedgerFixture fixture;
    // 2147483647 × 99999999999.9999 is about 2.147483647e20, shown rounded to 15 significant
    // digits. With no sales price, the profit is 1 × (0 − 99999999999.9999), shown as
    // −100,000,000,000.00.
    fixture.addRow(QStringLiteral("数量1, 收入, 数量2"), {2147483647, 99999999999.9999, 1});
    // Second row: nothing taken in and one sold at 0, so the profit and the balance are both
    // −7103.55.
    fixture.addRow(QStringLiteral("数量1, 收入, 数量2, 支出"), {0, 7103.55, 1, 0});
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QueryDataset *view = dm.ADOQuery1;
    LedgerReportSource report(view);
    QVERIFY(report.first());
    for (const QString &shown : {view->fieldByName(QStringLiteral("合计"))->displayText(), report.text(QStringLiteral("合计"))})
        QCOMPARE(shown, QStringLiteral("¥214,748,364,700,000,000,000.00"));
    // The edit text drops the currency symbol and the group separators but keeps two places.
    QCOMPARE(view->fieldByName(QStringLiteral("合计"))->editText(), QStringLiteral("214748364700000000000.00"));
    QCOMPARE(report.text(QStringLiteral("毛利")), QStringLiteral("¥-100,000,000,000.00"));
    // Advancing the report moves the view's cursor as well, since the view reads that follow
    // return the second row.
    report.next();
    QCOMPARE(view->fieldByName(QStringLiteral("毛利"))->displayText(), QStringLiteral("¥-7,103.55"));
    QCOMPARE(report.text(QStringLiteral("结存金额")), QStringLiteral("¥-7,103.55"));
    QCOMPARE(view->fieldByName(QStringLiteral("毛利"))->editText(), QStringLiteral("-7103.55"));
}

void TestLedgerCalc::newRowStaysBlankUntilFirstAssignment()
{
    test::LedgerFixture fixture;
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QueryDataset *view = dm.ADOQuery1;
    // A freshly inserted row shows all five amounts as Null, with empty text.
    view->insert();
    for (const char *name : {"合计", "销售金额", "结存数量", "结存金额", "毛利"}) {
        QVERIFY2(view->fieldByName(QString::fromUtf8(name))->isNull(), name);
        QCOMPARE(view->fieldByName(QString::fromUtf8(name))->displayText(), QString());
    }
    // Setting any field, here one no formula uses, fills all five amounts; with every input Null,
    // each one is 0.
    view->fieldByName(QStringLiteral("合同号"))->setText(QStringLiteral("KS-1"));
    for (const char *name : {"合计", "销售金额", "结存数量", "结存金额", "毛利"})
        QVERIFY2(!view->fieldByName(QString::fromUtf8(name))->isNull(), name);
    QCOMPARE(view->fieldByName(QStringLiteral("毛利"))->asFloat(), 0.0);
}

// The inputs of the worked example row, entered as text: "1234.5" becomes 12345000 scaled, giving
// 12345, 8276.5, 6, 7407 and 1062.
void TestLedgerCalc::amountsFollowAssignedValues()
{
    test::LedgerFixture fixture;
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QueryDataset *view = dm.ADOQuery1;
    view->insert();
    auto set = [&](const char *name, const char *text) {
        view->fieldByName(QString::fromUtf8(name))->setText(QString::fromUtf8(text));
    };
    set("数量1", "10");
    set("收入", "1234.5");
    set("数量2", "4");
    set("支出", "1500");
    set("收汇", "1000");
    set("汇率", "8.2765");
    auto amount = [&](const char *name) { return view->fieldByName(QString::fromUtf8(name))->asFloat(); };
    QVERIFY(amount("合计") == 12345.0);
    QVERIFY(amount("销售金额") == 8276.5);
    // The balance quantity is read through asFloat, hence the comparison with 6.0.
    QVERIFY(amount("结存数量") == 6.0);
    QVERIFY(amount("结存金额") == 7407.0);
    QVERIFY(amount("毛利") == 1062.0);
    QCOMPARE(view->fieldByName(QStringLiteral("合计"))->displayText(), QStringLiteral("¥12,345.00"));
    QCOMPARE(view->fieldByName(QStringLiteral("合计"))->editText(), QStringLiteral("12345.00"));
    // The amounts of the posted row are the same when read back from the file.
    view->post();
    // Closing and reopening drops the cached row, so the values are read back from the file.
    view->close();
    view->open();
    QVERIFY(amount("毛利") == 1062.0);
    QVERIFY(amount("销售金额") == 8276.5);
}

QTEST_GUILESS_MAIN(TestLedgerCalc)
#include "tst_ledgercalc.moc"
