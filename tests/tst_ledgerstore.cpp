// Opening zarn.mdb: missing and foreign files, tables that do not fit the
// ledger layout, how values are stored, and sharing the file with another
// process (optimistic locking, waiting for a lock).
#include "platform/db/connection.h"
#include "data/dm.h"
#include "data/ledgerschema.h"
#include "platform/db/errors.h"
#include "platform/db/querydataset.h"
#include "platform/db/tabledataset.h"
#include "tests/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <sqlite3.h>
#include <atomic>
#include <thread>

using namespace zarn;

namespace {

// Replaces xmb by a table whose `column` is declared `type` (dropped when
// `type` is empty), with an optional extra clause.
void recreateLedger(const test::LedgerFixture &fixture, const QString &column, const QString &type,
                    const QString &extra = {})
{
    // Column types come from the ledger schema for SQLite, so every column other than the named
    // one keeps its usual declaration.
    const LedgerSchema schema(SqlDialect::Sqlite);
    QStringList columns;
    // When `column` is empty, as in refusedPostKeepsRowPending, the table keeps all its columns
    // and gains only the extra clause.
    for (const FieldDef &def : schema.ledgerColumns()) {
        if (def.name != column)
            columns << schema.quoted(def.name) + u' ' + schema.columnType(def);
        else if (!type.isEmpty())
            columns << schema.quoted(def.name) + u' ' + type;
    }
    if (!extra.isEmpty())
        columns << extra;
    // Dropping the table discards whatever rows the fixture had put in xmb, so the new table
    // starts empty.
    fixture.exec(QStringLiteral("drop table xmb"));
    fixture.exec(QStringLiteral("create table xmb (%1)").arg(columns.join(QStringLiteral(", "))));
}

} // namespace

// Tests of how Tdm2 opens and reads the ledger file and how its view writes back, with the fixture
// and raw SQLite connections acting as another program working on the same file.
class TestLedgerStore : public QObject
{
    Q_OBJECT

private slots:
    // The expected texts, including the date shown as 2024/1/1, depend on this locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void missingFileGivesOneErrorPerOpenAndCreatesNothing();
    void foreignFileIsRefused();
    void missingColumnIsRefused();
    void columnTypes_data();
    void columnTypes();
    void decimalsKeepFourPlacesExactly();
    void unreadableDecimalShowsOverflow();
    void storedValuesTheViewCannotHold_data();
    void storedValuesTheViewCannotHold();
    void userTable();
    void postAfterAnotherProcessDeletedTheRow();
    void postAfterAnotherProcessChangedTheRow();
    void deleteAfterAnotherProcessChangedTheRow();
    void changesBelowTheViewsPrecisionAreChanges_data();
    void changesBelowTheViewsPrecisionAreChanges();
    void refusedPostKeepsRowPending();
    void everyRowAsStoredInOrder_data();
    void everyRowAsStoredInOrder();
    void changedRowFarIntoALargeLedgerIsRefused();
    void waitsForAnotherProcessLock();
};

void TestLedgerStore::missingFileGivesOneErrorPerOpenAndCreatesNothing()
{
    test::LedgerFixture fixture(test::LedgerFixture::File::None);
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    // With no file, constructing Tdm2 reports exactly three messages, each naming the missing
    // file, and leaves the connection, the query and the table closed.
    QCOMPARE(errors.messages.size(), 3);
    for (const QString &message : errors.messages)
        QVERIFY2(message.startsWith(QStringLiteral("找不到文件 '")) && message.contains(QStringLiteral("zarn.mdb")),
                 qPrintable(message));
    QVERIFY(!dm.ADOConnection1->isOpen());
    QVERIFY(!dm.ADOQuery1->isActive());
    QVERIFY(!dm.ADOTable1->isActive());
    // A plain SQLite open would create an empty database here; the file must still not exist.
    QVERIFY(!QFile::exists(fixture.path()));
    // A look-up on the closed table raises DatabaseError with the dataset's name, not a provider
    // error.
    QVERIFY(test::expectError<DatabaseError>([&] { dm.ADOTable1->locate(QStringLiteral("us"), QStringLiteral("x")); },
                                             QStringLiteral("ADOTable1: 无法在关闭的数据集上执行该操作")));
    // Another try fails the same way and still creates nothing.
    QVERIFY_THROWS_EXCEPTION(ProviderError, dm.ADOTable1->open());
    QVERIFY(!QFile::exists(fixture.path()));
}

void TestLedgerStore::foreignFileIsRefused()
{
    test::LedgerFixture fixture(test::LedgerFixture::File::None);
    QFile file(fixture.path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' carry no SQLite header.
    const QByteArray content(4096, 'x');
    file.write(content);
    file.close();
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QCOMPARE(errors.messages.size(), 3);
    for (const QString &message : errors.messages)
        QVERIFY2(message.startsWith(QStringLiteral("不可识别的数据库格式 '")), qPrintable(message));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Refusing the file leaves its bytes untouched.
    QCOMPARE(file.readAll(), content);
}

void TestLedgerStore::missingColumnIsRefused()
{
    test::LedgerFixture fixture;
    recreateLedger(fixture, QStringLiteral("序号"), QString());
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    // The message names the field by its display label.
    QCOMPARE(errors.messages, QStringList{QStringLiteral("ADOQuery1: 未发现字段 '卡号'")});
    // A failure of the ledger view does not stop the user table: the query stays closed while
    // ADOTable1 opens.
    QVERIFY(!dm.ADOQuery1->isActive());
    QVERIFY(dm.ADOTable1->isActive());
}

// Accepted declarations fit the type each field expects. A refused one gives a single message
// naming the expected and actual field types, with some fields named by their label, such as 数量1
// as 入库数量. An empty type drops the column and gives the missing-field message.
void TestLedgerStore::columnTypes_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("refusal"); // empty: accepted
    auto accepted = [](const char *tag, const char *column, const char *type) {
        QTest::newRow(tag) << QString::fromUtf8(column) << QString::fromUtf8(type) << QString();
    };
    auto refused = [](const char *tag, const char *column, const char *type, const char *message) {
        QTest::newRow(tag) << QString::fromUtf8(column) << QString::fromUtf8(type) << QString::fromUtf8(message);
    };
    accepted("text", "合同号", "TEXT");
    accepted("nvarchar", "产品名称", "NVARCHAR(100)");
    accepted("date", "日期", "DATE");
    accepted("smallint", "数量1", "SMALLINT");
    accepted("counter", "数量2", "COUNTER");
    accepted("currency", "收入", "CURRENCY");
    accepted("real", "收汇", "REAL");
    accepted("float", "汇率", "FLOAT");
    accepted("numeric with places", "支出", "NUMERIC(12,2)");
    refused("memo", "合同号", "MEMO", "ADOQuery1: 字段 '合同号' 类型不匹配, 希望类型: WideString, 实际类型: WideMemo");
    refused("text date", "日期", "VARCHAR(20)", "ADOQuery1: 字段 '日期' 类型不匹配, 希望类型: DateTime, 实际类型: WideString");
    refused("bigint", "数量1", "BIGINT", "ADOQuery1: 字段 '入库数量' 类型不匹配, 希望类型: Integer, 实际类型: Largeint");
    refused("decimal without places", "收入", "DECIMAL(10,0)",
            "ADOQuery1: 字段 '入库单价' 类型不匹配, 希望类型: BCD, 实际类型: FMTBcd");
    refused("blob", "汇率", "BLOB", "ADOQuery1: 字段 '汇率' 类型不匹配, 希望类型: BCD, 实际类型: Blob");
    refused("no type", "卡号", "", "ADOQuery1: 未发现字段 '卡号'");
}

void TestLedgerStore::columnTypes()
{
    QFETCH(QString, column);
    QFETCH(QString, type);
    QFETCH(QString, refusal);
    test::LedgerFixture fixture;
    recreateLedger(fixture, column, type);
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    // A refused type gives exactly that one message and an accepted type gives none; the query is
    // active only in the second case.
    QCOMPARE(errors.messages, refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(dm.ADOQuery1->isActive(), refusal.isEmpty());
}

void TestLedgerStore::decimalsKeepFourPlacesExactly()
{
    test::LedgerFixture fixture;
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QueryDataset *view = dm.ADOQuery1;
    // Each value goes through setText, post and a reload, and must then show exactly as typed,
    // down to the fourth place.
    const QStringList values = {QStringLiteral("0.1"), QStringLiteral("1234.5678"),
                                QStringLiteral("99999999999.9999"), QStringLiteral("-0.0001"),
                                QStringLiteral("10000000000")};
    for (const QString &value : values) {
        view->insert();
        view->fieldByName(QStringLiteral("收入"))->setText(value);
        view->post();
    }
    // Reopening reads the values from the file rather than from the rows just posted.
    view->close();
    view->open();
    QStringList shown;
    for (view->first(); !view->eof(); view->next())
        shown << view->fieldByName(QStringLiteral("收入"))->displayText();
    // The 15-digit 99999999999.9999 and −0.0001 must come back unchanged even though they are
    // stored as real.
    QCOMPARE(shown, values);
    // Other programs see numbers, not scaled integers.
    QCOMPARE(fixture.query(QStringLiteral("select typeof(\"收入\") from xmb order by rowid")),
             (QStringList{QStringLiteral("real"), QStringLiteral("real"), QStringLiteral("real"),
                          QStringLiteral("real"), QStringLiteral("integer")}));
}

void TestLedgerStore::unreadableDecimalShowsOverflow()
{
    test::LedgerFixture fixture;
    // 1e300 lies beyond what the four-place decimal field holds, so it shows the overflow text,
    // and the stock-in amount 2 × that price counts the price as 0.
    fixture.addRow(QStringLiteral("合同号, 收入, 数量1"), {QStringLiteral("big"), 1e300, 2});
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QCOMPARE(dm.ADOQuery1->fieldByName(QStringLiteral("收入"))->displayText(), QStringLiteral("BCD 溢出"));
    QCOMPARE(dm.ADOQuery1->fieldByName(QStringLiteral("合计"))->asFloat(), 0.0);
}

void TestLedgerStore::storedValuesTheViewCannotHold_data()
{
    QTest::addColumn<QString>("column");
    // Each row stores a value through literal SQL, bypassing the view. Integers outside
    // −2147483648..2147483647 and non-numbers are unreadable, while a whole real such as 12.0
    // reads as 12. Date text that is no calendar day is unreadable, but a blob holding valid date
    // text is shown in the locale's format.
    QTest::addColumn<QString>("stored"); // an SQL expression, as another program writes it
    QTest::addColumn<QString>("shown");
    const QString unreadable = QString::fromUtf16(kUnreadableText);
    const auto row = [](const char *tag, const char *column, const char *stored, const QString &shown) {
        QTest::newRow(tag) << QString::fromUtf8(column) << QString::fromUtf8(stored) << shown;
    };
    row("int just above 32 bits", "数量1", "2147483648", unreadable);
    row("int far beyond 32 bits", "数量1", "99999999999", unreadable);
    row("int as huge real", "数量1", "1e18", unreadable);
    row("int as real beyond range", "数量1", "1e300", unreadable);
    row("int as text", "数量1", "'abc'", unreadable);
    row("int largest", "数量1", "2147483647", QStringLiteral("2147483647"));
    row("int smallest", "数量1", "-2147483648", QStringLiteral("-2147483648"));
    row("int as whole real", "数量1", "12.0", QStringLiteral("12"));
    row("date as huge integer", "日期", "9223372036854775807", unreadable);
    row("date as blob", "日期", "cast('2024-01-01' as blob)", QStringLiteral("2024/1/1"));
    row("date that is none", "日期", "'2024-02-30'", unreadable);
    row("date of zeros", "日期", "'0000-00-00'", unreadable);
    row("date as word", "日期", "'abc'", unreadable);
    row("date as empty blob", "日期", "x''", unreadable);
    row("date as huge day number", "日期", "1e300", unreadable);
    row("decimal as word", "收入", "'abc'", QStringLiteral("BCD 溢出"));
}

void TestLedgerStore::storedValuesTheViewCannotHold()
{
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    test::LedgerFixture fixture;
    // 数量2 is stored as 0 so that the balance quantity depends only on the value under test.
    fixture.exec(QStringLiteral("insert into xmb (\"合同号\", \"数量2\", \"%1\") values ('A', 0, %2)").arg(column, stored));
    // The stored type and quoted value, for example integer,2147483648, are kept to prove the post
    // below leaves them as they were.
    const QString storedBefore = fixture.query(QStringLiteral("select typeof(\"%1\"), quote(\"%1\") from xmb").arg(column)).join(u',');
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QueryDataset *view = dm.ADOQuery1;
    QCOMPARE(view->fieldByName(column)->displayText(), shown);
    // Only numeric fields are checked for 0; the dates and the decimal shown as "BCD 溢出" are
    // skipped.
    if (shown == QString::fromUtf16(kUnreadableText) && view->fieldByName(column)->isNumeric()) {
        // Counts as 0 where amounts are formed, as Null does.
        QCOMPARE(view->fieldByName(column)->asFloat(), 0.0);
        // With 数量1 counted as 0 and 数量2 stored as 0, the balance quantity is 0 − 0 = 0.
        QCOMPARE(view->fieldByName(QStringLiteral("结存数量"))->asFloat(), 0.0);
    }
    // Changing another field of the row writes the value back untouched.
    view->edit();
    view->fieldByName(QStringLiteral("凭证号"))->setText(QStringLiteral("V"));
    view->post();
    // The post must succeed without any message even though the row holds a value the view cannot
    // read.
    QVERIFY2(errors.messages.isEmpty(), qPrintable(errors.messages.join(u'\n')));
    QCOMPARE(fixture.query(QStringLiteral("select typeof(\"%1\"), quote(\"%1\") from xmb").arg(column)).join(u','),
             storedBefore);
    // After the post the field still shows the same text, so the view did not replace the stored
    // value with one of its own.
    QCOMPARE(view->fieldByName(column)->displayText(), shown);
}

void TestLedgerStore::userTable()
{
    test::LedgerFixture fixture;
    // The third row has a Null name, the second a Null second column, and "B" appears twice.
    fixture.exec(QStringLiteral("insert into new values ('A', 'a'), ('B', null), (null, 'c'), ('B', 'b2')"));
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    TableDataset *users = dm.ADOTable1;
    QCOMPARE(users->fieldCount(), 2);
    QCOMPARE(users->fieldNames().value(0), QStringLiteral("us"));
    QStringList names;
    // The rows come back in the order they were inserted: A, then B, then the Null name.
    users->first();
    names << users->asString(0);
    users->next();
    names << users->asString(0);
    users->next();
    // Reading the Null name as a string raises VariantError rather than giving an empty string.
    QVERIFY(test::expectError<VariantError>([&] { users->asString(0); },
                                            QStringLiteral("不能进行变量转换: 类型 (Null) 到 类型 (String)")));
    QCOMPARE(names, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // locate stops on the first matching row, the B whose second column is Null.
    QVERIFY(users->locate(QStringLiteral("us"), QStringLiteral("B")));
    QVERIFY(users->value(1).isNull()); // the first B
    // Matching is exact: case and a trailing space both count.
    QVERIFY(!users->locate(QStringLiteral("us"), QStringLiteral("b")));
    QVERIFY(!users->locate(QStringLiteral("us"), QStringLiteral("B ")));
    QVERIFY(users->value(1).isNull()); // unchanged by a failed look-up
}

void TestLedgerStore::postAfterAnotherProcessDeletedTheRow()
{
    test::LedgerFixture fixture;
    fixture.addRow(QStringLiteral("合同号"), {QStringLiteral("A")});
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QueryDataset *view = dm.ADOQuery1;
    // The row vanishes after the view has read it.
    fixture.exec(QStringLiteral("delete from xmb"));
    view->edit();
    view->fieldByName(QStringLiteral("凭证号"))->setText(QStringLiteral("V"));
    try {
        view->post();
        QFAIL("a post over a deleted row was not refused");
    } catch (const ProviderError &e) {
        QCOMPARE(e.message(), QStringLiteral("无法为更新定位行。一些值可能已在最后一次读取后已更改"));
    }
    // The refused post keeps the edit pending and inserts nothing again, so the file stays empty.
    QCOMPARE(view->state(), QueryDataset::State::Edit);
    QCOMPARE(fixture.count(), 0);
}

void TestLedgerStore::postAfterAnotherProcessChangedTheRow()
{
    test::LedgerFixture fixture;
    fixture.addRow(QStringLiteral("合同号, 数量1"), {QStringLiteral("A"), 1});
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QueryDataset *view = dm.ADOQuery1;
    // The view still holds 数量1 = 1 from its own read.
    fixture.exec(QStringLiteral("update xmb set \"数量1\" = 2"));
    view->edit();
    view->fieldByName(QStringLiteral("凭证号"))->setText(QStringLiteral("V"));
    QVERIFY_THROWS_EXCEPTION(ProviderError, view->post());
    // Neither is the other process's 2 overwritten nor is the new 凭证号 written.
    QCOMPARE(fixture.query(QStringLiteral("select \"数量1\", \"凭证号\" from xmb")),
             QStringList{QStringLiteral("2|NULL")});
    // After a reload the row can be changed again.
    view->close();
    view->open();
    view->edit();
    view->fieldByName(QStringLiteral("凭证号"))->setText(QStringLiteral("V"));
    view->post();
    QCOMPARE(fixture.query(QStringLiteral("select \"数量1\", \"凭证号\" from xmb")),
             QStringList{QStringLiteral("2|V")});
}

void TestLedgerStore::deleteAfterAnotherProcessChangedTheRow()
{
    test::LedgerFixture fixture;
    fixture.addRow(QStringLiteral("合同号, 收入"), {QStringLiteral("A"), 1.5});
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    // 收入 goes from 1.5 to 1.75 after the view has read the row.
    fixture.exec(QStringLiteral("update xmb set \"收入\" = 1.75"));
    QVERIFY_THROWS_EXCEPTION(ProviderError, dm.ADOQuery1->remove());
    // The refused deletion leaves the row both in the file and in the view.
    QCOMPARE(fixture.count(), 1);
    QCOMPARE(dm.ADOQuery1->recordCount(), 1);
}

namespace {

// Fills the ledger with `rows` rows of varied values, some Null, some of
// another type than the column's, the rowids with gaps.
void fillLedger(const test::LedgerFixture &fixture, int rows)
{
    // Clearing first makes the row count afterwards exactly `rows`.
    fixture.exec(QStringLiteral("delete from xmb"));
    // The recursive query always yields its seed i = 1, so with rows = 0 it would still insert one
    // row.
    if (rows == 0)
        return;
    // For each i: rowid 3i. 合同号 is Null on multiples of 7, otherwise the integer i on multiples of
    // 11, else the text 'KS2024-' and i. 数量1 is Null on multiples of 13, else i − 500, which is
    // negative below 500. 收入 is i × 1.25 on multiples of 3, else i. 日期 is Null on multiples of 17,
    // else a date i days after a fixed start.
    fixture.exec(QStringLiteral(
        "insert into xmb (rowid, \"合同号\", \"产品名称\", \"数量1\", \"收入\", \"日期\") "
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "select 3 * i, case when i % 7 = 0 then null when i % 11 = 0 then i else 'KS2024-' || i end, "
        "'产品' || (i % 5), case when i % 13 = 0 then null else i - 500 end, "
        "case when i % 3 = 0 then i * 1.25 else i end, "
        "case when i % 17 = 0 then null else date('2020-01-01', '+' || i || ' days') end from n")
                     .arg(rows));
}

} // namespace

void TestLedgerStore::everyRowAsStoredInOrder_data()
{
    // Around the read-ahead's batches of 4096 rows.
    QTest::addColumn<int>("rows");
    // 4095, 4096 and 4097 sit on either side of one batch boundary, and 9000 spans three batches.
    for (int rows : {0, 1, 4095, 4096, 4097, 9000})
        QTest::addRow("%d rows", rows) << rows;
}

void TestLedgerStore::everyRowAsStoredInOrder()
{
    QFETCH(int, rows);
    test::LedgerFixture fixture;
    fillLedger(fixture, rows);
    // Rows come back as '|'-joined text with Null as "NULL", in rowid order, which is the order
    // the view must match.
    const QStringList stored = fixture.query(QStringLiteral(
        "select rowid, \"合同号\", \"产品名称\", \"数量1\", \"收入\", \"日期\" from xmb order by rowid"));
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QueryDataset *view = dm.ADOQuery1;
    QVERIFY(errors.messages.isEmpty());
    QCOMPARE(view->recordCount(), rows);
    const QStringList names = {QStringLiteral("合同号"), QStringLiteral("产品名称"), QStringLiteral("数量1"),
                               QStringLiteral("收入"), QStringLiteral("日期")};
    for (int i = 0; i < rows; ++i) {
        const Row row = view->rowAt(i);
        const QStringList expected = stored[i].split(u'|');
        // Rowids 3, 6, 9 and so on confirm the gaps are kept.
        QCOMPARE(QString::number(row.rowid), expected[0]);
        // A Null text reads as an empty string, so the isNull check below is what tells it apart
        // from an empty value.
        QCOMPARE(row.texts[size_t(view->fieldByName(names[0])->index())],
                 expected[1] == u"NULL" ? QString() : expected[1]);
        QCOMPARE(row.isNull(view->fieldByName(names[0])->index()), expected[1] == u"NULL");
        QCOMPARE(row.texts[size_t(view->fieldByName(names[1])->index())], expected[2]);
        const Field *quantity = view->fieldByName(names[2]);
        QCOMPARE(row.isNull(quantity->index()), expected[3] == u"NULL");
        // The quantity is read only where one is stored; for example, i = 1 gives −499.
        if (expected[3] != u"NULL")
            QCOMPARE(quantity->asInteger(row), expected[3].toInt());
        // asCurrency yields the value scaled by 10000: for i = 3, 3 × 1.25 = 3.75 becomes 37500.
        QCOMPARE(view->fieldByName(names[3])->asCurrency(row), qRound64(expected[4].toDouble() * 10000));
        QCOMPARE(row.isNull(view->fieldByName(names[4])->index()), expected[5] == u"NULL");
    }
}

void TestLedgerStore::changedRowFarIntoALargeLedgerIsRefused()
{
    // Rows read in later batches carry their versions as the first ones do.
    test::LedgerFixture fixture;
    fillLedger(fixture, 9000);
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QueryDataset *view = dm.ADOQuery1;
    QCOMPARE(view->recordCount(), 9000);
    // Rowid 3 × 8321 is row index 8320, in the third batch of 4096 (indexes from 8192 on). Its
    // price is raised by 0.0001 after the view has read it.
    fixture.exec(QStringLiteral("update xmb set \"收入\" = \"收入\" + 0.0001 where rowid = 3 * 8321"));
    view->moveTo(8320);
    // 8321 is a multiple of neither 7 nor 11, so its contract number is text.
    QCOMPARE(view->fieldByName(QStringLiteral("合同号"))->displayText(), QStringLiteral("KS2024-8321"));
    view->edit();
    view->fieldByName(QStringLiteral("凭证号"))->setText(QStringLiteral("V"));
    QVERIFY_THROWS_EXCEPTION(ProviderError, view->post());
    QCOMPARE(fixture.query(QStringLiteral("select \"凭证号\" from xmb where rowid = 3 * 8321")),
             QStringList{QStringLiteral("NULL")});
    // An unchanged row further on is written.
    view->cancel();
    // Index 8998 is i = 8999, rowid 26997.
    view->moveTo(8998);
    view->edit();
    view->fieldByName(QStringLiteral("凭证号"))->setText(QStringLiteral("W"));
    view->post();
    QCOMPARE(fixture.query(QStringLiteral("select \"凭证号\" from xmb where rowid = 3 * 8999")),
             QStringList{QStringLiteral("W")});
}

// Neither change is visible in the view's fields. A fifth decimal place lies below the four places
// kept, and adding 2^32 leaves the low 32 bits of 数量1 as they were, so the refusal has to come
// from comparing stored values.
void TestLedgerStore::changesBelowTheViewsPrecisionAreChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a hundred-thousandth more") << QStringLiteral("update xmb set \"收入\" = \"收入\" + 0.00001");
    QTest::newRow("2^32 more") << QStringLiteral("update xmb set \"数量1\" = \"数量1\" + 4294967296");
}

void TestLedgerStore::changesBelowTheViewsPrecisionAreChanges()
{
    QFETCH(QString, change);
    test::LedgerFixture fixture;
    fixture.addRow(QStringLiteral("合同号, 卡号, 收入, 数量1"), {QStringLiteral("A"), QStringLiteral("7"), 1.5, 1});
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QueryDataset *view = dm.ADOQuery1;
    fixture.exec(change);
    // A snapshot after the other process's change, which the refused post and delete must leave as
    // it is.
    const QStringList after = fixture.query(QStringLiteral("select * from xmb"));
    view->edit();
    view->fieldByName(QStringLiteral("凭证号"))->setText(QStringLiteral("V"));
    QVERIFY_THROWS_EXCEPTION(ProviderError, view->post());
    QVERIFY_THROWS_EXCEPTION(ProviderError, view->remove());
    QCOMPARE(fixture.query(QStringLiteral("select * from xmb")), after);
}

void TestLedgerStore::refusedPostKeepsRowPending()
{
    test::LedgerFixture fixture;
    // With an empty column, the table keeps every column and gains a CHECK that 数量1 is not
    // negative.
    recreateLedger(fixture, QString(), QString(), QStringLiteral("check (\"数量1\" >= 0)"));
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QueryDataset *view = dm.ADOQuery1;
    view->insert();
    view->fieldByName(QStringLiteral("数量1"))->setText(QStringLiteral("-5"));
    try {
        view->post();
        QFAIL("the database accepted a refused value");
    } catch (const ProviderError &e) {
        // The refusal carries SQLite's own constraint message.
        QVERIFY2(e.message().contains(QStringLiteral("CHECK constraint failed")), qPrintable(e.message()));
    }
    // After the refusal the inserted row stays pending in the view with −5 still shown, and
    // nothing reaches the file.
    QCOMPARE(view->state(), QueryDataset::State::Insert);
    QCOMPARE(view->recordCount(), 1);
    QCOMPARE(view->fieldByName(QStringLiteral("数量1"))->displayText(), QStringLiteral("-5"));
    QCOMPARE(fixture.count(), 0);
    // Correcting the value and posting again writes that same pending row.
    view->fieldByName(QStringLiteral("数量1"))->setText(QStringLiteral("5"));
    view->post();
    QCOMPARE(fixture.query(QStringLiteral("select \"数量1\" from xmb")), QStringList{QStringLiteral("5")});
}

void TestLedgerStore::waitsForAnotherProcessLock()
{
    test::LedgerFixture fixture;
    fixture.addRow(QStringLiteral("合同号"), {QStringLiteral("A")});
    test::ErrorRecorder errors;

    // Another process reads the file: the post's write waits for its read
    // to end and then goes through. The reader ends its read once the post
    // is seen waiting: the waiting writer keeps new readers out (the
    // engine's pending lock), which a third connection notices.
    {
        // As the second part shows, this bounds how long a post waits for a lock, in milliseconds.
        const test::LockWait wait(60000); // longer than any machine takes to notice
        Tdm2 dm(nullptr);
        QueryDataset *view = dm.ADOQuery1;
        sqlite3 *reader = nullptr;
        QCOMPARE(sqlite3_open(fixture.path().toUtf8().constData(), &reader), SQLITE_OK);
        // The open transaction keeps the reader's shared lock until its commit, so the post's
        // write must wait.
        QCOMPARE(sqlite3_exec(reader, "begin; select count(*) from xmb", nullptr, nullptr, nullptr), SQLITE_OK);
        std::atomic<bool> sawWriterWaiting = false;
        std::thread release([&] {
            // The probe keeps SQLite's default busy timeout of zero, so its read fails with
            // SQLITE_BUSY at once while the writer holds its pending lock.
            sqlite3 *probe = nullptr;
            sqlite3_open(fixture.path().toUtf8().constData(), &probe);
            // Polls about once a millisecond, for at most 60000 tries.
            for (int i = 0; i < 60000 && !sawWriterWaiting; ++i) {
                if (sqlite3_exec(probe, "select count(*) from xmb", nullptr, nullptr, nullptr) == SQLITE_BUSY)
                    sawWriterWaiting = true;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            sqlite3_close(probe);
            // Committing ends the reader's read and lets the waiting post finish.
            sqlite3_exec(reader, "commit", nullptr, nullptr, nullptr);
        });
        view->edit();
        view->fieldByName(QStringLiteral("凭证号"))->setText(QStringLiteral("waited"));
        // Blocks until the helper thread commits the reader's transaction.
        view->post();
        // Joined before the reader is closed, since the thread still uses it.
        release.join();
        sqlite3_close(reader);
        QVERIFY(sawWriterWaiting);
        QCOMPARE(fixture.query(QStringLiteral("select \"凭证号\" from xmb")), QStringList{QStringLiteral("waited")});
    }

    // A lock that is not released: the post fails after the wait, writing nothing.
    const test::LockWait wait(200);
    Tdm2 dm(nullptr);
    QueryDataset *view = dm.ADOQuery1;
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(fixture.path().toUtf8().constData(), &other), SQLITE_OK);
    // begin immediate takes the write lock and holds it, so the post cannot write.
    QCOMPARE(sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
    view->edit();
    view->fieldByName(QStringLiteral("凭证号"))->setText(QStringLiteral("never"));
    QElapsedTimer timer;
    timer.start();
    QVERIFY_THROWS_EXCEPTION(ProviderError, view->post());
    // The post failed only after waiting the full 200 ms, and the edit stays pending.
    QVERIFY(timer.elapsed() >= 200);
    QCOMPARE(view->state(), QueryDataset::State::Edit);
    sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The earlier value stays in the file.
    QCOMPARE(fixture.query(QStringLiteral("select \"凭证号\" from xmb")), QStringList{QStringLiteral("waited")});
    // The lock failures came as exceptions, not as recorded messages.
    QVERIFY2(errors.messages.isEmpty(), qPrintable(errors.messages.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestLedgerStore)
#include "tst_ledgerstore.moc"
