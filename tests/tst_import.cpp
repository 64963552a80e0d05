// Import of workbooks, CSV files and Access tables: files written by real
// programs (LibreOffice, Gnumeric, openpyxl, this program's export, Access)
// read back into a ledger by zarn-db import and by the window's menu item.
#include "data/import/ledgerimport.h"
#include "mainwin/importsummary.h"
#include "mainwin/main.h"
#include "platform/db/connection.h"
#include "platform/db/errors.h"
#include "platform/db/field.h"
#include "platform/db/querydataset.h"
#include "platform/widgets/application.h"
#include "tests/mainwindowfixture.h"
#include "tests/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zarn;

namespace {

// The db tool under test and the folder of the Python scripts that write test workbooks, both
// fixed when the test is built.
const QString kZarnDb = QStringLiteral(ZARN_DB_PATH);
const QString kWriters = QStringLiteral(ZARN_WRITERS_DIR);
// The real Access files beside the repository; ZARN_ACCESS_DIR names another folder.
const QString kAccess = qEnvironmentVariableIsSet("ZARN_ACCESS_DIR") ? qEnvironmentVariable("ZARN_ACCESS_DIR")
                                                                     : QStringLiteral(ZARN_ACCESS_DIR);

// The rows every test workbook holds, as the ledger stores them.
const QString kColumns = QStringLiteral("合同号,凭证号,日期,卡号,产品名称,数量1,收入,数量2,收汇,汇率");
// As sqlite3 prints them: "|" between columns in kColumns order, NULL for a missing cell, a date
// with its time. The CSV's captions 入库数量, 入库单价, 销售数量 and 收汇（美元） land in 数量1, 收入, 数量2 and 收汇, as
// 120, 3456.5, 20 and 1500.25 show; KS-001's date alone gets 00:00:00.
const QStringList kStored = {
    QStringLiteral("KS-001|P-17|2024-03-05 00:00:00|A100|热轧卷板|120|3456.5|20|1500.25|7.1234"),
    QStringLiteral("KS-002|P-18|2024-03-06 08:30:00|A101|冷轧板, 1.0mm|80|4100|NULL|NULL|NULL"),
    QStringLiteral("KS-003|P-19|NULL|NULL|镀锌板|NULL|3999.9999|5|NULL|6.9"),
};

// The same rows as a CSV file with the grids' captions and a column that is
// not the ledger's.
QByteArray csvText(const QString &separator = QStringLiteral(","))
{
    // Lines end in CR LF, the last one too; KS-002's product holds a comma and so is quoted.
    QStringList lines = {
        QStringLiteral("合同号,凭证号,日期,卡号,产品名称,入库数量,入库单价,销售数量,收汇（美元）,汇率,备注"),
        QStringLiteral("KS-001,P-17,2024-03-05,A100,热轧卷板,120,3456.5,20,1500.25,7.1234,备注一"),
        QStringLiteral("KS-002,P-18,2024-03-06 08:30:00,A101,\"冷轧板, 1.0mm\",80,4100,,,,"),
        QStringLiteral("KS-003,P-19,,,镀锌板,,3999.9999,5,,6.9,x"),
    };
    QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    // Another separator replaces every comma except those in the quoted cell, which is swapped out
    // for "@" meanwhile; with ";" the row becomes KS-002;P-18;…;"冷轧板, 1.0mm";80;….
    if (separator != u",") {
        text.replace(QStringLiteral("\"冷轧板, 1.0mm\""), QStringLiteral("@"));
        text.replace(u',', separator);
        text.replace(QStringLiteral("@"), QStringLiteral("\"冷轧板, 1.0mm\""));
    }
    return text.toUtf8();
}

// A failed check here marks the test failed but returns only from this helper.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// -nullvalue prints NULL as the word NULL, told apart from empty text; rows come out one per line
// with "|" between columns, so a value holding a line break splits into two entries.
QStringList sqlite(const QString &file, const QString &sql)
{
    const test::ProgramRun run =
        test::runProgram(QStringLiteral("sqlite3"), {QStringLiteral("-nullvalue"), QStringLiteral("NULL"), file, sql},
                         QDir::currentPath());
    return run.output.split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// Every test that writes to a ledger gets a fresh one from freshLedger and imports through the db
// tool as a separate process, except where the window or LedgerImport is driven in this process.
class TestImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void filesOfOtherPrograms_data();
    void filesOfOtherPrograms();
    void formulaWithItsSavedResult_data();
    void formulaWithItsSavedResult();
    void csvForms_data();
    void csvForms();
    void badInputWritesNothing_data();
    void badInputWritesNothing();
    void refusedRowsAreListedAndNothingWritten();
    void duplicatesAreCountedAndChosen();
    void quotedCellAcrossReadChunks_data();
    void quotedCellAcrossReadChunks();
    void bulkImportKeepsIndexAllOrNothing_data();
    void bulkImportKeepsIndexAllOrNothing();
    void amountsAreComparedNotImported();
    void columnMapAndSheetChoice();
    void accessOrdersWithCurrencyAndNullDates();
    void accessJet4AndAceFiles();
    void roundTripOfOwnExport_data();
    void roundTripOfOwnExport();
    void accessLedgerAtStartUpIsNamed();
    void menuItemShowsSummaryThenImports();
    void unwritableProblemsListIsSaid();

private:
    // Imports `file` into a fresh ledger; returns the run and the ledger's path.
    test::ProgramRun importInto(const QString &ledger, const QString &file, const QStringList &options = {});
    // Every file of the suite lies in m_dir.
    QString path(const QString &name) const { return m_dir.path() + u'/' + name; }
    QString freshLedger(const QString &name);

    // One folder for the whole suite: files made in initTestCase serve every test, and a ledger
    // name reused across tests is made anew by freshLedger.
    QTemporaryDir m_dir;
};

// Makes every input file once, before any test.
void TestImport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The suite cannot run without the Access files; the message says which folder held none.
    QVERIFY2(QFile::exists(kAccess + QStringLiteral("/nwind.mdb")), qPrintable(kAccess + QStringLiteral(" holds no Access files")));
    // base.csv is the source every converter below starts from.
    writeFile(path(QStringLiteral("base.csv")), csvText());
    // openpyxl's workbooks, good and bad.
    test::ProgramRun run = test::runProgram(QStringLiteral("/usr/bin/python3"),
                                            {kWriters + QStringLiteral("/import_workbooks.py"), m_dir.path()},
                                            m_dir.path());
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    // LibreOffice (one run for the whole suite) and Gnumeric convert the CSV file.
    QDir().mkpath(path(QStringLiteral("lo")));
    // LibreOffice gets a profile of its own in m_dir, apart from the user's.
    run = test::runProgram(QStringLiteral("soffice"),
                           {QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=file://") + path(QStringLiteral("lo-profile")),
                            QStringLiteral("--infilter=CSV:44,34,76,1"), QStringLiteral("--convert-to"),
                            QStringLiteral("xlsx"), QStringLiteral("--outdir"), path(QStringLiteral("lo")),
                            path(QStringLiteral("base.csv"))},
                           m_dir.path());
    // The converted file must exist as well as the exit code be 0.
    QVERIFY2(run.code == 0 && QFile::exists(path(QStringLiteral("lo/base.xlsx"))), qPrintable(run.errors + run.output));
    // Gnumeric writes the same CSV as xlsx and as the older xls.
    for (const auto &[format, name] : {std::pair{QStringLiteral("Gnumeric_Excel:xlsx2"), QStringLiteral("gnumeric.xlsx")},
                                       std::pair{QStringLiteral("Gnumeric_Excel:excel_biff8"), QStringLiteral("gnumeric.xls")}}) {
        run = test::runProgram(QStringLiteral("ssconvert"),
                               {QStringLiteral("--export-type=") + format, path(QStringLiteral("base.csv")), path(name)},
                               m_dir.path());
        QVERIFY2(run.code == 0 && QFile::exists(path(name)), qPrintable(run.errors));
    }
    // LibreOffice driven through UNO: workbooks with a password to open, and
    // with a formula whose result it saved.
    run = test::runProgram(QStringLiteral("/usr/bin/python3"),
                           {kWriters + QStringLiteral("/office_workbooks.py"), path(QStringLiteral("base.csv")), m_dir.path()},
                           m_dir.path());
    // password.xlsx is checked as a sign the script made its workbooks.
    QVERIFY2(run.code == 0 && QFile::exists(path(QStringLiteral("password.xlsx"))), qPrintable(run.errors + run.output));
    // The LibreOffice formula workbook is written again by Gnumeric as xls.
    run = test::runProgram(QStringLiteral("ssconvert"),
                           {QStringLiteral("--export-type=Gnumeric_Excel:excel_biff8"), path(QStringLiteral("formula-lo.xlsx")),
                            path(QStringLiteral("formula-gnumeric.xls"))},
                           m_dir.path());
    QVERIFY2(run.code == 0 && QFile::exists(path(QStringLiteral("formula-gnumeric.xls"))), qPrintable(run.errors));
    // A workbook cut short in the older format too.
    QFile xls(path(QStringLiteral("gnumeric.xls")));
    QVERIFY(xls.open(QIODevice::ReadOnly));
    // The first half of gnumeric.xls, e.g. 6000 bytes of a 12000-byte file.
    writeFile(path(QStringLiteral("truncated.xls")), xls.read(xls.size() / 2));
}

// Any ledger left by an earlier test under the same name is removed first, so each test starts
// with an empty one. A failed init is only warned of; the test then fails on its own checks.
QString TestImport::freshLedger(const QString &name)
{
    const QString ledger = path(name);
    QFile::remove(ledger);
    const test::ProgramRun run = test::runProgram(kZarnDb, {QStringLiteral("init"), ledger}, m_dir.path());
    if (run.code != 0)
        qWarning("%s", qPrintable(run.errors));
    return ledger;
}

// Runs the db tool's import of the file into the ledger named by --database, plus options, in
// m_dir; the import's report is read from errors.
test::ProgramRun TestImport::importInto(const QString &ledger, const QString &file, const QStringList &options)
{
    return test::runProgram(kZarnDb,
                            QStringList{QStringLiteral("import"), file, QStringLiteral("--database"), ledger} + options,
                            m_dir.path());
}

// timeOfDay false means KS-002's 08:30:00 is expected as 00:00:00.
void TestImport::filesOfOtherPrograms_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("timeOfDay"); // whether the reader sees the time of a date cell
    QTest::newRow("LibreOffice xlsx") << QStringLiteral("lo/base.xlsx") << true;
    QTest::newRow("Gnumeric xlsx") << QStringLiteral("gnumeric.xlsx") << true;
    // FreeXL reports a cell in Gnumeric's custom date-time format as a date alone.
    QTest::newRow("Gnumeric xls") << QStringLiteral("gnumeric.xls") << false;
    QTest::newRow("openpyxl xlsx") << QStringLiteral("openpyxl.xlsx") << true;
    QTest::newRow("openpyxl xlsx, 1904 dates") << QStringLiteral("openpyxl1904.xlsx") << true;
    QTest::newRow("CSV") << QStringLiteral("base.csv") << true;
}

// Each file must give the three rows, name the 备注 column as ignored, and store exactly kStored.
void TestImport::filesOfOtherPrograms()
{
    QFETCH(QString, file);
    QFETCH(bool, timeOfDay);
    const QString ledger = freshLedger(QStringLiteral("programs.mdb"));
    const test::ProgramRun run = importInto(ledger, path(file));
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QStringLiteral("可导入 3 行")), qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QStringLiteral("忽略的列（不是账本的列）：备注")), qPrintable(run.errors));
    QStringList expected = kStored;
    if (!timeOfDay)
        expected[1].replace(QStringLiteral("08:30:00"), QStringLiteral("00:00:00"));
    // rowid order is the order the rows came in, which must be the file's.
    QCOMPARE(sqlite(ledger, QStringLiteral("select %1 from xmb order by rowid").arg(kColumns)), expected);
}

void TestImport::formulaWithItsSavedResult_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("LibreOffice xlsx") << QStringLiteral("formula-lo.xlsx");
    // FreeXL reads formula cells as empty; the saved results are read beside it.
    QTest::newRow("LibreOffice xls") << QStringLiteral("formula-lo.xls");
    // Gnumeric also writes the text of KS-002 as a rich-text label, another
    // cell FreeXL reads as empty.
    QTest::newRow("Gnumeric xls") << QStringLiteral("formula-gnumeric.xls");
}

void TestImport::formulaWithItsSavedResult()
{
    QFETCH(QString, file);
    const QString ledger = freshLedger(QStringLiteral("formula.mdb"));
    const test::ProgramRun run = importInto(ledger, path(file));
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QStringLiteral("可导入 3 行")), qPrintable(run.errors));
    // 入库数量 of KS-002 is =F2*2 in the workbook, 产品名称 of KS-003
    // =E2&"-B": their results come in.
    QCOMPARE(sqlite(ledger, QStringLiteral("select 合同号, 数量1, 产品名称 from xmb order by rowid")),
             (QStringList{QStringLiteral("KS-001|120|热轧卷板"), QStringLiteral("KS-002|240|冷轧板, 1.0mm"),
                          QStringLiteral("KS-003|NULL|热轧卷板-B")}));
}

// Each row is the base rows in another form of CSV; all must store kStored.
void TestImport::csvForms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The three bytes of the UTF-8 byte-order mark.
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF") + csvText();
    QTest::newRow("semicolons") << csvText(QStringLiteral(";"));
    QTest::newRow("tabs") << csvText(QStringLiteral("\t"));
    QStringEncoder gb("GB18030");
    QTest::newRow("GB18030") << QByteArray(gb.encode(QString::fromUtf8(csvText())));
    // WriteBom puts the UTF-16LE byte-order mark first.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QTest::newRow("UTF-16 with byte-order mark") << QByteArray(utf16.encode(QString::fromUtf8(csvText())));
    // Quotes around every cell, a line end and quotes inside one, the
    // spreadsheets' date form, no line end after the last line.
    QString quoted;
    quoted = QStringLiteral(
        "\"合同号\",\"凭证号\",\"日期\",\"卡号\",\"产品名称\",\"入库数量\",\"入库单价\",\"销售数量\",\"收汇（美元）\",\"汇率\",\"备注\"\n"
        "\"KS-001\",\"P-17\",\"2024-03-05\",\"A100\",\"热轧卷板\",\"120\",\"3456.5\",\"20\",\"1500.25\",\"7.1234\",\"备注一\nsecond line \"\"quoted\"\"\"\n"
        "\"KS-002\",\"P-18\",\"2024/3/6 8:30:00\",\"A101\",\"冷轧板, 1.0mm\",\"80\",\"4100\",,,,\n"
        "\"KS-003\",\"P-19\",,,\"镀锌板\",,\"3999.9999\",\"5\",,\"6.9\",\"x\"");
    // Here the date 2024/3/6 8:30:00 must be stored as 2024-03-06 08:30:00, and the two-line 备注
    // cell goes with its ignored column.
    QTest::newRow("every cell quoted, a line end inside quotes") << quoted.toUtf8();
}

void TestImport::csvForms()
{
    QFETCH(QByteArray, bytes);
    writeFile(path(QStringLiteral("form.csv")), bytes);
    const QString ledger = freshLedger(QStringLiteral("forms.mdb"));
    const test::ProgramRun run = importInto(ledger, path(QStringLiteral("form.csv")));
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    QCOMPARE(sqlite(ledger, QStringLiteral("select %1 from xmb order by rowid").arg(kColumns)), kStored);
}

// An empty bytes column means the file comes from initTestCase, except empty.csv, which is written
// empty. message is a part of the error the import must give.
void TestImport::badInputWritesNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes"); // written to `file` when not empty
    QTest::addColumn<QString>("message");
    QTest::newRow("empty file") << QStringLiteral("empty.csv") << QByteArray() << QStringLiteral("是空文件，没有可导入的内容");
    QTest::newRow("header only") << QStringLiteral("header.csv") << QByteArray("合同号,日期\r\n")
                                 << QStringLiteral("只有标题行，没有可导入的数据行");
    // No WriteBom flag: UTF-16 without its mark.
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    QTest::newRow("UTF-16 without byte-order mark")
        << QStringLiteral("utf16.csv") << QByteArray(utf16.encode(QStringLiteral("合同号\r\nKS-001\r\n")))
        << QStringLiteral("的编码：CSV 文件应为 UTF-8 或 GB18030 编码的文本");
    // Bytes the import must reject as neither UTF-8 nor GB18030.
    QTest::newRow("no encoding at all") << QStringLiteral("bytes.csv") << QByteArray("\xff\xfa\x80,\x81\r\n\xff\xff\r\n")
                                        << QStringLiteral("的编码：CSV 文件应为 UTF-8 或 GB18030 编码的文本");
    QTest::newRow("no column of the ledger") << QStringLiteral("other.csv") << QByteArray("a,b\r\n1,2\r\n")
                                             << QStringLiteral("没有一列是账本的列");
    QTest::newRow("truncated xlsx") << QStringLiteral("truncated.xlsx") << QByteArray()
                                    << QStringLiteral("不是可读的 Excel 工作簿：文件不完整或已损坏");
    QTest::newRow("truncated xls") << QStringLiteral("truncated.xls") << QByteArray()
                                   << QStringLiteral("不是可读的 Excel 工作簿：文件不完整或已损坏");
    QTest::newRow("zip that is no workbook") << QStringLiteral("notworkbook.xlsx") << QByteArray()
                                             << QStringLiteral("是 zip 压缩文件，但不是 Excel 工作簿");
    QTest::newRow("text named xlsx") << QStringLiteral("text.xlsx") << QByteArray("合同号\r\nKS-001\r\n")
                                     << QStringLiteral("不是 Excel 工作簿");
    QTest::newRow("merged cells") << QStringLiteral("merged.xlsx") << QByteArray()
                                  << QStringLiteral("工作表有合并的单元格（A2:B2）");
    QTest::newRow("over a million rows") << QStringLiteral("toolong.xlsx") << QByteArray()
                                         << QStringLiteral("工作表超过 1048576 行");
    // Written by LibreOffice with the password "secret": an encrypted
    // package in a compound file, and a BIFF8 stream behind FILEPASS.
    QTest::newRow("password-protected xlsx") << QStringLiteral("password.xlsx") << QByteArray()
                                             << QStringLiteral("有打开密码：请在 Excel 中去掉密码另存后再导入");
    QTest::newRow("password-protected xls") << QStringLiteral("password.xls") << QByteArray()
                                            << QStringLiteral("有打开密码：请在 Excel 中去掉密码另存后再导入");
    QTest::newRow("formula without a value")
        << QStringLiteral("formula.xlsx") << QByteArray()
        << QStringLiteral("第 3 行，入库数量 '=F2*2'：'=F2*2' 是没有保存计算结果的公式");
}

// Each bad input must end with exit code 1, the given message and an empty ledger.
void TestImport::badInputWritesNothing()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    // Files from initTestCase are left as they are.
    if (!bytes.isEmpty() || file == u"empty.csv")
        writeFile(path(file), bytes);
    const QString ledger = freshLedger(QStringLiteral("bad.mdb"));
    const test::ProgramRun run = importInto(ledger, path(file));
    QCOMPARE(run.code, 1);
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    // A count of 0: the failed import wrote no row.
    QCOMPARE(sqlite(ledger, QStringLiteral("select count(*) from xmb")), QStringList{QStringLiteral("0")});
}

// Two rows are broken: KS-002's date gets month 13 and KS-003's price an x. KS-001 is good, yet
// nothing is written: the import is all or nothing.
void TestImport::refusedRowsAreListedAndNothingWritten()
{
    QByteArray text = csvText();
    text.replace("2024-03-06 08:30:00", "2024-13-45");
    text.replace("3999.9999", "39x9.99");
    writeFile(path(QStringLiteral("refused.csv")), text);
    const QString ledger = freshLedger(QStringLiteral("refused.mdb"));
    const test::ProgramRun run = importInto(ledger, path(QStringLiteral("refused.csv")));
    QCOMPARE(run.code, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("有 2 行不能导入，没有写入任何行")), qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QStringLiteral("第 3 行，日期 '2024-13-45'：'2024-13-45' 不是一个有效的日期和时间")),
             qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QStringLiteral("第 4 行，入库单价 '39x9.99'：'39x9.99' 对于字段 '入库单价' 不是有效的浮点值")),
             qPrintable(run.errors));
    QCOMPARE(sqlite(ledger, QStringLiteral("select count(*) from xmb")), QStringList{QStringLiteral("0")});

    // The list saved as CSV, to correct the file by.
    ImportSummary summary;
    {
        // check() gives the summary of the file within this process: the same 2 refused rows,
        // whose refusals saveImportProblems writes out.
        LedgerImport import(path(QStringLiteral("refused.csv")), {}, ledger);
        summary = import.check();
    }
    QCOMPARE(summary.refusedRows, 2);
    saveImportProblems(summary.refusals, path(QStringLiteral("problems.csv")));
    QFile saved(path(QStringLiteral("problems.csv")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The saved list begins with the UTF-8 byte-order mark; reading those three bytes leaves the
    // header and one CR LF line per refusal for readAll.
    QCOMPARE(saved.read(3), QByteArray("\xEF\xBB\xBF"));
    QCOMPARE(QString::fromUtf8(saved.readAll()),
             QStringLiteral("行号,列,值,原因\r\n"
                            "3,日期,2024-13-45,'2024-13-45' 不是一个有效的日期和时间\r\n"
                            "4,入库单价,39x9.99,'39x9.99' 对于字段 '入库单价' 不是有效的浮点值\r\n"));
}

// Rows matching rows already in the ledger are held back unless an option says to skip or add
// them.
void TestImport::duplicatesAreCountedAndChosen()
{
    const QString ledger = freshLedger(QStringLiteral("twice.mdb"));
    const QString file = path(QStringLiteral("base.csv"));
    QCOMPARE(importInto(ledger, file).code, 0);
    // The same file again: nothing is added unless asked.
    test::ProgramRun run = importInto(ledger, file);
    // All three rows are already there: the import refuses with code 1.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("可导入 3 行，其中 3 行与账本中已有的行完全相同")),
             qPrintable(run.errors));
    // Still 3: the refused run wrote nothing.
    QCOMPARE(sqlite(ledger, QStringLiteral("select count(*) from xmb")), QStringList{QStringLiteral("3")});
    // --skip-duplicates leaves out the matching rows and succeeds with none imported.
    run = importInto(ledger, file, {QStringLiteral("--skip-duplicates")});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.errors.contains(QStringLiteral("已导入 0 行")), qPrintable(run.errors));
    QCOMPARE(sqlite(ledger, QStringLiteral("select count(*) from xmb")), QStringList{QStringLiteral("3")});
    // --add-duplicates adds them anyway: 3 + 3 = 6.
    run = importInto(ledger, file, {QStringLiteral("--add-duplicates")});
    QCOMPARE(run.code, 0);
    QCOMPARE(sqlite(ledger, QStringLiteral("select count(*) from xmb")), QStringList{QStringLiteral("6")});

    // Rows repeated within the file are the source's own: they all come in.
    QByteArray text = csvText();
    // Appends KS-001's line once more: from where it starts to its line end, the + 2 taking in the
    // two bytes of CR LF.
    text += text.mid(text.indexOf("KS-001"), text.indexOf("\r\n", text.indexOf("KS-001")) - text.indexOf("KS-001") + 2);
    writeFile(path(QStringLiteral("repeated.csv")), text);
    const QString other = freshLedger(QStringLiteral("repeated.mdb"));
    run = importInto(other, path(QStringLiteral("repeated.csv")));
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    // The newline right after the count: no duplicates clause follows it.
    QVERIFY2(run.errors.contains(QStringLiteral("可导入 4 行\n")), qPrintable(run.errors));
    QCOMPARE(sqlite(other, QStringLiteral("select count(*) from xmb where 合同号 = 'KS-001'")),
             QStringList{QStringLiteral("2")});
    // Each ledger row matches one row of the file: into a ledger that holds
    // the base file once, only the second KS-001 is new.
    const QString grown = freshLedger(QStringLiteral("grown.mdb"));
    QCOMPARE(importInto(grown, file).code, 0);
    run = importInto(grown, path(QStringLiteral("repeated.csv")), {QStringLiteral("--skip-duplicates")});
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    // The ledger's one KS-001 matches only the first KS-001 of the file; the second finds no
    // ledger row left to match and comes in, so 3 of 4 match and 1 is imported.
    QVERIFY2(run.errors.contains(QStringLiteral("可导入 4 行，其中 3 行与账本中已有的行完全相同")), qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QStringLiteral("已导入 1 行")), qPrintable(run.errors));
    QCOMPARE(sqlite(grown, QStringLiteral("select count(*) from xmb where 合同号 = 'KS-001'")),
             QStringList{QStringLiteral("2")});
    QCOMPARE(sqlite(grown, QStringLiteral("select count(*) from xmb")), QStringList{QStringLiteral("4")});
    // Imported again, the file finds every row of it in the ledger.
    run = importInto(grown, path(QStringLiteral("repeated.csv")));
    // Now the ledger holds two KS-001 rows, one for each in the file, so all 4 match.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("可导入 4 行，其中 4 行")), qPrintable(run.errors));
}

void TestImport::quotedCellAcrossReadChunks_data()
{
    // The reader decodes the file a mebibyte at a time: every place the end
    // of the first one can fall in a quoted cell with a doubled quote and a
    // line break.
    QTest::addColumn<int>("before"); // bytes of the cell before the first mebibyte ends
    // The cell and the ",\r" after it are 11 bytes: 1 to 11 puts the end of the first mebibyte
    // after each of them, e.g. 4 between the two quotes of the doubled one, 6 just before the line
    // break.
    for (int before = 1; before <= 11; ++before)
        QTest::newRow(qPrintable(QString::number(before))) << before;
}

void TestImport::quotedCellAcrossReadChunks()
{
    QFETCH(int, before);
    // 1 << 20 = 1048576 bytes.
    constexpr int kChunk = 1 << 20;
    // 9 bytes: a quote, ab, a doubled quote, c, a line break, d, a quote.
    const QByteArray cell("\"ab\"\"c\nd\"");
    // 15 bytes: the contract and date cells before the special cell.
    const QByteArray prefix("S-1,2024-03-05,");
    QByteArray text("合同号,日期,产品名称,填充\r\n");
    int rows = 0;
    // A filler row: "F-", a six-digit number, ",2024-03-05,x," and CR LF make 24 bytes, with pad
    // bytes of 'p' before the CR LF.
    auto filler = [&](int pad) {
        text += QStringLiteral("F-%1,2024-03-05,x,").arg(++rows, 6, 10, QLatin1Char('0')).toUtf8()
            + QByteArray(pad, 'p') + "\r\n";
    };
    // E.g. before 4: 1048576 − 4 − 15 = 1048557 bytes of header and filler.
    const int target = kChunk - before - int(prefix.size()); // where the special row starts
    // Rows of 124 bytes until at most 200 bytes remain; as each step takes 124, between 77 and 200
    // remain.
    while (target - text.size() > 200)
        filler(100);
    // The last filler pads the rest exactly: its pad is the remaining bytes less 24, between 53
    // and 176.
    filler(int(target - text.size()) - 24); // a filler row is 24 bytes and its padding
    // The special row starts where the first `before` bytes of its cell fall in the first
    // mebibyte.
    QCOMPARE(text.size() + prefix.size() + before, qsizetype(kChunk));
    // An empty 填充 cell ends the row.
    text += prefix + cell + ",\r\n";
    const QByteArray good = text;
    // Only the bad file gets a row with 30 February after the special one.
    text += "B-1,2024-02-30,y,\r\n";
    writeFile(path(QStringLiteral("chunks.csv")), good);
    writeFile(path(QStringLiteral("chunks-bad.csv")), text);

    const QString ledger = freshLedger(QStringLiteral("chunks.mdb"));
    // The quoted cell takes two lines: the row after it is on the line after those.
    test::ProgramRun run = importInto(ledger, path(QStringLiteral("chunks-bad.csv")));
    QCOMPARE(run.code, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("第 %1 行，日期 '2024-02-30'").arg(rows + 4)), qPrintable(run.errors));
    run = importInto(ledger, path(QStringLiteral("chunks.csv")));
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    // The fillers and the special row: rows + 1.
    QCOMPARE(sqlite(ledger, QStringLiteral("select count(*) from xmb")), QStringList{QString::number(rows + 1)});
    // The line break is shown as '|' because sqlite() splits output at line ends; the doubled
    // quote is stored as one quote.
    QCOMPARE(sqlite(ledger, QStringLiteral("select replace(产品名称, char(10), '|') from xmb where 合同号 = 'S-1'")),
             QStringList{QStringLiteral("ab\"c|d")});
    QCOMPARE(sqlite(ledger, QStringLiteral("select count(*) from xmb where 产品名称 = 'x'")), QStringList{QString::number(rows)});
}

void TestImport::bulkImportKeepsIndexAllOrNothing_data()
{
    QTest::addColumn<int>("badRow"); // the data row with a date that is none; -1: every row passes
    QTest::newRow("every row passes") << -1;
    QTest::newRow("refused near the end") << 24990;
}

void TestImport::bulkImportKeepsIndexAllOrNothing()
{
    // Enough rows that the ledger file's index is built again at the end,
    // contract numbers in no order.
    QFETCH(int, badRow);
    constexpr int kRows = 25000;
    QByteArray text("合同号,日期,入库数量,入库单价\r\n");
    // 7919 shares no factor with 25000, so (i × 7919) % 25000 gives each number from 00000 to
    // 24999 once, out of order: i = 1 gives KB-07919, i = 4 gives KB-06676.
    for (int i = 0; i < kRows; ++i)
        text += QStringLiteral("KB-%1,%2,1,2.5\r\n")
                    .arg((i * 7919) % kRows, 5, 10, QLatin1Char('0'))
                    .arg(i == badRow ? QStringLiteral("2024-02-30") : QStringLiteral("2024-03-05"))
                    .toUtf8();
    const QString file = path(QStringLiteral("bulk.csv"));
    writeFile(file, text);
    const QString ledger = freshLedger(QStringLiteral("bulk.mdb"));
    // A fresh ledger has one index; its name and SQL are kept to compare after the import.
    const QStringList index = sqlite(ledger, QStringLiteral("select name, sql from sqlite_master where type = 'index'"));
    QCOMPARE(index.size(), 1);
    // Three rows first, so the bulk import adds to a ledger that is not empty.
    QCOMPARE(importInto(ledger, path(QStringLiteral("base.csv"))).code, 0);

    const test::ProgramRun run = importInto(ledger, file);
    if (badRow < 0) {
        QVERIFY2(run.code == 0, qPrintable(run.errors));
        QVERIFY2(run.errors.contains(QStringLiteral("已导入 25000 行")), qPrintable(run.errors));
        // The 25000 new contracts and KS-001 to KS-003, all distinct.
        QCOMPARE(sqlite(ledger, QStringLiteral("select count(*), count(distinct 合同号) from xmb")),
                 QStringList{QStringLiteral("25003|25003")});
    } else {
        QCOMPARE(run.code, 1);
        QVERIFY2(run.errors.contains(QStringLiteral("第 %1 行，日期 '2024-02-30'").arg(badRow + 2)), qPrintable(run.errors));
        // Still only the three rows of base.csv.
        QCOMPARE(sqlite(ledger, QStringLiteral("select count(*) from xmb")), QStringList{QStringLiteral("3")});
    }
    // Whether the import succeeded or was refused, the index is back as it was, the file passes
    // its check, and a lookup by 合同号 goes through an index.
    QCOMPARE(sqlite(ledger, QStringLiteral("select name, sql from sqlite_master where type = 'index'")), index);
    QCOMPARE(sqlite(ledger, QStringLiteral("pragma integrity_check")), QStringList{QStringLiteral("ok")});
    const QStringList plan = sqlite(ledger, QStringLiteral("explain query plan select * from xmb where 合同号 = 'KB-00042'"));
    QVERIFY2(plan.join(u' ').contains(QStringLiteral("USING INDEX")), qPrintable(plan.join(u' ')));
}

void TestImport::amountsAreComparedNotImported()
{
    // 入库金额 = 120 × 3456.5 = 414780; 毛利 = (0 − 3456.5) × 20 = −69130.
    writeFile(path(QStringLiteral("amounts.csv")),
              QByteArray("合同号,入库数量,入库单价,入库金额,销售数量,毛利\r\n"
                         "KS-001,120,3456.5,414780.00,20,-69130.00\r\n"
                         "KS-002,120,3456.5,414780.02,20,-69130.00\r\n"));
    const QString ledger = freshLedger(QStringLiteral("amounts.mdb"));
    // The amount columns are checked against the computed ones and reported, not stored: the row
    // 0.02 off is named, yet both rows are imported with exit code 0.
    const test::ProgramRun run = importInto(ledger, path(QStringLiteral("amounts.csv")));
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QStringLiteral("1 处金额与计算所得不符")), qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QStringLiteral("第 3 行，入库金额 '414780.02'：与计算所得 414780.00 相差超过一分")),
             qPrintable(run.errors));
    QCOMPARE(sqlite(ledger, QStringLiteral("select count(*) from xmb")), QStringList{QStringLiteral("2")});
}

void TestImport::columnMapAndSheetChoice()
{
    writeFile(path(QStringLiteral("english.csv")),
              QByteArray("Contract,Date,Price,Other\r\nKS-9,2024-01-02,12.34567,x\r\n"));
    const QString ledger = freshLedger(QStringLiteral("map.mdb"));
    test::ProgramRun run = importInto(ledger, path(QStringLiteral("english.csv")),
                                      {QStringLiteral("--columns"), QStringLiteral("合同号=Contract,日期=Date,入库单价=Price")});
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QStringLiteral("忽略的列（不是账本的列）：Other")), qPrintable(run.errors));
    // 入库单价 is stored in 收入, rounded to four decimals: 12.34567 becomes 12.3457; the date alone
    // gets 00:00:00.
    QCOMPARE(sqlite(ledger, QStringLiteral("select 合同号, 日期, 收入 from xmb")),
             QStringList{QStringLiteral("KS-9|2024-01-02 00:00:00|12.3457")});

    // 价格 is no ledger column, so the mapping is refused.
    run = importInto(ledger, path(QStringLiteral("english.csv")), {QStringLiteral("--columns"), QStringLiteral("价格=Price")});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("列的对应 '价格=Price' 不对")), qPrintable(run.errors));
    run = importInto(ledger, path(QStringLiteral("english.csv")), {QStringLiteral("--columns"), QStringLiteral("合同号=Nope")});
    QCOMPARE(run.code, 1);
    // The file's columns are listed in their order in the file.
    QVERIFY2(run.errors.contains(QStringLiteral("文件中没有列 'Nope'（有：Contract、Date、Price、Other）")), qPrintable(run.errors));

    const QString sheets = freshLedger(QStringLiteral("sheets.mdb"));
    // --sheet picks 账目 out of the workbook's two sheets.
    run = importInto(sheets, path(QStringLiteral("twosheets.xlsx")), {QStringLiteral("--sheet"), QStringLiteral("账目")});
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    QCOMPARE(sqlite(sheets, QStringLiteral("select %1 from xmb order by rowid").arg(kColumns)), kStored);
    run = importInto(sheets, path(QStringLiteral("twosheets.xlsx")), {QStringLiteral("--sheet"), QStringLiteral("无")});
    QCOMPARE(run.code, 1);
    // The workbook's sheets are listed.
    QVERIFY2(run.errors.contains(QStringLiteral("工作簿中没有工作表 '无'（有：说明、账目）")), qPrintable(run.errors));
}

void TestImport::accessOrdersWithCurrencyAndNullDates()
{
    const QString nwind = kAccess + QStringLiteral("/nwind.mdb");
    const QString ledger = freshLedger(QStringLiteral("orders.mdb"));
    // Each pair is ledger column=Access column.
    const QString map = QStringLiteral("日期=OrderDate,收入=Freight,产品名称=ShipName,合同号=CustomerID,凭证号=OrderID");
    test::ProgramRun run = importInto(ledger, nwind, {QStringLiteral("--table"), QStringLiteral("Orders"),
                                                      QStringLiteral("--columns"), map});
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    // Reference values written down from mdb-export.
    QCOMPARE(sqlite(ledger, QStringLiteral("select count(*), count(日期), sum(cast(round(收入 * 10000) as integer)) from xmb")),
             QStringList{QStringLiteral("830|830|649426900")});
    QCOMPARE(sqlite(ledger, QStringLiteral("select 凭证号, 合同号, 日期, 收入, 产品名称 from xmb "
                                           "where 凭证号 in ('10248', '10332', '11077') order by 凭证号")),
             (QStringList{QStringLiteral("10248|VINET|1994-08-04 00:00:00|32.38|Vins et alcools Chevalier"),
                          QStringLiteral("10332|MEREP|1994-11-17 00:00:00|52.84|Mère Paillarde"),
                          QStringLiteral("11077|RATTC|1996-06-05 00:00:00|8.53|Rattlesnake Canyon Grocery")}));

    // ShippedDate is Null in 21 orders.
    const QString shipped = freshLedger(QStringLiteral("shipped.mdb"));
    run = importInto(shipped, nwind, {QStringLiteral("--table"), QStringLiteral("Orders"), QStringLiteral("--columns"),
                                      QStringLiteral("日期=ShippedDate,凭证号=OrderID")});
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    // 830 orders, 21 of them without a date: 809.
    QCOMPARE(sqlite(shipped, QStringLiteral("select count(*), count(日期) from xmb")), QStringList{QStringLiteral("830|809")});
    QCOMPARE(sqlite(shipped, QStringLiteral("select 日期 from xmb where 凭证号 in ('10248', '11008') order by 凭证号")),
             (QStringList{QStringLiteral("1994-08-16 00:00:00"), QStringLiteral("NULL")}));

    // Without --table the ledger's own table is looked for.
    run = importInto(freshLedger(QStringLiteral("notable.mdb")), nwind);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("中没有表 'xmb'")) && run.errors.contains(QStringLiteral("Orders")),
             qPrintable(run.errors));
}

void TestImport::accessJet4AndAceFiles()
{
    // Jet 4: dates in year 9999 and before 1900 and 1000, which the bound
    // text of the library cannot show.
    const QString dates = freshLedger(QStringLiteral("dates.mdb"));
    test::ProgramRun run = importInto(dates, kAccess + QStringLiteral("/DateTestDatabase.mdb"),
                                      {QStringLiteral("--table"), QStringLiteral("DateTest"), QStringLiteral("--columns"),
                                       QStringLiteral("日期=DateTimeCol,合同号=ShortTextCol,凭证号=IDCol")});
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    // Ordered as numbers by the cast; years come with four digits, 632 as 0632.
    QCOMPARE(sqlite(dates, QStringLiteral("select 凭证号, 合同号, substr(日期, 1, 4) from xmb order by cast(凭证号 as integer)")),
             (QStringList{QStringLiteral("1|Hello|2021"), QStringLiteral("2|Year 1999|9999"),
                          QStringLiteral("3|Pre-1900 years|1898"), QStringLiteral("4|Pre-1000 years|0632"),
                          QStringLiteral("5|Escaped new line \\r\\n in field|2021"), QStringLiteral("6|No new line|2021")}));

    // ACE: text, date, currency, long integer.
    const QString assets = freshLedger(QStringLiteral("assets.mdb"));
    // The table name holds a space and is passed as one argument.
    run = importInto(assets, kAccess + QStringLiteral("/ASampleDatabase.accdb"),
                     {QStringLiteral("--table"), QStringLiteral("Asset Items"), QStringLiteral("--columns"),
                      QStringLiteral("合同号=Asset No,产品名称=Description,日期=Acquired,收入=Cost,数量1=Warranty")});
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    QCOMPARE(sqlite(assets, QStringLiteral("select count(*) from xmb")), QStringList{QStringLiteral("65")});
    // 数量1 takes the long integer Warranty, 0 for 30118.
    QCOMPARE(sqlite(assets, QStringLiteral("select 合同号, 产品名称, 日期, 收入, 数量1 from xmb where 合同号 in ('30050', '30118') order by 合同号")),
             (QStringList{QStringLiteral("30050|Computer|1997-09-02 00:00:00|1995.5|12"),
                          QStringLiteral("30118|Directors Desk|1999-10-27 00:00:00|3425.5|0")}));
}

void TestImport::roundTripOfOwnExport_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("xlsx") << QStringLiteral("roundtrip.xlsx");
    QTest::newRow("csv") << QStringLiteral("roundtrip.csv");
}

void TestImport::roundTripOfOwnExport()
{
    QFETCH(QString, file);
    // A year of a busy office: the size the clerk's books reach.
    const int rows = ZARN_ROUND_TRIP_ROWS;
    const QString source = path(QStringLiteral("source.mdb"));
    // The source ledger is made once and kept in m_dir for both rows.
    if (!QFile::exists(source)) {
        const test::ProgramRun init = test::runProgram(
            kZarnDb, {QStringLiteral("init"), source, QStringLiteral("--rows"), QString::number(rows), QStringLiteral("--seed"), QStringLiteral("7")},
            m_dir.path());
        QVERIFY2(init.code == 0, qPrintable(init.errors));
    }
    // The rows differ only in the extension, so the export's format follows the file's name.
    test::ProgramRun run = test::runProgram(kZarnDb, {QStringLiteral("export"), path(file), QStringLiteral("--database"), source},
                                            m_dir.path());
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    const QString target = freshLedger(QStringLiteral("target.mdb"));
    run = importInto(target, path(file), {QStringLiteral("--add-duplicates")});
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    // Only the last 2000 characters of the report are shown on failure.
    QVERIFY2(run.errors.contains(QStringLiteral("已导入 %1 行").arg(rows)), qPrintable(run.errors.right(2000)));

    // The export writes whole rows: the grids' columns and the hidden ones.
    const QStringList header = LedgerImport(path(file), {}, target).header();
    QStringList columns = kColumns.split(u',');
    for (const QString &hidden : {QStringLiteral("序号"), QStringLiteral("经手人"), QStringLiteral("支出")}) {
        QVERIFY2(header.contains(hidden), qPrintable(header.join(u',')));
        columns << hidden;
    }
    // 毛利 needs 支出: with it the export's amounts are the ones computed.
    QVERIFY2(!run.errors.contains(QStringLiteral("不符")), qPrintable(run.errors.right(2000)));

    // Every stored column comes back as it was, its storage class included
    // (quote() tells 3915.45 from '3915.45'), row by row in the same order.
    QStringList quoted;
    for (const QString &column : std::as_const(columns))
        quoted << QStringLiteral("quote(%1)").arg(column);
    const QString sql = QStringLiteral("select %1 from xmb order by rowid").arg(quoted.join(u','));
    const QStringList expected = sqlite(source, sql);
    QCOMPARE(expected.size(), rows);
    // The table has exactly these 13 columns, so every stored column is compared.
    QCOMPARE(sqlite(source, QStringLiteral("select count(*) from pragma_table_info('xmb')")),
             QStringList{QString::number(columns.size())});
    QCOMPARE(sqlite(target, sql), expected);
}

void TestImport::accessLedgerAtStartUpIsNamed()
{
    // A fixture folder with no ledger; an Access file is copied in under the ledger's name.
    test::LedgerFixture folder(test::LedgerFixture::File::None);
    QVERIFY(QFile::copy(kAccess + QStringLiteral("/nwind.mdb"), folder.dir() + QStringLiteral("/zarn.mdb")));
    Connection connection(QStringLiteral("ADOConnection1"), QStringLiteral("zarn.mdb"), nullptr);
    QString message;
    // If open() throws nothing, message stays empty and the checks below fail.
    try {
        connection.open();
    } catch (const ProviderError &error) {
        message = error.message();
    }
    QVERIFY2(message.contains(QStringLiteral("是 Access 数据库文件，本程序不能直接打开")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("zarn-db import zarn.mdb --database NEW.mdb")), qPrintable(message));
    // The message must not be the generic one for an unknown format.
    QVERIFY2(!message.contains(QStringLiteral("不可识别的数据库格式")), qPrintable(message));

    // The command the message names brings the file over.
    QFile::copy(kAccess + QStringLiteral("/nwind.mdb"), path(QStringLiteral("zarn.mdb")));
    const test::ProgramRun run = test::runProgram(
        kZarnDb, {QStringLiteral("import"), QStringLiteral("zarn.mdb"), QStringLiteral("--database"), QStringLiteral("NEW.mdb"),
                  QStringLiteral("--table"), QStringLiteral("Orders"), QStringLiteral("--columns"), QStringLiteral("凭证号=OrderID")},
        m_dir.path());
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    // All 830 orders come over.
    QCOMPARE(sqlite(path(QStringLiteral("NEW.mdb")), QStringLiteral("select count(*) from xmb")), QStringList{QStringLiteral("830")});
}

void TestImport::menuItemShowsSummaryThenImports()
{
    test::MainWindowFixture app;
    // One saved row before the window opens.
    app.ledger.addRow(QStringLiteral("合同号, 收入"), {QStringLiteral("OLD-1"), 1.5});
    app.open();
    auto *menu = app.form->findChild<QMenu *>(QStringLiteral("N1"));
    const QList<QAction *> items = menu->actions();
    int at = -1;
    // The last item with the import text; it must follow the export item.
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->text() == u"导入数据…")
            at = i;
    QVERIFY(at > 0);
    QCOMPARE(items[at - 1]->text(), QStringLiteral("导出数据…"));

    // bad.csv has KS-002's date broken; good.csv is the base file.
    QByteArray text = csvText();
    text.replace("2024-03-06 08:30:00", "2024-13-45");
    writeFile(app.ledger.dir() + QStringLiteral("/bad.csv"), text);
    writeFile(app.ledger.dir() + QStringLiteral("/good.csv"), csvText());

    // Answers the file dialog with `file` and the summary with `button`,
    // keeping what the summary said. Returns its answering timer.
    QStringList filters;
    QString shownFilter;
    QString said;
    bool importEnabled = true;
    // A 10 ms timer, owned by the form, answers the modal dialogs that trigger() opens, since
    // trigger() returns only once they have closed. file, button and timer are copied into the
    // slot, which outlives the call to answer.
    auto answer = [&](const QString &file, const QString &button) {
        auto *timer = new QTimer(app.form.get());
        QObject::connect(timer, &QTimer::timeout, timer, [&, file, button, timer] {
            QWidget *modal = QApplication::activeModalWidget();
            auto *dialog = app.form->findChild<QFileDialog *>(QStringLiteral("ImportDialog"));
            // While the file dialog shows, its filters are kept and the file name typed.
            if (dialog && dialog->isVisible()) {
                filters = dialog->nameFilters();
                shownFilter = dialog->selectedNameFilter();
                // Typed as a clerk would, and ended at once: the dialog reads
                // its folder on a thread of its own and would change the
                // choice under its filter meanwhile.
                const QString chosenFile = QDir(app.ledger.dir()).filePath(file);
                dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(file);
                // Until the dialog has taken in the typed name, the timer tries again on its next
                // tick.
                if (dialog->selectedFiles() != QStringList{chosenFile})
                    return;
                static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
            } else if (auto *summary = qobject_cast<TImportSummary *>(modal)) {
                said = summary->findChild<QPlainTextEdit *>(QStringLiteral("Details"))->toPlainText();
                importEnabled = summary->findChild<QPushButton *>(QStringLiteral("ImportButton"))->isEnabled();
                auto *chosen = summary->findChild<QPushButton *>(button);
                (chosen->isEnabled() ? chosen : summary->findChild<QPushButton *>(QStringLiteral("CancelButton")))->click();
                timer->stop(); // it would answer the next import's dialogs too
                timer->deleteLater();
            }
        });
        timer->start(10);
        return timer;
    };

    // A row being typed is settled first.
    QueryDataset *view = app.view();
    // A refused row disables import, so the summary is cancelled and the ledger keeps its one row.
    answer(QStringLiteral("bad.csv"), QStringLiteral("CancelButton"));
    items[at]->trigger();
    QCOMPARE(filters, (QStringList{QStringLiteral("所有支持的文件 (*.xlsx *.xls *.csv *.mdb *.accdb)"),
                                   QStringLiteral("Excel 工作簿 (*.xlsx *.xls)"), QStringLiteral("CSV 文件 (*.csv)"),
                                   QStringLiteral("Access 数据库 (*.mdb *.accdb)")}));
    // The clerk sees every kind of file the import reads at first.
    QCOMPARE(shownFilter, filters.first());
    QVERIFY2(said.contains(QStringLiteral("第 3 行，日期 '2024-13-45'：'2024-13-45' 不是一个有效的日期和时间")), qPrintable(said));
    QVERIFY(!importEnabled);
    QCOMPARE(app.ledger.count(), 1);

    // A workbook with a password to open is refused before any summary.
    QVERIFY(QFile::copy(path(QStringLiteral("password.xlsx")), app.ledger.dir() + QStringLiteral("/password.xlsx")));
    said.clear();
    // No summary comes for this file, so the timer never stops itself and is deleted once the menu
    // item returns.
    QTimer *answering = answer(QStringLiteral("password.xlsx"), QStringLiteral("ImportButton"));
    items[at]->trigger();
    delete answering;
    QVERIFY(said.isEmpty());
    QVERIFY2(app.boxes.texts.size() == 1 && app.boxes.texts.first().contains(QStringLiteral("有打开密码：请在 Excel 中去掉密码另存后再导入")),
             qPrintable(app.boxes.texts.join(u'\n')));
    app.boxes.texts.clear();
    QCOMPARE(app.ledger.count(), 1);

    // PENDING is typed into a new row not yet posted; the ledger order below shows it stored
    // before the imported rows.
    view->insert();
    view->fieldByName(QStringLiteral("合同号"))->setText(QStringLiteral("PENDING"));
    answer(QStringLiteral("good.csv"), QStringLiteral("ImportButton"));
    items[at]->trigger();
    QVERIFY2(importEnabled, qPrintable(said));
    QVERIFY2(said.startsWith(QStringLiteral("可导入 3 行")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("忽略的列（不是账本的列）：备注")), qPrintable(said));
    // OLD-1, PENDING and the three imported rows.
    QCOMPARE(app.ledger.count(), 5);
    QCOMPARE(app.ledger.query(QStringLiteral("select 合同号 from xmb order by rowid")),
             (QStringList{QStringLiteral("OLD-1"), QStringLiteral("PENDING"), QStringLiteral("KS-001"),
                          QStringLiteral("KS-002"), QStringLiteral("KS-003")}));
    QVERIFY2(app.boxes.texts.contains(QStringLiteral("已导入 3 行。")), qPrintable(app.boxes.texts.join(u'\n')));
    // The view shows the whole ledger again.
    QCOMPARE(view->recordCount(), 5);
    QCOMPARE(view->state(), QueryDataset::State::Browse);
}

void TestImport::unwritableProblemsListIsSaid()
{
    // The error is shown by the summary's button, not by the application's
    // last net, and the summary stays open for another try.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("went through Qt")));
    // Catches the message boxes shown, keeping their texts.
    test::MessageBoxCatcher boxes;
    ImportSummary summary;
    summary.refusedRows = 1;
    summary.refusals.push_back({3, QStringLiteral("日期"), QStringLiteral("2024-13-45"), QStringLiteral("不是日期")});
    // Shown modeless, so clicking SaveProblems returns once its file dialog and any message are
    // done.
    TImportSummary dialog(QStringLiteral("bad.csv"), summary, nullptr);
    dialog.show();
    // The folder "missing" does not exist, so the list cannot be written there.
    const QString target = path(QStringLiteral("missing/problems.csv"));
    QTimer answer;
    // Types the target into the save dialog and accepts it once the dialog has taken the name.
    QObject::connect(&answer, &QTimer::timeout, &dialog, [&] {
        auto *files = dialog.findChild<QFileDialog *>(QStringLiteral("ProblemsDialog"));
        if (!files || !files->isVisible())
            return;
        files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(target);
        if (files->selectedFiles() == QStringList{target})
            static_cast<QDialog *>(files)->done(QDialog::Accepted);
    });
    answer.start(10);
    dialog.findChild<QPushButton *>(QStringLiteral("SaveProblems"))->click();
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains(QStringLiteral("文件夹不存在")), qPrintable(boxes.texts[0]));
    QVERIFY(dialog.isVisible());
    // Nothing is made at the target.
    QVERIFY(!QFile::exists(target));
}

int main(int argc, char **argv)
{
    // The tests run under the program's own application object, as the window tests need.
    Application app(argc, argv);
    TestImport test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_import.moc"
