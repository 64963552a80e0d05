// The snapshot's row storage: every value a row can hold comes back exactly
// as it went in, bit for bit, whatever form the store chose to keep it in.
#include "platform/db/field.h"
#include "platform/db/recordstore.h"

#include <QTest>
#include <bit>
#include <cmath>
#include <limits>

using namespace zarn;

namespace {

// Builds six fields in a fixed order. That order must match the Column enum, because the tests
// index row arrays by Column.
FieldDefs ledgerLikeFields()
{
    FieldDefs fields;
    const auto add = [&fields](const char *name, FieldType type) {
        FieldDef def;
        def.name = QString::fromUtf8(name);
        def.type = type;
        fields.push_back(def);
    };
    add("合同号", FieldType::Text);
    add("日期", FieldType::DateTime);
    add("数量1", FieldType::Integer);
    add("收入", FieldType::Decimal);
    add("合计", FieldType::Currency);
    add("产品名称", FieldType::Text);
    return fields;
}

// Indices into a Row's numbers and texts that follow the order in which ledgerLikeFields adds the
// fields; they also serve as bit positions in Row::nulls.
enum Column { Contract, Date, Quantity, Price, Amount, Product };

// Reinterprets a double's bit pattern as a qint64 so that doubles can travel through the integer
// numbers array and be compared by bits, where NaN equals itself and -0.0 differs from 0.0, unlike
// a double comparison.
qint64 bits(double value)
{
    return std::bit_cast<qint64>(value);
}

// Compares nulls, rowid and version first, then each field. Text fields are always compared, so a
// null QString must come back null. Numeric fields are compared only when the expected row marks
// them non-null, so whatever a null number holds is never checked.
void compareRows(const Row &loaded, const Row &expected, const FieldDefs &fields)
{
    QCOMPARE(loaded.nulls, expected.nulls);
    QCOMPARE(loaded.rowid, expected.rowid);
    QCOMPARE(loaded.version, expected.version);
    for (int field = 0; field < int(fields.size()); ++field) {
        if (fields[size_t(field)].type == FieldType::Text)
            QCOMPARE(loaded.texts[size_t(field)], expected.texts[size_t(field)]);
        else if (!expected.isNull(field))
            QCOMPARE(loaded.numbers[size_t(field)], expected.numbers[size_t(field)]);
    }
}

} // namespace

class TestRecordStore : public QObject
{
    Q_OBJECT

private slots:
    void valuesComeBackExactly_data();
    void valuesComeBackExactly();
    void repeatedAndUniqueTextsAmongManyRows();
    void clearStartsAfresh();
};

// Amount is a Currency column but is supplied as double bits through bits(), while the other three
// numeric columns take plain integers.
void TestRecordStore::valuesComeBackExactly_data()
{
    QTest::addColumn<qint64>("date");
    QTest::addColumn<qint64>("quantity");
    QTest::addColumn<qint64>("price");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<qint64>("rowid");
    QTest::addColumn<quint64>("nulls");

    const qint64 lowest = std::numeric_limits<qint64>::min();
    const qint64 highest = std::numeric_limits<qint64>::max();
    const double infinity = std::numeric_limits<double>::infinity();
    QTest::newRow("whole cents, midnight") << qint64(63745056000000) << qint64(250) << qint64(38500000)
                                           << bits(962500.25) << qint64(2) << quint64(0);
    QTest::newRow("ten-thousandths, seconds") << qint64(63745056001000) << qint64(-7) << qint64(38500001)
                                              << bits(-0.0001) << qint64(3) << quint64(0);
    QTest::newRow("milliseconds, long fraction") << qint64(63745056001234) << qint64(2147483647)
                                                 << qint64(-1) << bits(0.1 + 0.2) << qint64(1000000) << quint64(0);
    QTest::newRow("unreadable values") << kUnreadable << kUnreadable << kUnreadable << bits(1e300)
                                       << qint64(-5) << quint64(0);
    // Puts the qint64 extremes into the integer columns and rowid, and negative zero into amount,
    // which only a bitwise comparison tells apart from zero.
    QTest::newRow("extremes") << highest << lowest << highest << bits(-0.0) << highest << quint64(0);
    // The rowid here is the lowest qint64, so row.version below becomes ~0 minus
    // 0x8000000000000000, which is 0x7fffffffffffffff.
    QTest::newRow("not numbers") << qint64(0) << qint64(0) << lowest + 1 << bits(std::nan("")) << lowest
                                 << quint64(0);
    QTest::newRow("infinite") << qint64(1) << qint64(1) << qint64(100) << bits(-infinity) << qint64(0)
                              << quint64(0);
    QTest::newRow("large whole amount") << qint64(-86400000) << qint64(0) << qint64(0) << bits(9.0e15)
                                        << qint64(7) << quint64(0);
    // The mask covers the four numeric columns and the contract text. The zero numbers in this row
    // are therefore never compared by compareRows.
    QTest::newRow("Null numbers and texts")
        << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(9)
        << quint64((1 << Date) | (1 << Quantity) | (1 << Price) | (1 << Amount) | (1 << Contract));
}

void TestRecordStore::valuesComeBackExactly()
{
    QFETCH(qint64, date);
    QFETCH(qint64, quantity);
    QFETCH(qint64, price);
    QFETCH(qint64, amount);
    QFETCH(qint64, rowid);
    QFETCH(quint64, nulls);

    const FieldDefs fields = ledgerLikeFields();
    RecordStore store(fields);
    // An ordinary row first, so that the row under test is stored against
    // whatever the store keeps from the first one.
    Row first;
    first.numbers = {0, 63744969600000, 100, 38000000, bits(12.5), 0};
    first.texts = {QStringLiteral("KS2024-00001"), {}, {}, {}, {}, QStringLiteral("热轧卷板 Q235B 5.75*1500")};
    first.rowid = 1;
    first.version = 0x0123456789abcdefULL;
    store.append(first);

    Row row;
    row.numbers = {0, date, quantity, price, amount, 0};
    row.texts = {QStringLiteral("KS2024-00002"), {}, {}, {}, {}, QStringLiteral("热轧卷板 Q235B 5.75*1500")};
    // A null contract is stored as a null QString, and compareRows then expects a null QString
    // back.
    if (nulls & (1 << Contract))
        row.texts[Contract] = QString();
    row.nulls = nulls;
    row.rowid = rowid;
    // Derives the version from rowid so that each data row gets its own version. For example,
    // rowid 2 gives 0xfffffffffffffffd.
    row.version = ~quint64(0) - quint64(rowid);
    const quint32 id = store.append(row);

    Row loaded;
    store.load(id, loaded);
    compareRows(loaded, row, fields);
    Row numbersOnly;
    // Only version, rowid and a non-null amount are checked after loadNumbers; its text fields are
    // not looked at.
    store.loadNumbers(id, numbersOnly);
    QCOMPARE(numbersOnly.version, row.version);
    QCOMPARE(numbersOnly.rowid, row.rowid);
    if (!row.isNull(Amount))
        QCOMPARE(numbersOnly.numbers[Amount], amount);
    // Reloading row 0 after the second append shows that adding the row under test left the first
    // row intact.
    store.load(0, loaded);
    compareRows(loaded, first, fields);
}

void TestRecordStore::repeatedAndUniqueTextsAmongManyRows()
{
    // Enough rows for the store to settle which texts it keeps once: a few
    // products repeat, contracts hardly ever do, and one long text.
    const FieldDefs fields = ledgerLikeFields();
    const QStringList products = {QStringLiteral("热轧卷板 Q235B 5.75*1500"), QStringLiteral("电解铜 1# Cu-CATH-1"),
                                  QStringLiteral("螺纹钢 HRB400E Φ20")};
    // Rebuilds row i from i alone, so the expected rows never need to be kept. Rows 0, 997, 1994
    // and so on get a 300-character product text. Rows divisible by 13 get a null contract text
    // while nulls stays at its default.
    const auto rowNumber = [&](int i) {
        Row row;
        row.numbers = {0, 63744969600000 + qint64(i % 2000) * 86400000, i % 800,
                       qint64(i) * 100 + (i % 3), bits(i * 0.01), 0};
        row.texts = {QStringLiteral("KS2024-%1").arg(i, 6, 10, QChar(u'0')), {}, {}, {}, {},
                     i % 997 == 0 ? QString(300, QChar(u'钢')) : products[i % products.size()]};
        if (i % 13 == 0)
            row.texts[Contract] = QString();
        row.rowid = 2 * i + 1;
        row.version = quint64(i) * 0x9e3779b97f4a7c15ULL;
        return row;
    };
    RecordStore store(fields);
    const int count = 60000;
    // Ids are expected to be handed out in order from 0, one per append.
    for (int i = 0; i < count; ++i)
        QCOMPARE(store.append(rowNumber(i)), quint32(i));
    QCOMPARE(store.size(), quint32(count));
    // Checks every row below 20000, then every seventh row: 20000, 20007, 20014 and onward.
    for (int i = 0; i < count; i += (i < 20000 ? 1 : 7)) {
        Row loaded;
        store.load(quint32(i), loaded);
        compareRows(loaded, rowNumber(i), fields);
    }
}

void TestRecordStore::clearStartsAfresh()
{
    const FieldDefs fields = ledgerLikeFields();
    RecordStore store(fields);
    Row row;
    row.numbers = {0, 63744969600000, 5, 100, bits(1.5), 0};
    row.texts = {QStringLiteral("KS2024-00001"), {}, {}, {}, {}, QStringLiteral("电解铜 1# Cu-CATH-1")};
    row.rowid = 1;
    for (int i = 0; i < 10; ++i)
        store.append(row);
    // After clear, size must drop to 0 and ids must restart at 0, which the append below checks.
    store.clear();
    QCOMPARE(store.size(), quint32(0));
    Row other = row;
    // These values differ from the cleared rows, and the product text is one the store has not
    // seen before, so a stale value kept from before the clear would fail the comparison.
    other.numbers = {0, -5, -2147483647, qint64(1) << 62, bits(-3.25), 0};
    other.texts[Product] = QStringLiteral("镀锌板卷 DX51D+Z 0.5*1000");
    other.rowid = 77;
    QCOMPARE(store.append(other), quint32(0));
    Row loaded;
    store.load(0, loaded);
    compareRows(loaded, other, fields);
}

QTEST_GUILESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
