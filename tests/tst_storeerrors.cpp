// What the user reads when the store fails: the engine's failures in
// Chinese, a file that is no database, a missing table, and a store that
// takes no writes.
#include "data/dm.h"
#include "platform/db/connection.h"
#include "platform/db/engineerror.h"
#include "platform/db/errors.h"
#include "platform/db/sqlitestore.h"
#include "platform/db/statement.h"
#include "platform/db/querydataset.h"
#include "platform/db/tabledataset.h"
#include "platform/widgets/datasetaction.h"
#include "tests/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zarn;

class TestStoreErrors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void engineTexts_data();
    void engineTexts();
    void emptyFileIsNoDatabase();
    void ledgerThatIsNoFile_data();
    void ledgerThatIsNoFile();
    void missingTableIsNamed_data();
    void missingTableIsNamed();
    void readOnlyStore_data();
    void readOnlyStore();
    void lockedStore();
};

void TestStoreErrors::engineTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("shown");
    QTest::newRow("locked") << SQLITE_BUSY << "database is locked" << "数据库已被其他用户锁定, 请稍后再试";
    QTest::newRow("locked table") << SQLITE_LOCKED << "database table is locked"
                                  << "数据库已被其他用户锁定, 请稍后再试";
    QTest::newRow("read-only") << SQLITE_READONLY << "attempt to write a readonly database"
                               << "不能更新。数据库或对象为只读";
    QTest::newRow("read-only folder") << (SQLITE_READONLY | (6 << 8)) << "attempt to write a readonly database"
                                      << "不能更新。数据库或对象为只读";
    QTest::newRow("disk full") << SQLITE_FULL << "database or disk is full" << "磁盘已满, 无法写入数据库";
    QTest::newRow("corrupt") << SQLITE_CORRUPT << "database disk image is malformed" << "数据库文件已损坏";
    QTest::newRow("corrupt, with detail") << SQLITE_CORRUPT << "malformed database schema (xmb)"
                                          << "数据库文件已损坏 (malformed database schema (xmb))";
    QTest::newRow("not a database") << SQLITE_NOTADB << "file is not a database" << "不可识别的数据库格式";
    QTest::newRow("I/O") << (SQLITE_IOERR | (4 << 8)) << "disk I/O error" << "读写数据库文件时发生磁盘或网络错误";
    QTest::newRow("refused write") << SQLITE_IOERR_WRITE << "disk I/O error" << "无法写入数据库文件，磁盘可能已满";
    QTest::newRow("cannot open") << SQLITE_CANTOPEN << "unable to open database file" << "无法打开数据库文件";
    QTest::newRow("missing table") << SQLITE_ERROR << "no such table: xmb" << "找不到输入表或查询 'xmb'";
    QTest::newRow("missing table in main") << SQLITE_ERROR << "no such table: main.new" << "找不到输入表或查询 'new'";
    // A refused value or statement: the engine's text tells the user what.
    QTest::newRow("check") << (SQLITE_CONSTRAINT | (1 << 8)) << "CHECK constraint failed: 数量1 >= 0"
                           << "CHECK constraint failed: 数量1 >= 0";
    QTest::newRow("syntax") << SQLITE_ERROR << "near \"x\": syntax error" << "near \"x\": syntax error";
}

void TestStoreErrors::engineTexts()
{
    QFETCH(int, code);
    QFETCH(QString, engine);
    QFETCH(QString, shown);
    QCOMPARE(engineErrorText(code, engine), shown);
}

void TestStoreErrors::emptyFileIsNoDatabase()
{
    test::LedgerFixture fixture(test::LedgerFixture::File::None);
    QFile file(fixture.path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QCOMPARE(errors.messages.size(), 3);
    for (const QString &message : errors.messages)
        QVERIFY2(message.startsWith(QStringLiteral("不可识别的数据库格式 '")) && message.endsWith(QStringLiteral("zarn.mdb'")),
                 qPrintable(message));
    QVERIFY(!dm.ADOQuery1->isActive());
    QVERIFY(!dm.ADOTable1->isActive());
    QCOMPARE(QFileInfo(fixture.path()).size(), 0); // nothing written into it
}

void TestStoreErrors::ledgerThatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // %1: the ledger's path
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("'%1' 是文件夹，不是账本文件");
    QTest::newRow("a pipe") << QStringLiteral("fifo") << QStringLiteral("'%1' 是管道，不是账本文件");
    QTest::newRow("a device") << QStringLiteral("device") << QStringLiteral("'%1' 是设备，不是账本文件");
    QTest::newRow("a loop of links") << QStringLiteral("loop") << QStringLiteral("'%1' 是循环的符号链接，不是账本文件");
    QTest::newRow("a link to a pipe") << QStringLiteral("link to fifo") << QStringLiteral("'%1' 是管道，不是账本文件");
}

void TestStoreErrors::ledgerThatIsNoFile()
{
    // The application's own open of zarn.mdb says what is there instead of
    // a ledger, and opens nothing (a pipe would block the start for ever).
    QFETCH(QString, kind);
    QFETCH(QString, message);
    test::LedgerFixture fixture(test::LedgerFixture::File::None);
    const QByteArray path = QFile::encodeName(fixture.path());
    if (kind == u"folder") {
        QCOMPARE(::mkdir(path.constData(), 0755), 0);
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    } else if (kind == u"device") {
        QCOMPARE(::symlink("/dev/zero", path.constData()), 0);
    } else if (kind == u"loop") {
        QCOMPARE(::symlink("zarn.mdb", path.constData()), 0);
    } else {
        QCOMPARE(::mkfifo((path + ".fifo").constData(), 0644), 0);
        QCOMPARE(::symlink("zarn.mdb.fifo", path.constData()), 0);
    }
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QCOMPARE(errors.messages.size(), 3);
    for (const QString &text : errors.messages)
        QCOMPARE(text, message.arg(fixture.path()));
    QVERIFY(!dm.ADOQuery1->isActive());
    QVERIFY(!dm.ADOTable1->isActive());
}

void TestStoreErrors::missingTableIsNamed_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("ledger") << "xmb";
    QTest::newRow("users") << "new";
}

void TestStoreErrors::missingTableIsNamed()
{
    QFETCH(QString, table);
    test::LedgerFixture fixture;
    fixture.exec(QStringLiteral("drop table \"%1\"").arg(table));
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QCOMPARE(errors.messages, QStringList{QStringLiteral("找不到输入表或查询 '%1'").arg(table)});
    QCOMPARE(dm.ADOQuery1->isActive(), table != u"xmb");
    QCOMPARE(dm.ADOTable1->isActive(), table != u"new");
}

void TestStoreErrors::readOnlyStore_data()
{
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("modifiable");
    QTest::newRow("writable") << 0666 << 0777 << true;
    QTest::newRow("read-only file") << 0444 << 0777 << false;
    QTest::newRow("read-only folder") << 0666 << 0555 << false;
}

void TestStoreErrors::readOnlyStore()
{
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(bool, modifiable);
    test::LedgerFixture fixture;
    fixture.addRow(QStringLiteral("合同号"), {QStringLiteral("A")});
    QCOMPARE(::chmod(QFile::encodeName(fixture.path()).constData(), mode_t(fileMode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(fixture.dir()).constData(), mode_t(folderMode)), 0);
    // The superuser writes whatever the permissions say: run as nobody.
    const bool superuser = ::geteuid() == 0;
    if (superuser)
        QCOMPARE(::seteuid(65534), 0);
    auto restore = qScopeGuard([&] {
        if (superuser && ::seteuid(0) != 0)
            qFatal("could not become the superuser again");
        ::chmod(QFile::encodeName(fixture.dir()).constData(), 0700);
    });
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    QCOMPARE(errors.messages, QStringList());
    QueryDataset *view = dm.ADOQuery1;
    QVERIFY(view->isActive());
    QCOMPARE(view->recordCount(), 1);
    QCOMPARE(view->canModify(), modifiable);
    QCOMPARE(view->fieldByName(QStringLiteral("合同号"))->canModify(), modifiable);
    // 添加记录 and 保存修改 follow: nothing can be typed that cannot be saved.
    QCOMPARE(DatasetAction::enabledFor(DatasetAction::Kind::Insert, view), modifiable);
    QCOMPARE(DatasetAction::enabledFor(DatasetAction::Kind::Delete, view), modifiable);
    if (modifiable) {
        view->insert();
        view->cancel();
        return;
    }
    QVERIFY(test::expectError<DatabaseError>([&] { view->insert(); },
                                             QStringLiteral("ADOQuery1: 不能修改只读数据集")));
    QVERIFY(test::expectError<DatabaseError>([&] { view->edit(); },
                                             QStringLiteral("ADOQuery1: 不能修改只读数据集")));
    QVERIFY(test::expectError<DatabaseError>([&] { view->remove(); },
                                             QStringLiteral("ADOQuery1: 不能修改只读数据集")));
    // A write that reaches the engine anyway is told in Chinese.
    try {
        auto &file = dynamic_cast<SqliteStore &>(dm.ADOConnection1->store());
        Statement(file.handle(), QStringLiteral("delete from xmb")).step();
        QFAIL("the read-only store took a write");
    } catch (const ProviderError &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("不能更新。数据库或对象为只读"))
                     || error.message().startsWith(QStringLiteral("无法打开数据库文件")),
                 qPrintable(error.message()));
    }
}

void TestStoreErrors::lockedStore()
{
    test::LedgerFixture fixture;
    fixture.addRow(QStringLiteral("合同号"), {QStringLiteral("A")});
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(fixture.path()).constData(), &other), SQLITE_OK);
    auto closeOther = qScopeGuard([&] { sqlite3_close(other); });
    QCOMPARE(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    dm.ADOQuery1->edit();
    dm.ADOQuery1->fieldByName(QStringLiteral("凭证号"))->setText(QStringLiteral("V"));
    QVERIFY(test::expectError<ProviderError>([&] { dm.ADOQuery1->post(); },
                                             QStringLiteral("数据库已被其他用户锁定, 请稍后再试")));
    sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
}

QTEST_GUILESS_MAIN(TestStoreErrors)
#include "tst_storeerrors.moc"
