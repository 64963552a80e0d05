// Choosing the store: zarn.ini in the working directory, the tools'
// --database, and what messages may show of a server's connection string.
#include "platform/db/errors.h"
#include "platform/db/storelocation.h"
#include "tests/testsupport.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace zarn;

class TestStoreLocation : public QObject
{
    Q_OBJECT

private slots:
    void serverOrFile_data();
    void serverOrFile();
    void chosenLocation_data();
    void chosenLocation();
    void unusableSettingsStop_data();
    void unusableSettingsStop();
    void passwordsAreNotShown_data();
    void passwordsAreNotShown();
};

void TestStoreLocation::serverOrFile_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("server");
    QTest::newRow("file") << QStringLiteral("zarn.mdb") << false;
    QTest::newRow("file with a path") << QStringLiteral("/srv/ledgers/zarn.mdb") << false;
    QTest::newRow("file name with an equals sign") << QStringLiteral("a=b.mdb") << false;
    QTest::newRow("URI") << QStringLiteral("postgresql://clerk@ledger-host:5432/zarn") << true;
    QTest::newRow("short URI") << QStringLiteral("postgres://ledger-host/zarn") << true;
    QTest::newRow("key=value") << QStringLiteral("host=ledger-host dbname=zarn user=clerk") << true;
}

void TestStoreLocation::serverOrFile()
{
    QFETCH(QString, location);
    QFETCH(bool, server);
    QCOMPARE(isServerLocation(location), server);
}

void TestStoreLocation::chosenLocation_data()
{
    QTest::addColumn<QString>("ini");      // zarn.ini's content; empty: no file
    QTest::addColumn<QString>("option");   // a tool's --database
    QTest::addColumn<QString>("expected");
    const QString url = QStringLiteral("postgresql://clerk@ledger-host:5432/zarn");
    QTest::newRow("no zarn.ini: the file") << QString() << QString() << QStringLiteral("zarn.mdb");
    QTest::newRow("zarn.ini names a server") << QStringLiteral("[database]\nurl=%1\n").arg(url) << QString() << url;
    QTest::newRow("--database over zarn.ini") << QStringLiteral("[database]\nurl=%1\n").arg(url)
                                              << QStringLiteral("other.mdb") << QStringLiteral("other.mdb");
}

void TestStoreLocation::chosenLocation()
{
    QFETCH(QString, ini);
    QFETCH(QString, option);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const auto restore = qScopeGuard([&] {
        QDir::setCurrent(previous);
        setStoreLocationOverride(QString());
    });
    if (!ini.isEmpty()) {
        QFile file(dir.filePath(QStringLiteral("zarn.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini.toUtf8());
    }
    setStoreLocationOverride(option);
    QCOMPARE(storeLocation(QStringLiteral("zarn.mdb")), expected);
}

void TestStoreLocation::unusableSettingsStop_data()
{
    QTest::addColumn<QByteArray>("ini");  // zarn.ini's content; "FOLDER": a folder of that name
    QTest::addColumn<QString>("reason");
    QTest::newRow("no url") << QByteArray("[database]\n") << QStringLiteral("[database] 节中的 url 为空");
    QTest::newRow("an empty url") << QByteArray("[database]\nurl=  \n") << QStringLiteral("[database] 节中的 url 为空");
    QTest::newRow("no [database]") << QByteArray("url=postgresql://ledger-host/zarn\n")
                                   << QStringLiteral("缺少 [database] 节");
    QTest::newRow("an empty file") << QByteArray() << QStringLiteral("缺少 [database] 节");
    QTest::newRow("a folder") << QByteArray("FOLDER") << QStringLiteral("它不是文件");
}

void TestStoreLocation::unusableSettingsStop()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    const QString path = dir.filePath(QStringLiteral("zarn.ini"));
    if (ini == "FOLDER") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("zarn.ini")));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }
    const QString message = QStringLiteral("无法读取配置文件 %1：%2").arg(path, reason);
    QVERIFY(test::expectError<SettingsError>([] { storeLocation(QStringLiteral("zarn.mdb")); }, message));
    QVERIFY(test::expectError<SettingsError>([] { checkStoreSettings(); }, message));
    // A tool's --database names the store by itself.
    setStoreLocationOverride(QStringLiteral("other.mdb"));
    QCOMPARE(storeLocation(QStringLiteral("zarn.mdb")), QStringLiteral("other.mdb"));
    setStoreLocationOverride(QString());
}

void TestStoreLocation::passwordsAreNotShown_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("shown");
    QTest::newRow("URI with a password") << QStringLiteral("postgresql://clerk:s3cret@host:5432/zarn")
                                         << QStringLiteral("postgresql://clerk@host:5432/zarn");
    QTest::newRow("password as a parameter") << QStringLiteral("postgresql://clerk@host/zarn?password=s3cret&sslmode=require")
                                             << QStringLiteral("postgresql://clerk@host/zarn?password=***&sslmode=require");
    QTest::newRow("key=value") << QStringLiteral("host=h user=clerk password=s3cret dbname=zarn")
                               << QStringLiteral("host=h user=clerk password=*** dbname=zarn");
    QTest::newRow("quoted key=value") << QStringLiteral("host=h password = 'se cret' dbname=zarn")
                                      << QStringLiteral("host=h password = *** dbname=zarn");
    QTest::newRow("no password") << QStringLiteral("postgresql://clerk@host/zarn")
                                 << QStringLiteral("postgresql://clerk@host/zarn");
    QTest::newRow("a file is shown as it is") << QStringLiteral("zarn.mdb") << QStringLiteral("zarn.mdb");
}

void TestStoreLocation::passwordsAreNotShown()
{
    QFETCH(QString, location);
    QFETCH(QString, shown);
    QCOMPARE(displayedLocation(location), shown);
}

QTEST_GUILESS_MAIN(TestStoreLocation)
#include "tst_storelocation.moc"
