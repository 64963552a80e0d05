// The ledger report: page breaks, measured positions, values, cancelling,
// page files, printing a range and the preview run from the print page.
#include "platform/widgets/application.h"
#include "data/dm.h"
#include "platform/db/connection.h"
#include "platform/db/errors.h"
#include "report/ledgersource.h"
#include "mainwin/main.h"
#include "platform/db/querydataset.h"
#include "report/report.h"
#include "platform/reporting/pagedoutput.h"
#include "platform/reporting/pdffile.h"
#include "platform/reporting/reportpainter.h"
#include "platform/reportwindows/reportpreview.h"
#include "platform/reportwindows/reportviewer.h"
#include "platform/widgets/modal.h"
#include "data/ledgerfile/ledgerfile.h"
#include "tests/testsupport.h"
#include "tests/filelimit.h"
#include "tests/printsystem.h"
#include "platform/reportwindows/printstatus.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <numeric>

using namespace zarn;
using namespace Qt::StringLiterals;
using Type = ReportBand::Type;

namespace {

// Messages that ReportPages::load throws, compared in full by badPageFiles; each is used by two of
// its rows.
const QString kDamaged = QStringLiteral("报表文件已损坏");
const QString kNotAReport = QStringLiteral("不是报表文件");

// N rows whose fields print as "<field>-<row>".
class FakeRows final : public ReportDataSource
{
public:
    // A negative count is taken as it is: first() and eof() then act as for zero rows.
    explicit FakeRows(int rows) : m_rows(rows) {}
    // Rewinds to the first row and reports whether there is one, so zero rows give false straight
    // away and eof() is already true.
    bool first() override
    {
        m_at = 0;
        return m_rows > 0;
    }
    void next() override { ++m_at; }
    bool eof() const override { return m_at >= m_rows; }
    int recordCount() const override { return m_rows; }
    // The row number is 1-based: after first() and 27 calls to next(), text("产品名称") gives
    // "产品名称-28". The field name is kept in the text so a test can tell both column and row from
    // the printed value.
    QString text(const QString &field) const override { return field + u'-' + QString::number(m_at + 1); }

private:
    int m_rows;
    int m_at = 0;
};

// Gives the letter used in describe(); a band type not listed falls through to an empty string, so
// its bands show as a bare top.
QString bandLetter(Type type)
{
    switch (type) {
    case Type::Title:
        return QStringLiteral("T");
    case Type::ColumnHeader:
        return QStringLiteral("H");
    case Type::Detail:
        return QStringLiteral("D");
    case Type::Summary:
        return QStringLiteral("S");
    }
    return {};
}

// Each page as its bands' letters and tops: "T100 H362 D428 S494".
QStringList describe(const ReportPages &pages)
{
    // Pages are numbered from 1 to pageCount(), and each band's type is looked up through its
    // index in the layout. A page with no bands comes out as an empty string, not as a missing
    // entry.
    QStringList result;
    for (int page = 1; page <= pages.pageCount(); ++page) {
        QStringList bands;
        for (const PlacedBand &b : pages.bandsOn(page))
            bands << bandLetter(pages.layout().bands[b.band].type) + QString::number(b.top);
        result << bands.join(u' ');
    }
    return result;
}

// The summary's values: date, page number, record count.
QStringList summaryValues(const ReportPages &pages)
{
    // Only the last page is searched, since the summary follows the last detail row. With no
    // summary there (a cancelled run, say) the list is empty and value(n) on it gives empty
    // strings.
    for (const PlacedBand &b : pages.bandsOn(pages.pageCount()))
        if (pages.layout().bands[b.band].type == Type::Summary)
            return {pages.value(b, 0), pages.value(b, 1), pages.value(b, 2)};
    return {};
}

// Tops of `count` detail bands one `step` apart, e.g. details(3, 428) gives "D428 D494 D560"; the
// step of 66 is the detail band's placed height.
QString details(int count, int first, int step = 66)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QStringLiteral("D%1").arg(first + i * step);
    return parts.join(u' ');
}

// One row whose fields print the texts given and the others `others`.
class OneRow final : public ReportDataSource
{
public:
    // Fields missing from `texts` print `others`; passing an empty string leaves every unnamed
    // column blank.
    OneRow(QHash<QString, QString> texts, QString others = QStringLiteral("1"))
        : m_texts(std::move(texts)), m_others(std::move(others))
    {
    }
    // Always reports one row, whatever was read before; next() alone ends it.
    bool first() override
    {
        m_done = false;
        return true;
    }
    void next() override { m_done = true; }
    bool eof() const override { return m_done; }
    int recordCount() const override { return 1; }
    QString text(const QString &field) const override { return m_texts.value(field, m_others); }

private:
    QHash<QString, QString> m_texts;
    QString m_others;
    bool m_done = false;
};

// Writes the report of `source` as a PDF the way zarn-report does.
void writePdf(const ReportTemplate &layout, ReportDataSource &source, const QString &target)
{
    // The page is drawn at 600 dots per inch with no margins, on the paper and orientation the
    // template names. Pages are laid out first, then painted one by one into a PDF written beside
    // the target as "<target>.qt". pdf::writeRepaired builds the target from that drawing and the
    // glyph texts PagedReportOutput gathered. A failed QVERIFY here only returns from this
    // function, so callers test QTest::currentTestFailed() before they read the target.
    constexpr int kResolution = 600;
    auto shared = std::make_shared<const ReportTemplate>(layout);
    ReportPages pages(shared);
    ReportLayout run(*shared, source, pages);
    QVERIFY(run.run());
    const QString drawn = target + QStringLiteral(".qt");
    QPdfWriter writer(drawn);
    writer.setResolution(kResolution);
    writer.setPageLayout(QPageLayout(QPageSize(layout.pageSetup.paper), layout.pageSetup.orientation, QMarginsF()));
    PagedReportOutput output(writer, kResolution, *shared);
    QVERIFY(output.begin());
    for (int page = 1; page <= pages.pageCount(); ++page)
        output.page(pages, page);
    output.end();
    pdf::writeRepaired({drawn}, {output.glyphTexts()}, target);
}

// The output of a program; empty when it is not installed.
QString outputOf(const QString &program, const QStringList &arguments)
{
    // A missing program yields an empty string. A timeout after 60 seconds or a non-zero exit
    // yields "<program> failed: <stderr>" instead, so a later comparison fails and shows why
    // rather than passing on empty text.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return {};
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(program, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of a PDF's page as poppler reads it in the order drawn, and as MuPDF does.
QStringList readersText(const QString &pdf, int page)
{
    // pdftotext's -f and -l both name the page so only it is read, "-raw" keeps the order the
    // content was drawn in, and "-" sends the text to standard output. "mutool draw -F txt" gives
    // MuPDF's text of the same page; either entry is empty when its tool is not installed.
    const QString number = QString::number(page);
    return {outputOf(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-f"), number, QStringLiteral("-l"),
                                                   number, pdf, QStringLiteral("-")}),
            outputOf(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                                                QStringLiteral("txt"), pdf, number})};
}

// How often MuPDF's search finds each text on a page of a PDF.
QList<int> mupdfFinds(const QString &pdf, int page, const QStringList &texts)
{
    // The script is written to a temporary folder that is removed on return, after mutool has
    // finished. It loads the page with a zero-based index, hence the "- 1", and prints one line
    // per text with the number of hits the page search gives. An unopened script or a missing
    // mutool gives an empty list, which no comparison with a list of ones accepts.
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("search.js")));
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write("var page = new Document(scriptArgs[0]).loadPage(parseInt(scriptArgs[1]) - 1);\n"
                 "for (var i = 2; i < scriptArgs.length; ++i) print(page.search(scriptArgs[i]).length);\n");
    script.close();
    const QString out = outputOf(QStringLiteral("mutool"),
                                 QStringList{QStringLiteral("run"), script.fileName(), pdf, QString::number(page)} + texts);
    QList<int> found;
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts))
        found << line.toInt();
    return found;
}

// Blanks of any length read as one: readers differ in how they give them.
QString oneBlank(QString text)
{
    // Collapses each run of blanks, tabs and line breaks into one space, so "数量单位：\n 吨" and "数量单位：
    // 吨" compare alike.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.replace(blanks, QStringLiteral(" "));
}

} // namespace

// Each private slot is a test that QTest::qExec runs in declaration order; a slot whose name ends
// in _data fills the rows of the test of the same name.
class TestReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void templateHasEveryElement();
    void templateReading_data();
    void templateReading();
    void pageBreaks_data();
    void pageBreaks();
    void paintedPositions();
    void longTextRunsAcrossItsNeighboursCentred();
    void textsFitTheirColumns_data();
    void textsFitTheirColumns();
    void ledgerValues();
    void pendingRowIsPostedFirst();
    void refusedPostEndsTheRun();
    void cancelBeforeARow();
    void pageFileRoundTrip();
    void badPageFiles_data();
    void badPageFiles();
    void printRange();
    void textLayerReadsInOrder_data();
    void textLayerReadsInOrder();
    void coveredGlyphsAreNotText();
    void textsOfOneLineReadApart_data();
    void textsOfOneLineReadApart();
    void previewSavesAndLoadsPageFiles();
    void pageFileAndPrintRefuseTheOpenLedger_data();
    void pageFileAndPrintRefuseTheOpenLedger();
    void previewFromThePrintPage();
    void pageKeysAtEveryZoom();
    void printAfterAFailedPrint();
    void pageFileOnAFullDisk_data();
    void pageFileOnAFullDisk();
    void printerThatTakesNoJobs_data();
    void printerThatTakesNoJobs();
    void closingEndsTheWait_data();
    void closingEndsTheWait();

private:
    // The stored template, loaded once in initTestCase and shared by every test; ReportPages and
    // ReportPreview take this shared pointer as it is.
    std::shared_ptr<const ReportTemplate> m_template;
};

void TestReport::initTestCase()
{
    // The Chinese locale fixes how dates and amounts are formatted, e.g. "2024/3/5" and "¥25.00",
    // which several tests compare against literally.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    m_template = Tqr1::storedTemplate();
}

void TestReport::templateHasEveryElement()
{
    // All four bands together hold 61 elements. The band heights below set the page breaks in
    // pageBreaks: the title at 100 plus its 262 puts the column header at 362.
    size_t elements = 0;
    for (const ReportBand &band : m_template->bands)
        elements += band.elements.size();
    QCOMPARE(elements, size_t(61));
    QCOMPARE(m_template->bands.size(), size_t(4));
    QCOMPARE(m_template->band(Type::Title)->placedHeight(), 262);
    QCOMPARE(m_template->band(Type::Detail)->placedHeight(), 66);
    QCOMPARE(m_template->band(Type::Summary)->placedHeight(), 106);
    // The title band's first label names the owner.
    QCOMPARE(m_template->band(Type::Title)->elements.front().name, QStringLiteral("QRLabel1"));
    QCOMPARE(m_template->band(Type::Title)->elements.front().text, QStringLiteral("Kestrune"));
    // Measures are whole multiples of 1/96 inch, kept at full precision:
    // the detail band is 25/96 inch high.
    QVERIFY(qAbs(m_template->band(Type::Detail)->height - 25 * 254 / 96.0) < 1e-6);
}

void TestReport::templateReading_data()
{
    // A template of one detail band holding one element; what each stored
    // setting becomes, and the refusals.
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("read"); // "paper orientation copies | family size bold centred frame" or the error
    const QByteArray label = R"({"name": "L", "kind": "label", "text": "x"})";
    // The first row shows what an empty page object gives: A4, landscape, one copy and a 10-point
    // Arial label, neither bold nor centred, with no frame.
    QTest::newRow("defaults") << QByteArray("{}") << label << "A4 landscape 1 | Arial 10 0 0 0";
    QTest::newRow("page setup") << QByteArray(R"({"paper": "A3", "orientation": "portrait"})") << label
                                << "A3 portrait 1 | Arial 10 0 0 0";
    QTest::newRow("element font, centred, frame")
        << QByteArray("{}")
        << QByteArray(R"({"name": "L", "kind": "label", "text": "x", "alignment": "center", "frame": ["top", "left"],
                         "font": {"family": "宋体", "pointSize": 22, "bold": true}})")
        << "A4 landscape 1 | 宋体 22 1 1 5";
    QTest::newRow("unknown paper") << QByteArray(R"({"paper": "B9x"})") << label << "报表模板无效：纸张 'B9x'";
    QTest::newRow("unknown orientation") << QByteArray(R"({"orientation": "sideways"})") << label
                                         << "报表模板无效：纸张方向 'sideways'";
    QTest::newRow("unknown element kind") << QByteArray("{}") << QByteArray(R"({"name": "L", "kind": "chart"})")
                                          << "报表模板无效：元素类型 'chart'";
}

void TestReport::templateReading()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, element);
    QFETCH(QString, read);
    // The page setup and the element under test are spliced into a template of one detail band, so
    // each row varies only its own part.
    const QByteArray json = R"({"page": )" + page + R"(, "printer": {"copies": 1},
        "bands": [{"name": "D", "type": "detail", "height": 66, "width": 2741, "elements": [)" + element + "]}]}";
    // For a row that should load, an unexpected throw reaches the catch and its message fails the
    // comparison with the expected description. For a row that should be refused, a successful
    // load fails the QCOMPARE on the setup string instead.
    try {
        const ReportTemplate t = ReportTemplate::fromJson(json);
        const ReportElement &e = t.bands.at(0).elements.at(0);
        const QString setup = QStringLiteral("%1 %2 %3")
                                  .arg(QPageSize::key(t.pageSetup.paper),
                                       t.pageSetup.orientation == QPageLayout::Landscape ? QStringLiteral("landscape")
                                                                                          : QStringLiteral("portrait"))
                                  .arg(t.pageSetup.copies);
        QCOMPARE(setup + QStringLiteral(" | %1 %2 %3 %4 %5").arg(e.fontFamily).arg(e.pointSize).arg(int(e.bold))
                             .arg(int(e.centred)).arg(e.frame),
                 read);
    } catch (const Error &error) {
        QCOMPARE(error.message(), read);
    }
}

void TestReport::pageBreaks_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("pageNumber");
    // With no rows there is no column header, and the detail band still takes its place at 362.
    // From one row on, the header sits at 362 and rows follow every 66 from 428.
    QTest::newRow("no rows") << 0 << QStringList{QStringLiteral("T100 D362 S428")} << "1";
    QTest::newRow("one row") << 1 << QStringList{QStringLiteral("T100 H362 D428 S494")} << "1";
    // 22 rows end at 428 + 22 × 66 = 1880, where the summary fits with its 106 to 1986. With 23
    // rows the summary would end at 2052, so it moves to page 2 under a repeated header.
    QTest::newRow("22 rows") << 22 << QStringList{QStringLiteral("T100 H362 ") + details(22, 428) + QStringLiteral(" S1880")}
                             << "1";
    QTest::newRow("23 rows") << 23
                             << QStringList{QStringLiteral("T100 H362 ") + details(23, 428), QStringLiteral("H100 S166")}
                             << "2";
    // Page 2 starts with the header at 100 and rows from 166. Page 1 takes 23 rows, since a 24th
    // would end at 2012; 49 rows leave 26 on page 2, ending at 1882, and the summary ends at 1988
    // and fits there.
    QTest::newRow("49 rows") << 49
                             << QStringList{QStringLiteral("T100 H362 ") + details(23, 428),
                                            QStringLiteral("H100 ") + details(26, 166) + QStringLiteral(" S1882")}
                             << "2";
    // With 50 rows the 27th row on page 2 ends at 1948, too low for the summary, which again gets
    // a page of its own.
    QTest::newRow("50 rows") << 50
                             << QStringList{QStringLiteral("T100 H362 ") + details(23, 428),
                                            QStringLiteral("H100 ") + details(27, 166), QStringLiteral("H100 S166")}
                             << "3";
}

void TestReport::pageBreaks()
{
    QFETCH(int, rows);
    QFETCH(QStringList, pages);
    QFETCH(QString, pageNumber);
    FakeRows source(rows);
    ReportPages result(m_template);
    QList<int> completed;
    ReportLayout layout(*m_template, source, result);
    // pageCompleted is called with each page's number as that page is finished; the list records
    // the order.
    layout.pageCompleted = [&](int page) { completed << page; };
    QVERIFY(layout.run());
    QCOMPARE(describe(result), pages);
    const QStringList summary = summaryValues(result);
    // The summary shows today's date in the locale's short format, the last page number and the
    // number of rows read.
    QCOMPARE(summary.value(0), QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
    QCOMPARE(summary.value(1), pageNumber);
    QCOMPARE(summary.value(2), QString::number(rows));
    QCOMPARE(completed.size(), pages.size()); // every page handed over once, in order
    QList<int> inOrder(pages.size());
    std::iota(inOrder.begin(), inOrder.end(), 1);
    QCOMPARE(completed, inOrder);
    // The static count must agree with the run, for every row count in the table.
    QCOMPARE(ReportLayout::pageCount(*m_template, rows), pages.size()); // known before the run
}

void TestReport::paintedPositions()
{
    // At 254 dots per inch one dot is a tenth of a millimetre.
    FakeRows source(30);
    ReportPages pages(m_template);
    ReportLayout layout(*m_template, source, pages);
    QVERIFY(layout.run());
    ReportPainter painter(*m_template);
    auto render = [&](int page) {
        // At 254 dots per inch, 2970 × 2100 pixels is A4 landscape, 297 × 210 mm, so a pixel
        // coordinate reads as tenths of a millimetre on the page.
        QImage image(2970, 2100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        ReportPainter::setUpPainter(p, 254);
        painter.paint(p, pages, page);
        return image;
    };
    // A pixel counts as ink when its grey level is below the midpoint of 0 to 255.
    auto dark = [](const QImage &image, int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    const QImage first = render(1);
    // The column header's top line hangs down from 36.2 mm; left frame at 18 mm.
    QVERIFY(dark(first, 1500, 363));
    QVERIFY(!dark(first, 1500, 358));
    QVERIFY(dark(first, 181, 400));
    QVERIFY(!dark(first, 177, 400));
    // The first row's bottom line rises from 42.8 + 6.61 mm; the 23rd row's from 188.0 + 6.61 mm.
    QVERIFY(dark(first, 1500, 492));
    QVERIFY(dark(first, 1500, 1944));
    QVERIFY(!dark(first, 1500, 1952));
    // A column separator at 18 + 16.93 mm, drawn through the header and rows.
    QVERIFY(dark(first, 180 + 169, 450));
    // The title's group captions are on page 1 only.
    const QImage second = render(2);
    QVERIFY(dark(second, 1500, 101));  // column header at the top of page 2
    QVERIFY(dark(second, 1500, 164));  // its bottom line, right above the first row
    QVERIFY(!dark(second, 1500, 98));
    int inkInTitleRow = 0;
    // Counts ink in a box 100 pixels wide and 40 high near the top of page 2; any ink there shows
    // the page is not blank where page 1 has the title.
    for (int x = 1200; x < 1300; ++x)
        for (int y = 110; y < 150; ++y)
            inkInTitleRow += dark(second, x, y) ? 1 : 0;
    QVERIFY(inkInTitleRow > 0); // page 2's first row, where page 1 has the title
}

void TestReport::longTextRunsAcrossItsNeighboursCentred()
{
    ReportPainter painter(*m_template);
    const ReportBand &detail = *m_template->band(Type::Detail);
    const auto product = std::find_if(detail.elements.begin(), detail.elements.end(),
                                      [](const ReportElement &e) { return e.field == u"产品名称"; });
    QVERIFY(product != detail.elements.end());
    QVERIFY(product->centred);
    const QString name = QStringLiteral("不锈钢冷轧卷 304/2B 1.0*1219*C 宝钢出厂 特级");
    // textWidth() gives hundredths of a millimetre while the element's left and width are tenths,
    // hence the factor 10 on the centre.
    const double width = painter.textWidth(*product, name); // hundredths of a millimetre
    const double centre = (product->left + product->width / 2) * 10;
    QCOMPARE(qRound(centre / 10), 681); // 68.13 mm
    // The text is wider than its column and, being centred, spills past both of the column's
    // lines.
    QVERIFY(centre - width / 2 < 5503); // beyond the column's left line at 55.03 mm
    QVERIFY(centre + width / 2 > 8149); // and its right one at 81.49 mm
}

void TestReport::textsFitTheirColumns_data()
{
    // The widest value a field can show in a row of ordinary neighbours, and
    // how the page prints it: whole (perhaps in a smaller face), "###" for a
    // figure that does not fit, or cut with "…".
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("printed");
    QTest::newRow("date") << "日期" << "2024/10/10" << "whole";
    QTest::newRow("date and time") << "日期" << "2024/10/10 12:34:56" << "mark";
    QTest::newRow("voucher") << "凭证号" << "记-00146" << "whole";
    QTest::newRow("long voucher") << "凭证号" << "记-2024-00000146789-补" << "cut";
    QTest::newRow("card of ten") << "卡号" << "C783212345" << "whole";
    QTest::newRow("long product") << "产品名称" << "不锈钢冷轧卷 304/2B 1.0*1219*C 宝钢出厂 特级" << "cut";
    QTest::newRow("smallest quantity") << "数量1" << "-2147483648" << "mark";
    QTest::newRow("quantity") << "数量2" << "-2147483" << "whole";
    QTest::newRow("widest price") << "收入" << "-99999999999.9999" << "mark";
    QTest::newRow("eight-figure amount") << "合计" << "¥11,827,826.00" << "whole";
    QTest::newRow("eight-figure sales amount") << "销售金额" << "¥8,284,132.52" << "whole";
    QTest::newRow("negative eight-figure sales amount") << "销售金额" << "¥-82,841,323.52" << "mark";
    QTest::newRow("widest amount") << "毛利" << "¥-214,748,364,799,999,978,496.00" << "mark";
    QTest::newRow("widest balance") << "结存数量" << "-4294967295" << "mark";
    QTest::newRow("balance") << "结存数量" << "-21474836" << "whole";
}

void TestReport::textsFitTheirColumns()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, printed);
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The printed page is read back as text, so without pdftotext there is nothing to check.
    if (pdftotext.isEmpty())
        QSKIP("pdftotext is not installed");
    const QHash<QString, QString> neighbours = {{QStringLiteral("日期"), QStringLiteral("2024/10/10")},
                                                {QStringLiteral("凭证号"), QStringLiteral("记-00146")},
                                                {QStringLiteral("卡号"), QStringLiteral("C7832")},
                                                {QStringLiteral("产品名称"), QStringLiteral("铝锭")}};
    QHash<QString, QString> texts = neighbours;
    // The value under test replaces its neighbour's value when the field is one of the four
    // neighbours; every other field prints "1", OneRow's default.
    texts.insert(field, value);
    QTemporaryDir dir;
    ReportRun report(m_template, std::make_unique<OneRow>(texts), nullptr);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("fit.pdf")));
    // The row is printed through the viewer into a PDF file; the text read back then stands for
    // what the page shows.
    ReportViewer(&report).print(printer, true);
    QProcess process;
    process.start(pdftotext, {printer.outputFileName(), QStringLiteral("-")});
    QVERIFY(process.waitForFinished(60000));
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    // Line breaks become blanks, so the ends of a value are seen with a blank on each side.
    const QString row = QString(text).replace(u'\n', u' ');
    if (printed == u"whole") {
        QVERIFY2(row.contains(value), qPrintable(row));
    } else if (printed == u"mark") {
        // A figure too wide for its column must print as "###" and nowhere whole.
        QVERIFY2(row.contains(QStringLiteral("###")) && !row.contains(value), qPrintable(row));
        // Every leading or trailing piece of three characters or more must not stand alone between
        // blanks either. For "-2147483648" (11 characters) cut runs from 1 to 8, testing "
        // 2147483648 " down to " 648 " and "-214748364" down to "-21".
        for (int cut = 1; cut < value.size() - 2; ++cut) // no part of it reads as a figure of its own
            QVERIFY2(!row.contains(u' ' + value.mid(cut) + u' ') && !row.contains(u' ' + value.left(value.size() - cut) + u' '),
                     qPrintable(row));
    } else {
        // The capture is the run of text before the first "…", starting at a non-blank. The last
        // blank-separated word of it must be a part of the value: e.g. a print of "记-2024-0…"
        // leaves "记-2024-0", which the long voucher contains.
        static const QRegularExpression ellipsis(QStringLiteral("(\\S[^…]*)…"));
        const QRegularExpressionMatch cut = ellipsis.match(row);
        QVERIFY2(cut.hasMatch() && !row.contains(value), qPrintable(row));
        QVERIFY2(value.contains(cut.captured(1).section(u' ', -1)), qPrintable(row));
    }
    // The neighbours print whole.
    for (auto it = neighbours.begin(); it != neighbours.end(); ++it)
        if (it.key() != field)
            QVERIFY2(row.contains(it.value()), qPrintable(it.value() + QStringLiteral(" in ") + row));
}

void TestReport::ledgerValues()
{
    test::LedgerFixture fixture;
    // Two rows in the ledger; the second leaves the product and quantities Null to show what an
    // empty field prints.
    fixture.addRow(QStringLiteral("合同号, 日期, 产品名称, 数量1, 收入"),
                   {QStringLiteral("KS-1"), QStringLiteral("2024-03-05 14:30:00"), QStringLiteral("铝锭"), 10, 2.5});
    fixture.addRow(QStringLiteral("合同号, 日期"), {QStringLiteral("KS-2"), QStringLiteral("2024-03-06 00:00:00")});
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    // Moving to the last row first shows that the run does not begin at the current row.
    dm.ADOQuery1->last(); // the report starts from the first row whatever is current
    LedgerReportSource source(dm.ADOQuery1);
    ReportPages pages(m_template);
    ReportLayout layout(*m_template, source, pages);
    QVERIFY(layout.run());
    // On page 1 the bands are title, column header, row 1 and row 2, in that order.
    const auto bands = pages.bandsOn(1);
    QCOMPARE(pages.value(bands[0], 0), QStringLiteral("KS-1")); // the title: first row's contract
    const PlacedBand &row1 = bands[2];
    // A stored time other than midnight is printed with the date; the second row's midnight time
    // prints the date alone.
    QCOMPARE(pages.value(row1, 0), QStringLiteral("2024/3/5 14:30:00")); // date with its time
    QCOMPARE(pages.value(row1, 3), QStringLiteral("铝锭"));
    // 10 at 2.5 gives the amount ¥25.00, formatted in the Chinese locale set up in initTestCase.
    QCOMPARE(pages.value(row1, 6), QStringLiteral("¥25.00"));
    QCOMPARE(pages.value(bands[3], 0), QStringLiteral("2024/3/6"));
    QCOMPARE(pages.value(bands[3], 3), QString()); // Null prints nothing
    QVERIFY(dm.ADOQuery1->eof());                  // the run leaves the last row current
    // eof() is true and the position is 1, the zero-based index of the second and last row.
    QCOMPARE(dm.ADOQuery1->currentPosition(), 1);
}

void TestReport::pendingRowIsPostedFirst()
{
    test::LedgerFixture fixture;
    fixture.addRow(QStringLiteral("合同号"), {QStringLiteral("KS-1")});
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    // The value is edited but not posted; the run must post it before reading, so it is both
    // printed and stored.
    dm.ADOQuery1->edit();
    dm.ADOQuery1->fieldByName(QStringLiteral("产品名称"))->setText(QStringLiteral("电解铜"));
    LedgerReportSource source(dm.ADOQuery1);
    ReportPages pages(m_template);
    ReportLayout layout(*m_template, source, pages);
    QVERIFY(layout.run());
    QCOMPARE(pages.value(pages.bandsOn(1)[2], 3), QStringLiteral("电解铜"));
    // The value is read back from the xmb table, showing the post reached the stored data, not
    // only the printed page.
    QCOMPARE(fixture.query(QStringLiteral("select \"产品名称\" from xmb")), QStringList{QStringLiteral("电解铜")});
}

void TestReport::refusedPostEndsTheRun()
{
    test::LedgerFixture fixture;
    // The fixture makes the store reject a negative stock-in quantity, so posting the edit below
    // fails.
    fixture.refuseNegativeStockIn();
    fixture.addRow(QStringLiteral("合同号, 数量1"), {QStringLiteral("KS-1"), 1});
    test::ErrorRecorder errors;
    Tdm2 dm(nullptr);
    dm.ADOQuery1->edit();
    dm.ADOQuery1->fieldByName(QStringLiteral("数量1"))->setText(QStringLiteral("-3"));
    LedgerReportSource source(dm.ADOQuery1);
    ReportPages pages(m_template);
    ReportLayout layout(*m_template, source, pages);
    // The post's ProviderError leaves run() as an exception, before any page is made.
    QVERIFY_THROWS_EXCEPTION(ProviderError, layout.run());
    QCOMPARE(pages.pageCount(), 0);
    QCOMPARE(dm.ADOQuery1->state(), QueryDataset::State::Edit); // still pending with the user's value
    QCOMPARE(dm.ADOQuery1->fieldByName(QStringLiteral("数量1"))->displayText(), QStringLiteral("-3"));
}

void TestReport::cancelBeforeARow()
{
    FakeRows source(40);
    ReportPages pages(m_template);
    ReportLayout layout(*m_template, source, pages);
    int rows = 0;
    // progress is called once per row laid out and cancelled is asked before each row, so the run
    // stops once 25 rows are in: 23 on page 1 and two on page 2.
    layout.progress = [&](int) { ++rows; };
    layout.cancelled = [&] { return rows == 25; };
    // A cancelled run returns false and leaves what it laid out without the summary.
    QVERIFY(!layout.run());
    QCOMPARE(rows, 25);
    QCOMPARE(describe(pages).value(1), QStringLiteral("H100 ") + details(2, 166)); // no summary
}

void TestReport::pageFileRoundTrip()
{
    // 60 rows make three pages of 23, 27 and 10 rows.
    FakeRows source(60);
    ReportPages pages(m_template);
    ReportLayout layout(*m_template, source, pages);
    QVERIFY(layout.run());
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    pages.save(file);
    file.close();
    file.open(QIODevice::ReadOnly);
    const ReportPages loaded = ReportPages::load(file);
    // The loaded pages give the same band tops and summary values as those saved.
    QCOMPARE(describe(loaded), describe(pages));
    QCOMPARE(summaryValues(loaded), summaryValues(pages));
    // Band 5 of page 2 is its fifth row after the header, row 23 + 5 = 28, and value 3 is the
    // product field.
    QCOMPARE(loaded.value(loaded.bandsOn(2)[5], 3), QStringLiteral("产品名称-28"));
    // The file keeps the template's source, so the loaded pages carry their layout without the
    // stored template.
    QCOMPARE(loaded.layout().source, m_template->source);
}

void TestReport::badPageFiles_data()
{
    // The file from a 30-row run is the base that each bad case is cut or changed from.
    FakeRows source(30);
    ReportPages pages(m_template);
    ReportLayout layout(*m_template, source, pages);
    layout.run();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    pages.save(buffer);
    const QByteArray good = buffer.data();

    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray() << kNotAReport;
    // The eight bytes of a PNG signature plus 17 bytes of text, 25 in all, given as a length
    // because the literal holds control bytes.
    QTest::newRow("foreign") << QByteArray("\x89PNG\r\n\x1a\nrest of a picture", 25) << kNotAReport;
    // Half the file is a known start cut short and reads as damaged; the first 12 bytes read as
    // incomplete, with a message of its own.
    QTest::newRow("truncated") << good.left(good.size() / 2) << kDamaged;
    QTest::newRow("only the header") << good.left(12) << "报表文件不完整";
    QByteArray flipped = good;
    // Changing one bit of the middle byte must be noticed even though the file keeps its length.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);
    QTest::newRow("one byte changed") << flipped << kDamaged;
    QByteArray future = good;
    // Byte 8 holds the version that load checks, so 9 gets the version message rather than
    // "damaged".
    future[8] = 9;
    QTest::newRow("newer version") << future << "报表文件版本 9 不受支持";
}

void TestReport::badPageFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QBuffer file(&content);
    file.open(QIODevice::ReadOnly);
    try {
        // load() must throw for every row; returning normally ends the test through QFAIL.
        ReportPages::load(file);
        QFAIL("a bad page file was loaded");
    } catch (const Error &e) {
        QCOMPARE(e.message(), message);
    }
}

void TestReport::printRange()
{
    QTemporaryDir dir;
    // 80 rows make pages of 23, 27, 27 and 3 rows, so page 2 holds rows 24 to 50 and page 3 rows
    // 51 to 77.
    auto source = std::make_unique<FakeRows>(80); // four pages
    ReportRun report(m_template, std::move(source), nullptr);
    ReportViewer viewer(&report);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("range.pdf")));
    printer.setPrintRange(QPrinter::PageRange);
    // With the range set to 2 to 3 the printer is meant to get only those pages.
    printer.setFromTo(2, 3);
    viewer.print(printer, true);
    QFile pdf(printer.outputFileName());
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray content = pdf.readAll();
    // Page objects in the file: "/Type /Page" not followed by "s".
    int count = 0;
    // 11 is the length of "/Type /Page"; "/Type /Pages" is the page tree, not a page, so it is not
    // counted.
    for (qsizetype at = content.indexOf("/Type /Page"); at >= 0; at = content.indexOf("/Type /Page", at + 1))
        if (content.mid(at + 11, 1) != "s")
            ++count;
    QCOMPARE(count, 2);
    // The pages printed carry their rows' texts; the rows of the pages left
    // out are nowhere.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (!pdftotext.isEmpty()) {
        QProcess process;
        process.start(pdftotext, {printer.outputFileName(), QStringLiteral("-")});
        QVERIFY(process.waitForFinished(60000));
        const QString text = QString::fromUtf8(process.readAllStandardOutput());
        QSet<int> rows;
        // FakeRows prints each value as "<field>-<row>", so the digits after a "-" are row
        // numbers, e.g. 30 and 50 from page 2.
        static const QRegularExpression value(QStringLiteral("-(\\d+)\\b"));
        for (const QRegularExpressionMatch &m : value.globalMatch(text))
            rows.insert(m.captured(1).toInt());
        QVERIFY2(rows.contains(30) && rows.contains(50), qPrintable(text.left(400)));
        // Row 1 is on page 1 and row 80 on page 4, both outside the range printed.
        QVERIFY(!rows.contains(1) && !rows.contains(80));
    }
    // Printing leaves the printer on the template's A4 landscape.
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
    QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::A4);
}

void TestReport::textLayerReadsInOrder_data()
{
    // A row's texts, left to right; texts that mix a Chinese and a Latin face.
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("voucher, card, product") << QStringList{u"凭证号"_s, u"卡号"_s, u"产品名称"_s}
                                            << QStringList{u"记-00002"_s, u"C7832"_s, u"冷轧板 SPCC"_s};
    QTest::newRow("Latin between ideographs") << QStringList{u"凭证号"_s, u"产品名称"_s, u"销售金额"_s}
                                              << QStringList{u"记A转"_s, u"钢(Q235)卷"_s, u"￥40,984.00"_s};
    QTest::newRow("ideographs between Latin") << QStringList{u"卡号"_s, u"产品名称"_s, u"毛利"_s}
                                              << QStringList{u"C号7"_s, u"HRB 螺纹 400"_s, u"-4,878.00"_s};
}

void TestReport::textLayerReadsInOrder()
{
    QFETCH(QStringList, fields);
    QFETCH(QStringList, texts);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("mutool")).isEmpty())
        QSKIP("pdftotext or mutool is not installed");
    // The title's contract is given too, as it opens the expected reading order.
    QHash<QString, QString> values{{u"合同号"_s, u"KS2023-00004"_s}};
    for (qsizetype i = 0; i < fields.size(); ++i)
        values.insert(fields[i], texts[i]);
    // An empty default leaves every other field blank, so only the texts under test join the
    // captions.
    OneRow row(values, QString());
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("report.pdf"));
    writePdf(*m_template, row, target);
    if (QTest::currentTestFailed())
        return;
    // The captions, each line left to right, then the row.
    const QStringList inOrder = QStringList{u"合同号："_s, u"KS2023-00004"_s, u"数量单位： 吨"_s, u"金额单位： 元"_s,
                                            u"入 库"_s, u"销 售"_s, u"结 存"_s, u"日期"_s, u"凭证号"_s, u"卡号"_s,
                                            u"产品名称"_s, u"数量"_s, u"单价"_s, u"金额"_s, u"数量"_s, u"收汇(美元)"_s,
                                            u"汇率"_s, u"金额"_s, u"数量"_s, u"金额"_s, u"毛利"_s}
        + texts + QStringList{u"报表日期:"_s, u"记录总数："_s, u"1"_s, u"当前页码："_s};
    // Each reader's text, with blanks collapsed, must hold every expected piece whole and in
    // order: each search starts just past the end of the previous match.
    const QStringList read = readersText(target, 1);
    for (const QString &reader : read) {
        const QString text = oneBlank(reader);
        qsizetype at = 0;
        for (const QString &expected : inOrder) {
            const qsizetype found = text.indexOf(expected, at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("%1 not whole or not in order in:\n%2").arg(expected, reader)));
            at = found + expected.size();
        }
    }
    // A search in a MuPDF viewer finds each text.
    const QStringList searched = texts + QStringList{u"收汇(美元)"_s, u"报表日期:"_s, u"合同号："_s};
    QList<int> once;
    for (qsizetype i = 0; i < searched.size(); ++i)
        once << 1;
    QCOMPARE(mupdfFinds(target, 1, searched), once);
}

void TestReport::coveredGlyphsAreNotText()
{
    // The second label's white box would cover all but the first letters of
    // the first: the first is cut to its room (its first letters or the cut
    // mark print), and no covered letter is in any reader's text.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("mutool")).isEmpty())
        QSKIP("pdftotext or mutool is not installed");
    // Both labels start 10 tenths of a millimetre into the band, 30 apart, and B's box, 600 wide
    // from 130, lies over all of A but its first 30.
    const ReportTemplate layout = ReportTemplate::fromJson(R"({"bands": [{"name": "D", "type": "detail", "height": 66,
        "width": 2741, "elements": [
        {"name": "A", "kind": "label", "text": "ABCDEFGHIJ", "left": 100, "top": 10, "width": 600, "height": 45},
        {"name": "B", "kind": "label", "text": "xyzxyzxyzxyzxyz", "left": 130, "top": 10, "width": 600, "height": 45}]}]})");
    FakeRows row(1);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("covered.pdf"));
    writePdf(layout, row, target);
    if (QTest::currentTestFailed())
        return;
    for (const QString &reader : readersText(target, 1)) {
        const QString text = reader.trimmed();
        QVERIFY2(text.startsWith(u'A') || text.startsWith(u'…'), qPrintable(reader));
        QVERIFY2(text.contains(u"xyzxyzxyzxyzxyz"_s), qPrintable(reader));
        // None of the letters D to J is in B's text, so any of them in a reader's text comes from
        // A's covered part.
        for (QChar hidden : u"DEFGHIJ"_s)
            QVERIFY2(!text.contains(hidden), qPrintable(reader));
    }
    // What prints: the first letter and the second label, nothing right of it.
    const QString image = dir.filePath(QStringLiteral("covered"));
    // -singlefile makes pdftoppm write "<image>.pgm" without a page suffix; at 254 dots per inch a
    // pixel is again a tenth of a millimetre.
    outputOf(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("254"), QStringLiteral("-gray"),
                                          QStringLiteral("-singlefile"), target, image});
    QImage page(image + QStringLiteral(".pgm"));
    QVERIFY(!page.isNull());
    auto inkIn = [&page](int fromX, int toX) {
        int ink = 0;
        for (int x = fromX; x < toX; ++x)
            for (int y = 105; y < 160; ++y) // the band at 10 mm, the labels 1 mm below its top
                ink += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
        return ink;
    };
    // "A" from 28 mm (the band at 18 mm, the label 10 mm into it) and the
    // second label from 31 mm.
    QVERIFY(inkIn(280, 305) > 0);
    QVERIFY(inkIn(312, 400) > 0);
}

void TestReport::textsOfOneLineReadApart_data()
{
    // Texts side by side in one face go out together; each still reads as
    // itself in poppler, also where two characters share a glyph in the CJK
    // font (壿 is drawn with the glyph of 墫) and the second is not the first
    // drawn. (MuPDF reads such a glyph as the first character, marked or not.)
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("shared glyph in the second text") << QStringList{u"墫墫"_s, u"甲壿乙"_s, u"丙"_s};
    QTest::newRow("shared glyph in the third text") << QStringList{u"壿"_s, u"丁"_s, u"戊墫"_s};
    QTest::newRow("Latin and ideographs") << QStringList{u"AB"_s, u"记-12"_s, u"C壿D"_s};
}

void TestReport::textsOfOneLineReadApart()
{
    QFETCH(QStringList, texts);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext is not installed");
    QString elements;
    for (qsizetype i = 0; i < texts.size(); ++i)
        elements += QStringLiteral(R"(%1{"name": "L%2", "kind": "label", "text": "%3", "left": %4, "top": 10, "width": 500, "height": 45})")
                        .arg(i > 0 ? QStringLiteral(",") : QString())
                        .arg(i)
                        .arg(texts[i])
                        .arg(100 + 600 * i);
    const ReportTemplate layout = ReportTemplate::fromJson(
        QStringLiteral(R"({"bands": [{"name": "D", "type": "detail", "height": 66, "width": 2741, "elements": [%1]}]})")
            .arg(elements)
            .toUtf8());
    FakeRows row(1);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("line.pdf"));
    writePdf(layout, row, target);
    if (QTest::currentTestFailed())
        return;
    const QString read = readersText(target, 1).constFirst();
    // Only poppler's text is compared. Splitting on blanks gives back the labels only because none
    // of them holds a blank.
    QCOMPARE(read.simplified().split(u' ', Qt::SkipEmptyParts), texts);
}

void TestReport::pageFileAndPrintRefuseTheOpenLedger_data()
{
    QTest::addColumn<bool>("print");
    QTest::addColumn<bool>("symbolic");
    QTest::newRow("page file, hard link") << false << false;
    QTest::newRow("page file, symbolic link") << false << true;
    QTest::newRow("print to a file, hard link") << true << false;
    QTest::newRow("print to a file, symbolic link") << true << true;
}

void TestReport::pageFileAndPrintRefuseTheOpenLedger()
{
    // A page file or a printed PDF chosen in a window never goes over the
    // ledger that is open, whatever its name there; other targets are written.
    QFETCH(bool, print);
    QFETCH(bool, symbolic);
    test::LedgerFixture fixture;
    Connection connection(QStringLiteral("ADOConnection1"), fixture.path(), nullptr);
    connection.open();
    // The target is another name for the ledger file that the open connection uses, with the
    // extension a page file or PDF would have.
    const QString target = QDir(fixture.dir()).filePath(print ? QStringLiteral("ledger.pdf") : QStringLiteral("ledger.QRP"));
    if (symbolic)
        QVERIFY(QFile::link(fixture.path(), target));
    else
        std::filesystem::create_hard_link(fixture.path().toStdString(), target.toStdString());
    // The ledger's bytes before the attempt, to show afterwards that not one byte changed.
    const QByteArray before = [&] { QFile f(fixture.path()); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    ReportRun report(m_template, std::make_unique<FakeRows>(5), nullptr);
    ReportViewer viewer(&report);
    ReportPreview preview(std::make_shared<ReportPages>(m_template));
    viewer.fillPreview(preview);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    auto write = [&](const QString &path) {
        if (print) {
            printer.setOutputFileName(path);
            viewer.print(printer, true);
        } else {
            preview.saveFile(path);
        }
    };
    // The write must throw an Error naming the ledger as the one in use; a write that goes through
    // ends the test through QFAIL.
    try {
        write(target);
        QFAIL("the ledger was written over");
    } catch (const Error &error) {
        QVERIFY2(error.message().contains(QStringLiteral("就是正在使用的账簿")), qPrintable(error.message()));
    }
    QFile after(fixture.path());
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
    // A name that is not the ledger is written as usual, so the refusal depends on the target, not
    // on the kind of output.
    const QString other = QDir(fixture.dir()).filePath(print ? QStringLiteral("other.pdf") : QStringLiteral("other.QRP"));
    write(other);
    QVERIFY(QFileInfo(other).size() > 0);
}

void TestReport::previewSavesAndLoadsPageFiles()
{
    QTemporaryDir dir;
    ReportRun report(m_template, std::make_unique<FakeRows>(60), nullptr);
    ReportPreview preview(std::make_shared<ReportPages>(m_template));
    preview.show();
    ReportViewer(&report).fillPreview(preview);
    // 60 rows give three pages, and the status counts from page 1.
    QCOMPARE(preview.pageCount(), 3);
    QCOMPARE(preview.statusText(), QStringLiteral("Page 1 of 3"));
    QTest::keyClick(&preview, Qt::Key_End);
    QCOMPARE(preview.currentPage(), 3);
    QTest::keyClick(&preview, Qt::Key_PageUp);
    QCOMPARE(preview.currentPage(), 2);
    // Ctrl+PageUp goes to the first page, as Home does in pageKeysAtEveryZoom.
    QTest::keyClick(&preview, Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(preview.currentPage(), 1);
    // A page number past the last is ignored and the page shown stays.
    preview.goToPage(QStringLiteral("9"));
    QCOMPARE(preview.currentPage(), 1);
    preview.goToPage(QStringLiteral("3"));
    QCOMPARE(preview.currentPage(), 3);

    const QString saved = dir.filePath(QStringLiteral("ledger.QRP"));
    preview.saveFile(saved);
    // A missing or foreign file is reported and the pages shown stay.
    try {
        preview.loadFile(dir.filePath(QStringLiteral("missing.QRP")));
        QFAIL("a missing file was loaded");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(QStringLiteral("不存在")), qPrintable(e.message()));
    }
    QFile foreign(dir.filePath(QStringLiteral("foreign.QRP")));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.write("%PDF-1.4 not a page file");
    foreign.close();
    // Neither failed load may touch the pages shown or the page number, and the preview still does
    // not count as loaded.
    QVERIFY_THROWS_EXCEPTION(Error, preview.loadFile(foreign.fileName()));
    QCOMPARE(preview.pageCount(), 3);
    QCOMPARE(preview.currentPage(), 3);
    QVERIFY(!preview.isLoaded());

    // A loaded file replaces the pages, page 1 first; printer setup is gone.
    ReportRun second(m_template, std::make_unique<FakeRows>(5), nullptr);
    ReportPreview fresh(std::make_shared<ReportPages>(m_template));
    ReportViewer(&second).fillPreview(fresh);
    QCOMPARE(fresh.pageCount(), 1);
    fresh.loadFile(saved);
    QVERIFY(fresh.isLoaded());
    QCOMPARE(fresh.pageCount(), 3);
    QCOMPARE(fresh.currentPage(), 1);
    QCOMPARE(describe(fresh.pages()), describe(preview.pages()));
    QVERIFY(!fresh.findChild<QAction *>(QStringLiteral("printerSetup"))->isEnabled());
}

void TestReport::previewFromThePrintPage()
{
    test::LedgerFixture fixture;
    // Contracts repeat KS-0, KS-1, KS-2, so 10 of the 30 rows carry KS-1.
    for (int i = 0; i < 30; ++i)
        fixture.addRow(QStringLiteral("合同号"), {QStringLiteral("KS-%1").arg(i % 3)});
    test::MessageBoxCatcher boxes;
    Tdm2 dm(nullptr);
    {
        TForm1 form(nullptr);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The search narrows the rows to KS-1, so the report has 10 records and its title shows
        // that contract.
        form.search(QStringLiteral("合同号"), QStringLiteral("KS-1"));
        // What the preview shows is noted once its run has ended and checked
        // once it has been closed: a check that failed while it is open would
        // leave the preview open and the click waiting for it.
        QString status, caption, contract, recordCount;
        int pages = -1, current = -1;
        QSize size;
        bool found = false, window = false;
        QWidget *parent = nullptr;
        QTimer watch;
        watch.setInterval(1);
        // The timer is polled every millisecond from the loop that runs while the click waits. It
        // acts once the preview is shown, its run has ended and it has a page, then notes what it
        // sees and closes it with Escape so the click returns.
        connect(&watch, &QTimer::timeout, &form, [&] {
            auto *viewer = form.findChild<ReportViewer *>();
            ReportPreview *preview = viewer ? viewer->previewWindow() : nullptr;
            if (!preview || !preview->isVisible() || viewer->report().isRunning() || preview->pageCount() == 0)
                return;
            watch.stop();
            found = true;
            caption = preview->windowTitle();
            parent = preview->parentWidget();
            window = preview->isWindow();
            size = preview->size();
            pages = preview->pageCount();
            current = preview->currentPage();
            status = preview->statusText();
            const ReportPages &shown = preview->pages();
            if (shown.pageCount() > 0) {
                contract = shown.value(shown.bandsOn(1)[0], 0);
                recordCount = summaryValues(shown).value(2);
            }
            QTest::keyClick(preview, Qt::Key_Escape);
        });
        // Index 2 is the tab holding BitBtn21; the button is clicked there.
        form.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(2);
        watch.start();
        QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("BitBtn21")), Qt::LeftButton);
        watch.stop();
        QVERIFY(found);
        // It belongs to the main window, which runs modally in the
        // application and would block a window of its own.
        QCOMPARE(parent, &form);
        QVERIFY(window);
        QCOMPARE(contract, QStringLiteral("KS-1"));
        QCOMPARE(recordCount, QStringLiteral("10"));
        QCOMPARE(caption, QStringLiteral("Print Preview"));
        QCOMPARE(size, QSize(500, 500));
        QCOMPARE(pages, 1);
        QCOMPARE(current, 1);
        QCOMPARE(status, QStringLiteral("Page 1 of 1"));
        // The run leaves the last row current, as in ledgerValues.
        QVERIFY(dm.ADOQuery1->eof()); // the run left the last row current
        // No message box was shown during the run.
        QCOMPARE(boxes.texts, QStringList());
        // The focus coming back from the preview brings the entry page to the front.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Activating the form sends it back to tab 0; QTRY_COMPARE waits for that rather than
        // reading it at once.
        QTRY_COMPARE(form.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->currentIndex(), 0);
    }
}

void TestReport::pageKeysAtEveryZoom()
{
    ReportRun report(m_template, std::make_unique<FakeRows>(80), nullptr); // four pages
    ReportPreview preview(std::make_shared<ReportPages>(m_template));
    preview.show();
    ReportViewer(&report).fillPreview(preview);
    QCOMPARE(preview.pageCount(), 4);
    // The keys reach the focused scroll area first, as they do for the user.
    auto *scroll = preview.findChild<QScrollArea *>();
    QVERIFY(scroll);
    // Each zoom repeats the same walk from page 2, so a key that scrolls within the page at one
    // zoom instead of turning it fails.
    for (const auto zoom : {ReportPreview::Zoom::Fit, ReportPreview::Zoom::Natural, ReportPreview::Zoom::Width}) {
        preview.setZoom(zoom);
        preview.showPage(2);
        QTest::keyClick(scroll, Qt::Key_PageDown);
        QCOMPARE(preview.currentPage(), 3);
        QTest::keyClick(scroll, Qt::Key_PageDown);
        QTest::keyClick(scroll, Qt::Key_PageDown); // stays on the last page
        QCOMPARE(preview.currentPage(), 4);
        QTest::keyClick(scroll, Qt::Key_PageUp);
        QCOMPARE(preview.currentPage(), 3);
        QTest::keyClick(scroll, Qt::Key_Home);
        QCOMPARE(preview.currentPage(), 1);
        QTest::keyClick(scroll, Qt::Key_PageUp); // stays on the first page
        QCOMPARE(preview.currentPage(), 1);
        QTest::keyClick(scroll, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(preview.currentPage(), 4);
    }
}

void TestReport::printAfterAFailedPrint()
{
    // The first print is meant to have no printer to go to, which a machine with a printer cannot
    // show.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("a printer is installed: the first print would not fail");
    QTemporaryDir dir;
    ReportRun report(m_template, std::make_unique<FakeRows>(30), nullptr);
    ReportViewer viewer(&report);
    ReportPreview preview(std::make_shared<ReportPages>(m_template));
    // The preview's print command reaches the viewer through this signal, as the print command in
    // printAndExit does.
    QObject::connect(&preview, &ReportPreview::printRequested, &viewer, [&viewer](QPrinter &chosen) {
        viewer.print(chosen, true);
    });
    viewer.fillPreview(preview);
    preview.print(); // no printer installed: nothing happens
    // Printer setup: print to a file, then print.
    const QString file = dir.filePath(QStringLiteral("ledger.pdf"));
    // Setting a file name on the preview's chosen printer stands for the printer setup; the second
    // print must use it even though the first one did nothing.
    preview.chosenPrinter().setOutputFileName(file);
    QCOMPARE(preview.chosenPrinter().outputFileName(), file);
    preview.print();
    QFile pdf(file);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.readAll().startsWith("%PDF"));
}

// The child of pageFileOnAFullDisk: saves the preview's pages of 60 rows to
// `path`, printing what the user would see.
int savePagesAndExit(const QString &path)
{
    // Runs in a child process started with "--save-pages". A failed save prints its message on
    // stderr and exits with 1; a save that goes through exits with 0.
    ReportRun report(Tqr1::storedTemplate(), std::make_unique<FakeRows>(60), nullptr);
    ReportPreview preview(std::make_shared<ReportPages>(Tqr1::storedTemplate()));
    ReportViewer(&report).fillPreview(preview);
    try {
        preview.saveFile(path);
    } catch (const Error &error) {
        QTextStream(stderr) << error.message() << "\n";
        return 1;
    }
    return 0;
}

void TestReport::pageFileOnAFullDisk_data()
{
    QTest::addColumn<double>("at"); // where the disk is full, as a share of the file
    QTest::newRow("at the start") << 0.0;
    QTest::newRow("in the middle") << 0.5;
    QTest::newRow("at the last byte") << 1.0;
}

void TestReport::pageFileOnAFullDisk()
{
    QFETCH(double, at);
    QTemporaryDir dir;
    // The size of the whole file, from a save without a limit.
    const QString whole = dir.filePath(QStringLiteral("whole.QRP"));
    // The same program run as a child with no limit gives the size a whole save makes.
    const test::ProgramRun reference =
        test::runProgram(QCoreApplication::applicationFilePath(), {QStringLiteral("--save-pages"), whole}, dir.path());
    QCOMPARE(reference.code, 0);
    const qint64 size = QFileInfo(whole).size();
    // Over 1000 bytes leaves room to cut the file at a half and near its end.
    QVERIFY(size > 1000);
    // An earlier page file of that name stays as it was.
    const QString target = dir.filePath(QStringLiteral("ledger.QRP"));
    QVERIFY(QFile::copy(whole, target));
    const QByteArray before = [&] { QFile f(target); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // The reference file is removed so that only the target is left for the folder check at the
    // end.
    QFile::remove(whole);
    // The child may write at most `limit` bytes, e.g. 0, half the size, or one less than the whole
    // file; at 1.0 the cap of size - 1 still leaves the save one byte short.
    const qint64 limit = std::min(qint64(size * at), size - 1);
    const test::ProgramRun run = test::runWithFileLimit(QCoreApplication::applicationFilePath(),
                                                        {QStringLiteral("--save-pages"), target}, dir.path(), limit);
    // The child must fail with exit code 1 and the disk-full message naming the target.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("无法写入 %1：磁盘已满").arg(target)), qPrintable(run.errors));
    QFile after(target);
    QVERIFY(after.open(QIODevice::ReadOnly));
    // The page file already there is left byte for byte as it was.
    QCOMPARE(after.readAll(), before);
    // The file loads as it did, and nothing else is left in the folder.
    ReportPreview preview(std::make_shared<ReportPages>(m_template));
    preview.loadFile(target);
    QCOMPARE(preview.pageCount(), 3);
    // No temporary or partial file is left beside the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("ledger.QRP")});
}

// The child of printerThatTakesNoJobs: prints the report of 30 rows on
// `printer` as the preview's print command does, printing what the user
// would see in a box; or only asks whether the printer takes jobs.
int printAndExit(const QString &printer, bool onlyAsk)
{
    // With onlyAsk the child prints printerRefusal's text for the printer on stderr and exits with
    // 0, without making a report.
    if (onlyAsk) {
        QTextStream(stderr) << printerRefusal(printer) << "\n";
        return 0;
    }
    ReportRun report(Tqr1::storedTemplate(), std::make_unique<FakeRows>(30), nullptr);
    ReportPreview preview(std::make_shared<ReportPages>(Tqr1::storedTemplate()));
    ReportViewer viewer(&report);
    QObject::connect(&preview, &ReportPreview::printRequested, &viewer,
                     [&viewer](QPrinter &chosen) { viewer.print(chosen, true); });
    viewer.fillPreview(preview);
    // The printer name goes on the preview's chosen printer so that preview.print() prints there.
    preview.chosenPrinter().setPrinterName(printer);
    try {
        preview.print();
    } catch (const Error &error) {
        QTextStream(stderr) << error.message() << "\n";
        return 1;
    }
    return 0;
}

void TestReport::printerThatTakesNoJobs_data()
{
    // "no system" points the child at a print server that is not there.
    QTest::addColumn<QString>("state");   // of the queue zarn-test: ready, stopped, rejecting; or: no system
    QTest::addColumn<QString>("printer"); // printed on
    QTest::addColumn<bool>("onlyAsk");
    QTest::addColumn<QString>("said");    // empty: printed without a word
    const QString queue = QString::fromLatin1(test::PrintSystem::kQueue);
    // The last two rows only ask: one names a printer that does not exist, the other has no print
    // system to ask.
    QTest::newRow("a ready printer") << QStringLiteral("ready") << queue << false << QString();
    QTest::newRow("a stopped printer") << QStringLiteral("stopped") << queue << false
                                       << QStringLiteral("无法打印：打印机 %1 已停止").arg(queue);
    QTest::newRow("a queue that refuses jobs") << QStringLiteral("rejecting") << queue << false
                                               << QStringLiteral("无法打印：打印机 %1 不接受打印任务").arg(queue);
    QTest::newRow("a printer that is not there") << QStringLiteral("ready") << QStringLiteral("zarn-gone") << true
                                                 << QStringLiteral("无法打印：找不到打印机 zarn-gone");
    QTest::newRow("the print system stopped") << QStringLiteral("no system") << queue << true
                                              << QStringLiteral("无法打印：打印系统没有运行");
}

void TestReport::printerThatTakesNoJobs()
{
    QFETCH(QString, state);
    QFETCH(QString, printer);
    QFETCH(bool, onlyAsk);
    QFETCH(QString, said);
    if (!test::PrintSystem::installed())
        QSKIP("CUPS is not installed");
    // The test's own print server runs for the length of this test, with the queue kQueue.
    test::PrintSystem system;
    QVERIFY(system.isRunning());
    const QString queue = QString::fromLatin1(test::PrintSystem::kQueue);
    // cupsdisable stops the queue, while cupsreject leaves it running but refusing new jobs.
    if (state == u"stopped")
        QVERIFY(system.command(QStringLiteral("cupsdisable"), {queue}));
    if (state == u"rejecting")
        QVERIFY(system.command(QStringLiteral("cupsreject"), {queue}));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child finds the print server through CUPS_SERVER; adding ".none" gives a name no server
    // answers at.
    environment.insert(QStringLiteral("CUPS_SERVER"),
                       state == u"no system" ? system.server() + QStringLiteral(".none") : system.server());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {onlyAsk ? QStringLiteral("--printer-refusal") : QStringLiteral("--print"), printer});
    // The child has up to ten minutes.
    QVERIFY(child.waitForFinished(600000));
    // What the child said, without the toolkit's notes on its environment.
    QStringList lines = QString::fromUtf8(child.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    // Lines starting with "QStandardPaths:" come from the toolkit, not from the child's own
    // output.
    lines.removeIf([](const QString &line) { return line.startsWith(QStringLiteral("QStandardPaths:")); });
    // The exit code is 0 for a print without a message and for an answered question, and 1 when
    // printing was refused.
    QCOMPARE(child.exitCode(), said.isEmpty() || onlyAsk ? 0 : 1);
    // For an empty list, value(-1) gives an empty string, which matches a row that expects no
    // message.
    QCOMPARE(lines.value(lines.size() - 1), said);
}

void TestReport::closingEndsTheWait_data()
{
    QTest::addColumn<bool>("escMidRun");
    QTest::addColumn<bool>("midRun");
    QTest::newRow("Esc while pages are made, then close the main window") << true << true;
    QTest::newRow("close the main window while pages are made") << false << true;
    QTest::newRow("close the main window with the preview open") << false << false;
}

void TestReport::closingEndsTheWait()
{
    // The main window runs modally, as after sign-in; "打印数据" waits in
    // the preview's loop inside it. Closing must end every wait, so that the
    // modal run returns and the program can end.
    QFETCH(bool, escMidRun);
    QFETCH(bool, midRun);
    test::LedgerFixture fixture;
    // 20000 rows make the run last long enough for the driver to act while pages are still being
    // made.
    ledgerfile::addSyntheticRows(fixture.path(), 20000, 3);
    test::MessageBoxCatcher boxes;
    Tdm2 dm(nullptr);
    {
        TForm1 form(nullptr);
        // The watchdog allows 60 seconds; if it fires it sets `hung` and ends every loop, so the
        // test fails rather than waiting forever.
        bool hung = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, &form, [&hung] {
            hung = true;
            QCoreApplication::exit(); // ends every loop, so that the test fails instead of hanging
        });
        watchdog.start(60000);
        QStringList steps;
        QTimer driver;
        driver.setInterval(1);
        connect(&driver, &QTimer::timeout, &form, [&] {
            auto *viewer = form.findChild<ReportViewer *>();
            ReportPreview *preview = viewer ? viewer->previewWindow() : nullptr;
            if (!preview)
                return;
            const bool running = viewer->report().isRunning();
            // An empty `steps` makes the first lambda act once. With midRun it waits until the run
            // is still going but has made more than two pages; otherwise until the run has ended
            // and a page is shown.
            if (steps.isEmpty() && (midRun ? running && preview->pageCount() > 2 : !running && preview->pageCount() > 0)) {
                if (escMidRun) {
                    QTest::keyClick(preview, Qt::Key_Escape);
                    steps << QStringLiteral("esc");
                    return;
                }
                steps << QStringLiteral("close");
                form.close();
            }
        });
        // Connected second to the same timer, this runs after the first lambda on the same tick,
        // so the close follows the Escape at once.
        connect(&driver, &QTimer::timeout, &form, [&] {
            if (steps == QStringList{QStringLiteral("esc")}) {
                steps << QStringLiteral("close");
                form.close();
            }
        });
        // The click is sent once showModal's loop is running; the click does not return until the
        // preview closes, and sending it from here keeps the test's own call stack free to reach
        // showModal.
        QTimer::singleShot(0, &form, [&] {
            form.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(2);
            driver.start();
            QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("BitBtn21")), Qt::LeftButton);
        });
        // Returns only once the form has closed and every loop inside it has ended.
        showModal(&form);
        driver.stop();
        watchdog.stop();
        QVERIFY2(!hung, "the preview's wait did not end");
        QCOMPARE(steps.last(), QStringLiteral("close"));
        QVERIFY(form.findChildren<ReportPreview *>().isEmpty()); // the preview is gone
        // 20000 rows end at position 19999; a run cancelled mid-way stops before it, and the bound
        // of 20000 leaves room for a run that has finished before the close.
        QVERIFY(dm.ADOQuery1->currentPosition() < (midRun ? 19999 : 20000)); // a cancelled run stopped early
        QCOMPARE(boxes.texts, QStringList());
    }
}

int main(int argc, char **argv)
{
    // The application object must exist before any child path or test makes widgets.
    Application app(argc, argv);
    // The tests start this same program as a child with one of these options and a single
    // argument: printerThatTakesNoJobs with "--print" or "--printer-refusal", pageFileOnAFullDisk
    // with "--save-pages". Any other command line runs the tests.
    if (argc == 3 && (qstrcmp(argv[1], "--print") == 0 || qstrcmp(argv[1], "--printer-refusal") == 0))
        return printAndExit(QString::fromLocal8Bit(argv[2]), qstrcmp(argv[1], "--printer-refusal") == 0);
    if (argc == 3 && qstrcmp(argv[1], "--save-pages") == 0)
        return savePagesAndExit(QString::fromLocal8Bit(argv[2]));
    TestReport test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_report.moc"
