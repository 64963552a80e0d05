// The ledger written out as an Excel workbook or a CSV file: every cell read
// back by a real reader (openpyxl, Python's csv), the file put in place only
// when complete, the menu command with its dialogs, and zarn-db export.
#include "data/dm.h"
#include "data/ledgerexport.h"
#include "data/ledgerqueries.h"
#include "mainwin/exportcommand.h"
#include "mainwin/main.h"
#include "platform/db/errors.h"
#include "platform/db/field.h"
#include "platform/db/querydataset.h"
#include "platform/widgets/application.h"
#include "platform/widgets/datasetmodel.h"
#include "platform/widgets/dbgrid.h"
#include "tests/mainwindowfixture.h"
#include "data/ledgerfile/ledgerfile.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <sys/resource.h>

using namespace zarn;

namespace {

// The reader scripts' folder and the zarn-db program's path, both set when the test is built
// through the ZARN_READERS_DIR and ZARN_DB_PATH macros.
const QString kReaders = QStringLiteral(ZARN_READERS_DIR);
const QString kZarnDb = QStringLiteral(ZARN_DB_PATH);

// Runs one of the reader scripts on a file and returns its JSON.
QJsonObject readBack(const QString &script, const QString &file)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {kReaders + u'/' + script, file});
    // Waits up to a minute. The exit code is used only to print the reader's standard error, so a
    // failed reader shows up as an empty or partial object that the caller's comparisons then
    // reject.
    process.waitForFinished(60000);
    const QByteArray output = process.readAllStandardOutput();
    if (process.exitCode() != 0)
        qWarning("%s", process.readAllStandardError().constData());
    // Output that is not a JSON object gives an empty object, whose lookups yield undefined values
    // and so empty tables.
    return QJsonDocument::fromJson(output).object();
}

// Turns a JSON array of arrays into rows of texts. QJsonValue::toString gives an empty text for
// anything that is not a JSON string, so a number, null or missing cell compares as an empty cell.
QList<QStringList> table(const QJsonValue &value)
{
    QList<QStringList> rows;
    for (const QJsonValue &row : value.toArray()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// Splits an expected row on " | ". Two separators in a row give an empty cell and a trailing
// separator an empty last cell, so "a |  | " yields three cells: "a", "" and "".
QStringList split(const char *cells)
{
    return QString::fromUtf8(cells).split(QStringLiteral(" | "));
}

// The grids' captions, then the stored columns no page shows.
const char kHeader[] =
    "合同号 | 凭证号 | 日期 | 卡号 | 产品名称 | 入库数量 | 入库单价 | 入库金额 | 销售数量 | 收汇（美元） | 汇率 | 销售金额 | "
    "结存数量 | 结存金额 | 毛利 | 序号 | 经手人 | 支出";

// The small ledger: a row with every value set, a row of Nulls, negatives
// with the largest decimal, and texts a spreadsheet would misread.
void addLedgerRows(const test::LedgerFixture &ledger)
{
    // The eleven columns the rows share. The first row adds 序号 and 经手人, and the second sets only
    // 合同号, leaving every other column Null.
    const QString columns =
        QStringLiteral("合同号, 凭证号, 日期, 卡号, 产品名称, 数量1, 收入, 数量2, 支出, 收汇, 汇率");
    // 凭证号 "=1+2" could run as a formula, and 卡号 "00123" and 序号 "007" could lose their zeros if
    // read as numbers. The expected rows keep all three as texts.
    ledger.addRow(columns + QStringLiteral(", 序号, 经手人"),
                  {QStringLiteral("KS-001"), QStringLiteral("=1+2"), QStringLiteral("2024-03-05 14:30:15"),
                   QStringLiteral("00123"), QStringLiteral("热轧卷板"), 10, 1234.5, 4, 1500, 1000, 8.2765,
                   QStringLiteral("007"), QStringLiteral("张会计")});
    ledger.addRow(QStringLiteral("合同号"), {QStringLiteral("KS-002")});
    // KS-003 has texts opening with - and @, a quote and a comma inside one text, a negative 数量1
    // and a Null 支出. Its 收汇 -0.0001 times 汇率 99999999999.9999 is -9999999.99999999, which the
    // expected rows give as -10000000 at the fen.
    ledger.addRow(columns, {QStringLiteral("KS-003"), QStringLiteral("-7"), QStringLiteral("2024-12-31 00:00:00"),
                            QStringLiteral("@x"), QStringLiteral("He said \"hi\", ok"), -5, 3.1416, 3, QVariant(),
                            -0.0001, 99999999999.9999});
    // KS-004 sets 卡号 to an empty text rather than Null and puts a tab and a line break in the
    // product name. Both files carry them unchanged, the CSV behind a leading apostrophe.
    ledger.addRow(columns, {QStringLiteral("KS-004"), QStringLiteral("+86"), QStringLiteral("2023-07-01 08:05:00"),
                            QStringLiteral(""), QStringLiteral("\t制表\n第二行"), 1, 99999999999.9999, QVariant(),
                            QVariant(), QVariant(), QVariant()});
}

// The cells read_xlsx.py reports for the small ledger, each tagged by kind: "s:" a text, "n:" a
// number, "d:" a date and time, and an empty text for an empty cell. In KS-001, 入库金额 12345 is 数量1
// 10 times 收入 1234.5, 结存数量 6 is 10 less 数量2 4, and 毛利 1062 is 4 times 1500 less 4 times 1234.5.
QList<QStringList> expectedXlsx()
{
    QStringList header;
    for (const QString &caption : split(kHeader))
        header << QStringLiteral("s:") + caption;
    // In the row of Nulls, stored cells stay empty while the computed amounts and 结存数量 come out as
    // 0. In KS-003, -5 times 3.1416 is -15.708, written -15.71, and 结存金额 -8 times 3.1416 is
    // -25.1328, written -25.13.
    return {header,
            split("s:KS-001 | s:=1+2 | d:2024-03-05 14:30:15 | s:00123 | s:热轧卷板 | n:10 | n:1234.5 | n:12345 | n:4 | "
                  "n:1000 | n:8.2765 | n:8276.5 | n:6 | n:7407 | n:1062 | s:007 | s:张会计 | n:1500"),
            split("s:KS-002 |  |  |  |  |  |  | n:0 |  |  |  | n:0 | n:0 | n:0 | n:0 |  |  | "),
            // Amounts at the fen, as the grid shows them.
            split("s:KS-003 | s:-7 | d:2024-12-31 00:00:00 | s:@x | s:He said \"hi\", ok | n:-5 | n:3.1416 | n:-15.71 | "
                  "n:3 | n:-0.0001 | n:99999999999.9999 | n:-10000000 | n:-8 | n:-25.13 | n:-9.42 |  |  | "),
            split("s:KS-004 | s:+86 | d:2023-07-01 08:05:00 |  | s:\t制表\n第二行 | n:1 | n:99999999999.9999 | "
                  "n:100000000000 |  |  |  | n:0 | n:1 | n:100000000000 | n:0 |  |  | ")};
}

// The texts read_csv.py reports are the same cells as text. Amounts have two places, and dates
// read y/m/d with the time dropped at midnight. Any text opening with =, -, +, @ or a tab gets an
// apostrophe so a spreadsheet keeps it as text, while "00123" keeps its zeros without one.
QList<QStringList> expectedCsv()
{
    // In the row of Nulls, 结存数量 is written "0" with no decimals, as a quantity, beside the
    // amounts' "0.00".
    return {split(kHeader),
            split("KS-001 | '=1+2 | 2024/3/5 14:30:15 | 00123 | 热轧卷板 | 10 | 1234.5 | 12345.00 | 4 | 1000 | 8.2765 | "
                  "8276.50 | 6 | 7407.00 | 1062.00 | 007 | 张会计 | 1500"),
            split("KS-002 |  |  |  |  |  |  | 0.00 |  |  |  | 0.00 | 0 | 0.00 | 0.00 |  |  | "),
            split("KS-003 | '-7 | 2024/12/31 | '@x | He said \"hi\", ok | -5 | 3.1416 | -15.71 | 3 | -0.0001 | "
                  "99999999999.9999 | -10000000.00 | -8 | -25.13 | -9.42 |  |  | "),
            split("KS-004 | '+86 | 2023/7/1 8:05:00 |  | '\t制表\n第二行 | 1 | 99999999999.9999 | 100000000000.00 |  |  "
                  "|  | 0.00 | 1 | 100000000000.00 | 0.00 |  |  | ")};
}

// Checks the sizes first so the indexing below stays in range, then each cell. The row and column
// are printed before a mismatch because QCOMPARE shows the two texts but not where they sit, and
// it stops this helper at the first difference.
void compareTables(const QList<QStringList> &actual, const QList<QStringList> &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (int r = 0; r < expected.size(); ++r) {
        QCOMPARE(actual[r].size(), expected[r].size());
        for (int c = 0; c < expected[r].size(); ++c) {
            if (actual[r][c] != expected[r][c])
                qWarning("row %d column %d", r, c);
            QCOMPARE(actual[r][c], expected[r][c]);
        }
    }
}

// The files in a folder other than the ledger, so that a leftover shows.
QStringList filesIn(const QString &dir)
{
    // QDir::Hidden includes names starting with a dot, so a hidden temporary file left by an
    // export is counted too.
    QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    // The ledger's own file is dropped, leaving only what an export wrote or left behind.
    files.removeAll(QStringLiteral("zarn.mdb"));
    return files;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty, so callers pair this with filesIn to tell "no
    // file" from "empty file".
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // On failure QVERIFY returns from this helper without writing, and the test is marked failed.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The amounts of the grid's rows, each as the grid shows it ("¥-651.63"),
// by caption.
QList<QMap<QString, QString>> gridAmounts(const DBGrid *grid)
{
    const DatasetModel *model = grid->datasetModel();
    QList<QMap<QString, QString>> rows;
    // One map per view row, in the model's row order, so index r matches data row r + 1 of a
    // read-back sheet.
    for (int row = 0; row < model->rowCount(); ++row) {
        QMap<QString, QString> amounts;
        for (int column = 0; column < model->columnCount(); ++column) {
            const Field *field = model->fieldAt(column);
            // Only Currency fields count. They are keyed by label, which is the caption kHeader
            // lists, and the QMap keeps the captions sorted.
            if (field && field->type() == FieldType::Currency)
                amounts[field->label()] =
                    model->data(model->index(row, column), Qt::DisplayRole).toString();
        }
        rows << amounts;
    }
    return rows;
}

// The plain value of a grid's amount: "¥-3,479,646.24" gives "-3479646.24".
QString plainAmount(QString shown)
{
    return shown.remove(u'¥').remove(u',');
}

// Whether a number read back from a workbook ("n:" and 15 significant
// digits) is the amount the grid shows, to the fen.
bool sameAmount(const QString &cell, const QString &shown)
{
    // Compares as doubles, so the workbook's digits and the grid's text need only name the same
    // value. "n:3479646.24" against "¥3,479,646.24" holds, while a cell without the "n:" tag, such
    // as a text, never matches.
    return cell.startsWith(u"n:") && cell.mid(2).toDouble() == plainAmount(shown).toDouble();
}

// Lowers the largest file this process may write, as a full disk would
// stop it; writes beyond fail with EFBIG instead of ending the process.
class FileSizeLimit
{
public:
    // Saves the limit in force, then lowers only the soft limit and keeps the hard one, so the
    // destructor is allowed to raise it back.
    explicit FileSizeLimit(qint64 bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit lowered = m_previous;
        lowered.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Restores the saved limit when the scope ends, so later cases and the checks after the
    // limited call can write again.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_previous); }
    // Copying is deleted so that one saved limit is never restored twice or out of order.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    // The limit in force before construction. It is zero-initialized until getrlimit fills it.
    rlimit m_previous{};
};

// zarn-db export in a child whose files may grow to `limit` bytes, with its
// temporary folder in `temporary`.
test::ProgramRun exportWithLimit(const QString &dir, const QString &name, qint64 limit, const QString &temporary)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // TMPDIR points the program's temporary folder at one the caller inspects afterwards.
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    process.setProcessEnvironment(environment);
    // The modifier runs in the child between fork and exec, so the lowered soft limit binds only
    // zarn-db, not this test process. SIGXFSZ is ignored there so the write fails with EFBIG and
    // the program can report it.
    process.setChildProcessModifier([limit] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered{};
        getrlimit(RLIMIT_FSIZE, &lowered);
        lowered.rlim_cur = rlim_t(limit);
        setrlimit(RLIMIT_FSIZE, &lowered);
    });
    process.start(kZarnDb, {QStringLiteral("export"), name});
    test::ProgramRun run;
    // A run that outlasts five minutes is killed and reported as -2, and an abnormal end gives -1.
    // Neither can pass for the 0 or 1 the cases expect.
    if (!process.waitForFinished(5 * 60 * 1000)) {
        process.kill();
        process.waitForFinished();
        run.code = -2;
    } else {
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // Standard error is read after the process ends, so it holds everything the program wrote
    // there.
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

// Each private slot is a Qt Test case, run in declaration order by QTest::qExec. A slot ending in
// _data feeds rows to the case of the same name, which reads them with QFETCH.
class TestExport : public QObject
{
    Q_OBJECT

private slots:
    // Sets the default locale to Chinese (China) once, before any case. The captions, messages and
    // ¥ figures expected below are written against it.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    // Drops the window after every case, including those that never built one, so each case that
    // needs a window constructs its own.
    void cleanup() { m_app.reset(); }
    void xlsxCells();
    void csvCells();
    void commandLineWritesTheSameCells();
    void commandLineContract();
    void commandLineErrors();
    void unreadableValuesAsTheGridShowsThem();
    void longSheetReadsBackWhole();
    void cancelLeavesNothing_data();
    void cancelLeavesNothing();
    void failureLeavesNothing();
    void menuItemAndSaveDialog();
    void exportsTheRowsFoundAndSettlesThePendingRow();
    void progressDialogCancels();
    void amountsAtTheFen_data();
    void amountsAtTheFen();
    void generatedLedgerAmountsAsTheGridShowsThem();
    void fullDiskEndsTheTool_data();
    void fullDiskEndsTheTool();
    void fullDiskEndsTheWindowsExport_data();
    void fullDiskEndsTheWindowsExport();
    void overlongTextIsCutAndTold();
    void invalidUtf8AsReplacementCharacters();

private:
    // Builds the window's fixture, adds the small ledger and only then opens the window, so the
    // view loads all four rows.
    void start()
    {
        m_app = std::make_unique<test::MainWindowFixture>();
        addLedgerRows(m_app->ledger);
        m_app->open();
    }
    // Export targets go in the ledger's folder, where filesIn looks for leftovers.
    QString pathFor(const QString &name) const { return m_app->ledger.dir() + u'/' + name; }
    // The window's export command, found by object name under the main form. The result is null if
    // the form has no such child.
    TExportCommand *command() const { return m_app->form->findChild<TExportCommand *>(QStringLiteral("ExportCommand")); }

    std::unique_ptr<test::MainWindowFixture> m_app;
};

// Everything a sheet holds, read back as a table: the workbook's cells or
// the CSV's texts.
QList<QStringList> readSheet(const QString &path)
{
    // The extension picks both the reader script and the JSON member that holds its table.
    if (path.endsWith(u".csv"))
        return table(readBack(QStringLiteral("read_csv.py"), path)[u"rows"]);
    return table(readBack(QStringLiteral("read_xlsx.py"), path)[u"cells"]);
}

void TestExport::xlsxCells()
{
    start();
    const QString path = pathFor(QStringLiteral("账簿.xlsx"));
    // exportLedgerView takes the view, the columns as the grid lays them out and the target path,
    // and complete reports whether the file was finished.
    QVERIFY(exportLedgerView(*m_app->view(), ledgerGridColumns(*m_app->view()), path).complete);
    const QJsonObject book = readBack(QStringLiteral("read_xlsx.py"), path);
    QVERIFY(book[u"sound"].toBool());
    compareTables(table(book[u"cells"]), expectedXlsx());

    // A freeze at A2 keeps the caption row in view while scrolling.
    QCOMPARE(book[u"freeze"].toString(), QStringLiteral("A2"));
    const QList<QStringList> formats = table(book[u"formats"]);
    const QString amount = QStringLiteral("\"¥\"#,##0.00;\"¥\"-#,##0.00");
    // formats[1] is the first data row. 日期 shows seconds, 入库单价, 收汇, 汇率 and 支出 get four places, and
    // 入库金额, 销售金额, 结存金额 and 毛利 get the ¥ format with the minus after the sign. 结存数量 and the other
    // columns stay General.
    QCOMPARE(formats[1], (QStringList{QStringLiteral("General"), QStringLiteral("General"),
                                      QStringLiteral("yyyy/m/d h:mm:ss"), QStringLiteral("General"),
                                      QStringLiteral("General"), QStringLiteral("General"), QStringLiteral("0.0000"),
                                      amount, QStringLiteral("General"), QStringLiteral("0.0000"),
                                      QStringLiteral("0.0000"), amount, QStringLiteral("General"), amount, amount,
                                      QStringLiteral("General"), QStringLiteral("General"), QStringLiteral("0.0000")}));
    QCOMPARE(formats[3][2], QStringLiteral("yyyy/m/d")); // midnight: the date alone
    // Widths follow the grid's: the product name is the widest column.
    const QJsonArray widths = book[u"widths"].toArray();
    // One width per caption in kHeader, 18 in all.
    QCOMPARE(widths.size(), 18);
    QVERIFY(widths[4].toDouble() > widths[0].toDouble());
    QVERIFY(widths[0].toDouble() >= 6);
    // Packed at zlib's fastest level: a long export spends most of its time packing.
    QCOMPARE(book[u"packing"].toInt(), 3);
}

void TestExport::csvCells()
{
    start();
    const QString path = pathFor(QStringLiteral("账簿.csv"));
    QVERIFY(exportLedgerView(*m_app->view(), ledgerGridColumns(*m_app->view()), path).complete);
    const QJsonObject csv = readBack(QStringLiteral("read_csv.py"), path);
    // The byte order mark and CRLF line ends are checked apart from the cells, which the reader
    // gives already decoded and split.
    QVERIFY(csv[u"bom"].toBool());
    QVERIFY(csv[u"crlf"].toBool());
    compareTables(table(csv[u"rows"]), expectedCsv());
}

void TestExport::commandLineWritesTheSameCells()
{
    test::LedgerFixture ledger;
    addLedgerRows(ledger);
    // The same two files, written by zarn-db export from the ledger's folder, must hold exactly
    // the cells the window's export gives.
    for (const QString &name : {QStringLiteral("out.xlsx"), QStringLiteral("out.csv")}) {
        QProcess process;
        process.setWorkingDirectory(ledger.dir());
        process.start(kZarnDb, {QStringLiteral("export"), name});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        // Standard error reports the row count, and the small ledger has four rows.
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("4 行")));
        const QString path = ledger.dir() + u'/' + name;
        if (name.endsWith(u".xlsx"))
            compareTables(table(readBack(QStringLiteral("read_xlsx.py"), path)[u"cells"]), expectedXlsx());
        else
            compareTables(table(readBack(QStringLiteral("read_csv.py"), path)[u"rows"]), expectedCsv());
    }
}

void TestExport::commandLineContract()
{
    test::LedgerFixture ledger;
    addLedgerRows(ledger);
    QProcess process;
    process.setWorkingDirectory(ledger.dir());
    // Blanks around the number, as the search trims them.
    process.start(kZarnDb, {QStringLiteral("export"), QStringLiteral("one.csv"), QStringLiteral("--contract"),
                            QStringLiteral("  KS-003 ")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QList<QStringList> rows = table(readBack(QStringLiteral("read_csv.py"), ledger.dir() + QStringLiteral("/one.csv"))[u"rows"]);
    // Only the caption row and KS-003 come out, the one row the trimmed contract number finds.
    compareTables(rows, {expectedCsv()[0], expectedCsv()[3]});
}

void TestExport::commandLineErrors()
{
    struct Case
    {
        QStringList arguments;
        bool withLedger;
        int code;
        QString message;
    };
    // Usage errors end with 2: no target, an extension other than .xlsx or .csv, or --contract
    // without its value. A missing ledger or a target folder that does not exist end with 1 and a
    // Chinese message.
    const Case cases[] = {
        {{QStringLiteral("export")}, true, 2, QStringLiteral(".xlsx or .csv")},
        {{QStringLiteral("export"), QStringLiteral("out.pdf")}, true, 2, QStringLiteral(".xlsx or .csv")},
        {{QStringLiteral("export"), QStringLiteral("out.csv"), QStringLiteral("--contract")}, true, 2,
         QStringLiteral("--contract needs a value")},
        {{QStringLiteral("export"), QStringLiteral("out.csv")}, false, 1, QStringLiteral("找不到文件")},
        {{QStringLiteral("export"), QStringLiteral("no/such/folder/out.csv")}, true, 1, QStringLiteral("无法")},
    };
    for (const Case &c : cases) {
        // File::None leaves the folder without a ledger for the missing-ledger case.
        test::LedgerFixture ledger(c.withLedger ? test::LedgerFixture::File::Ledger : test::LedgerFixture::File::None);
        QProcess process;
        process.setWorkingDirectory(ledger.dir());
        process.start(kZarnDb, c.arguments);
        QVERIFY(process.waitForFinished(60000));
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        // Standard error is printed on failure, so a wrong code or message shows what the program
        // said.
        QVERIFY2(process.exitCode() == c.code && errors.contains(c.message), qPrintable(errors));
        // No case may leave a file, neither a partial target nor a temporary one.
        QCOMPARE(filesIn(ledger.dir()), QStringList());
    }
}

// Stored values the fields cannot hold (a text in an integer column, a
// decimal beyond the scaled range, a date that is none) are written as the
// grid's markers, never as the number that marks them; the amounts count them
// as 0.
void TestExport::unreadableValuesAsTheGridShowsThem()
{
    // One row holding a text as 日期 and as 数量1, 10000000000000000 as 收入, and 2 to the 40th as 数量2.
    test::LedgerFixture ledger;
    ledger.addRow(QStringLiteral("合同号, 日期, 数量1, 收入, 数量2"),
                  {QStringLiteral("KS-009"), QStringLiteral("不是日期"), QStringLiteral("abc"),
                   qint64(10000000000000000), qint64(1) << 40});
    for (const QString &name : {QStringLiteral("bad.xlsx"), QStringLiteral("bad.csv")}) {
        QProcess process;
        process.setWorkingDirectory(ledger.dir());
        process.start(kZarnDb, {QStringLiteral("export"), name});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QString path = ledger.dir() + u'/' + name;
        if (name.endsWith(u".xlsx")) {
            const QList<QStringList> cells = table(readBack(QStringLiteral("read_xlsx.py"), path)[u"cells"]);
            // The caption row and the one data row.
            QCOMPARE(cells.size(), 2);
            // 日期 reads as empty, 入库数量 and 销售数量 as #无效值, and 入库单价 as BCD 溢出. The amounts built on
            // them come out as 0 rather than as the marked values.
            compareTables({cells[1]}, {split("s:KS-009 |  | s:#无效值 |  |  | s:#无效值 | s:BCD 溢出 | n:0 | s:#无效值 |  |  "
                                             "| n:0 | n:0 | n:0 | n:0 |  |  | ")});
        } else {
            const QList<QStringList> rows = table(readBack(QStringLiteral("read_csv.py"), path)[u"rows"]);
            QCOMPARE(rows.size(), 2);
            compareTables({rows[1]}, {split("KS-009 |  | #无效值 |  |  | #无效值 | BCD 溢出 | 0.00 | #无效值 |  |  | 0.00 | 0 "
                                            "| 0.00 | 0.00 |  |  | ")});
        }
    }
}

// The rows of a long sheet are packed piece by piece while they are written
// and joined to the rest of the sheet when the workbook closes.
void TestExport::longSheetReadsBackWhole()
{
    constexpr int kRows = 30000;
    m_app = std::make_unique<test::MainWindowFixture>();
    // One recursive query inserts rows 1 to kRows, each with 合同号 KS-i, 产品名称 钢材i and 数量1 i, so
    // every row's cells can be predicted.
    m_app->ledger.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                      "insert into xmb (合同号, 产品名称, 数量1) select 'KS-' || i, '钢材' || i, i from n")
                           .arg(kRows));
    m_app->open();
    const QString path = pathFor(QStringLiteral("long.xlsx"));
    QVERIFY(exportLedgerView(*m_app->view(), ledgerGridColumns(*m_app->view()), path).complete);
    const QJsonObject book = readBack(QStringLiteral("read_xlsx.py"), path);
    QVERIFY(book[u"sound"].toBool());
    QCOMPARE(book[u"freeze"].toString(), QStringLiteral("A2"));
    const QList<QStringList> cells = table(book[u"cells"]);
    QCOMPARE(cells.size(), kRows + 1);
    QCOMPARE(cells[0], expectedXlsx()[0]);
    // Only the three set columns are checked. The first wrong row ends the case with its whole
    // content shown, instead of up to 30000 separate failures.
    for (int i = 1; i <= kRows; ++i) {
        const QStringList &row = cells[i];
        if (row.value(0) != QStringLiteral("s:KS-%1").arg(i) || row.value(4) != QStringLiteral("s:钢材%1").arg(i)
            || row.value(5) != QStringLiteral("n:%1").arg(i))
            QFAIL(qPrintable(QStringLiteral("row %1 reads back as %2").arg(i).arg(row.join(u'|'))));
    }
}

void TestExport::cancelLeavesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("stopAt");
    // stopAt is the written count at which the progress callback first answers false. At 0 the
    // export is cancelled before any row, and at 5000 after the last of the 5000 rows but before
    // the file is put in place.
    QTest::newRow("new xlsx, at once") << "new.xlsx" << false << 0;
    QTest::newRow("new csv, half way") << "new.csv" << false << 2048;
    QTest::newRow("existing xlsx, half way") << "old.xlsx" << true << 2048;
    QTest::newRow("existing csv, at the end") << "old.csv" << true << 5000;
}

void TestExport::cancelLeavesNothing()
{
    QFETCH(QString, name);
    QFETCH(bool, existing);
    QFETCH(int, stopAt);
    m_app = std::make_unique<test::MainWindowFixture>();
    m_app->ledger.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                                      "insert into xmb (合同号, 数量1) select 'KS-' || i, i from n"));
    m_app->open();
    const QString path = pathFor(name);
    if (existing)
        writeFile(path, "the earlier export");
    // seen starts at -1 so a callback that never runs fails the check on seen below.
    qint64 seen = -1;
    qint64 total = 0;
    const bool complete = exportLedgerView(*m_app->view(), ledgerGridColumns(*m_app->view()), path,
                                           [&](qint64 written, qint64 rows) {
                                               seen = written;
                                               total = rows;
                                               // Returning false asks the export to stop. The check
                                               // below shows the last call came exactly at stopAt,
                                               // with the row total 5000.
                                               return written < stopAt;
                                           }).complete;
    QVERIFY(!complete);
    QCOMPARE(seen, qint64(stopAt));
    QCOMPARE(total, 5000);
    // A new target must not exist, which contentOf gives as empty, and an existing one must keep
    // its earlier bytes.
    QCOMPARE(contentOf(path), existing ? QByteArray("the earlier export") : QByteArray());
    // The folder holds the earlier file alone, or nothing.
    QCOMPARE(filesIn(m_app->ledger.dir()), existing ? QStringList{name} : QStringList());
}

void TestExport::failureLeavesNothing()
{
    start();
    // A folder cannot be replaced by a file: the rename at the end fails.
    const QString path = pathFor(QStringLiteral("taken.csv"));
    QVERIFY(QDir().mkdir(path));
    // The export throws Error instead of returning an incomplete result, and no temporary file is
    // left beside the folder.
    QVERIFY_THROWS_EXCEPTION(Error, exportLedgerView(*m_app->view(), ledgerGridColumns(*m_app->view()), path));
    QCOMPARE(filesIn(m_app->ledger.dir()), QStringList());
    // The folder at the target path survives the failed export.
    QVERIFY(QFileInfo(path).isDir());
    // A folder that is not there.
    QVERIFY_THROWS_EXCEPTION(Error, exportLedgerView(*m_app->view(), ledgerGridColumns(*m_app->view()),
                                                     pathFor(QStringLiteral("missing/out.xlsx"))));
}

void TestExport::menuItemAndSaveDialog()
{
    start();
    auto *menu = m_app->form->findChild<QMenu *>(QStringLiteral("N1"));
    const QList<QAction *> items = menu->actions();
    int at = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->text() == u"导出数据…")
            at = i;
    // at > 0 makes sure an item precedes the command. The command sits between 打印数据 and 导入数据…, and
    // a separator follows.
    QVERIFY(at > 0);
    QCOMPARE(items[at - 1]->text(), QStringLiteral("打印数据"));
    QCOMPARE(items[at + 1]->text(), QStringLiteral("导入数据…"));
    QVERIFY(items[at + 2]->isSeparator());

    // The dialog offers the workbook first; choosing CSV and a bare name
    // gives a .csv file.
    QStringList filters;
    QString defaultSuffix;
    // trigger() blocks in the dialog's own event loop, so a zero timer handles the dialog once
    // that loop runs.
    QTimer::singleShot(0, m_app->form.get(), [&] {
        auto *dialog = m_app->form->findChild<QFileDialog *>(QStringLiteral("ExportDialog"));
        QVERIFY(dialog);
        filters = dialog->nameFilters();
        defaultSuffix = dialog->defaultSuffix();
        dialog->selectNameFilter(filters.value(1));
        // The signal is emitted by hand after the CSV filter is selected in code, so the dialog's
        // listeners see the choice as a user's.
        emit dialog->filterSelected(filters.value(1));
        // A bare name with no extension. The chosen CSV filter, not the xlsx default suffix, must
        // give it .csv.
        dialog->selectFile(pathFor(QStringLiteral("账簿")));
        static_cast<QDialog *>(dialog)->accept();
    });
    items[at]->trigger();
    QCOMPARE(filters, (QStringList{QStringLiteral("Excel 工作簿 (*.xlsx)"), QStringLiteral("CSV 文件 (*.csv)")}));
    QCOMPARE(defaultSuffix, QStringLiteral("xlsx"));
    compareTables(table(readBack(QStringLiteral("read_csv.py"), pathFor(QStringLiteral("账簿.csv")))[u"rows"]),
                  expectedCsv());

    // Cancelling the dialog writes nothing.
    QTimer::singleShot(0, m_app->form.get(), [&] {
        // The second trigger runs the same way, but the dialog is rejected.
        m_app->form->findChild<QFileDialog *>(QStringLiteral("ExportDialog"))->reject();
    });
    items[at]->trigger();
    // Only the first export's file remains.
    QCOMPARE(filesIn(m_app->ledger.dir()), QStringList{QStringLiteral("账簿.csv")});
}

void TestExport::exportsTheRowsFoundAndSettlesThePendingRow()
{
    start();
    // The search leaves only KS-003 in the view.
    m_app->form->search(QStringLiteral("合同号"), QStringLiteral("KS-003"));
    // A row being typed in is posted first, as moving away from it would.
    QueryDataset *view = m_app->view();
    // The new row is still being inserted when exportTo runs, so exportTo itself must post it.
    view->insert();
    view->fieldByName(QStringLiteral("合同号"))->setText(QStringLiteral("KS-new"));
    view->fieldByName(QStringLiteral("数量1"))->setText(QStringLiteral("7"));
    const QString path = pathFor(QStringLiteral("found.csv"));
    QVERIFY(command()->exportTo(path));
    // Posting leaves the view browsing again.
    QCOMPARE(view->state(), QueryDataset::State::Browse);
    // The ledger's four rows plus the posted one.
    QCOMPARE(m_app->ledger.count(), 5);
    const QList<QStringList> rows = table(readBack(QStringLiteral("read_csv.py"), path)[u"rows"]);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], expectedCsv()[0]);
    // The order is not checked, only that both found rows come out after the caption row.
    QCOMPARE(QSet<QString>({rows[1][0], rows[2][0]}), QSet<QString>({QStringLiteral("KS-003"), QStringLiteral("KS-new")}));

    // A pending row the database refuses stops the export before any file.
    m_app->ledger.refuseNegativeStockIn();
    m_app->form->dispall();
    view->insert();
    view->fieldByName(QStringLiteral("数量1"))->setText(QStringLiteral("-1"));
    QVERIFY_THROWS_EXCEPTION(Error, command()->exportTo(pathFor(QStringLiteral("refused.csv"))));
    // The refused export adds no file, so found.csv remains alone.
    QCOMPARE(filesIn(m_app->ledger.dir()), QStringList{QStringLiteral("found.csv")});
}

void TestExport::progressDialogCancels()
{
    m_app = std::make_unique<test::MainWindowFixture>();
    m_app->ledger.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
                                      "insert into xmb (合同号, 数量1) select 'KS-' || i, i from n"));
    m_app->open();
    const QString path = pathFor(QStringLiteral("old.xlsx"));
    writeFile(path, "the earlier export");
    // With no delay the progress dialog can appear while the 20000 rows are written.
    command()->progressDelay = 0;
    QString label, cancelText;
    QTimer clicker;
    connect(&clicker, &QTimer::timeout, m_app->form.get(), [&] {
        auto *progress = m_app->form->findChild<QProgressDialog *>(QStringLiteral("ExportProgress"));
        if (!progress || !progress->isVisible())
            return;
        // cancelText ends as the last push button's text found on the dialog.
        for (QPushButton *button : progress->findChildren<QPushButton *>())
            cancelText = button->text();
        label = progress->labelText();
        progress->cancel();
    });
    // A zero-interval timer fires on each pass of the event loop. It does nothing until the
    // progress dialog is visible, then records its texts and cancels.
    clicker.start(0);
    // exportTo answers false when cancelled, and the earlier file stays as it was.
    QVERIFY(!command()->exportTo(path));
    QCOMPARE(cancelText, QStringLiteral("取消"));
    QCOMPARE(label, QStringLiteral("正在导出数据…"));
    QCOMPARE(contentOf(path), QByteArray("the earlier export"));
    QCOMPARE(filesIn(m_app->ledger.dir()), QStringList{QStringLiteral("old.xlsx")});
}

void TestExport::amountsAtTheFen_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("csv");
    // 3,479,646.235 is held as 3479646.2349999…: the binary value rounds down.
    QTest::newRow("half a fen up") << "数量1, 收入" << QVariantList{546925, QStringLiteral("6.3622")}
                                   << "入库金额" << "¥3,479,646.24" << "3479646.24";
    // -100.25 times 6.5 is -651.625, which goes to -651.63, away from zero.
    QTest::newRow("half a fen away from zero") << "收汇, 汇率" << QVariantList{QStringLiteral("-100.25"), 6.5}
                                               << "销售金额" << "¥-651.63" << "-651.63";
    // 3 times 0.0011 is 0.0033, below half a fen, so 0.00.
    QTest::newRow("below half a fen") << "数量1, 收入" << QVariantList{3, QStringLiteral("0.0011")} << "入库金额"
                                      << "¥0.00" << "0.00";
    // The binary product is 214748364699999797248: past 15 digits the grid shows zeros.
    QTest::newRow("largest quantity and price")
        << "数量1, 收入" << QVariantList{2147483647, QStringLiteral("99999999999.9999")} << "入库金额"
        << "¥214,748,364,700,000,000,000.00" << "214748364700000000000.00";
    // 结存数量 is -2147483648 less the unset 数量2, so 结存金额 is the negative of the largest product,
    // shown to the grid's 15 digits.
    QTest::newRow("smallest quantity and price")
        << "数量1, 收入" << QVariantList{-2147483647 - 1, QStringLiteral("99999999999.9999")} << "结存金额"
        << "¥-214,748,364,800,000,000,000.00" << "-214748364800000000000.00";
    // 1 times 99999999999.9999 as 毛利 rounds at the fen to 100000000000.00, carrying into a twelfth
    // integer digit.
    QTest::newRow("fifteen digits carry") << "数量2, 支出" << QVariantList{1, QStringLiteral("99999999999.9999")}
                                          << "毛利" << "¥100,000,000,000.00" << "100000000000.00";
}

// Every amount goes out as the grid shows it: the CSV's text and the
// workbook's number are the amount at the fen, under the same rule.
void TestExport::amountsAtTheFen()
{
    QFETCH(QString, columns);
    QFETCH(QVariantList, values);
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    QFETCH(QString, csv);
    m_app = std::make_unique<test::MainWindowFixture>();
    // The row sets 合同号 and only the columns the case names.
    m_app->ledger.addRow(QStringLiteral("合同号, ") + columns, QVariantList{QStringLiteral("KS-1")} + values);
    m_app->open();
    const auto *grid = m_app->form->findChild<DBGrid *>(QStringLiteral("DBGrid1"));
    // The grid must show the expected figure first, so the files are judged against a known
    // display.
    QCOMPARE(gridAmounts(grid).value(0).value(caption), shown);
    // The caption's place in kHeader is its column in both files.
    const int column = int(split(kHeader).indexOf(caption));
    for (const QString &name : {QStringLiteral("fen.csv"), QStringLiteral("fen.xlsx")}) {
        const QString path = pathFor(name);
        QVERIFY(exportLedgerView(*m_app->view(), ledgerGridColumns(*m_app->view()), path).complete);
        const QString cell = readSheet(path).value(1).value(column);
        if (name.endsWith(u".csv"))
            QCOMPARE(cell, csv);
        else
            QVERIFY2(sameAmount(cell, shown), qPrintable(cell));
    }
    // Gnumeric shows the workbook's amount as the grid does.
    const test::ProgramRun gnumeric =
        test::runProgram(QStringLiteral("ssconvert"),
                         {QStringLiteral("-T"), QStringLiteral("Gnumeric_stf:stf_assistant"), QStringLiteral("-O"),
                          QStringLiteral("format=preserve"), QStringLiteral("fen.xlsx"), QStringLiteral("shown.csv")},
                         m_app->ledger.dir());
    // ssconvert's errors are printed if it fails.
    QVERIFY2(gnumeric.code == 0, qPrintable(gnumeric.errors));
    QCOMPARE(readSheet(pathFor(QStringLiteral("shown.csv"))).value(1).value(column), shown);
}

// On a generated ledger, every amount of every row reads the same in the
// grid, in the CSV and in the workbook, whether the window or the tool
// wrote them.
void TestExport::generatedLedgerAmountsAsTheGridShowsThem()
{
    constexpr int kRows = 20000;
    m_app = std::make_unique<test::MainWindowFixture>();
    // Fills the ledger's file with kRows generated rows before the window opens it.
    ledgerfile::addSyntheticRows(m_app->ledger.path(), kRows, 3);
    m_app->open();
    const QList<QMap<QString, QString>> grid =
        gridAmounts(m_app->form->findChild<DBGrid *>(QStringLiteral("DBGrid1")));
    QCOMPARE(grid.size(), kRows);
    const QStringList header = split(kHeader);
    // The first row's map gives the grid's four amount captions.
    const QStringList captions = grid[0].keys();
    QCOMPARE(captions.size(), 4);

    QStringList files;
    for (const QString &name : {QStringLiteral("window.csv"), QStringLiteral("window.xlsx")}) {
        QVERIFY(exportLedgerView(*m_app->view(), ledgerGridColumns(*m_app->view()), pathFor(name)).complete);
        files << pathFor(name);
    }
    for (const QString &name : {QStringLiteral("tool.csv"), QStringLiteral("tool.xlsx")}) {
        const test::ProgramRun run = test::runProgram(kZarnDb, {QStringLiteral("export"), name}, m_app->ledger.dir());
        QVERIFY2(run.code == 0, qPrintable(run.errors));
        files << pathFor(name);
    }
    // The ledger holds amounts whose binary value lies on the other side of
    // half a fen from the grid's figure (3479646.2349999… for 3,479,646.235).
    int otherSide = 0;
    const QueryDataset *view = m_app->view();
    for (int r = 0; r < kRows; ++r) {
        const Row row = view->rowAt(r);
        for (int i = 0; i < view->fieldCount(); ++i) {
            const Field *field = view->field(i);
            if (field->type() == FieldType::Currency
                && QString::number(field->asFloat(row), 'f', 2) != plainAmount(grid[r].value(field->label())))
                ++otherSide;
        }
    }
    QVERIFY2(otherSide > 20, qPrintable(QString::number(otherSide)));
    for (const QString &file : files) {
        const QList<QStringList> rows = readSheet(file);
        QCOMPARE(rows.size(), kRows + 1);
        for (int r = 0; r < kRows; ++r) {
            for (const QString &caption : captions) {
                const QString cell = rows[r + 1].value(int(header.indexOf(caption)));
                const QString shown = grid[r].value(caption);
                // A CSV cell must equal the grid's text without ¥ and commas. A workbook number
                // need only have the same value.
                const bool same = file.endsWith(u".csv") ? cell == plainAmount(shown) : sameAmount(cell, shown);
                if (!same)
                    QFAIL(qPrintable(QStringLiteral("%1 row %2 %3: %4, the grid shows %5")
                                         .arg(QFileInfo(file).fileName()).arg(r + 2).arg(caption, cell, shown)));
            }
        }
    }
}

void TestExport::fullDiskEndsTheTool_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("part"); // of the whole file's size, in percent: 0 start, 100 end
    // Six rows: each file kind with the limit at the start, the middle and the end of the file.
    for (const char *name : {"full.csv", "full.xlsx"})
        for (const auto &[where, part] : {std::pair{"start", 0}, std::pair{"middle", 50}, std::pair{"end", 100}})
            QTest::addRow("%s, %s", name, where) << QString::fromLatin1(name) << part;
}

// A disk that fills up at the start, in the middle or at the very end of
// the file ends zarn-db export at once with a Chinese message naming the
// file, and leaves nothing behind, in the target's folder or the temporary one.
void TestExport::fullDiskEndsTheTool()
{
    QFETCH(QString, name);
    QFETCH(int, part);
    test::LedgerFixture ledger;
    ledgerfile::addSyntheticRows(ledger.path(), 30000, 5);
    QTemporaryDir temporary;
    // A first run under a 32-bit maximum limit finishes and gives the size of the whole file.
    const test::ProgramRun whole = exportWithLimit(ledger.dir(), name, std::numeric_limits<qint32>::max(),
                                                   temporary.path());
    QCOMPARE(whole.code, 0);
    const qint64 size = QFileInfo(ledger.dir() + u'/' + name).size();
    // 2 << 20 is 2097152 bytes.
    QVERIFY(size > (2 << 20)); // more than the pieces written at once
    QVERIFY(QFile::remove(ledger.dir() + u'/' + name));

    // For a 3000000-byte file, part 50 gives a limit of 1500000 and part 0 a limit of 0, so the
    // first write fails. Part 100 gives size - 1, so only the last byte is refused.
    const qint64 limit = part == 100 ? size - 1 : size * part / 100;
    const test::ProgramRun run = exportWithLimit(ledger.dir(), name, limit, temporary.path());
    QCOMPARE(run.code, 1);
    // Only the text after the last carriage return is compared, the final line of standard error.
    QCOMPARE(run.errors.trimmed().split(u'\r').last(),
             QStringLiteral("zarn-db: 无法写入 %1：磁盘已满或文件超过允许的大小").arg(name));
    // The output must not contain "ERROR" beside the message.
    QVERIFY2(!run.errors.contains(u"ERROR"), qPrintable(run.errors));
    QCOMPARE(filesIn(ledger.dir()), QStringList());
    // The temporary folder must be empty as well. AllEntries counts folders as well as files, and
    // NoDotAndDotDot drops . and ...
    QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestExport::fullDiskEndsTheWindowsExport_data()
{
    // Reuses the tool's six rows so both exports face the same limits.
    fullDiskEndsTheTool_data();
}

// The same for the window's export: the error handler's message, the
// earlier file as it was, nothing left beside it.
void TestExport::fullDiskEndsTheWindowsExport()
{
    QFETCH(QString, name);
    QFETCH(int, part);
    m_app = std::make_unique<test::MainWindowFixture>();
    ledgerfile::addSyntheticRows(m_app->ledger.path(), 30000, 5);
    m_app->open();
    const QString path = pathFor(name);
    // A first export with no lowered limit gives the file's full size. The target is then replaced
    // by a short earlier file.
    QVERIFY(command()->exportTo(path));
    const qint64 size = QFileInfo(path).size();
    writeFile(path, "the earlier export");

    const qint64 limit = part == 100 ? size - 1 : size * part / 100;
    {
        FileSizeLimit full(limit);
        // The expected message names the full path the window was given.
        QVERIFY(test::expectError<Error>([&] { command()->exportTo(path); },
                                         QStringLiteral("无法写入 %1：磁盘已满或文件超过允许的大小").arg(path)));
    }
    QCOMPARE(contentOf(path), QByteArray("the earlier export"));
    QCOMPARE(filesIn(m_app->ledger.dir()), QStringList{name});
}

// A text longer than a cell holds is cut to Excel's limit, the row written
// and named: by the tool on standard error, by the window when it finishes.
// The CSV, which has no limit, keeps it whole.
void TestExport::overlongTextIsCutAndTold()
{
    m_app = std::make_unique<test::MainWindowFixture>();
    // 40000 characters exceed the 32767 an Excel cell holds. KS-3's 凭证号 of exactly 32767
    // characters must be neither cut nor named.
    const QString longName = QString(40000, u'钢');
    m_app->ledger.addRow(QStringLiteral("合同号"), {QStringLiteral("KS-1")});
    m_app->ledger.addRow(QStringLiteral("合同号, 产品名称"), {QStringLiteral("KS-2"), longName});
    m_app->ledger.addRow(QStringLiteral("合同号, 凭证号"), {QStringLiteral("KS-3"), QString(32767, u'x')});
    m_app->open();
    // Row 3 counts the caption row, so KS-1 is row 2 and KS-2 is row 3.
    const QString told = QStringLiteral("第 3 行的文字超过了 Excel 单元格最多容纳的 32767 个字符，已截断。");

    const test::ProgramRun run =
        test::runProgram(kZarnDb, {QStringLiteral("export"), QStringLiteral("long.xlsx")}, m_app->ledger.dir());
    QVERIFY2(run.code == 0, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(told), qPrintable(run.errors));
    QList<QStringList> cells = readSheet(pathFor(QStringLiteral("long.xlsx")));
    QCOMPARE(cells.size(), 4);
    QCOMPARE(cells[2][4], QStringLiteral("s:") + longName.left(32767));
    QCOMPARE(cells[3][1], QStringLiteral("s:") + QString(32767, u'x'));

    // The collected message texts are cleared so only this export's are compared.
    m_app->boxes.texts.clear();
    QVERIFY(command()->exportTo(pathFor(QStringLiteral("window.xlsx"))));
    // The window adds the notice to its done message in a single box.
    QCOMPARE(m_app->boxes.texts, QStringList{QStringLiteral("数据已导出。") + told});
    // The window's workbook reads back the same as the tool's.
    QCOMPARE(readSheet(pathFor(QStringLiteral("window.xlsx"))), cells);

    m_app->boxes.texts.clear();
    QVERIFY(command()->exportTo(pathFor(QStringLiteral("window.csv"))));
    // The CSV keeps the text whole and shows no notice.
    QCOMPARE(m_app->boxes.texts, QStringList());
    QCOMPARE(readSheet(pathFor(QStringLiteral("window.csv")))[2][4], longName);
}

// Bytes that are not UTF-8, stored by another program, go out as U+FFFD,
// so that both files stay UTF-8 that every reader takes.
void TestExport::invalidUtf8AsReplacementCharacters()
{
    test::LedgerFixture ledger;
    // A cast from a hex literal stores raw bytes as text, which the window could not have typed.
    ledger.exec(QStringLiteral("insert into xmb (合同号, 产品名称) values ('KS-1', cast(x'e992a2ff41c0af' as text))"));
    for (const QString &name : {QStringLiteral("bytes.csv"), QStringLiteral("bytes.xlsx")}) {
        const test::ProgramRun run = test::runProgram(kZarnDb, {QStringLiteral("export"), name}, ledger.dir());
        QVERIFY2(run.code == 0, qPrintable(run.errors));
        const QString path = ledger.dir() + u'/' + name;
        // The expected text, with U+FFFD where the stored bytes are not UTF-8.
        const QString expected = QStringLiteral("钢\uFFFDA\uFFFD\uFFFD");
        QCOMPARE(readSheet(path).value(1).value(4), name.endsWith(u".csv") ? expected : QStringLiteral("s:") + expected);
        if (name.endsWith(u".csv")) {
            // Decoding the whole file with Qt's UTF-8 decoder and checking hasError shows the CSV
            // is valid UTF-8 throughout, not only the cell the reader saw.
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8.decode(contentOf(path));
            QVERIFY(!utf8.hasError());
            QVERIFY(text.contains(expected));
        }
    }
}

int main(int argc, char **argv)
{
    // Application is built before the test object, since the cases create windows, dialogs and
    // message boxes.
    Application app(argc, argv);
    TestExport test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_export.moc"
