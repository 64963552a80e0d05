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
#include "tests/mainwindowfixture.h"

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
#include <QTest>
#include <QTimer>

using namespace zarn;

namespace {

const QString kReaders = QStringLiteral(ZARN_READERS_DIR);
const QString kZarnDb = QStringLiteral(ZARN_DB_PATH);

// Runs one of the reader scripts on a file and returns its JSON.
QJsonObject readBack(const QString &script, const QString &file)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {kReaders + u'/' + script, file});
    process.waitForFinished(60000);
    const QByteArray output = process.readAllStandardOutput();
    if (process.exitCode() != 0)
        qWarning("%s", process.readAllStandardError().constData());
    return QJsonDocument::fromJson(output).object();
}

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

QStringList split(const char *cells)
{
    return QString::fromUtf8(cells).split(QStringLiteral(" | "));
}

const char kHeader[] =
    "合同号 | 凭证号 | 日期 | 卡号 | 产品名称 | 入库数量 | 入库单价 | 入库金额 | 销售数量 | 收汇（美元） | 汇率 | 销售金额 | "
    "结存数量 | 结存金额 | 毛利";

// The small ledger: a row with every value set, a row of Nulls, negatives
// with the largest decimal, and texts a spreadsheet would misread.
void addLedgerRows(const test::LedgerFixture &ledger)
{
    const QString columns =
        QStringLiteral("合同号, 凭证号, 日期, 卡号, 产品名称, 数量1, 收入, 数量2, 支出, 收汇, 汇率");
    ledger.addRow(columns, {QStringLiteral("KS-001"), QStringLiteral("=1+2"), QStringLiteral("2024-03-05 14:30:15"),
                            QStringLiteral("00123"), QStringLiteral("热轧卷板"), 10, 1234.5, 4, 1500, 1000, 8.2765});
    ledger.addRow(QStringLiteral("合同号"), {QStringLiteral("KS-002")});
    ledger.addRow(columns, {QStringLiteral("KS-003"), QStringLiteral("-7"), QStringLiteral("2024-12-31 00:00:00"),
                            QStringLiteral("@x"), QStringLiteral("He said \"hi\", ok"), -5, 3.1416, 3, QVariant(),
                            -0.0001, 99999999999.9999});
    ledger.addRow(columns, {QStringLiteral("KS-004"), QStringLiteral("+86"), QStringLiteral("2023-07-01 08:05:00"),
                            QStringLiteral(""), QStringLiteral("\t制表\n第二行"), 1, 99999999999.9999, QVariant(),
                            QVariant(), QVariant(), QVariant()});
}

QList<QStringList> expectedXlsx()
{
    QStringList header;
    for (const QString &caption : split(kHeader))
        header << QStringLiteral("s:") + caption;
    return {header,
            split("s:KS-001 | s:=1+2 | d:2024-03-05 14:30:15 | s:00123 | s:热轧卷板 | n:10 | n:1234.5 | n:12345 | n:4 | "
                  "n:1000 | n:8.2765 | n:8276.5 | n:6 | n:7407 | n:1062"),
            split("s:KS-002 |  |  |  |  |  |  | n:0 |  |  |  | n:0 | n:0 | n:0 | n:0"),
            split("s:KS-003 | s:-7 | d:2024-12-31 00:00:00 | s:@x | s:He said \"hi\", ok | n:-5 | n:3.1416 | n:-15.708 | "
                  "n:3 | n:-0.0001 | n:99999999999.9999 | n:-9999999.99999999 | n:-8 | n:-25.1328 | n:-9.4248"),
            split("s:KS-004 | s:+86 | d:2023-07-01 08:05:00 |  | s:\t制表\n第二行 | n:1 | n:99999999999.9999 | "
                  "n:99999999999.9999 |  |  |  | n:0 | n:1 | n:99999999999.9999 | n:0")};
}

QList<QStringList> expectedCsv()
{
    return {split(kHeader),
            split("KS-001 | '=1+2 | 2024/3/5 14:30:15 | 00123 | 热轧卷板 | 10 | 1234.5 | 12345.00 | 4 | 1000 | 8.2765 | "
                  "8276.50 | 6 | 7407.00 | 1062.00"),
            split("KS-002 |  |  |  |  |  |  | 0.00 |  |  |  | 0.00 | 0 | 0.00 | 0.00"),
            split("KS-003 | '-7 | 2024/12/31 | '@x | He said \"hi\", ok | -5 | 3.1416 | -15.71 | 3 | -0.0001 | "
                  "99999999999.9999 | -10000000.00 | -8 | -25.13 | -9.42"),
            split("KS-004 | '+86 | 2023/7/1 8:05:00 |  | '\t制表\n第二行 | 1 | 99999999999.9999 | 100000000000.00 |  |  "
                  "|  | 0.00 | 1 | 100000000000.00 | 0.00")};
}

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
    QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(QStringLiteral("zarn.mdb"));
    return files;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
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

private:
    void start()
    {
        m_app = std::make_unique<test::MainWindowFixture>();
        addLedgerRows(m_app->ledger);
        m_app->open();
    }
    QString pathFor(const QString &name) const { return m_app->ledger.dir() + u'/' + name; }
    TExportCommand *command() const { return m_app->form->findChild<TExportCommand *>(QStringLiteral("ExportCommand")); }

    std::unique_ptr<test::MainWindowFixture> m_app;
};

void TestExport::xlsxCells()
{
    start();
    const QString path = pathFor(QStringLiteral("账簿.xlsx"));
    QVERIFY(exportLedgerView(*m_app->view(), ledgerGridColumns(*m_app->view()), path));
    const QJsonObject book = readBack(QStringLiteral("read_xlsx.py"), path);
    QVERIFY(book[u"sound"].toBool());
    compareTables(table(book[u"cells"]), expectedXlsx());

    QCOMPARE(book[u"freeze"].toString(), QStringLiteral("A2"));
    const QList<QStringList> formats = table(book[u"formats"]);
    const QString amount = QStringLiteral("\"¥\"#,##0.00;\"¥\"-#,##0.00");
    QCOMPARE(formats[1], (QStringList{QStringLiteral("General"), QStringLiteral("General"),
                                      QStringLiteral("yyyy/m/d h:mm:ss"), QStringLiteral("General"),
                                      QStringLiteral("General"), QStringLiteral("General"), QStringLiteral("0.0000"),
                                      amount, QStringLiteral("General"), QStringLiteral("0.0000"),
                                      QStringLiteral("0.0000"), amount, QStringLiteral("General"), amount, amount}));
    QCOMPARE(formats[3][2], QStringLiteral("yyyy/m/d")); // midnight: the date alone
    // Widths follow the grid's: the product name is the widest column.
    const QJsonArray widths = book[u"widths"].toArray();
    QCOMPARE(widths.size(), 15);
    QVERIFY(widths[4].toDouble() > widths[0].toDouble());
    QVERIFY(widths[0].toDouble() >= 6);
    // Packed at zlib's fastest level: a long export spends most of its time packing.
    QCOMPARE(book[u"packing"].toInt(), 3);
}

void TestExport::csvCells()
{
    start();
    const QString path = pathFor(QStringLiteral("账簿.csv"));
    QVERIFY(exportLedgerView(*m_app->view(), ledgerGridColumns(*m_app->view()), path));
    const QJsonObject csv = readBack(QStringLiteral("read_csv.py"), path);
    QVERIFY(csv[u"bom"].toBool());
    QVERIFY(csv[u"crlf"].toBool());
    compareTables(table(csv[u"rows"]), expectedCsv());
}

void TestExport::commandLineWritesTheSameCells()
{
    test::LedgerFixture ledger;
    addLedgerRows(ledger);
    for (const QString &name : {QStringLiteral("out.xlsx"), QStringLiteral("out.csv")}) {
        QProcess process;
        process.setWorkingDirectory(ledger.dir());
        process.start(kZarnDb, {QStringLiteral("export"), name});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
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
    const Case cases[] = {
        {{QStringLiteral("export")}, true, 2, QStringLiteral(".xlsx or .csv")},
        {{QStringLiteral("export"), QStringLiteral("out.pdf")}, true, 2, QStringLiteral(".xlsx or .csv")},
        {{QStringLiteral("export"), QStringLiteral("out.csv"), QStringLiteral("--contract")}, true, 2,
         QStringLiteral("--contract needs a value")},
        {{QStringLiteral("export"), QStringLiteral("out.csv")}, false, 1, QStringLiteral("找不到文件")},
        {{QStringLiteral("export"), QStringLiteral("no/such/folder/out.csv")}, true, 1, QStringLiteral("无法")},
    };
    for (const Case &c : cases) {
        test::LedgerFixture ledger(c.withLedger ? test::LedgerFixture::File::Ledger : test::LedgerFixture::File::None);
        QProcess process;
        process.setWorkingDirectory(ledger.dir());
        process.start(kZarnDb, c.arguments);
        QVERIFY(process.waitForFinished(60000));
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(process.exitCode() == c.code && errors.contains(c.message), qPrintable(errors));
        QCOMPARE(filesIn(ledger.dir()), QStringList());
    }
}

// Stored values the fields cannot hold (a text in an integer column, a
// decimal beyond the scaled range, a date that is none) are written as the
// grid's markers, never as the number that marks them; the amounts count them
// as 0.
void TestExport::unreadableValuesAsTheGridShowsThem()
{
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
            QCOMPARE(cells.size(), 2);
            compareTables({cells[1]}, {split("s:KS-009 |  | s:#无效值 |  |  | s:#无效值 | s:BCD 溢出 | n:0 | s:#无效值 |  |  "
                                             "| n:0 | n:0 | n:0 | n:0")});
        } else {
            const QList<QStringList> rows = table(readBack(QStringLiteral("read_csv.py"), path)[u"rows"]);
            QCOMPARE(rows.size(), 2);
            compareTables({rows[1]}, {split("KS-009 |  | #无效值 |  |  | #无效值 | BCD 溢出 | 0.00 | #无效值 |  |  | 0.00 | 0 "
                                            "| 0.00 | 0.00")});
        }
    }
}

// The rows of a long sheet are packed piece by piece while they are written
// and joined to the rest of the sheet when the workbook closes.
void TestExport::longSheetReadsBackWhole()
{
    constexpr int kRows = 30000;
    m_app = std::make_unique<test::MainWindowFixture>();
    m_app->ledger.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                      "insert into xmb (合同号, 产品名称, 数量1) select 'KS-' || i, '钢材' || i, i from n")
                           .arg(kRows));
    m_app->open();
    const QString path = pathFor(QStringLiteral("long.xlsx"));
    QVERIFY(exportLedgerView(*m_app->view(), ledgerGridColumns(*m_app->view()), path));
    const QJsonObject book = readBack(QStringLiteral("read_xlsx.py"), path);
    QVERIFY(book[u"sound"].toBool());
    QCOMPARE(book[u"freeze"].toString(), QStringLiteral("A2"));
    const QList<QStringList> cells = table(book[u"cells"]);
    QCOMPARE(cells.size(), kRows + 1);
    QCOMPARE(cells[0], expectedXlsx()[0]);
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
    qint64 seen = -1;
    qint64 total = 0;
    const bool complete = exportLedgerView(*m_app->view(), ledgerGridColumns(*m_app->view()), path,
                                           [&](qint64 written, qint64 rows) {
                                               seen = written;
                                               total = rows;
                                               return written < stopAt;
                                           });
    QVERIFY(!complete);
    QCOMPARE(seen, qint64(stopAt));
    QCOMPARE(total, 5000);
    QCOMPARE(contentOf(path), existing ? QByteArray("the earlier export") : QByteArray());
    QCOMPARE(filesIn(m_app->ledger.dir()), existing ? QStringList{name} : QStringList());
}

void TestExport::failureLeavesNothing()
{
    start();
    // A folder cannot be replaced by a file: the rename at the end fails.
    const QString path = pathFor(QStringLiteral("taken.csv"));
    QVERIFY(QDir().mkdir(path));
    QVERIFY_THROWS_EXCEPTION(Error, exportLedgerView(*m_app->view(), ledgerGridColumns(*m_app->view()), path));
    QCOMPARE(filesIn(m_app->ledger.dir()), QStringList());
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
    QVERIFY(at > 0);
    QCOMPARE(items[at - 1]->text(), QStringLiteral("打印数据"));
    QCOMPARE(items[at + 1]->text(), QStringLiteral("导入数据…"));
    QVERIFY(items[at + 2]->isSeparator());

    // The dialog offers the workbook first; choosing CSV and a bare name
    // gives a .csv file.
    QStringList filters;
    QString defaultSuffix;
    QTimer::singleShot(0, m_app->form.get(), [&] {
        auto *dialog = m_app->form->findChild<QFileDialog *>(QStringLiteral("ExportDialog"));
        QVERIFY(dialog);
        filters = dialog->nameFilters();
        defaultSuffix = dialog->defaultSuffix();
        dialog->selectNameFilter(filters.value(1));
        emit dialog->filterSelected(filters.value(1));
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
        m_app->form->findChild<QFileDialog *>(QStringLiteral("ExportDialog"))->reject();
    });
    items[at]->trigger();
    QCOMPARE(filesIn(m_app->ledger.dir()), QStringList{QStringLiteral("账簿.csv")});
}

void TestExport::exportsTheRowsFoundAndSettlesThePendingRow()
{
    start();
    m_app->form->search(QStringLiteral("合同号"), QStringLiteral("KS-003"));
    // A row being typed in is posted first, as moving away from it would.
    QueryDataset *view = m_app->view();
    view->insert();
    view->fieldByName(QStringLiteral("合同号"))->setText(QStringLiteral("KS-new"));
    view->fieldByName(QStringLiteral("数量1"))->setText(QStringLiteral("7"));
    const QString path = pathFor(QStringLiteral("found.csv"));
    QVERIFY(command()->exportTo(path));
    QCOMPARE(view->state(), QueryDataset::State::Browse);
    QCOMPARE(m_app->ledger.count(), 5);
    const QList<QStringList> rows = table(readBack(QStringLiteral("read_csv.py"), path)[u"rows"]);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], expectedCsv()[0]);
    QCOMPARE(QSet<QString>({rows[1][0], rows[2][0]}), QSet<QString>({QStringLiteral("KS-003"), QStringLiteral("KS-new")}));

    // A pending row the database refuses stops the export before any file.
    m_app->ledger.refuseNegativeStockIn();
    m_app->form->dispall();
    view->insert();
    view->fieldByName(QStringLiteral("数量1"))->setText(QStringLiteral("-1"));
    QVERIFY_THROWS_EXCEPTION(Error, command()->exportTo(pathFor(QStringLiteral("refused.csv"))));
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
    command()->progressDelay = 0;
    QString label, cancelText;
    QTimer clicker;
    connect(&clicker, &QTimer::timeout, m_app->form.get(), [&] {
        auto *progress = m_app->form->findChild<QProgressDialog *>(QStringLiteral("ExportProgress"));
        if (!progress || !progress->isVisible())
            return;
        for (QPushButton *button : progress->findChildren<QPushButton *>())
            cancelText = button->text();
        label = progress->labelText();
        progress->cancel();
    });
    clicker.start(0);
    QVERIFY(!command()->exportTo(path));
    QCOMPARE(cancelText, QStringLiteral("取消"));
    QCOMPARE(label, QStringLiteral("正在导出数据…"));
    QCOMPARE(contentOf(path), QByteArray("the earlier export"));
    QCOMPARE(filesIn(m_app->ledger.dir()), QStringList{QStringLiteral("old.xlsx")});
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TestExport test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_export.moc"
