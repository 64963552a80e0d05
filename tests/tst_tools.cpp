// The command-line tools: zarn-db creating, backing up and checking ledger
// files, zarn-report writing the ledger report as a PDF.
#include "tests/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {

using Run = zarn::test::ProgramRun;

// Runs a tool to completion with the given folder as its working directory. Relative names such as
// zarn.mdb, and the default ledger, then resolve inside the test's temporary folder. The result
// carries the exit code and the captured output and error text.
Run run(const QString &program, const QStringList &arguments, const QString &directory)
{
    return zarn::test::runProgram(program, arguments, directory);
}

// Counts a ledger's rows without opening the file under test. The file is copied into a fresh
// fixture made with File::None, and the copy's count is returned, so the file itself keeps its
// bytes. The tests compare this count with the row numbers given to init.
qint64 ledgerRows(const QString &path)
{
    zarn::test::LedgerFixture fixture(zarn::test::LedgerFixture::File::None);
    QFile::copy(path, fixture.path());
    return fixture.count();
}

// Counts page objects by scanning the raw bytes for "/Type /Page", an 11-byte pattern, and
// skipping a match whose next byte is "s", which would be a "/Type /Pages" node. For "/Type /Page
// /Parent" the byte at offset 11 is a blank and counts; for "/Type /Pages" it is "s" and does not.
// Returns -1 when the file cannot be opened.
int pageCount(const QString &pdf)
{
    QFile file(pdf);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray content = file.readAll();
    int count = 0;
    // Each search restarts one byte after the previous match, and the loop ends when indexOf
    // returns -1.
    for (qsizetype at = content.indexOf("/Type /Page"); at >= 0; at = content.indexOf("/Type /Page", at + 1))
        if (content.mid(at + 11, 1) != "s")
            ++count;
    return count;
}

// SHA-1 of the whole file, used only to show whether a file's bytes changed between two points in
// a test.
QByteArray digest(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// ZARN_DB_PATH and ZARN_REPORT_PATH are macros not defined in this file, so the paths of the two
// tools under test come from the build.
const QString kZarnDb = QStringLiteral(ZARN_DB_PATH);
const QString kZarnReport = QStringLiteral(ZARN_REPORT_PATH);

} // namespace

class TestTools : public QObject
{
    Q_OBJECT

private slots:
    void usageErrors_data();
    void usageErrors();
    void initRefusesAnExistingFile();
    void demoLedger();
    void syntheticRowsAreDeterministic();
    void killedInitLeavesNoLedger();
    void backupMakesACheckedCopy();
    void backupRefusesToOverwrite();
    void backupWhileTheLedgerIsWritten();
    void checkSaysWhatItFound_data();
    void checkSaysWhatItFound();
    void reportPdf();
    void reportWithoutDatabase();
    void reportInParts();
    void joinedReportReadsAsOne_data();
    void joinedReportReadsAsOne();
    void reportRefusesToWriteOverTheLedger_data();
    void reportRefusesToWriteOverTheLedger();
    void reportPagesBeyondTheEnd_data();
    void reportPagesBeyondTheEnd();
    void killedReportLeavesTheOldFile_data();
    void killedReportLeavesTheOldFile();
    void reportTextExtractsAsPrinted_data();
    void reportTextExtractsAsPrinted();
    void longReportLeavesTheLedgerFreeToWrite_data();
    void longReportLeavesTheLedgerFreeToWrite();
    void reportOfManyFilesReadsAsOne();
    void partRefusesAChangedLedger();

private:
    // Shared by both data rows of joinedReportReadsAsOne. The first row makes the 11,000-row
    // ledger and one.pdf here. The second row finds one.pdf already present and reuses both, so
    // the slow one-piece report is written once per run.
    QTemporaryDir m_joinDir; // the ledger the joins are compared on
};

// Each row is a malformed command line for one of the two tools. A usage error must exit with code
// 2 and print that tool's usage line, and must create no file in the working folder.
void TestTools::usageErrors_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("db: nothing") << kZarnDb << QStringList();
    QTest::newRow("db: unknown command") << kZarnDb << QStringList{QStringLiteral("create"), QStringLiteral("x.mdb")};
    QTest::newRow("db: no file") << kZarnDb << QStringList{QStringLiteral("init")};
    QTest::newRow("db: rows without number") << kZarnDb << QStringList{QStringLiteral("init"), QStringLiteral("x.mdb"), QStringLiteral("--rows")};
    // A negative row count is a usage error, and so is --seed given without --rows in the next
    // row.
    QTest::newRow("db: negative rows") << kZarnDb << QStringList{QStringLiteral("init"), QStringLiteral("x.mdb"), QStringLiteral("--rows"), QStringLiteral("-3")};
    QTest::newRow("db: seed alone") << kZarnDb << QStringList{QStringLiteral("init"), QStringLiteral("x.mdb"), QStringLiteral("--seed"), QStringLiteral("4")};
    QTest::newRow("db: backup without destination") << kZarnDb << QStringList{QStringLiteral("backup")};
    QTest::newRow("db: backup to two places") << kZarnDb << QStringList{QStringLiteral("backup"), QStringLiteral("x.mdb"), QStringLiteral("y.mdb")};
    QTest::newRow("db: check two files") << kZarnDb << QStringList{QStringLiteral("check"), QStringLiteral("x.mdb"), QStringLiteral("y.mdb")};
    QTest::newRow("report: no output") << kZarnReport << QStringList();
    // A descending range such as 3-1 and a job count of 0 are both rejected as usage errors.
    QTest::newRow("report: bad range") << kZarnReport << QStringList{QStringLiteral("-o"), QStringLiteral("a.pdf"), QStringLiteral("--pages"), QStringLiteral("3-1")};
    QTest::newRow("report: bad jobs") << kZarnReport << QStringList{QStringLiteral("-o"), QStringLiteral("a.pdf"), QStringLiteral("--jobs"), QStringLiteral("0")};
    QTest::newRow("report: stray argument") << kZarnReport << QStringList{QStringLiteral("-o"), QStringLiteral("a.pdf"), QStringLiteral("b")};
}

void TestTools::usageErrors()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    const Run result = run(program, arguments, dir.path());
    // Code 2 sets usage errors apart from code 1, which the other tests expect for refusals such
    // as an existing file or a missing ledger.
    QCOMPARE(result.code, 2);
    // The report tool speaks Chinese.
    QVERIFY2(result.errors.contains(program == kZarnReport ? QStringLiteral("用法：") : QStringLiteral("usage:")),
             qPrintable(result.errors));
    // Even rows that name x.mdb must fail before that file is created.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.mdb"))));
}

// Running init a second time on the demo ledger must exit with code 1 and say the file exists. The
// SHA-1 digests taken before and after must match.
void TestTools::initRefusesAnExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zarn.mdb"));
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), path, QStringLiteral("--demo")}, dir.path()).code, 0);
    const QByteArray before = digest(path);
    const Run again = run(kZarnDb, {QStringLiteral("init"), path}, dir.path());
    QCOMPARE(again.code, 1);
    QVERIFY(again.errors.contains(QStringLiteral("已存在")));
    QCOMPARE(digest(path), before);
}

// The demo ledger must look like the application's own. It must have a user row in table new, at
// least 24 ledger rows, and no row lacking a contract number or a date.
void TestTools::demoLedger()
{
    QTemporaryDir dir;
    QVERIFY(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--demo")}, dir.path()).code == 0);
    // The queries run on a copy in a fixture, never on the file init wrote.
    zarn::test::LedgerFixture fixture(zarn::test::LedgerFixture::File::None);
    QFile::copy(dir.filePath(QStringLiteral("zarn.mdb")), fixture.path());
    QCOMPARE(fixture.query(QStringLiteral("select us from new limit 1")), QStringList{QStringLiteral("管理员")});
    QVERIFY(fixture.count() >= 24);
    QCOMPARE(fixture.query(QStringLiteral("select count(*) from xmb where \"合同号\" is null or \"日期\" is null")),
             QStringList{QStringLiteral("0")});
    // The schema the application expects, with the index on the contract number.
    QCOMPARE(fixture.query(QStringLiteral("select count(*) from sqlite_master where type = 'index' and tbl_name = 'xmb'")),
             QStringList{QStringLiteral("1")});
}

// Two ledgers made with the same --rows and --seed must be byte-identical. The synthetic rows
// therefore depend on those arguments, not on the time of the run or on the file name.
void TestTools::syntheticRowsAreDeterministic()
{
    QTemporaryDir dir;
    for (const char *name : {"a.mdb", "b.mdb"})
        QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QString::fromLatin1(name), QStringLiteral("--rows"),
                               QStringLiteral("300"), QStringLiteral("--seed"), QStringLiteral("5")},
                     dir.path())
                     .code,
                 0);
    QCOMPARE(digest(dir.filePath(QStringLiteral("a.mdb"))), digest(dir.filePath(QStringLiteral("b.mdb"))));
}

// A two-million-row init is slow enough to be killed partway through. The test reads the progress
// on standard error until it shows the row total, so the kill lands after writing has begun. No
// partial big.mdb may be left behind.
void TestTools::killedInitLeavesNoLedger()
{
    QTemporaryDir dir;
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(kZarnDb, {QStringLiteral("init"), QStringLiteral("big.mdb"), QStringLiteral("--rows"),
                            QStringLiteral("2000000")});
    QVERIFY(process.waitForStarted());
    QByteArray progress;
    // Killed while the rows are being written, after the tables exist.
    while (!progress.contains(" / 2000000") && process.state() == QProcess::Running) {
        process.waitForReadyRead(1000);
        progress += process.readAllStandardError();
    }
    QVERIFY2(progress.contains(" / 2000000"), progress.constData());
    // On Unix QProcess::kill sends SIGKILL, which cannot be caught, so the tool gets no chance to
    // delete anything on its way out.
    process.kill();
    process.waitForFinished(10000);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("big.mdb"))));
    // A second run is not refused and makes the whole file.
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("big.mdb"), QStringLiteral("--rows"), QStringLiteral("10")},
                 dir.path())
                 .code,
             0);
    QCOMPARE(ledgerRows(dir.filePath(QStringLiteral("big.mdb"))), 10);
}

// backup takes only the destination and copies the working folder's zarn.mdb. The demo ledger
// holds 36 rows, and the output must give that count along with the integrity message.
void TestTools::backupMakesACheckedCopy()
{
    QTemporaryDir dir;
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--demo")}, dir.path()).code, 0);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("copies")));
    const Run backup = run(kZarnDb, {QStringLiteral("backup"), QStringLiteral("copies/1.mdb")}, dir.path());
    QCOMPARE(backup.code, 0);
    QVERIFY2(backup.output.contains(QStringLiteral("36 行")) && backup.output.contains(QStringLiteral("完整性检查通过")),
             qPrintable(backup.output));
    QCOMPARE(ledgerRows(dir.filePath(QStringLiteral("copies/1.mdb"))), 36);
    // The copies folder must hold 1.mdb alone, hidden files included, so no journal or temporary
    // file is left beside the copy.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("copies"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("1.mdb")});
    // The copy opens in the application like the original.
    zarn::test::LedgerFixture fixture(zarn::test::LedgerFixture::File::None);
    QFile::copy(dir.filePath(QStringLiteral("copies/1.mdb")), fixture.path());
    QCOMPARE(fixture.query(QStringLiteral("select us from new limit 1")), QStringList{QStringLiteral("管理员")});
    // Without a ledger there is nothing to copy.
    QTemporaryDir empty;
    // In an empty folder there is no zarn.mdb. backup exits with code 1, says it cannot find the
    // file, and creates neither the destination nor a ledger.
    const Run none = run(kZarnDb, {QStringLiteral("backup"), QStringLiteral("1.mdb")}, empty.path());
    QCOMPARE(none.code, 1);
    QVERIFY2(none.errors.contains(QStringLiteral("找不到文件")), qPrintable(none.errors));
    QCOMPARE(QDir(empty.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// An existing destination, here a second ledger made by init, is refused with code 1, and its
// digest stays the same.
void TestTools::backupRefusesToOverwrite()
{
    QTemporaryDir dir;
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--demo")}, dir.path()).code, 0);
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("old.mdb")}, dir.path()).code, 0);
    const QByteArray before = digest(dir.filePath(QStringLiteral("old.mdb")));
    const Run backup = run(kZarnDb, {QStringLiteral("backup"), QStringLiteral("old.mdb")}, dir.path());
    QCOMPARE(backup.code, 1);
    QVERIFY2(backup.errors.contains(QStringLiteral("已存在")), qPrintable(backup.errors));
    QCOMPARE(digest(dir.filePath(QStringLiteral("old.mdb"))), before);
}

void TestTools::backupWhileTheLedgerIsWritten()
{
    QTemporaryDir dir;
    // Starting from 20,000 rows gives each backup real work while the writer keeps committing.
    // Each of the three copies must turn out to be a complete snapshot.
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--rows"), QStringLiteral("20000")},
                 dir.path())
                 .code,
             0);
    // Another process adds rows in transactions of 100 as fast as it can,
    // waiting for locks as the application does, until told to stop; then
    // it adds one batch more.
    QProcess writer;
    writer.setWorkingDirectory(dir.path());
    // The writer checks for the stop file before each batch but breaks only after committing it,
    // so one more batch lands after the file appears. begin immediate takes the write lock at the
    // start of each transaction. The 30-second timeout makes the writer wait out the backup's
    // locks instead of failing. It prints a line once, after its first batch commits.
    writer.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral(
                     "import os, sqlite3\n"
                     "db = sqlite3.connect('zarn.mdb', timeout=30, isolation_level=None)\n"
                     "batch = 0\n"
                     "while True:\n"
                     "    stop = os.path.exists('stop')\n"
                     "    db.execute('begin immediate')\n"
                     "    db.executemany('insert into xmb (\"合同号\", \"产品名称\", \"数量1\", \"收入\") values (?, ?, ?, ?)',\n"
                     "                   [('W%d' % batch, '写入中的行' * 8, i, 1.5) for i in range(100)])\n"
                     "    db.execute('commit')\n"
                     "    batch += 1\n"
                     "    if batch == 1:\n"
                     "        print('writing', flush=True)\n"
                     "    if stop:\n"
                     "        break\n")});
    // The writer's first line means at least one batch of 100 rows is committed, so every copy
    // should hold more than 20,000 rows.
    QVERIFY(writer.waitForReadyRead(30000));
    QStringList copies;
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("copy%1.mdb").arg(i);
        const Run backup = run(kZarnDb, {QStringLiteral("backup"), name}, dir.path());
        QVERIFY2(backup.code == 0, qPrintable(backup.errors));
        copies << name;
    }
    // The stop file is made only after all three backups have ended, so the writer's final batch
    // comes after every copy.
    QFile stop(dir.filePath(QStringLiteral("stop")));
    QVERIFY(stop.open(QIODevice::WriteOnly));
    stop.close();
    QVERIFY(writer.waitForFinished(120000));
    QCOMPARE(writer.exitCode(), 0);
    // Counted after the writer has exited, so this includes the batch that followed the stop file.
    const qint64 finalRows = ledgerRows(dir.filePath(QStringLiteral("zarn.mdb")));
    for (const QString &copy : copies) {
        const Run check = run(kZarnDb, {QStringLiteral("check"), copy}, dir.path());
        QVERIFY2(check.code == 0 && check.output.contains(QStringLiteral("完好")), qPrintable(check.output));
        // Taken while the writer wrote, between two of its transactions,
        // never inside one.
        const qint64 rows = ledgerRows(dir.filePath(copy));
        // A copy taken after 7 committed batches holds 20,700 rows: more than 20,000, a whole
        // number of batches beyond it, and fewer than the final count. A count such as 20,750
        // would mean the copy caught half a transaction.
        QVERIFY2(rows > 20000 && rows < finalRows && (rows - 20000) % 100 == 0, qPrintable(QString::number(rows)));
    }
}

// Each row names a way to damage the ledger, the expected exit code, and a text that must appear.
// The sound row quotes the whole summary: a ledger made with --rows 3000 reports 3000 rows and 0
// users.
void TestTools::checkSaysWhatItFound_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("sound") << "" << 0 << "zarn.mdb 完好：完整性检查未发现问题；账簿 xmb 有 3000 行，用户表 new 有 0 个用户。";
    QTest::newRow("missing") << "remove" << 1 << "找不到文件";
    QTest::newRow("not a database") << "text" << 1 << "不是可识别的数据库文件";
    QTest::newRow("damaged pages") << "pages" << 1 << "zarn.mdb 已损坏";
    QTest::newRow("no ledger table") << "drop" << 1 << "缺少账簿表 xmb";
}

void TestTools::checkSaysWhatItFound()
{
    QFETCH(QString, damage);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zarn.mdb"));
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--rows"), QStringLiteral("3000")},
                 dir.path())
                 .code,
             0);
    // The QFile is opened only in the text and pages cases; closing a file that was never opened
    // does nothing.
    QFile file(path);
    if (damage == u"remove") {
        QVERIFY(file.remove());
    } else if (damage == u"text") {
        // Truncating the file and writing comma-separated text leaves a file of the same name that
        // is not a database at all.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("合同号,凭证号\nKS-1,记-1\n");
    } else if (damage == u"pages") {
        // Scribble over the headers of the pages in the middle of the file,
        // where the ledger's rows are.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Starts at a third of the file rounded down to a multiple of 4096 and writes 64 bytes of
        // 0xA5 at each multiple up to two thirds. For a file of 1,228,800 bytes, the loop starts
        // at 409,600 and stops before 819,200, overwriting 100 blocks.
        for (qint64 at = file.size() / 3 / 4096 * 4096; at < file.size() * 2 / 3; at += 4096) {
            file.seek(at);
            file.write(QByteArray(64, '\xA5'));
        }
    } else if (damage == u"drop") {
        // The table is dropped in a fixture copy. The original is removed before the copy goes
        // back, because QFile::copy does not overwrite an existing file.
        zarn::test::LedgerFixture fixture(zarn::test::LedgerFixture::File::None);
        QFile::copy(path, fixture.path());
        fixture.exec(QStringLiteral("drop table xmb"));
        QFile::remove(path);
        QFile::copy(fixture.path(), path);
    }
    file.close();
    // The working directory's ledger by default, or the file named.
    for (const QStringList &arguments : {QStringList{QStringLiteral("check")},
                                         QStringList{QStringLiteral("check"), QStringLiteral("zarn.mdb")}}) {
        const Run check = run(kZarnDb, arguments, dir.path());
        QCOMPARE(check.code, code);
        // Output and errors are searched together, so the test does not depend on which stream a
        // message goes to.
        QVERIFY2((check.output + check.errors).contains(message), qPrintable(check.output + check.errors));
    }
}

void TestTools::reportPdf()
{
    QTemporaryDir dir;
    // 60 rows make 3 pages. The tool's summary on standard error and the page objects counted in
    // the PDF must agree on that.
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--rows"), QStringLiteral("60")},
                 dir.path())
                 .code,
             0);
    const Run all = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("all.pdf")}, dir.path());
    QCOMPARE(all.code, 0);
    QVERIFY2(all.errors.contains(QStringLiteral("3 页，60 行")), qPrintable(all.errors));
    QCOMPARE(pageCount(dir.filePath(QStringLiteral("all.pdf"))), 3);
    // One contract's rows, as the search finds them: blanks around the text do not matter.
    zarn::test::LedgerFixture fixture(zarn::test::LedgerFixture::File::None);
    QFile::copy(dir.filePath(QStringLiteral("zarn.mdb")), fixture.path());
    // Takes the first row's contract number and counts its rows straight from the ledger, so the
    // filtered report is checked against the data itself.
    const QString contract = fixture.query(QStringLiteral("select \"合同号\" from xmb limit 1")).value(0);
    const QString rows = fixture.query(QStringLiteral("select count(*) from xmb where \"合同号\" = '%1'").arg(contract)).value(0);
    // The contract number is padded with a blank on each side. The report must still match it and
    // print a single page holding all of that contract's rows.
    const Run one = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("one.pdf"), QStringLiteral("--contract"),
                                      QStringLiteral(" ") + contract + QStringLiteral(" ")},
                        dir.path());
    QCOMPARE(one.code, 0);
    QVERIFY2(one.errors.contains(QStringLiteral("1 页，%1 行").arg(rows)), qPrintable(one.errors));
}

// With no zarn.mdb in the working folder, the report exits with code 1 and says the file cannot be
// found. It must not leave a new, empty ledger behind while trying to open one.
void TestTools::reportWithoutDatabase()
{
    QTemporaryDir dir;
    const Run result = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("x.pdf")}, dir.path());
    QCOMPARE(result.code, 1);
    QVERIFY2(result.errors.contains(QStringLiteral("找不到文件")), qPrintable(result.errors));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("zarn.mdb"))));
}

void TestTools::reportInParts()
{
    // 11,000 rows: 408 pages, written by two processes and joined.
    QTemporaryDir dir;
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--rows"), QStringLiteral("11000")},
                 dir.path())
                 .code,
             0);
    // The same ledger is reported with one job and with two, and both files must end up with 408
    // page objects.
    const Run whole = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("one.pdf"), QStringLiteral("--jobs"), QStringLiteral("1")},
                          dir.path());
    QCOMPARE(whole.code, 0);
    const Run parts = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("two.pdf"), QStringLiteral("--jobs"), QStringLiteral("2")},
                          dir.path());
    QCOMPARE(parts.code, 0);
    QVERIFY2(parts.errors.contains(QStringLiteral("分 2 部分")), qPrintable(parts.errors));
    // qpdf read the parts as they were written, with nothing to repair.
    QVERIFY2(!parts.errors.contains(QStringLiteral("WARNING")), qPrintable(parts.errors));
    QCOMPARE(pageCount(dir.filePath(QStringLiteral("one.pdf"))), 408);
    QCOMPARE(pageCount(dir.filePath(QStringLiteral("two.pdf"))), 408);
    // The joined file reads like the one written in one piece, page by page.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The page counts above are checked even where pdftotext is missing; only the text comparison
    // is skipped.
    if (pdftotext.isEmpty())
        QSKIP("pdftotext is not installed");
    // Pages 1 and 408 are the ends, and 204 and 205 sit on either side of the middle. Each page's
    // text must be non-empty and identical in both files.
    for (const char *page : {"1", "204", "205", "408"}) {
        QStringList texts;
        for (const char *file : {"one.pdf", "two.pdf"}) {
            QProcess process;
            process.start(pdftotext, {QStringLiteral("-f"), QString::fromLatin1(page), QStringLiteral("-l"),
                                      QString::fromLatin1(page), dir.filePath(QString::fromLatin1(file)), QStringLiteral("-")});
            QVERIFY(process.waitForFinished(60000));
            QCOMPARE(process.exitCode(), 0);
            texts << QString::fromUtf8(process.readAllStandardOutput());
        }
        QVERIFY2(!texts[0].trimmed().isEmpty(), page);
        QCOMPARE(texts[1], texts[0]);
    }
    // A range alone.
    const Run range = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("range.pdf"), QStringLiteral("--pages"),
                                        QStringLiteral("2-3")},
                          dir.path());
    QCOMPARE(range.code, 0);
    QCOMPARE(pageCount(dir.filePath(QStringLiteral("range.pdf"))), 2);
}

// Two and three parts. With 408 pages, 204/205 is the middle and 136/137 and 272/273 are the
// thirds, which is why mutool draws exactly those pages below.
void TestTools::joinedReportReadsAsOne_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::newRow("two parts") << "2";
    QTest::newRow("three parts") << "3";
}

void TestTools::joinedReportReadsAsOne()
{
    // 11,000 rows: 408 pages. Each part brings its own font subsets; the
    // joined file is one sound document that reads as the one written in
    // one piece: every page's text in order, its fonts embedded, its title.
    QFETCH(QString, jobs);
    // A missing tool skips the whole test, with the tool's name as the reason.
    for (const char *tool : {"qpdf", "pdftotext", "pdfinfo", "pdffonts", "mutool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(tool);
    // One ledger and its report written in one piece, for every row.
    QTemporaryDir &dir = m_joinDir;
    // On the second data row one.pdf already exists and this setup is skipped. If the first row
    // failed before writing one.pdf, the second row makes it.
    if (!QFile::exists(dir.filePath(QStringLiteral("one.pdf")))) {
        QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--rows"), QStringLiteral("11000")},
                     dir.path())
                     .code,
                 0);
        QCOMPARE(run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("one.pdf"), QStringLiteral("--jobs"), QStringLiteral("1")},
                     dir.path())
                     .code,
                 0);
    }
    const Run parts = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("joined.pdf"), QStringLiteral("--jobs"), jobs},
                          dir.path());
    QCOMPARE(parts.code, 0);
    QVERIFY2(parts.errors.contains(QStringLiteral("分 %1 部分").arg(jobs)), qPrintable(parts.errors));
    // Runs a tool in the shared folder and returns its standard output followed by its standard
    // error. When code is given, it receives the exit code. Waits at most two minutes.
    auto output = [&dir](const QString &tool, QStringList arguments, int *code = nullptr) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(QStandardPaths::findExecutable(tool), arguments);
        process.waitForFinished(120000);
        if (code)
            *code = process.exitCode();
        return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    };
    int code = -1;
    // qpdf --check must exit with 0, report no syntax or stream errors, and print no warning.
    const QString check = output(QStringLiteral("qpdf"), {QStringLiteral("--check"), QStringLiteral("joined.pdf")}, &code);
    QCOMPARE(code, 0);
    QVERIFY2(check.contains(QStringLiteral("No syntax or stream encoding errors found")), qPrintable(check));
    QVERIFY2(!check.contains(QStringLiteral("WARNING")), qPrintable(check));
    const QString info = output(QStringLiteral("pdfinfo"), {QStringLiteral("joined.pdf")});
    // pdfinfo must show 408 pages and zarn as the Creator of the joined file.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages: +408\\n"))), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Creator: +zarn\\n"))), qPrintable(info));
    // The title line is taken from the one-piece report, whatever its text. The joined file's
    // pdfinfo must begin with that same line, so the join keeps the document title.
    const QString title = output(QStringLiteral("pdfinfo"), {QStringLiteral("one.pdf")}).section(u'\n', 0, 0);
    QVERIFY2(title.startsWith(QStringLiteral("Title:")), qPrintable(title));
    QVERIFY2(info.startsWith(title + u'\n'), qPrintable(info));
    // Every font of every part embedded and with its text map.
    const QStringList fonts = output(QStringLiteral("pdffonts"), {QStringLiteral("joined.pdf")}).split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(fonts.size() >= jobs.toInt());
    for (const QString &font : fonts) {
        // Columns are counted from the end because a font's type can contain blanks, as in CID
        // TrueType. The last two tokens are the object number and generation, so end minus 3 is
        // the uni column and end minus 5 is the emb column.
        const QStringList columns = font.split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(columns.size() >= 7, qPrintable(font));
        QCOMPARE(columns[columns.size() - 5], QStringLiteral("yes")); // embedded
        QCOMPARE(columns[columns.size() - 3], QStringLiteral("yes")); // its text map
    }
    // The whole text, in the order it was written.
    const QString joinedText = output(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("joined.pdf"), QStringLiteral("-")}, &code);
    QCOMPARE(code, 0);
    const QString oneText = output(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("one.pdf"), QStringLiteral("-")});
    QVERIFY(oneText.count(u'\f') == 408);
    QVERIFY(joinedText == oneText);
    // Drawn by another reader, the first and last page of each part without a complaint.
    const QString drawn = output(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-o"), QStringLiteral("page%d.png"),
                                                           QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("joined.pdf"),
                                                           QStringLiteral("1,136,137,204,205,272,273,408")},
                                 &code);
    QCOMPARE(code, 0);
    QVERIFY2(!drawn.contains(QStringLiteral("error"), Qt::CaseInsensitive), qPrintable(drawn));
    // A non-empty page408.png shows the last page was actually drawn.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("page408.png"))).size() > 0);
}

// Four names that all reach the ledger file: its plain name, a path into sub and back out, a
// symbolic link and a hard link.
void TestTools::reportRefusesToWriteOverTheLedger_data()
{
    QTest::addColumn<QString>("output");
    QTest::newRow("its name") << "zarn.mdb";
    QTest::newRow("through the folder") << "./sub/../zarn.mdb";
    QTest::newRow("a link to it") << "link.pdf";
    QTest::newRow("another name of the file") << "hard.pdf";
}

void TestTools::reportRefusesToWriteOverTheLedger()
{
    QFETCH(QString, output);
    QTemporaryDir dir;
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--rows"), QStringLiteral("11000")},
                 dir.path())
                 .code,
             0);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // The symbolic link's target is the relative name zarn.mdb, resolved from the folder the link
    // is in.
    QVERIFY(QFile::link(QStringLiteral("zarn.mdb"), dir.filePath(QStringLiteral("link.pdf"))));
    // POSIX link() makes hard.pdf a second name of the same file. Its path shares nothing with
    // zarn.mdb, so looking at names alone cannot show it is the ledger.
    QCOMPARE(::link(QFile::encodeName(dir.filePath(QStringLiteral("zarn.mdb"))).constData(),
                    QFile::encodeName(dir.filePath(QStringLiteral("hard.pdf"))).constData()),
             0);
    const QByteArray before = digest(dir.filePath(QStringLiteral("zarn.mdb")));
    // The two-process way of a long report too (11,000 rows: 408 pages).
    for (const char *jobs : {"1", "2"}) {
        const Run result = run(kZarnReport, {QStringLiteral("-o"), output, QStringLiteral("--jobs"), QString::fromLatin1(jobs)},
                               dir.path());
        QCOMPARE(result.code, 1);
        QVERIFY2(result.errors.contains(QStringLiteral("就是正在使用的账簿")), qPrintable(result.errors));
        QCOMPARE(digest(dir.filePath(QStringLiteral("zarn.mdb"))), before);
    }
    // Files|System lists zarn.mdb, link.pdf and hard.pdf, while sub is a folder and is not listed.
    // A fourth entry would be a part or temporary file left by a refused run.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), 3); // nothing written beside them
}

// 30 rows make a 2-page report. Each range reaches past page 2, wholly, through an open end, or by
// its last page, and every one must fail with the same message.
void TestTools::reportPagesBeyondTheEnd_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("message");
    QTest::newRow("all beyond") << "5-9" << "报表只有 2 页";
    QTest::newRow("open end beyond") << "3-" << "报表只有 2 页";
    QTest::newRow("end beyond") << "2-3" << "报表只有 2 页";
}

void TestTools::reportPagesBeyondTheEnd()
{
    QFETCH(QString, range);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--rows"), QStringLiteral("30")},
                 dir.path())
                 .code,
             0);
    const QString target = dir.filePath(QStringLiteral("ledger.pdf"));
    QCOMPARE(run(kZarnReport, {QStringLiteral("-o"), target}, dir.path()).code, 0);
    QCOMPARE(pageCount(target), 2);
    // A rejected range must leave the earlier report's bytes as they were.
    const QByteArray before = digest(target);
    const Run result = run(kZarnReport, {QStringLiteral("-o"), target, QStringLiteral("--pages"), range}, dir.path());
    QVERIFY(result.code != 0);
    QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
    QCOMPARE(digest(target), before);
    // The last page alone is within the report.
    QCOMPARE(run(kZarnReport, {QStringLiteral("-o"), target, QStringLiteral("--pages"), QStringLiteral("2-2")}, dir.path()).code,
             0);
    QCOMPARE(pageCount(target), 1);
}

void TestTools::killedReportLeavesTheOldFile_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::newRow("one process") << "1";
    QTest::newRow("in parts") << "2";
}

void TestTools::killedReportLeavesTheOldFile()
{
    QFETCH(QString, jobs);
    QTemporaryDir dir;
    // 200,000 rows give the report enough time to be caught while it writes. After the kill, the
    // target must still hold its known text. The folder must list the same entries as before,
    // hidden and system ones included, so no partial or part file remains.
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--rows"), QStringLiteral("200000")},
                 dir.path())
                 .code,
             0);
    const QString target = dir.filePath(QStringLiteral("ledger.pdf"));
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the report of last month");
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(kZarnReport, {QStringLiteral("-o"), target, QStringLiteral("--jobs"), jobs});
    QVERIFY(process.waitForStarted());
    process.setReadChannel(QProcess::StandardError);
    // Killed while it writes pages: once it has said that it writes them in
    // parts, or that a page is done.
    static const QRegularExpression writing(QStringLiteral("分 \\d+ 部分|\\r[1-9]\\d*%"));
    QString said;
    // QTRY_VERIFY_WITH_TIMEOUT re-evaluates the expression until it holds or 60 seconds pass. Each
    // pass appends the new standard-error text to said, so a message split across reads is still
    // found.
    QTRY_VERIFY_WITH_TIMEOUT((said += QString::fromUtf8(process.readAllStandardError())).contains(writing), 60000);
    QVERIFY2(process.state() == QProcess::Running, "the report ended before it could be killed");
    ::kill(pid_t(process.processId()), SIGKILL);
    QVERIFY(process.waitForFinished());
    QFile old(target);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the report of last month"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
}

void TestTools::reportTextExtractsAsPrinted_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::addColumn<int>("copies");
    QTest::newRow("one process") << "1" << 1;
    // With one process the names are inserted once; in parts they are inserted four times, making
    // a report long enough to be split.
    QTest::newRow("in parts, joined") << "2" << 4; // 4 x 2,986 rows: 443 pages
}

void TestTools::reportTextExtractsAsPrinted()
{
    // Every ideograph from U+4E00 to U+9FA5, 7 to a product name (its column
    // prints them whole), comes
    // back from the PDF's text as itself and in order; so do the captions,
    // their blanks as blanks.
    QFETCH(QString, jobs);
    QFETCH(int, copies);
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        QSKIP("pdftotext is not installed");
    QString ideographs;
    // U+4E00 to U+9FA5 is 20,902 characters. At 7 to a name that gives exactly 2,986 names, so the
    // last name is full too. The loop ends because 0x9FA5 is below the largest char16_t value.
    for (char16_t c = 0x4e00; c <= 0x9fa5; ++c)
        ideographs += QChar(c);
    // The default fixture holds the ledger, and the report runs with fixture.dir() as its working
    // folder.
    zarn::test::LedgerFixture fixture;
    QStringList names;
    for (qsizetype at = 0; at < ideographs.size(); at += 7)
        names << ideographs.mid(at, 7);
    for (int copy = 0; copy < copies; ++copy) {
        QVariantList values;
        QStringList marks;
        for (const QString &name : names) {
            values << name;
            marks << QStringLiteral("(?)");
        }
        // All names of one copy go into one statement, with one "(?)" placeholder per name, bound
        // in order from values: 2,986 rows per insert.
        fixture.exec(QStringLiteral("insert into xmb (\"产品名称\") values ") + marks.join(u','), values);
    }
    const Run result = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("text.pdf"), QStringLiteral("--jobs"), jobs},
                           fixture.dir());
    QCOMPARE(result.code, 0);
    QProcess process;
    process.start(pdftotext, {QDir(fixture.dir()).filePath(QStringLiteral("text.pdf")), QStringLiteral("-")});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 0);
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    // The product names are the lines made of ideographs alone.
    QString products;
    // A line counts as a product name when it has at least 5 characters, all within the range.
    // Joining such lines must give the full range once per copy, so any dropped, swapped or
    // substituted character shows.
    for (const QString &line : text.split(u'\n')) {
        if (line.size() >= 5 && std::all_of(line.begin(), line.end(), [](QChar c) { return c >= u'\x4e00' && c <= u'\x9fa5'; }))
            products += line;
    }
    // This holds for the pair of the range that shares a glyph in the CJK
    // font Debian installs too: 壿 (U+58FF) is drawn with the glyph of 墫 (U+58AB).
    QCOMPARE(products, ideographs.repeated(copies));
    for (const char *caption : {"合同号：", "金额单位： 元", "数量单位： 吨", "产品名称", "收汇(美元)", "记录总数：", "当前页码："})
        QVERIFY2(text.contains(QString::fromUtf8(caption)), caption);
    // No tab and no U+FFFD replacement character may appear in the extracted text.
    QVERIFY(!text.contains(u'\t'));
    QVERIFY(!text.contains(QChar(0xfffd)));
}

void TestTools::longReportLeavesTheLedgerFreeToWrite_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::addColumn<QString>("writing"); // what the report says once it writes pages
    // One process signals writing with a non-zero percentage after a carriage return. Two parts
    // signal it by announcing the 2 parts.
    QTest::newRow("one process") << "1" << "\\r[1-9]\\d*%";
    QTest::newRow("in parts") << "2" << "分 2 部分";
}

void TestTools::longReportLeavesTheLedgerFreeToWrite()
{
    // 11,000 rows: 408 pages, a long report. While it writes its pages a
    // clerk posts a row without waiting for any lock: the post goes through,
    // and the report is of the ledger as it was when it began.
    QFETCH(QString, jobs);
    QFETCH(QString, writing);
    QTemporaryDir dir;
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--rows"), QStringLiteral("11000")},
                 dir.path())
                 .code,
             0);
    QProcess report;
    report.setWorkingDirectory(dir.path());
    report.start(kZarnReport, {QStringLiteral("-o"), QStringLiteral("ledger.pdf"), QStringLiteral("--jobs"), jobs});
    QVERIFY(report.waitForStarted());
    QString said;
    const QRegularExpression writes(writing);
    QTRY_VERIFY_WITH_TIMEOUT((said += QString::fromUtf8(report.readAllStandardError())).contains(writes), 60000);
    QVERIFY2(report.state() == QProcess::Running, "the report ended before the post");
    // The post connects with timeout 0 and autocommit. If the report held a lock that blocks
    // writers, the insert would fail at once with an uncaught sqlite3 error, and python would exit
    // with a non-zero code.
    const Run post = run(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral("-c"), QStringLiteral(
                              "import sqlite3\n"
                              "db = sqlite3.connect('zarn.mdb', timeout=0, isolation_level=None)\n"
                              "db.execute('insert into xmb (\"合同号\", \"收入\") values (?, ?)', ('posted meanwhile', 1.5))\n")},
                         dir.path());
    QVERIFY2(post.code == 0, qPrintable(post.errors));
    QVERIFY(report.waitForFinished(600000));
    said += QString::fromUtf8(report.readAllStandardError());
    QVERIFY2(report.exitStatus() == QProcess::NormalExit && report.exitCode() == 0, qPrintable(said));
    // 11,001 rows show the post was stored. The last page must still give 11,000 as the total and
    // must not show the posted row.
    QCOMPARE(ledgerRows(dir.filePath(QStringLiteral("zarn.mdb"))), 11001);
    QProcess text;
    // pdftotext is found through PATH here. -f 408 without -l reads from page 408 to the end.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("408"), QStringLiteral("-raw"),
                                             dir.filePath(QStringLiteral("ledger.pdf")), QStringLiteral("-")});
    QVERIFY(text.waitForFinished(60000));
    const QString lastPage = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(lastPage.contains(QStringLiteral("记录总数： 11000")), qPrintable(lastPage));
    QVERIFY2(!lastPage.contains(QStringLiteral("posted meanwhile")), qPrintable(lastPage));
}

void TestTools::reportOfManyFilesReadsAsOne()
{
    // 54,100 rows: 2,004 pages, more than one writer's file takes. The pages
    // about the seam read as the same pages written alone, and every file's
    // fonts are embedded with their text maps.
    for (const char *tool : {"qpdf", "pdftotext", "pdffonts"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(tool);
    QTemporaryDir dir;
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--rows"), QStringLiteral("54100")},
                 dir.path())
                 .code,
             0);
    // With one job the 54,100 rows give 2,004 pages. The tool's summary must state both numbers.
    const Run whole = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("whole.pdf"), QStringLiteral("--jobs"), QStringLiteral("1")},
                          dir.path());
    QVERIFY2(whole.code == 0, qPrintable(whole.errors));
    QVERIFY2(whole.errors.contains(QStringLiteral("2004 页，54100 行")), qPrintable(whole.errors));
    // Pages 1999 to 2004, written alone, serve as the reference for the same pages cut from
    // whole.pdf.
    const Run seam = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("seam.pdf"), QStringLiteral("--pages"),
                                       QStringLiteral("1999-2004")},
                         dir.path());
    QVERIFY2(seam.code == 0, qPrintable(seam.errors));
    auto output = [&dir](const QString &tool, const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(QStandardPaths::findExecutable(tool), arguments);
        process.waitForFinished(120000);
        return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    };
    const QString check = output(QStringLiteral("qpdf"), {QStringLiteral("--check"), QStringLiteral("whole.pdf")});
    QVERIFY2(check.contains(QStringLiteral("No syntax or stream encoding errors found")) && !check.contains(QStringLiteral("WARNING")),
             qPrintable(check));
    const QString joined = output(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-f"), QStringLiteral("1999"),
                                                               QStringLiteral("whole.pdf"), QStringLiteral("-")});
    const QString alone = output(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("seam.pdf"), QStringLiteral("-")});
    // The range 1999-2004 includes both ends, so 6 pages give 6 form feeds. The last of them
    // carries the total of 54,100 rows.
    QCOMPARE(alone.count(u'\f'), 6);
    QVERIFY(alone.contains(QStringLiteral("记录总数： 54100")));
    // The text of whole.pdf from page 1999 to its end must equal that of the separately written
    // range.
    QVERIFY(joined == alone);
    const QStringList fonts = output(QStringLiteral("pdffonts"), {QStringLiteral("whole.pdf")}).split(u'\n', Qt::SkipEmptyParts).mid(2);
    // The report spans more than one file, so at least two fonts are expected. Each must be
    // embedded and have its text map, read from the end columns as above.
    QVERIFY(fonts.size() >= 2);
    for (const QString &font : fonts) {
        const QStringList columns = font.split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(columns.size() >= 7, qPrintable(font));
        QCOMPARE(columns[columns.size() - 5], QStringLiteral("yes")); // embedded
        QCOMPARE(columns[columns.size() - 3], QStringLiteral("yes")); // its text map
    }
}

void TestTools::partRefusesAChangedLedger()
{
    // A part whose parent counted other rows than it finds reads a ledger
    // somebody changed in between: it refuses, and writes nothing.
    QTemporaryDir dir;
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), QStringLiteral("zarn.mdb"), QStringLiteral("--rows"), QStringLiteral("60")},
                 dir.path())
                 .code,
             0);
    // --part with --rows 59 runs the report as a part, while the ledger really holds 60 rows. The
    // mismatch must make it exit with code 1 and name the change.
    const Run part = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("part"), QStringLiteral("--part"), QStringLiteral("--rows"),
                                       QStringLiteral("59"), QStringLiteral("--pages"), QStringLiteral("1-1")},
                         dir.path());
    QCOMPARE(part.code, 1);
    QVERIFY2(part.errors.contains(QStringLiteral("账本在生成报表期间被修改，请重新生成报表")), qPrintable(part.errors));
    // The name filter part* matches the requested output and any file derived from that name, and
    // none may exist.
    QVERIFY(QDir(dir.path()).entryList({QStringLiteral("part*")}).isEmpty());
}

QTEST_GUILESS_MAIN(TestTools)
#include "tst_tools.moc"
