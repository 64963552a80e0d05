// What the tools say when a file cannot be read or written: in Chinese,
// naming the file the user gave, at once where it can be known before the
// work, and with the user's earlier file left as it was.
#include "tests/filelimit.h"
#include "tests/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zarn::test::ProgramRun;

const QString kZarnDb = QStringLiteral(ZARN_DB_PATH);
const QString kZarnReport = QStringLiteral(ZARN_REPORT_PATH);

ProgramRun run(const QString &program, const QStringList &arguments, const QString &directory)
{
    return zarn::test::runProgram(program, arguments, directory);
}

QByteArray content(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A folder with a ledger of `rows` rows.
void makeLedger(const QString &dir, int rows)
{
    const ProgramRun init = run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--rows"),
                                          QString::number(rows), QStringLiteral("--seed"), QStringLiteral("3")},
                                dir);
    QCOMPARE(init.code, 0);
}

QStringList folderContents(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

} // namespace

class TestToolMessages : public QObject
{
    Q_OBJECT

private slots:
    void reportRefusesAnUnwritableTargetAtOnce_data();
    void reportRefusesAnUnwritableTargetAtOnce();
    void reportOnAFullDisk_data();
    void reportOnAFullDisk();
    void backupOnAFullDisk();
    void copyOnAFullDisk();
    void ledgerThatIsNoFile_data();
    void ledgerThatIsNoFile();
    void unreadableSettings_data();
    void unreadableSettings();
};

void TestToolMessages::reportRefusesAnUnwritableTargetAtOnce_data()
{
    QTest::addColumn<QString>("target"); // relative to the ledger's folder
    QTest::addColumn<QString>("message");
    QTest::newRow("a missing folder") << QStringLiteral("missing/ledger.pdf") << QStringLiteral("文件夹 %1 不存在");
    QTest::newRow("a folder") << QStringLiteral("archive") << QStringLiteral("这是一个文件夹，不是文件名");
    QTest::newRow("a folder name with a slash") << QStringLiteral("archive/") << QStringLiteral("这是一个文件夹，不是文件名");
    QTest::newRow("a file as folder") << QStringLiteral("zarn.mdb/ledger.pdf") << QStringLiteral("不是文件夹");
    QTest::newRow("a read-only folder") << QStringLiteral("locked/ledger.pdf") << QStringLiteral("没有写入权限");
}

void TestToolMessages::reportRefusesAnUnwritableTargetAtOnce()
{
    QFETCH(QString, target);
    QFETCH(QString, message);
    if (target.startsWith(QStringLiteral("locked")) && ::geteuid() == 0)
        QSKIP("run as root, which writes into a read-only folder");
    QTemporaryDir dir;
    makeLedger(dir.path(), 60);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("archive")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("locked"))).constData(), 0555);
    const QStringList before = folderContents(dir.path());
    const ProgramRun report = run(kZarnReport, {QStringLiteral("-o"), target}, dir.path());
    QCOMPARE(report.code, 1);
    QVERIFY2(report.errors.contains(QStringLiteral("zarn-report: 无法写入 %1：").arg(target)), qPrintable(report.errors));
    QVERIFY2(report.errors.contains(message.contains(u'%') ? message.arg(dir.filePath(QStringLiteral("missing")))
                                                           : message),
             qPrintable(report.errors));
    // Refused before the ledger was read: no progress was shown.
    QVERIFY2(!report.errors.contains(u'%'), qPrintable(report.errors));
    QCOMPARE(folderContents(dir.path()), before);
    QVERIFY(folderContents(dir.filePath(QStringLiteral("archive"))).isEmpty());
}

void TestToolMessages::reportOnAFullDisk_data()
{
    QTest::addColumn<double>("at"); // where the disk is full, as a share of the finished PDF
    QTest::newRow("at the start") << 0.0;
    QTest::newRow("in the middle") << 0.5;
    QTest::newRow("at the last byte") << 1.0;
}

void TestToolMessages::reportOnAFullDisk()
{
    QFETCH(double, at);
    QTemporaryDir dir;
    makeLedger(dir.path(), 60);
    const QString target = dir.filePath(QStringLiteral("ledger.pdf"));
    QCOMPARE(run(kZarnReport, {QStringLiteral("-o"), target}, dir.path()).code, 0);
    const qint64 size = QFileInfo(target).size();
    write(target, "the earlier report");
    const QStringList before = folderContents(dir.path());
    // The run's own files in the temporary folder meet the same limit.
    QTemporaryDir temporary;
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    const ProgramRun report = zarn::test::runWithFileLimit(kZarnReport, {QStringLiteral("-o"), target}, dir.path(),
                                                           std::min(qint64(size * at), size - 1));
    qunsetenv("TMPDIR");
    QCOMPARE(report.code, 1);
    QVERIFY2(report.errors.contains(QStringLiteral("zarn-report: 无法写入 %1：磁盘已满").arg(target)),
             qPrintable(report.errors));
    QVERIFY2(!report.errors.contains(QStringLiteral("未知错误")), qPrintable(report.errors));
    QCOMPARE(content(target), QByteArray("the earlier report"));
    QCOMPARE(folderContents(dir.path()), before);
    // (Qt keeps its runtime folder there when the system names none.)
    QCOMPARE(folderContents(temporary.path()).filter(QStringLiteral("zarn")), QStringList());
    QCOMPARE(folderContents(temporary.path()).size(), folderContents(temporary.path()).count(QStringLiteral("runtime-root")));
}

void TestToolMessages::backupOnAFullDisk()
{
    QTemporaryDir dir;
    makeLedger(dir.path(), 2000);
    const QString copy = dir.filePath(QStringLiteral("copy.mdb"));
    const ProgramRun backup = zarn::test::runWithFileLimit(kZarnDb, {QStringLiteral("backup"), copy}, dir.path(), 64 * 1024);
    QCOMPARE(backup.code, 1);
    QVERIFY2(backup.errors.contains(QStringLiteral("备份到 %1 失败：磁盘已满").arg(copy)), qPrintable(backup.errors));
    QVERIFY2(!backup.errors.contains(QStringLiteral("database or disk is full")), qPrintable(backup.errors));
    QVERIFY(!QFileInfo::exists(copy));
}

void TestToolMessages::copyOnAFullDisk()
{
    QTemporaryDir dir;
    makeLedger(dir.path(), 2000);
    const QString copy = dir.filePath(QStringLiteral("copy.mdb"));
    const ProgramRun copied = zarn::test::runWithFileLimit(kZarnDb, {QStringLiteral("copy"), QStringLiteral("zarn.mdb"), copy},
                                                           dir.path(), 64 * 1024);
    QCOMPARE(copied.code, 1);
    QVERIFY2(copied.errors.contains(QStringLiteral("复制到 %1 失败：").arg(copy)), qPrintable(copied.errors));
    // A full disk, or (where the system did not say why) a refused write that may be one.
    QVERIFY2(copied.errors.contains(QStringLiteral("磁盘已满")) || copied.errors.contains(QStringLiteral("磁盘可能已满")),
             qPrintable(copied.errors));
    QVERIFY2(!copied.errors.contains(QStringLiteral("database or disk is full")), qPrintable(copied.errors));
}

void TestToolMessages::ledgerThatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // %1: the ledger's path
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("'%1' 是文件夹，不是账本文件");
    QTest::newRow("a pipe") << QStringLiteral("fifo") << QStringLiteral("'%1' 是管道，不是账本文件");
    QTest::newRow("a device") << QStringLiteral("/dev/zero") << QStringLiteral("'%1' 是设备，不是账本文件");
    QTest::newRow("a loop of links") << QStringLiteral("loop") << QStringLiteral("'%1' 是循环的符号链接，不是账本文件");
    QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("找不到文件 '%1'");
}

void TestToolMessages::ledgerThatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString ledger = dir.filePath(QStringLiteral("zarn.mdb"));
    const QByteArray path = QFile::encodeName(ledger);
    if (kind == u"folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("zarn.mdb")));
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    } else if (kind == u"loop") {
        QCOMPARE(::symlink("zarn.mdb", path.constData()), 0);
    } else if (kind != u"missing") {
        ledger = kind;
    }
    // The report, reading the ledger of its folder or the one it is given.
    const ProgramRun report = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("r.pdf"), QStringLiteral("--database"),
                                                ledger},
                                  dir.path());
    QCOMPARE(report.code, 1);
    QVERIFY2(report.errors.contains(message.arg(ledger)), qPrintable(report.errors));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("r.pdf"))));
    // The backup of the folder's ledger.
    if (ledger == kind)
        return;
    const ProgramRun backup = run(kZarnDb, {QStringLiteral("backup"), QStringLiteral("copy.mdb")}, dir.path());
    QCOMPARE(backup.code, 1);
    QVERIFY2(backup.errors.contains(message.arg(ledger)), qPrintable(backup.errors));
}

void TestToolMessages::unreadableSettings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("reason");
    QByteArray noise;
    for (int i = 0; i < 512; ++i)
        noise.append(char((i * 7919 + 13) % 256));
    QTest::newRow("random bytes") << noise << QString();
    QTest::newRow("no [database]") << QByteArray("[server]\nurl=postgresql://ledger-host/zarn\n")
                                   << QStringLiteral("缺少 [database] 节");
    QTest::newRow("an empty url") << QByteArray("[database]\nurl=\n") << QStringLiteral("[database] 节中的 url 为空");
}

void TestToolMessages::unreadableSettings()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    makeLedger(dir.path(), 30);
    write(dir.filePath(QStringLiteral("zarn.ini")), ini);
    const QString said = QStringLiteral("无法读取配置文件 %1：").arg(dir.filePath(QStringLiteral("zarn.ini"))) + reason;
    // The file ledger beside it is not opened instead.
    const ProgramRun report = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("r.pdf")}, dir.path());
    QCOMPARE(report.code, 1);
    QVERIFY2(report.errors.contains(said), qPrintable(report.errors));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("r.pdf"))));
    const ProgramRun exported = run(kZarnDb, {QStringLiteral("export"), QStringLiteral("r.csv")}, dir.path());
    QCOMPARE(exported.code, 1);
    QVERIFY2(exported.errors.contains(said), qPrintable(exported.errors));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("r.csv"))));
}

QTEST_GUILESS_MAIN(TestToolMessages)
#include "tst_toolmessages.moc"
