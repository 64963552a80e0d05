// zarn-report: lays out the ledger report of the ledger the application
// opens (zarn.mdb in the working directory, or the server zarn.ini names)
// with the application's template and engine and writes a PDF.
//   zarn-report -o FILE.pdf [--database URL_OR_FILE] [--contract TEXT] [--pages FROM-TO] [--jobs N]
// Progress goes to standard error; pages are written as they are laid out,
// so memory stays flat however long the ledger is. A long report is written
// in parts by several processes at once and the parts joined. The PDF is
// written beside the target under no name of its own and takes the target's
// name only when complete: a failed or killed run leaves an existing file as
// it was.
#include "platform/widgets/application.h"
#include "data/dm.h"
#include "platform/db/errorhandler.h"
#include "platform/db/errors.h"
#include "platform/db/pendingfile.h"
#include "data/ledgerqueries.h"
#include "platform/reporting/pdffile.h"
#include "platform/db/querydataset.h"
#include "platform/db/storelocation.h"
#include "report/report.h"
#include "platform/reporting/pagedoutput.h"
#include "platform/reporting/reportlayout.h"
#include "platform/db/connection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPageLayout>
#include <QPdfWriter>
#include <QProcess>
#include <QSaveFile>
#include <QTextStream>
#include <QThread>
#include <optional>

namespace {

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int usage(const QString &problem)
{
    err() << "zarn-report: " << problem << "\n"
          << "usage: zarn-report -o FILE.pdf [--database URL_OR_FILE] [--contract TEXT] [--pages FROM-TO] [--jobs N]\n"
          << "  -o FILE.pdf      where to write the report\n"
          << "  --database URL_OR_FILE  the ledger file or PostgreSQL server to read instead of the configured one\n"
          << "  --contract TEXT  only the rows of that contract number, as the search finds them\n"
          << "  --pages FROM-TO  only these pages (TO may be left out: to the end)\n"
          << "  --jobs N         processes writing parts of a long report at once (default: the cores, at most 2)\n"
          << "  --part           (used between its own processes) write Qt's PDF of the pages for joining\n";
    err().flush();
    return 2;
}

// Where the intermediate files of a run go, in the temporary folder.
const QString kWorkPrefix = QStringLiteral("zarn-report");

// Writes the joined PDF beside `target`, which it replaces when complete (a
// link there is replaced, not written through).
void writeTarget(const QStringList &parts, const std::vector<zarn::pdf::GlyphTexts> &texts, const QString &target)
{
    zarn::PendingFile pending(target);
    QFile file(pending.path());
    if (!file.open(QIODevice::WriteOnly))
        throw zarn::Error(QStringLiteral("无法写入 %1：%2").arg(target, file.errorString()));
    zarn::pdf::writeRepaired(parts, texts, file, target);
    if (!file.flush())
        throw zarn::Error(QStringLiteral("无法写入 %1：%2").arg(target, file.errorString()));
    file.close();
    pending.commitReplacing();
}

// PDF output at a resolution whose page coordinates stay small.
constexpr int kPdfResolution = 600;
// Below this many pages one process writes the whole report.
constexpr int kPagesForParts = 400;

struct Options
{
    QString output;
    QString contract;
    QString database;
    bool byContract = false;
    int from = 1;
    int to = 0; // 0: to the end
    int jobs = 0;
    bool part = false; // a part for joining: Qt's PDF as it is
};

// Writes pages [from, to] of the laid-out report to `output`.
int writePages(zarn::QueryDataset *view, const Options &options, bool showProgress)
{
    zarn::Tqr1 report(view, nullptr);
    // Qt writes into a file of this run; the target gets the repaired copy.
    // A part is written into its parent's folder.
    std::optional<zarn::TemporaryFolder> work;
    if (!options.part)
        work.emplace(kWorkPrefix);
    QSaveFile file(options.part ? options.output : work->filePath(QStringLiteral("report.pdf")));
    if (!file.open(QIODevice::WriteOnly)) {
        err() << "zarn-report: cannot write " << file.fileName() << ": " << file.errorString() << "\n";
        return 1;
    }
    QPdfWriter writer(&file);
    writer.setResolution(kPdfResolution);
    const zarn::ReportPageSetup &setup = report.layout().pageSetup;
    writer.setPageLayout(QPageLayout(QPageSize(setup.paper), setup.orientation, QMarginsF()));
    writer.setCreator(QStringLiteral("zarn"));
    writer.setTitle(QStringLiteral("Kestrune"));
    zarn::PagedReportOutput output(writer, kPdfResolution, report.layout(), [&options](int page) {
        return page >= options.from && (options.to == 0 || page <= options.to);
    });
    if (!output.begin()) {
        err() << "zarn-report: cannot write " << options.output << "\n";
        return 1;
    }
    zarn::ReportPages pages(report.layoutPointer());
    int last = 0;
    int shownPercent = -1;
    const bool complete = report.layoutInto(
        pages,
        [&](int page) {
            last = page;
            output.page(pages, page);
            pages.dropHeldPages();
        },
        [&](int percent) {
            if (showProgress && percent != shownPercent) {
                shownPercent = percent;
                err() << "\r" << percent << "%";
                err().flush();
            }
        },
        [&] { return options.to > 0 && last >= options.to; }, false,
        [&output](int page) { return output.wants(page); });
    output.end();
    if (!(complete || (options.to > 0 && last >= options.to)))
        return 1; // the target stays as it was
    if (!file.commit()) {
        err() << "zarn-report: cannot write " << file.fileName() << ": " << file.errorString() << "\n";
        return 1;
    }
    if (options.part) {
        // The glyphs' characters go beside the part, for the joining process.
        QSaveFile glyphs(options.output + QStringLiteral(".glyphs"));
        if (!glyphs.open(QIODevice::WriteOnly) || glyphs.write(output.glyphTexts().save()) < 0 || !glyphs.commit()) {
            err() << "zarn-report: cannot write " << glyphs.fileName() << "\n";
            return 1;
        }
    } else {
        writeTarget({file.fileName()}, {output.glyphTexts()}, options.output);
    }
    if (showProgress)
        err() << "\r" << output.written() << " pages, " << view->recordCount() << " rows -> " << options.output << "\n";
    return 0;
}

// Writes the report in parts, one process each, and joins the parts.
int writeInParts(const Options &options, int pages, int jobs)
{
    const zarn::TemporaryFolder dir(kWorkPrefix);
    // A part has no use without this process: it ends with it, even when this one is killed.
    zarn::os::endChildrenWithThisProcess();
    QElapsedTimer clock;
    clock.start();
    err() << pages << " pages in " << jobs << " parts...\n";
    err().flush();
    std::vector<std::unique_ptr<QProcess>> parts;
    QStringList files;
    const int size = (pages + jobs - 1) / jobs;
    for (int i = 0; i < jobs; ++i) {
        const int from = i * size + 1;
        const QString file = dir.filePath(QStringLiteral("part%1.pdf").arg(i));
        QStringList arguments{QStringLiteral("-o"), file, QStringLiteral("--part"), QStringLiteral("--jobs"), QStringLiteral("1"),
                              QStringLiteral("--pages"),
                              i + 1 < jobs ? QStringLiteral("%1-%2").arg(from).arg(from + size - 1)
                                           : QStringLiteral("%1-").arg(from)};
        if (options.byContract)
            arguments << QStringLiteral("--contract") << options.contract;
        if (!options.database.isEmpty())
            arguments << QStringLiteral("--database") << options.database;
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
#ifdef Q_OS_UNIX
        process->setChildProcessModifier(zarn::os::endWithParent);
#endif
        process->start(QCoreApplication::applicationFilePath(), arguments);
        parts.push_back(std::move(process));
        files << file;
    }
    for (const auto &process : parts) {
        process->waitForFinished(-1);
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
            err() << "zarn-report: " << QString::fromLocal8Bit(process->readAllStandardError()).trimmed() << "\n";
            return 1;
        }
    }
    const double partSeconds = clock.nsecsElapsed() / 1e9;
    std::vector<zarn::pdf::GlyphTexts> texts;
    for (const QString &file : files) {
        QFile glyphs(file + QStringLiteral(".glyphs"));
        if (!glyphs.open(QIODevice::ReadOnly)) {
            err() << "zarn-report: cannot read " << glyphs.fileName() << "\n";
            return 1;
        }
        texts.push_back(zarn::pdf::GlyphTexts::load(glyphs.readAll()));
    }
    writeTarget(files, texts, options.output);
    err() << QStringLiteral("parts written in %1 s, joined in %2 s\n")
                 .arg(partSeconds, 0, 'f', 2)
                 .arg(clock.nsecsElapsed() / 1e9 - partSeconds, 0, 'f', 2);
    err() << pages << " pages -> " << options.output << "\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt's PDF writer grows and frees a large buffer for every page: keep
    // freed memory in the process instead of handing it back to the system
    // and faulting it in again page after page.
    zarn::os::keepFreedMemory();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    zarn::Application app(argc, argv);
    QStringList args = app.arguments().mid(1);
    Options options;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        const bool takesValue = arg == u"-o" || arg == u"--contract" || arg == u"--pages" || arg == u"--jobs"
            || arg == u"--database";
        if (takesValue && args.isEmpty())
            return usage(arg + QStringLiteral(" needs a value"));
        if (arg == u"-o") {
            options.output = args.takeFirst();
        } else if (arg == u"--database") {
            options.database = args.takeFirst();
            zarn::setStoreLocationOverride(options.database);
        } else if (arg == u"--contract") {
            options.contract = args.takeFirst();
            options.byContract = true;
        } else if (arg == u"--pages") {
            const QStringList range = args.takeFirst().split(u'-');
            bool fromOk = false, toOk = true;
            options.from = range.value(0).toInt(&fromOk);
            options.to = range.size() > 1 && !range[1].isEmpty() ? range[1].toInt(&toOk) : 0;
            if (range.size() > 2 || !fromOk || !toOk || options.from < 1 || (options.to != 0 && options.to < options.from))
                return usage(QStringLiteral("--pages needs FROM-TO, such as 1-10 or 5-"));
        } else if (arg == u"--part") {
            options.part = true;
        } else if (arg == u"--jobs") {
            bool ok = false;
            options.jobs = args.takeFirst().toInt(&ok);
            if (!ok || options.jobs < 1 || options.jobs > 16)
                return usage(QStringLiteral("--jobs needs a number from 1 to 16"));
        } else {
            return usage(QStringLiteral("unexpected argument '%1'").arg(arg));
        }
    }
    if (options.output.isEmpty())
        return usage(QStringLiteral("no output file given (-o FILE.pdf)"));
    const bool wholeReport = options.from == 1 && options.to == 0;

    // The data module's open errors go to standard error, not to boxes.
    QStringList openErrors;
    zarn::setErrorHandler([&](const std::exception &error) {
        openErrors << zarn::messageOf(error);
    });
    try {
        int pages = 0;
        int jobs = 1;
        {
            zarn::Tdm2 dataModule(nullptr);
            if (!dataModule.ADOQuery1->isActive()) {
                openErrors.removeDuplicates();
                err() << "zarn-report: " << openErrors.join(QStringLiteral("; ")) << "\n";
                return 1;
            }
            zarn::refuseLedgerAsTarget(options.output, zarn::storeLocation(dataModule.ADOConnection1->fileName()));
            if (options.byContract)
                zarn::searchLedger(dataModule.ADOQuery1, QStringLiteral("合同号"), options.contract);
            pages = zarn::ReportLayout::pageCount(*zarn::Tqr1::storedTemplate(), dataModule.ADOQuery1->recordCount());
            if (options.from > pages || options.to > pages) {
                err() << "zarn-report: the report has " << pages << (pages == 1 ? " page" : " pages")
                      << "; --pages " << options.from << "-" << (options.to > 0 ? QString::number(options.to) : QString())
                      << " goes beyond it\n";
                return 1;
            }
            jobs = options.jobs > 0 ? options.jobs : std::min(QThread::idealThreadCount(), 2);
            if (!(wholeReport && jobs > 1 && pages >= kPagesForParts))
                return writePages(dataModule.ADOQuery1, options, wholeReport);
        }
        // The parts read the ledger themselves; this process holds nothing meanwhile.
        return writeInParts(options, pages, jobs);
    } catch (const std::exception &error) {
        err() << "zarn-report: " << zarn::messageOf(error) << "\n";
        return 1;
    }
}
