// The command-line tools with a PostgreSQL server: zarn-db creating a
// ledger on the server and copying ledgers both ways between a file and a
// server, zarn-report printing the same report from either and zarn-db
// exporting the same rows from either; a report written in parts keeps the
// stored order while another program reads the ledger.
#include "platform/db/pgconnection.h"
#include "tests/pgcluster.h"
#include "tests/testsupport.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Run = zarn::test::ProgramRun;

// Forwards to zarn::test::runProgram, which starts the program with the arguments in the given
// working directory. The directory matters because, as the tests below show, the tools with no
// location find zarn.mdb and zarn.ini there. The returned Run carries the exit code, standard
// output and standard error that the tests check.
Run run(const QString &program, const QStringList &arguments, const QString &directory)
{
    return zarn::test::runProgram(program, arguments, directory);
}

// Turns a PDF into plain text by running pdftotext and reading its standard output. The tests
// compare these texts for equality. Before each such comparison they check that the reference text
// holds a voucher number, so an empty text cannot pass as a match.
QString pdfText(const QString &pdf)
{
    QProcess process;
    // -layout keeps the printed columns in place and "-" sends the text to standard output, so two
    // reports compare line for line, as reportInPartsKeepsTheStoredOrder does after splitting on
    // newlines.
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // The wait is bounded at 60 seconds; a converter still running by then leaves only what it had
    // written so far.
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The tool paths come from compile-time macros, so the tests run the built programs wherever the
// build put them.
const QString kZarnDb = QStringLiteral(ZARN_DB_PATH);
const QString kZarnReport = QStringLiteral(ZARN_REPORT_PATH);

// Row count, user count and the sums of the numeric columns (decimals as
// whole ten-thousandths, exact on both), as the server and the file engine
// each compute them.
const char *const kTotals =
    "select count(*), sum(\"数量1\"), sum(\"数量2\"), sum(cast(round(\"收入\" * 10000) as bigint)),"
    " sum(cast(round(\"收汇\" * 10000) as bigint)), sum(cast(round(\"汇率\" * 10000) as bigint)),"
    " sum(cast(round(\"支出\" * 10000) as bigint)), (select count(*) from new) from xmb";

// Runs kTotals on a ledger file through the sqlite3 shell, which prints one line of cells
// separated by '|'. Each decimal cell is then rewritten as the server would show it. For example,
// "2.5000" becomes "2.5" and "3.000" becomes "3". The result is compared whole with serverTotals.
QString fileTotals(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {path, QString::fromUtf8(kTotals)});
    process.waitForFinished(60000);
    // numbers as the server's are shown: no trailing zeros after the point
    QStringList cells = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(u'|');
    for (QString &cell : cells) {
        // Only cells with a point are trimmed, so a whole number such as "3000" keeps its zeros.
        if (!cell.contains(u'.'))
            continue;
        // Zeros are chopped from the right, one at a time, until another digit or the point is
        // reached.
        while (cell.endsWith(u'0'))
            cell.chop(1);
        // A point left at the end, as in "3." from "3.000", is dropped too.
        if (cell.endsWith(u'.'))
            cell.chop(1);
    }
    // The cells are joined again with the same separator, so a single string comparison checks the
    // count, the sums and the user count at once.
    return cells.join(u'|');
}

} // namespace

// Each test function below runs the real zarn-db and zarn-report programs against the one
// PostgreSQL cluster started in initTestCase. Most functions create a fresh database, so one
// test's ledger never makes another's init or copy refuse. Files go either in the shared m_dir
// under distinct names or in a temporary directory local to the test.
class TestPgTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void initCreatesTheServerTablesOnce();
    void copyBothWaysKeepsCountsAndSums();
    void copyRefusesATargetWithALedger();
    void reportFromTheServerMatchesTheFile();
    void reportInPartsKeepsTheStoredOrder_data();
    void reportInPartsKeepsTheStoredOrder();
    void exportFromTheServerMatchesTheFile();
    void unreachableServerIsOneClearError();

private:
    // Runs the same kTotals text on the server and takes the first row of the result. Its cells
    // are then compared with fileTotals' normalised cells.
    QString serverTotals(const QString &url) const
    {
        return m_cluster->query(url, QString::fromUtf8(kTotals)).value(0);
    }

    // Owns the shared cluster for the whole run. It is made in initTestCase and released in
    // cleanupTestCase, so every test function between them can create databases on it.
    std::unique_ptr<zarn::test::PgCluster> m_cluster;
    // A working directory shared by several tests. Each test gives its ledger files a different
    // name (source.mdb, back.mdb, refused.mdb), so a file left by one test never counts as an
    // existing target for another.
    QTemporaryDir m_dir;
};

void TestPgTools::initTestCase()
{
    m_cluster = std::make_unique<zarn::test::PgCluster>();
}

void TestPgTools::cleanupTestCase()
{
    m_cluster.reset();
}

void TestPgTools::initCreatesTheServerTablesOnce()
{
    // createDatabase hands back the URL of a new, empty database, which the tools accept in place
    // of a file path.
    const QString url = m_cluster->createDatabase();
    // With --demo, init fills the ledger with the 36 rows and two users that the next two checks
    // expect.
    const Run created = run(kZarnDb, {QStringLiteral("init"), url, QStringLiteral("--demo")}, m_dir.path());
    QCOMPARE(created.code, 0);
    // The query result is one string per row, so a single count comes back as a one-element list.
    QCOMPARE(m_cluster->query(url, QStringLiteral("select count(*) from xmb")), QStringList{QStringLiteral("36")});
    QCOMPARE(m_cluster->query(url, QStringLiteral("select us from new")),
             (QStringList{QStringLiteral("管理员"), QStringLiteral("张会计")}));
    // The column types the ledger asks of a server, and the contract number's index.
    QCOMPARE(m_cluster->query(url, QStringLiteral("select string_agg(column_name || ' ' || "
                                                  "format_type(atttypid, atttypmod), ', ' order by attnum) "
                                                  "from information_schema.columns c join pg_attribute a "
                                                  "on a.attrelid = 'xmb'::regclass and a.attname = c.column_name "
                                                  "where c.table_name = 'xmb'")),
             QStringList{QStringLiteral(
                 "合同号 character varying(50), 凭证号 character varying(50), 日期 timestamp without time zone, "
                 "卡号 character varying(10), 序号 character varying(5), 产品名称 character varying(50), "
                 "经手人 character varying(8), 数量1 integer, 收入 numeric(19,4), 数量2 integer, "
                 "收汇 numeric(19,4), 汇率 numeric(18,4), 支出 numeric(19,4), zarn_id bigint")});
    // The index named xmb_合同号 must cover the contract-number column alone. Its definition
    // therefore has to end in ("合同号"), and the server prints the boolean as "t".
    QCOMPARE(m_cluster->query(url, QStringLiteral("select indexdef like '%(\"合同号\")' from pg_indexes "
                                                  "where indexname = 'xmb_合同号'")),
             QStringList{QStringLiteral("t")});

    // A second init, this time naming the server through --database rather than as a plain
    // argument, must refuse with code 1 and name the existing table. It must also leave the 36
    // rows untouched.
    const Run again = run(kZarnDb, {QStringLiteral("init"), QStringLiteral("--database"), url}, m_dir.path());
    QCOMPARE(again.code, 1);
    QVERIFY2(again.errors.contains(QStringLiteral("已有表 xmb")), qPrintable(again.errors));
    QCOMPARE(m_cluster->query(url, QStringLiteral("select count(*) from xmb")), QStringList{QStringLiteral("36")});
}

void TestPgTools::copyBothWaysKeepsCountsAndSums()
{
    const QString source = m_dir.filePath(QStringLiteral("source.mdb"));
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), source, QStringLiteral("--demo"), QStringLiteral("--rows"),
                           QStringLiteral("3000"), QStringLiteral("--seed"), QStringLiteral("5")},
                 m_dir.path()).code,
             0);
    const QString expected = fileTotals(source);
    QVERIFY(expected.startsWith(QStringLiteral("3036|")));

    // file -> server
    const QString url = m_cluster->createDatabase();
    // Copies file to server. The tool's output must report 3036 rows and 2 users. The server's
    // counts and sums must then equal the file's.
    const Run up = run(kZarnDb, {QStringLiteral("copy"), source, url}, m_dir.path());
    QVERIFY2(up.code == 0, qPrintable(up.errors));
    QVERIFY2(up.output.contains(QStringLiteral("账簿 3036 行，用户 2 个")), qPrintable(up.output));
    QCOMPARE(serverTotals(url), expected);

    // a value the file keeps exactly, but only just, survives both ways
    m_cluster->exec(url, QStringLiteral("update xmb set \"支出\" = -99999999999.9999 where \"序号\" = '7'"));
    // These totals are taken after the update, so the copy back to a file is measured against the
    // changed server ledger.
    const QString changed = serverTotals(url);

    // server -> file
    const QString back = m_dir.filePath(QStringLiteral("back.mdb"));
    // Copies server to a new file. The file's totals must equal the changed server totals exactly,
    // extreme value included.
    const Run down = run(kZarnDb, {QStringLiteral("copy"), url, back}, m_dir.path());
    QVERIFY2(down.code == 0, qPrintable(down.errors));
    QCOMPARE(fileTotals(back), changed);
    // After both copies, no row of the server ledger lacks a date.
    QCOMPARE(m_cluster->query(url, QStringLiteral("select count(*) from xmb where \"日期\" is null")),
             QStringList{QStringLiteral("0")});
}

void TestPgTools::copyRefusesATargetWithALedger()
{
    const QString url = m_cluster->createDatabase();
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), url, QStringLiteral("--demo")}, m_dir.path()).code, 0);
    const QString file = m_dir.filePath(QStringLiteral("refused.mdb"));
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), file}, m_dir.path()).code, 0);

    // Copying file to server is refused with code 1 and the existing-table message. The server's
    // 36 rows stay as they were.
    const Run toServer = run(kZarnDb, {QStringLiteral("copy"), file, url}, m_dir.path());
    QCOMPARE(toServer.code, 1);
    QVERIFY2(toServer.errors.contains(QStringLiteral("已有表 xmb")), qPrintable(toServer.errors));
    QCOMPARE(m_cluster->query(url, QStringLiteral("select count(*) from xmb")), QStringList{QStringLiteral("36")});

    // Copying the other way is refused because the target file already exists. The file's row
    // count, the first totals cell, stays 0.
    const Run toFile = run(kZarnDb, {QStringLiteral("copy"), url, file}, m_dir.path());
    QCOMPARE(toFile.code, 1);
    QVERIFY2(toFile.errors.contains(QStringLiteral("已存在")), qPrintable(toFile.errors));
    QCOMPARE(fileTotals(file).section(u'|', 0, 0), QStringLiteral("0"));

    // Copy with only a source exits with code 2, apart from the code 1 of the refusals above.
    QCOMPARE(run(kZarnDb, {QStringLiteral("copy"), url}, m_dir.path()).code, 2);
}

void TestPgTools::reportFromTheServerMatchesTheFile()
{
    const QString url = m_cluster->createDatabase();
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), url, QStringLiteral("--demo")}, m_dir.path()).code, 0);
    // office is both the working directory and the home of zarn.mdb, copied from the server. A
    // report with no location therefore reads this file.
    QTemporaryDir office;
    const QString copied = office.filePath(QStringLiteral("zarn.mdb"));
    QCOMPARE(run(kZarnDb, {QStringLiteral("copy"), url, copied}, office.path()).code, 0);

    // From the file in the working directory, from the server by --database
    // and from the server that zarn.ini names: the same pages.
    const Run fromFile = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("file.pdf")}, office.path());
    QVERIFY2(fromFile.code == 0, qPrintable(fromFile.errors));
    const Run fromOption = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("option.pdf"),
                                             QStringLiteral("--database"), url},
                               office.path());
    QVERIFY2(fromOption.code == 0, qPrintable(fromOption.errors));
    {
        // QSettings writes the ini file when it is destroyed. The block ends it before zarn-report
        // starts, so the report sees the database/url key.
        QSettings ini(office.filePath(QStringLiteral("zarn.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("database/url"), url);
    }
    // No --database is given here: the server comes from zarn.ini in the working directory. If no
    // ini were found, the file would be read instead and the two contract texts would compare
    // equal anyway.
    const Run fromIni = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("ini.pdf"), QStringLiteral("--contract"),
                                          QStringLiteral("KS2024-004")},
                            office.path());
    QVERIFY2(fromIni.code == 0, qPrintable(fromIni.errors));
    // The ini is removed so that the next contract report reads the file in the working directory.
    QFile::remove(office.filePath(QStringLiteral("zarn.ini")));
    const Run fileContract = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("file-contract.pdf"),
                                               QStringLiteral("--contract"), QStringLiteral("KS2024-004")},
                                 office.path());
    QVERIFY2(fileContract.code == 0, qPrintable(fileContract.errors));

    const QString fileText = pdfText(office.filePath(QStringLiteral("file.pdf")));
    // The reference text must hold the 36th voucher number, so an empty conversion cannot make the
    // comparison below pass.
    QVERIFY(fileText.contains(QStringLiteral("记-00036")));
    QCOMPARE(pdfText(office.filePath(QStringLiteral("option.pdf"))), fileText);
    const QString contractText = pdfText(office.filePath(QStringLiteral("file-contract.pdf")));
    QVERIFY(contractText.contains(QStringLiteral("KS2024-004")));
    // The contract report must include voucher 记-00010 and leave out 记-00013, so --contract really
    // narrows the rows.
    QVERIFY(contractText.contains(QStringLiteral("记-00010")));
    QVERIFY(!contractText.contains(QStringLiteral("记-00013")));
    QCOMPARE(pdfText(office.filePath(QStringLiteral("ini.pdf"))), contractText);
}

void TestPgTools::reportInPartsKeepsTheStoredOrder_data()
{
    // Each case reaches the report with the other program's cursor half way through the table. In
    // one case its transaction is still open; in the other it has been committed.
    QTest::addColumn<bool>("stillReading"); // whether the other program's read is still going on
    QTest::newRow("another program reading half way") << true;
    QTest::newRow("another program stopped half way") << false;
}

void TestPgTools::reportInPartsKeepsTheStoredOrder()
{
    QFETCH(bool, stillReading);
    // Buffers so small that a ledger of a few thousand rows counts as a
    // large table, one that sessions scan in step.
    zarn::test::PgCluster server({QStringLiteral("shared_buffers=1MB")});
    QTemporaryDir office;
    const QString url = server.createDatabase();
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), url, QStringLiteral("--rows"), QStringLiteral("12000"),
                           QStringLiteral("--seed"), QStringLiteral("7")},
                 office.path())
                 .code,
             0);
    // The relative name places the file in office, the working directory of the copy.
    QCOMPARE(run(kZarnDb, {QStringLiteral("copy"), url, QStringLiteral("zarn.mdb")}, office.path()).code, 0);
    // The single-job report from the file is the reference for the stored order.
    const Run fromFile =
        run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("file.pdf"), QStringLiteral("--jobs"), QStringLiteral("1")},
            office.path());
    QVERIFY2(fromFile.code == 0, qPrintable(fromFile.errors));

    // Another program, with the server's default settings, reads half the ledger.
    zarn::PgConnection other(url);
    // With synchronize_seqscans on, PostgreSQL lets a new sequential scan of a large table join
    // another scan already under way. The rows then come back starting part way through the table
    // rather than in stored order.
    other.exec(QStringLiteral("set synchronize_seqscans = on"));
    other.exec(QStringLiteral("begin"));
    // The cursor keeps the scan open inside the transaction. Fetching 6000 of the 12000 rows
    // leaves it half way.
    other.exec(QStringLiteral("declare half cursor for select * from xmb"));
    QCOMPARE(other.exec(QStringLiteral("fetch 6000 from half")).rows(), 6000);
    if (!stillReading)
        other.exec(QStringLiteral("commit"));

    // Two jobs read the server ledger while the other session's scan is half way. Standard error
    // must say the work was split into 2 parts, and the pages must still match the single-job file
    // report line for line.
    const Run inParts = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("parts.pdf"), QStringLiteral("--database"),
                                          url, QStringLiteral("--jobs"), QStringLiteral("2")},
                            office.path());
    QVERIFY2(inParts.code == 0, qPrintable(inParts.errors));
    QVERIFY2(inParts.errors.contains(QStringLiteral("分 2 部分")), qPrintable(inParts.errors));
    const QStringList expected = pdfText(office.filePath(QStringLiteral("file.pdf"))).split(u'\n');
    QVERIFY(expected.size() > 10000);
    QCOMPARE(pdfText(office.filePath(QStringLiteral("parts.pdf"))).split(u'\n'), expected);
}

void TestPgTools::exportFromTheServerMatchesTheFile()
{
    const QString url = m_cluster->createDatabase();
    QCOMPARE(run(kZarnDb, {QStringLiteral("init"), url, QStringLiteral("--demo")}, m_dir.path()).code, 0);
    QTemporaryDir office;
    QCOMPARE(run(kZarnDb, {QStringLiteral("copy"), url, office.filePath(QStringLiteral("zarn.mdb"))}, office.path()).code,
             0);
    // The server's side runs where there is no ledger file to fall back on.
    QTemporaryDir away;
    const auto contentOf = [](const QTemporaryDir &dir, const QString &name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    // The whole ledger from the file and from the server by --database; one
    // contract from the file and from the server that zarn.ini names.
    const Run fromFile = run(kZarnDb, {QStringLiteral("export"), QStringLiteral("file.csv")}, office.path());
    QVERIFY2(fromFile.code == 0, qPrintable(fromFile.errors));
    const Run fromOption = run(kZarnDb, {QStringLiteral("export"), QStringLiteral("option.csv"),
                                         QStringLiteral("--database"), url},
                               away.path());
    QVERIFY2(fromOption.code == 0, qPrintable(fromOption.errors));
    const Run fileContract = run(kZarnDb, {QStringLiteral("export"), QStringLiteral("file-contract.csv"),
                                           QStringLiteral("--contract"), QStringLiteral("KS2024-004")},
                                 office.path());
    QVERIFY2(fileContract.code == 0, qPrintable(fileContract.errors));
    {
        // The ini goes into away, where the next export runs. The block closes QSettings so the
        // file is written first.
        QSettings ini(away.filePath(QStringLiteral("zarn.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("database/url"), url);
    }
    const Run fromIni = run(kZarnDb, {QStringLiteral("export"), QStringLiteral("ini.csv"), QStringLiteral("--contract"),
                                      QStringLiteral("KS2024-004")},
                            away.path());
    QVERIFY2(fromIni.code == 0, qPrintable(fromIni.errors));

    const QString whole = QString::fromUtf8(contentOf(office, QStringLiteral("file.csv")));
    // Each line ends in CRLF: one caption line plus 36 rows gives 37 line ends.
    QCOMPARE(whole.count(QStringLiteral("\r\n")), 37); // the captions and 36 rows
    QVERIFY(whole.contains(QStringLiteral("记-00036")));
    QCOMPARE(contentOf(away, QStringLiteral("option.csv")), contentOf(office, QStringLiteral("file.csv")));
    const QString contract = QString::fromUtf8(contentOf(office, QStringLiteral("file-contract.csv")));
    // The contract number occurs three times in the contract export, and the neighbouring contract
    // does not occur at all.
    QCOMPARE(contract.count(QStringLiteral("KS2024-004")), 3);
    QVERIFY(!contract.contains(QStringLiteral("KS2024-005")));
    QCOMPARE(contentOf(away, QStringLiteral("ini.csv")), contentOf(office, QStringLiteral("file-contract.csv")));
}

void TestPgTools::unreachableServerIsOneClearError()
{
    QTemporaryDir office;
    // A report against a server that cannot be reached must end with code 1 and give the
    // connection message exactly once. It must create no PDF.
    const Run report = run(kZarnReport, {QStringLiteral("-o"), QStringLiteral("x.pdf"), QStringLiteral("--database"),
                                         m_cluster->unreachableUrl()},
                           office.path());
    QCOMPARE(report.code, 1);
    QCOMPARE(report.errors.count(QStringLiteral("无法连接数据库服务器")), 1);
    QVERIFY(!QFile::exists(office.filePath(QStringLiteral("x.pdf"))));

    // Builds a URL with a wrong password. The host part is everything after the first "host=" in
    // the cluster's own URL, so only the credentials differ.
    const QString wrong = QStringLiteral("postgresql://clerk:not-the-password@/postgres?host=%1")
                              .arg(m_cluster->url().section(QStringLiteral("host="), 1));
    const Run copy = run(kZarnDb, {QStringLiteral("copy"), wrong, office.filePath(QStringLiteral("c.mdb"))},
                         office.path());
    QCOMPARE(copy.code, 1);
    // The error keeps the server's reason and adds the tool's own summary. It must not contain the
    // server's "FATAL" prefix, and it must never repeat the password given.
    QVERIFY2(copy.errors.contains(QStringLiteral("password authentication failed")), qPrintable(copy.errors));
    QVERIFY2(copy.errors.contains(QStringLiteral("无法连接数据库服务器：用户名或密码错误")), qPrintable(copy.errors));
    QVERIFY2(!copy.errors.contains(QStringLiteral("FATAL")), qPrintable(copy.errors));
    QVERIFY(!copy.errors.contains(QStringLiteral("not-the-password")));
}

QTEST_GUILESS_MAIN(TestPgTools)
#include "tst_pgtools.moc"
