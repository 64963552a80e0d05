// The text rules of the ledger's field types: display, edit and read-back.
#include "platform/db/fieldtext.h"

#include <QTest>
#include <limits>

using namespace zarn;
using namespace zarn::fieldtext;

// Each slot named X_data fills a table whose columns the matching slot X reads with QFETCH; QtTest
// runs X once for every row added by newRow.
class TestFieldText : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs initTestCase before every other slot, so the expectations below (the ¥ sign,
    // comma grouping, slash dates) do not depend on the machine's own locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

    void decimalDisplay_data();
    void decimalDisplay();
    void decimalParse_data();
    void decimalParse();
    void decimalUsesLocaleSeparator();
    void integerParse_data();
    void integerParse();
    void currencyDisplay_data();
    void currencyDisplay();
    void roundedAmount_data();
    void roundedAmount();
    void dateParse_data();
    void dateParse();
    void dateDisplay();
    void storageDate_data();
    void storageDate();
};

void TestFieldText::decimalDisplay_data()
{
    // A decimal field is held as an integer scaled by 10^4, so 120000 stands for 12 and 1 stands
    // for 0.0001.
    QTest::addColumn<qint64>("scaled");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << qint64(120000) << QStringLiteral("12");
    QTest::newRow("trailing zeros dropped") << qint64(25000) << QStringLiteral("2.5");
    QTest::newRow("four places") << qint64(31416) << QStringLiteral("3.1416");
    QTest::newRow("small") << qint64(1) << QStringLiteral("0.0001");
    QTest::newRow("negative") << qint64(-12345) << QStringLiteral("-1.2345");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0");
    // 12345678900000 / 10^4 = 1234567890; formatDecimal adds no group separators, which matches
    // parseDecimal refusing "1,234" below.
    QTest::newRow("no grouping") << qint64(12345678900000) << QStringLiteral("1234567890");
    // The qint64 maximum, 9223372036854775807, has 19 digits. Split at four places it gives
    // 922337203685477.5807, more digits than a double can hold exactly.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << QStringLiteral("922337203685477.5807");
}

void TestFieldText::decimalDisplay()
{
    QFETCH(qint64, scaled);
    QFETCH(QString, text);
    QCOMPARE(formatDecimal(scaled, locale()), text);
}

void TestFieldText::decimalParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("scaled");
    // 3.14159 × 10^4 = 31415.9, which rounds to 31416.
    QTest::newRow("rounded to four places") << QStringLiteral("3.14159") << true << qint64(31416);
    QTest::newRow("2.50") << QStringLiteral("2.50") << true << qint64(25000);
    // Ties go to the even neighbour: 0.00005 scales to 0.5 and becomes 0, while 0.00015 scales to
    // 1.5 and becomes 2. Anything above the tie, such as 0.51, goes up.
    QTest::newRow("tie to even down") << QStringLiteral("0.00005") << true << qint64(0);
    QTest::newRow("tie to even up") << QStringLiteral("0.00015") << true << qint64(2);
    QTest::newRow("above tie") << QStringLiteral("0.000051") << true << qint64(1);
    QTest::newRow("negative") << QStringLiteral("-1234.5") << true << qint64(-12345000);
    QTest::newRow("plus sign") << QStringLiteral("+7") << true << qint64(70000);
    QTest::newRow("leading point") << QStringLiteral(".5") << true << qint64(5000);
    // The exponent is applied before scaling: 1.5E3 = 1500, and 1500 × 10^4 = 15000000.
    QTest::newRow("exponent") << QStringLiteral("1.5E3") << true << qint64(15000000);
    QTest::newRow("blanks around") << QStringLiteral(" 8.2765 ") << true << qint64(82765);
    // This row passes only if the text is turned into the scaled integer exactly. A trip through a
    // double would lose the last digits.
    QTest::newRow("exact beyond a double") << QStringLiteral("922337203685477.5807") << true
                                           << std::numeric_limits<qint64>::max();
    // One unit past the qint64 maximum would overflow, so the parser refuses it instead of
    // wrapping.
    QTest::newRow("out of range") << QStringLiteral("922337203685477.5808") << false << qint64(0);
    QTest::newRow("letters") << QStringLiteral("12a") << false << qint64(0);
    QTest::newRow("two points") << QStringLiteral("1.2.3") << false << qint64(0);
    QTest::newRow("grouping") << QStringLiteral("1,234") << false << qint64(0);
    QTest::newRow("sign only") << QStringLiteral("-") << false << qint64(0);
    // A sign with no digits, or an exponent marker with no digits, is refused rather than read as
    // zero.
    QTest::newRow("empty exponent") << QStringLiteral("1e") << false << qint64(0);
}

void TestFieldText::decimalParse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, scaled);
    const auto value = parseDecimal(text, locale());
    QCOMPARE(value.has_value(), valid);
    if (valid)
        QCOMPARE(*value, scaled);
}

// The decimal separator comes from the locale passed in: German uses ',' and turns down '.'. Only
// one separator is accepted per locale.
void TestFieldText::decimalUsesLocaleSeparator()
{
    const QLocale german(QLocale::German, QLocale::Germany);
    QCOMPARE(formatDecimal(25000, german), QStringLiteral("2,5"));
    QCOMPARE(parseDecimal(QStringLiteral("2,5"), german), std::optional<qint64>(25000));
    QVERIFY(!parseDecimal(QStringLiteral("2.5"), german));
}

void TestFieldText::integerParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("digits") << QStringLiteral("10") << true << 10;
    QTest::newRow("negative") << QStringLiteral("-5") << true << -5;
    QTest::newRow("plus") << QStringLiteral("+5") << true << 5;
    QTest::newRow("largest") << QStringLiteral("2147483647") << true << 2147483647;
    // The literal 2147483648 does not fit in int, so the smallest int is built from a long long
    // and narrowed.
    QTest::newRow("smallest") << QStringLiteral("-2147483648") << true << int(-2147483648LL);
    // One past INT_MAX must be refused. It must not be clamped or wrapped.
    QTest::newRow("too large") << QStringLiteral("2147483648") << false << 0;
    QTest::newRow("decimal") << QStringLiteral("12.3") << false << 0;
    QTest::newRow("letter") << QStringLiteral("1x") << false << 0;
    QTest::newRow("sign only") << QStringLiteral("-") << false << 0;
}

void TestFieldText::integerParse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const auto parsed = parseInteger(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, value);
}

// Each row checks two strings from one double: the display form with the symbol and grouping, and
// the plain edit form with neither.
void TestFieldText::currencyDisplay_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("edit");
    QTest::newRow("whole") << 12345.0 << QStringLiteral("¥12,345.00") << QStringLiteral("12345.00");
    // 0.125 is exact in binary, so this is a true tie at two places, and it rounds up to 0.13.
    QTest::newRow("half cent rounds up") << 0.125 << QStringLiteral("¥0.13") << QStringLiteral("0.13");
    // 1.005 is stored as 1.00499999999999989...; at 15 digits it is 1.005.
    QTest::newRow("fifteen digits first") << 1.005 << QStringLiteral("¥1.01") << QStringLiteral("1.01");
    QTest::newRow("zero") << 0.0 << QStringLiteral("¥0.00") << QStringLiteral("0.00");
    // -0.001 rounds to zero, and the result is shown without a minus sign.
    QTest::newRow("tiny negative shows zero") << -0.001 << QStringLiteral("¥0.00") << QStringLiteral("0.00");
    // 0.1 + 0.2 held as a double prints as 0.30, because of the 15-digit step noted in the comment
    // above.
    QTest::newRow("three times a tenth") << 0.30000000000000004 << QStringLiteral("¥0.30") << QStringLiteral("0.30");
    // Beyond 15 significant digits the display shows zeros, not the
    // double's binary digits (2147483647 × 99999999999.9999).
    QTest::newRow("fifteen digits of a large amount")
        << 214748364699999993856.0 << QStringLiteral("¥214,748,364,700,000,000,000.00")
        << QStringLiteral("214748364700000000000.00");
    // 999999999999999.9 has 16 significant digits. At 15 digits it carries to 10^15, before the
    // rounding to cents.
    QTest::newRow("fifteen digits carry") << 999999999999999.9 << QStringLiteral("¥1,000,000,000,000,000.00")
                                          << QStringLiteral("1000000000000000.00");
    // In this locale the minus sign comes after the currency symbol and before the digits.
    QTest::newRow("negative") << -7103.55 << QStringLiteral("¥-7,103.55") << QStringLiteral("-7103.55");
    QTest::newRow("negative below a thousand") << -0.5 << QStringLiteral("¥-0.50") << QStringLiteral("-0.50");
    QTest::newRow("negative large") << -214748364699999993856.0 << QStringLiteral("¥-214,748,364,700,000,000,000.00")
                                    << QStringLiteral("-214748364700000000000.00");
    QTest::newRow("small") << 0.005 << QStringLiteral("¥0.01") << QStringLiteral("0.01");
    QTest::newRow("far below a cent") << 1e-300 << QStringLiteral("¥0.00") << QStringLiteral("0.00");
    // The largest double has 309 integer digits. The 15 significant digits 179769313486232 are
    // followed by 294 zeros, which is 98 groups of ",000" in the display form.
    QTest::newRow("largest double") << 1.7976931348623157e308 << QStringLiteral("¥") + QStringLiteral("179,769,313,486,232") + QString(QStringLiteral(",000")).repeated(98) + QStringLiteral(".00")
                                    << QStringLiteral("179769313486232") + QString(294, u'0') + QStringLiteral(".00");
}

void TestFieldText::currencyDisplay()
{
    QFETCH(double, value);
    QFETCH(QString, display);
    QFETCH(QString, edit);
    // The locale gives two currency decimals, so every row expects exactly two places.
    QCOMPARE(currencyDecimals(locale()), 2);
    QCOMPARE(formatCurrency(value, locale()), display);
    QCOMPARE(formatCurrencyEdit(value, locale()), edit);
}

void TestFieldText::roundedAmount_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    // 6.3622 × 546925 = 3,479,646.235, held as 3479646.2349999999...
    QTest::newRow("half a fen held below") << 3479646.235 << 2 << "3479646.24";
    // 0.625 is exact in binary, so this is a true tie. It rounds away from zero to -651.63.
    QTest::newRow("half a fen negative") << -651.625 << 2 << "-651.63";
    // The double's binary digits past the 15th become zeros, the same as in formatCurrency's large
    // rows.
    QTest::newRow("binary digits past fifteen") << 214748364699999797248.0 << 2 << "214748364700000000000.00";
    QTest::newRow("no negative zero") << -0.004 << 2 << "0.00";
    // With zero decimals, 2.5 becomes 3. Amount ties round away from zero, while parseDecimal
    // rounds ties to even.
    QTest::newRow("whole yuan") << 2.5 << 0 << "3";
    QTest::newRow("below the smallest place") << 1e-300 << 2 << "0.00";
    // A value that is not a number, or is infinite, gives empty text. roundedAmount then expects
    // isFinite() to be false.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 2 << "";
    QTest::newRow("infinite") << -std::numeric_limits<double>::infinity() << 2 << "";
}

// The one rounding every amount takes, as plain text: what the CSV and the
// workbook hold, and what the grid shows in the locale's form.
void TestFieldText::roundedAmount()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    // Beyond the text itself, the checks require negative() to match a leading '-' and magnitude()
    // to be the text with that sign removed.
    const RoundedAmount rounded(value, decimals);
    QCOMPARE(QString::fromLatin1(rounded.text()), text);
    QCOMPARE(rounded.isFinite(), !text.isEmpty());
    QCOMPARE(rounded.negative(), text.startsWith(u'-'));
    QCOMPARE(QString::fromLatin1(rounded.magnitude()), text.startsWith(u'-') ? text.mid(1) : text);
}

void TestFieldText::dateParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: refused
    // A parsed date with no time part is expected at midnight.
    const QDateTime march5(QDate(2024, 3, 5), QTime(0, 0));
    // Both the unpadded "y-m-d" form and the locale's slash form are accepted, with or without a
    // time of day.
    QTest::newRow("entry page hint") << QStringLiteral("2024-3-5") << march5;
    QTest::newRow("ISO") << QStringLiteral("2024-03-05") << march5;
    QTest::newRow("ISO with T") << QStringLiteral("2024-03-05T14:30:00") << QDateTime(QDate(2024, 3, 5), QTime(14, 30));
    QTest::newRow("locale short") << QStringLiteral("2024/3/5") << march5;
    QTest::newRow("with time") << QStringLiteral("2024-3-5 9:05:07") << QDateTime(QDate(2024, 3, 5), QTime(9, 5, 7));
    QTest::newRow("locale with time") << QStringLiteral("2024/3/5 09:05:07") << QDateTime(QDate(2024, 3, 5), QTime(9, 5, 7));
    // A day the month does not have, or an hour of 25, is refused rather than rolled over into the
    // next day.
    QTest::newRow("no such day") << QStringLiteral("2024-2-30") << QDateTime();
    QTest::newRow("words") << QStringLiteral("tomorrow") << QDateTime();
    QTest::newRow("bad time") << QStringLiteral("2024-3-5 25:00") << QDateTime();
}

void TestFieldText::dateParse()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    // parseDateTime returns an integer key, not a QDateTime. dateFromKey turns the key back so it
    // can be compared with the row.
    const auto key = parseDateTime(text, locale());
    QCOMPARE(key.has_value(), expected.isValid());
    if (key)
        QCOMPARE(dateFromKey(*key), expected);
}

void TestFieldText::dateDisplay()
{
    // The display uses the locale's short slash form. It leaves out the time when the key is at
    // midnight and shows seconds when it is not.
    QCOMPARE(formatDateTime(dateKey(QDate(2024, 3, 5)), locale()), QStringLiteral("2024/3/5"));
    QCOMPARE(formatDateTime(dateKey(QDate(2024, 3, 5), QTime(14, 30, 5)), locale()),
             QStringLiteral("2024/3/5 14:30:05"));
    // What is shown reads back to the same value.
    const qint64 key = dateKey(QDate(1999, 12, 31), QTime(23, 59, 59));
    // The display form must read back to the same key through parseDateTime.
    QCOMPARE(parseDateTime(formatDateTime(key, locale()), locale()), std::optional<qint64>(key));
}

void TestFieldText::storageDate_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDateTime>("expected");
    // Storage text comes as bytes plus a length. The separator may be a space or 'T', and seconds
    // and milliseconds are optional.
    QTest::newRow("date and time") << QByteArray("2024-03-05 14:30:05") << QDateTime(QDate(2024, 3, 5), QTime(14, 30, 5));
    QTest::newRow("date only") << QByteArray("2024-03-05") << QDateTime(QDate(2024, 3, 5), QTime(0, 0));
    QTest::newRow("T and ms") << QByteArray("2024-03-05T14:30:05.250") << QDateTime(QDate(2024, 3, 5), QTime(14, 30, 5, 250));
    QTest::newRow("minutes only") << QByteArray("2024-03-05 14:30") << QDateTime(QDate(2024, 3, 5), QTime(14, 30));
    QTest::newRow("garbage") << QByteArray("yesterday") << QDateTime();
    QTest::newRow("no such month") << QByteArray("2024-13-01") << QDateTime();
}

void TestFieldText::storageDate()
{
    QFETCH(QByteArray, text);
    QFETCH(QDateTime, expected);
    // The length is passed on its own, so parseStorageDate is given the byte count of the
    // QByteArray rather than relying on a terminator.
    const auto key = parseStorageDate(text.constData(), int(text.size()));
    QCOMPARE(key.has_value(), expected.isValid());
    if (key) {
        QCOMPARE(dateFromKey(*key), expected);
        // Round trip: the text that dateToStorageText writes for the key must parse back to the
        // same key. toLatin1 gives one byte per QChar, so the QString size is also the byte count.
        QCOMPARE(parseStorageDate(dateToStorageText(*key).toLatin1().constData(),
                                  int(dateToStorageText(*key).size())),
                 key);
    }
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestFieldText)
#include "tst_fieldtext.moc"
