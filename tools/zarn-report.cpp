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
#include "data/dm.h"
#include "platform/db/errorhandler.h"
#include "platform/db/errors.h"
#include "platform/db/fileerrortext.h"
#include "platform/db/writabletarget.h"
#include "platform/db/pendingfile.h"
#include "data/ledgerqueries.h"
#include "data/ledgerschema.h"
#include "data/owner.h"
#include "platform/reporting/pdffile.h"
#include "platform/db/storelocation.h"
#include "report/ledgerstream.h"
#include "report/report.h"
#include "tools/reportpieces.h"
#include "platform/reporting/reportlayout.h"
#include "platform/db/connection.h"
#include "platform/fonts/fonts.h"
#include "tools/programinfo.h"
#include "tools/passwordhandover.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTextStream>
#include <QThread>
#include <optional>

namespace {

using zarn::tools::ReportPieces;

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

void printUsage(QTextStream &out)
{
    out << "用法：zarn-report -o 文件.pdf [--database 地址或文件] [--contract 文本] [--pages 起-止] [--jobs N]\n"
          << "  -o 文件.pdf      报表写入的文件\n"
          << "  --database 地址或文件  读取这个账本文件或 PostgreSQL 服务器，而不是配置的那个；\n"
          << "                   地址中的密码在工具运行时（Linux 上直到读完参数）会出现在进程列表中，\n"
          << "                   本机其他用户可以看到；请改用 ~/.pgpass 或 PGPASSWORD。\n"
          << "                   分段进程通过环境变量取得密码\n"
          << "  --contract 文本  只要这个合同号的行，与查询的结果相同\n"
          << "  --pages 起-止    只要这些页（可省略止页：到最后一页）\n"
          << "  --jobs N         长报表同时分几个进程写（默认：处理器核数，最多 2）\n"
          << "  --part           （进程之间使用）写出供合并的 PDF 部分\n"
          << "  --rows N         （进程之间使用）账本应有的行数\n"
          << "  --snapshot 名称  （进程之间使用）读取服务器上这一时刻的账本\n"
          << "  --help           显示本说明；--version  显示版本\n";
    out.flush();
}

int usage(const QString &problem)
{
    err() << "zarn-report: " << problem << "\n";
    printUsage(err());
    return 2;
}

// Where the intermediate files of a run go, in the temporary folder.
const QString kWorkPrefix = QStringLiteral("zarn-report");

// Writes the joined PDF beside `target`, which it replaces when complete (a
// link there is replaced, not written through).
void writeTarget(const QStringList &pieces, const QString &target)
{
    zarn::PendingFile pending(target);
    QFile file(pending.path());
    if (!file.open(QIODevice::WriteOnly))
        throw zarn::Error(QStringLiteral("无法写入 %1：%2").arg(target, file.errorString()));
    zarn::pdf::writeRepaired(pieces, file, target);
    if (!file.flush())
        throw zarn::Error(QStringLiteral("无法写入 %1：%2").arg(target, file.errorString()));
    file.close();
    pending.commitReplacing();
}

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
    int rows = -1; // of a part: the rows its parent counted
    QString snapshot; // of a part: the server's state its parent counted
    bool part = false; // a part for joining: Qt's PDF as it is
};

// Writes pages [from, to] of the laid-out report to `options.output`, or
// for a part into pieces that `output` begins the names of. Qt writes into
// files of this run (`work`); the target gets their joined copy.
int writePages(std::unique_ptr<zarn::LedgerStreamSource> source, int pages, const Options &options,
               const zarn::TemporaryFolder *work, bool showProgress)
{
    const int rows = source->recordCount();
    zarn::Tqr1 report(std::move(source), nullptr);
    const int last = options.to > 0 ? options.to : pages;
    const QString prefix = options.part ? options.output : work->filePath(QStringLiteral("report"));
    ReportPieces pieces(report.layout(), prefix, options.from, last);
    // The user hears of the file they named, not of the files of this run.
    auto cannotWrite = [&options](const QString &reason) {
        err() << "zarn-report: " << (options.part ? reason : QStringLiteral("无法写入 %1：%2").arg(options.output, reason))
              << "\n";
        return 1;
    };
    const auto wanted = [&](int page) { return page >= options.from && page <= last; };
    zarn::ReportPages laidOut(report.layoutPointer());
    int laid = 0;
    int shownPercent = -1;
    const bool complete = report.layoutInto(
        laidOut,
        [&](int page) {
            laid = page;
            if (wanted(page))
                pieces.page(laidOut, page);
            laidOut.dropHeldPages();
        },
        [&](int percent) {
            if (showProgress && percent != shownPercent) {
                shownPercent = percent;
                err() << "\r" << percent << "%";
                err().flush();
            }
        },
        [&] { return pieces.failed() || laid >= last; }, false, wanted);
    if (!pieces.finish())
        return cannotWrite(pieces.failure());
    if (!(complete || laid >= last))
        return 1; // the target stays as it was
    if (!options.part)
        writeTarget(ReportPieces::paths(prefix, options.from, last), options.output);
    if (showProgress)
        err() << "\r" << QStringLiteral("%1 页，%2 行 -> %3").arg(pieces.written()).arg(rows).arg(options.output)
              << "\n";
    return 0;
}

// Writes the report in parts, one process each, and joins the parts.
int writeInParts(const Options &options, int pages, int rows, int jobs, const zarn::TemporaryFolder &dir)
{
    // A part has no use without this process: it ends with it, even when this one is killed.
    zarn::os::endChildrenWithThisProcess();
    QElapsedTimer clock;
    clock.start();
    err() << QStringLiteral("%1 页，分 %2 部分……").arg(pages).arg(jobs) << "\n";
    err().flush();
    std::vector<std::unique_ptr<QProcess>> parts;
    QStringList pieces;
    const int size = (pages + jobs - 1) / jobs;
    for (int i = 0; i < jobs; ++i) {
        const int from = i * size + 1;
        const int to = std::min(from + size - 1, pages);
        const QString prefix = dir.filePath(QStringLiteral("part%1").arg(i));
        QStringList arguments{QStringLiteral("-o"),     prefix,
                              QStringLiteral("--part"), QStringLiteral("--jobs"),
                              QStringLiteral("1"),      QStringLiteral("--rows"),
                              QString::number(rows),    QStringLiteral("--pages"),
                              QStringLiteral("%1-%2").arg(from).arg(to)};
        if (options.byContract)
            arguments << QStringLiteral("--contract") << options.contract;
        if (!options.snapshot.isEmpty())
            arguments << QStringLiteral("--snapshot") << options.snapshot;
        auto process = std::make_unique<QProcess>();
        if (!options.database.isEmpty()) {
            // The password goes by the environment, which only this user reads.
            const zarn::tools::PasswordHandover handover = zarn::tools::withoutPassword(options.database);
            arguments << QStringLiteral("--database") << handover.location;
            if (!handover.password.isEmpty()) {
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert(QStringLiteral("PGPASSWORD"), QString::fromUtf8(handover.password));
                process->setProcessEnvironment(environment);
            }
        }
        process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
#ifdef Q_OS_UNIX
        process->setChildProcessModifier(zarn::os::endWithParent);
#endif
        process->start(QCoreApplication::applicationFilePath(), arguments);
        parts.push_back(std::move(process));
        pieces << ReportPieces::paths(prefix, from, to);
    }
    for (const auto &process : parts) {
        process->waitForFinished(-1);
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
            QString reason = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
            reason.remove(QStringLiteral("zarn-report: "));
            err() << "zarn-report: " << QStringLiteral("无法写入 %1：%2").arg(options.output, reason) << "\n";
            return 1;
        }
    }
    const double partSeconds = clock.nsecsElapsed() / 1e9;
    writeTarget(pieces, options.output);
    err() << QStringLiteral("各部分用时 %1 秒，合并用时 %2 秒\n")
                 .arg(partSeconds, 0, 'f', 2)
                 .arg(clock.nsecsElapsed() / 1e9 - partSeconds, 0, 'f', 2);
    err() << QStringLiteral("%1 页 -> %2").arg(pages).arg(options.output) << "\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (const auto exitCode = zarn::tools::answerInfoOption(argc, argv, "zarn-report", printUsage))
        return *exitCode;
    // Qt's PDF writer grows and frees a large buffer for every page: keep
    // freed memory in the process instead of handing it back to the system
    // and faulting it in again page after page.
    zarn::os::keepFreedMemory();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine draws with Qt Gui alone: no widgets, no window system.
    QGuiApplication app(argc, argv);
    zarn::installFontSubstitutions();
    QStringList args = app.arguments().mid(1);
    Options options;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        const bool takesValue = arg == u"-o" || arg == u"--contract" || arg == u"--pages" || arg == u"--jobs"
            || arg == u"--database" || arg == u"--rows" || arg == u"--snapshot";
        if (takesValue && args.isEmpty())
            return usage(QStringLiteral("%1 后面缺少值").arg(arg));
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
                return usage(QStringLiteral("--pages 需要“起-止”，例如 1-10 或 5-"));
        } else if (arg == u"--part") {
            options.part = true;
        } else if (arg == u"--snapshot") {
            options.snapshot = args.takeFirst();
        } else if (arg == u"--rows") {
            bool ok = false;
            options.rows = args.takeFirst().toInt(&ok);
            if (!ok || options.rows < 0)
                return usage(QStringLiteral("--rows 需要一个行数"));
        } else if (arg == u"--jobs") {
            bool ok = false;
            options.jobs = args.takeFirst().toInt(&ok);
            if (!ok || options.jobs < 1 || options.jobs > 16)
                return usage(QStringLiteral("--jobs 需要 1 到 16 之间的数"));
        } else {
            return usage(QStringLiteral("无法识别的参数“%1”").arg(arg));
        }
    }
    zarn::tools::hidePasswordInArguments(argc, argv, options.database);
    if (options.output.isEmpty())
        return usage(QStringLiteral("没有指定输出文件（-o 文件.pdf）"));
    const bool wholeReport = options.from == 1 && options.to == 0;
    // Before the ledger is read and laid out, which may take minutes.
    if (!options.part) {
        const QString refusal = zarn::unwritableTarget(options.output);
        if (!refusal.isEmpty()) {
            err() << "zarn-report: " << refusal << "\n";
            return 1;
        }
    }

    // The data module's open errors go to standard error, not to boxes.
    QStringList openErrors;
    zarn::setErrorHandler([&](const std::exception &error) {
        openErrors << zarn::messageOf(error);
    });
    try {
        // The files of this run; a part writes into its parent's.
        std::optional<zarn::TemporaryFolder> work;
        if (!options.part)
            work.emplace(kWorkPrefix);
        // The report reads the stored rows one at a time: the view stays closed.
        auto dataModule = std::make_unique<zarn::Tdm2>(nullptr, zarn::Tdm2::LedgerView::Closed);
        if (!dataModule->ADOConnection1->isOpen()) {
            openErrors.removeDuplicates();
            err() << "zarn-report: " << openErrors.join(QStringLiteral("; ")) << "\n";
            return 1;
        }
        zarn::refuseLedgerAsTarget(options.output, zarn::storeLocation(dataModule->ADOConnection1->fileName()));
        if (!options.snapshot.isEmpty())
            dataModule->ADOConnection1->store().useSnapshot(options.snapshot);
        auto readLedger = [&] {
            if (options.byContract)
                zarn::setSearchStatement(dataModule->ADOQuery1,
                                         zarn::LedgerSchema(zarn::SqlDialect::Sqlite).contractColumn(), options.contract);
            return std::make_unique<zarn::LedgerStreamSource>(*dataModule->ADOQuery1);
        };
        const std::shared_ptr<const zarn::ReportTemplate> layout = zarn::Tqr1::storedTemplate();
        auto pagesOf = [&layout](const zarn::LedgerStreamSource &source) {
            return zarn::ReportLayout::pageCount(*layout, source.recordCount());
        };
        std::unique_ptr<zarn::LedgerStreamSource> source = readLedger();
        // The rows are read up to the last page asked for.
        const int lastPage = options.to > 0 ? options.to : pagesOf(*source);
        if (work && lastPage >= kPagesForParts) {
            // A long report of a ledger file reads a copy taken at once: it
            // is the report of one moment, its parts read the same rows, and
            // its long walk holds no lock that the clerks' writes would wait for.
            const QString snapshot = work->filePath(QStringLiteral("ledger.mdb"));
            source.reset();
            if (dataModule->ADOConnection1->store().copyTo(snapshot)) {
                dataModule.reset();
                options.database = snapshot;
                zarn::setStoreLocationOverride(snapshot);
                dataModule = std::make_unique<zarn::Tdm2>(nullptr, zarn::Tdm2::LedgerView::Closed);
                if (!dataModule->ADOConnection1->isOpen())
                    throw zarn::Error(openErrors.join(QStringLiteral("; ")));
            }
            source = readLedger();
        }
        int rows = source->recordCount();
        if (options.rows >= 0)
            source->expectCount(options.rows);
        int pages = pagesOf(*source);
        if (options.from > pages || options.to > pages) {
            err() << "zarn-report: "
                  << QStringLiteral("报表只有 %1 页，--pages %2-%3 超出了范围")
                         .arg(pages)
                         .arg(options.from)
                         .arg(options.to > 0 ? QString::number(options.to) : QString())
                  << "\n";
            return 1;
        }
        const int jobs = options.jobs > 0 ? options.jobs : std::min(QThread::idealThreadCount(), 2);
        if (!(wholeReport && jobs > 1 && pages >= kPagesForParts))
            return writePages(std::move(source), pages, options, work ? &*work : nullptr, wholeReport);
        // The parts read the ledger themselves, at the moment this process
        // counted: a server keeps it for them while this session stays open.
        source.reset();
        options.snapshot = dataModule->ADOConnection1->store().shareSnapshot();
        if (options.snapshot.isEmpty()) {
            dataModule.reset();
        } else {
            source = readLedger();
            rows = source->recordCount();
            pages = pagesOf(*source);
            source.reset();
        }
        return writeInParts(options, pages, rows, jobs, *work);
    } catch (const std::exception &error) {
        err() << "zarn-report: " << zarn::messageOf(error) << "\n";
        return 1;
    }
}
