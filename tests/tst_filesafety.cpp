// What every output of the tools does to the files around it: the ledger is
// never written over, however the target is spelled; a killed run leaves
// nothing that the next run does not clear away; a full disk ends the run
// with nothing made; a link at the target is replaced, not written through;
// a copy of a private ledger stays private.
#include "tests/filelimit.h"
#include "tests/mainwindowfixture.h"

#include "mainwin/exportcommand.h"
#include "mainwin/main.h"
#include "platform/db/errors.h"
#include "platform/widgets/application.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Paths of the two programs under test, fixed when the test is built; programOf() picks one by a
// command's first word.
const QString kZarnDb = QStringLiteral(ZARN_DB_PATH);
const QString kZarnReport = QStringLiteral(ZARN_REPORT_PATH);

// A test's folders: "books" holds the office's ledger zarn.mdb, "tmp" is the
// tools' temporary folder.
class Office
{
public:
    // Builds books, books/sub and tmp in a fresh folder, then runs the db tool's init in books to
    // make zarn.mdb. The default 36 stands for the demo ledger: init gets --demo then, and any
    // other count gets --rows, so Office(3000) runs "init zarn.mdb --rows 3000". ledgerRows keeps
    // the count given.
    explicit Office(int rows = 36)
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("books/sub"));
        QDir(m_dir.path()).mkpath(QStringLiteral("tmp"));
        ledgerRows = rows;
        const QStringList init = rows == 36 ? QStringList{QStringLiteral("--demo")}
                                            : QStringList{QStringLiteral("--rows"), QString::number(rows)};
        // This init is not started through prepare(): it runs with the test's own environment and
        // umask, and waits with no time limit (-1).
        QProcess process;
        process.setWorkingDirectory(path(QStringLiteral("books")));
        process.start(kZarnDb, QStringList{QStringLiteral("init"), QStringLiteral("zarn.mdb")} + init);
        process.waitForFinished(-1);
    }

    // An empty relative path gives the office folder itself; anything else is joined to it without
    // "." or ".." being removed, so "books/sub/.." stays as spelled.
    QString path(const QString &relative = {}) const
    {
        return relative.isEmpty() ? m_dir.path() : QDir(m_dir.path()).filePath(relative);
    }
    QString ledger() const { return path(QStringLiteral("books/zarn.mdb")); }
    // A folder apart from the office, so that Qt's runtime folder of each run never shows up in
    // the listings the tests compare.
    QString runtimeFolder() const { return m_runtime.path(); }

    // The row count the ledger was made with, 36 for the demo one.
    int ledgerRows = 0;

private:
    // Removed with the Office, along with everything the runs left in it.
    QTemporaryDir m_dir;
    QTemporaryDir m_runtime;
};

// The outcome of one run of a tool. Besides -1, run() gives -2 for a run it had to kill after ten
// minutes.
struct Run
{
    int code = -1; // -1: killed or crashed
    // Standard error followed by standard output, so a message is found whichever stream it was
    // written to.
    QString errors;
};

// How a run is started: where, with which limit on the size of a file it
// writes (0: none), under umask 022 and with the office's temporary folder.
struct Start
{
    // Relative to the office; an empty string or "." is the office folder itself.
    QString folder;
    qint64 fileSizeLimit = 0;
};

// Makes a run's surroundings the same each time: the working folder, TMPDIR inside the office, a
// runtime folder of its own, and a umask of 022, so a file made with mode 0666 ends as 0644
// whatever the umask of the shell that started the test.
void prepare(QProcess &process, const Office &office, const Start &start)
{
    process.setWorkingDirectory(office.path(start.folder));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With TMPDIR inside the office the tools' temporary files count in contents(), so any
    // leftover fails the listing comparisons, and killedAndRunAgain can watch a report grow in
    // tmp.
    environment.insert(QStringLiteral("TMPDIR"), office.path(QStringLiteral("tmp")));
    // Qt would otherwise make its runtime folder in the temporary folder.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), office.runtimeFolder());
    process.setProcessEnvironment(environment);
    // Copied into the lambda: the modifier is kept by the QProcess and called only when start()
    // forks, in the child before exec, so the umask and the limit hold for the tool and never for
    // the test itself.
    const qint64 limit = start.fileSizeLimit;
    process.setChildProcessModifier([limit] {
        ::umask(022);
        if (limit > 0)
            zarn::test::limitFileSize(limit); // a full disk at that size
    });
}

// "db" selects the db tool and anything else, such as "report", the report tool; callers drop this
// first word with mid(1).
QString programOf(const QStringList &command)
{
    return command.first() == u"db" ? kZarnDb : kZarnReport;
}

// The default runs in books with no limit on file size. A run still going after 600000 ms is
// killed and reported as -2; one ended by a signal gets -1, so a test expecting 1 cannot pass on a
// crash.
Run run(const Office &office, const QStringList &command, const Start &start = {QStringLiteral("books")})
{
    QProcess process;
    prepare(process, office, start);
    process.start(programOf(command), command.mid(1));
    if (!process.waitForFinished(10 * 60 * 1000)) {
        process.kill();
        process.waitForFinished();
        return {-2, QStringLiteral("did not end")};
    }
    // Both channels are read only after the end; QProcess has kept them buffered meanwhile.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput())};
}

// Every entry under the folder, folders included, as sorted relative paths such as "books",
// "books/sub", "books/zarn.mdb", so two listings compare as lists. Hidden and System make dotfiles
// and dangling links count too; links to folders are listed but not entered.
QStringList contents(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

// SHA-1 of the whole content. A file that cannot be opened gives an empty array, which never
// equals the digest of any readable file.
QByteArray digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// lstat, so a link's own mode is read and not its target's; only the permission bits are kept,
// e.g. a st_mode of 0100600 gives 0600. A missing path gives -1.
int permissionsOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Splits on single spaces and drops empty pieces: "report -o zarn.mdb" gives {"report", "-o",
// "zarn.mdb"}. No argument can hold a space.
QStringList words(const char *line)
{
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}

// The size of the largest file under the folder, or -1 when there is none. So a killAt of 0 is met
// as soon as any file exists there, even an empty one (0 >= 0), while an empty folder (-1) keeps
// the run going.
qint64 largestFile(const QString &folder)
{
    qint64 largest = -1;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        largest = std::max(largest, QFileInfo(it.next()).size());
    return largest;
}

} // namespace

// Each slot ending in _data fills the table of rows for the slot of the same name, which runs once
// per row.
class TestFileSafety : public QObject
{
    Q_OBJECT

private slots:
    void targetIsTheLedger_data();
    void targetIsTheLedger();
    void anotherFileOfTheSameNameIsWritten();
    void killedAndRunAgain_data();
    void killedAndRunAgain();
    void fullDisk_data();
    void fullDisk();
    void linkAtTheTarget_data();
    void linkAtTheTarget();
    void privateLedger_data();
    void privateLedger();
    void windowExportRefusesTheLedger_data();
    void windowExportRefusesTheLedger();
};

// Columns: the working folder relative to the office; the command as words, ABS standing for the
// ledger's absolute path; the url written into zarn.ini in that folder (empty: no zarn.ini).
// link.* and hard.* are made by the test before the run. Every row must be refused.
void TestFileSafety::targetIsTheLedger_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("ini");
    // Run in the office folder, where zarn.mdb is the ledger; or from its
    // parent, the ledger named by --database or by zarn.ini.
    QTest::newRow("report: its name") << "books" << words("report -o zarn.mdb") << "";
    // "./sub/../zarn.mdb" reaches the ledger only once the path is resolved.
    QTest::newRow("report: through a folder") << "books" << words("report -o ./sub/../zarn.mdb") << "";
    QTest::newRow("report: absolute") << "books" << words("report -o ABS") << "";
    QTest::newRow("report: a link") << "books" << words("report -o link.pdf") << "";
    QTest::newRow("report: a hard link") << "books" << words("report -o hard.pdf") << "";
    QTest::newRow("report: --database") << "." << words("report --database books/zarn.mdb -o books/zarn.mdb") << "";
    // From books/sub, "../zarn.mdb" and "./../zarn.mdb" are spelled differently but name the same
    // file.
    QTest::newRow("report: --database, relative") << "books/sub"
                                                  << words("report --database ../zarn.mdb -o ./../zarn.mdb") << "";
    // The url names the ledger relative to the working folder, and the target is a hard link to
    // it.
    QTest::newRow("report: zarn.ini") << "." << words("report -o books/hard.pdf") << "books/zarn.mdb";
    // Two jobs write the report in parts, and the refusal must hold on that path too; the
    // 11000-row ledger gives it pages enough.
    QTest::newRow("report: in parts") << "books" << words("report --jobs 2 -o hard.pdf") << "";
    QTest::newRow("export: a hard link") << "books" << words("db export hard.csv") << "";
    QTest::newRow("export: a link") << "books" << words("db export link.xlsx") << "";
    QTest::newRow("export: --database") << "." << words("db export books/hard.xlsx --database ./books/zarn.mdb") << "";
    // Here the url itself goes through sub/.. before it reaches the ledger.
    QTest::newRow("export: zarn.ini") << "." << words("db export books/hard.csv") << "books/sub/../zarn.mdb";
    QTest::newRow("backup: its name") << "books" << words("db backup zarn.mdb") << "";
    QTest::newRow("backup: through a folder") << "books" << words("db backup sub/../zarn.mdb") << "";
    QTest::newRow("backup: a hard link") << "books" << words("db backup hard.pdf") << "";
    // Source and target are the same file spelled two ways.
    QTest::newRow("copy: onto itself") << "books" << words("db copy zarn.mdb ./zarn.mdb") << "";
    QTest::newRow("copy: a link") << "." << words("db copy books/zarn.mdb books/link.pdf") << "";
    QTest::newRow("copy: a hard link") << "books/sub" << words("db copy ../zarn.mdb ../hard.pdf") << "";
}

// Links and zarn.ini are made before the snapshot, so the run must leave exactly what was there:
// the ledger byte for byte, nothing added in any folder, tmp included.
void TestFileSafety::targetIsTheLedger()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, command);
    QFETCH(QString, ini);
    const Office office(11000); // 408 pages: long enough for the report in parts
    // A relative link, resolved from books, where it lies.
    QVERIFY(QFile::link(QStringLiteral("zarn.mdb"), office.path(QStringLiteral("books/link.pdf"))));
    QVERIFY(QFile::link(QStringLiteral("zarn.mdb"), office.path(QStringLiteral("books/link.xlsx"))));
    // Hard links share the ledger's inode, so no comparison of names or resolved paths shows them
    // to be the ledger.
    for (const char *name : {"hard.pdf", "hard.csv", "hard.xlsx"})
        QCOMPARE(::link(QFile::encodeName(office.ledger()).constData(),
                        QFile::encodeName(office.path(QStringLiteral("books/") + QString::fromLatin1(name))).constData()),
                 0);
    // Written in the working folder; for "." that is the office folder itself.
    if (!ini.isEmpty()) {
        QFile file(office.path(folder + QStringLiteral("/zarn.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[database]\nurl=" + ini.toUtf8() + "\n");
    }
    // The absolute spelling can only be known once the office exists.
    command.replaceInStrings(QStringLiteral("ABS"), office.ledger());
    const QByteArray before = digest(office.ledger());
    const QStringList files = contents(office.path());

    const Run result = run(office, command, {folder});
    QCOMPARE(result.code, 1);
    // The message names the ledger by its absolute path, however the command spelled the target.
    QVERIFY2(result.errors.contains(QStringLiteral("就是正在使用的账簿 %1，不能写到它上面").arg(office.ledger())),
             qPrintable(result.errors));
    QCOMPARE(digest(office.ledger()), before);
    QCOMPARE(contents(office.path()), files);
}

void TestFileSafety::anotherFileOfTheSameNameIsWritten()
{
    // The ledger opened is another folder's: the working folder's zarn.mdb is
    // just a file here, and a report may replace it.
    const Office office;
    // A real ledger file in the working folder, but not the one opened, so the report may write
    // over it.
    QVERIFY(QFile::copy(office.ledger(), office.path(QStringLiteral("books/sub/zarn.mdb"))));
    const Run report = run(office, words("report --database ../zarn.mdb -o zarn.mdb"), {QStringLiteral("books/sub")});
    QVERIFY2(report.code == 0, qPrintable(report.errors));
    QFile pdf(office.path(QStringLiteral("books/sub/zarn.mdb")));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // The file now starts with the PDF signature: the report replaced it.
    QVERIFY(pdf.read(5) == "%PDF-");
    const Run exported = run(office, words("db export zarn.csv --database ../zarn.mdb"), {QStringLiteral("books/sub")});
    QVERIFY2(exported.code == 0, qPrintable(exported.errors));
    // Only the two outputs remain in books/sub, no temporary file beside them.
    QCOMPARE(contents(office.path(QStringLiteral("books/sub"))), (QStringList{QStringLiteral("zarn.csv"), QStringLiteral("zarn.mdb")}));
}

// Each row kills a long run at a moment set by killAt and the watched folder, then runs a quicker
// command that must succeed and clear what the killed runs left.
void TestFileSafety::killedAndRunAgain_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("locked");     // another process holds the ledger meanwhile
    QTest::addColumn<QString>("watched"); // where the output grows
    QTest::addColumn<qint64>("killAt");   // bytes written there (0: once a file is there)
    QTest::addColumn<QStringList>("again"); // the next run of the same kind, quicker
    QTest::addColumn<QString>("made");      // what it adds to the office
    // 400000 rows make the init slow enough to be caught while writing; the run after needs only
    // 10.
    const QStringList init = words("db init big.mdb --rows 400000");
    const QStringList initAgain = words("db init big.mdb --rows 10");
    QTest::newRow("init, early") << init << false << "books" << qint64(1) << initAgain << "books/big.mdb";
    // 8 << 20 is 8 MiB written before the kill.
    QTest::newRow("init, later") << init << false << "books" << qint64(8 << 20) << initAgain << "books/big.mdb";
    const QStringList backup = words("db backup sub/copy.mdb");
    // With the ledger locked by the holder the backup can only wait; 0 kills it once any file has
    // appeared in books/sub.
    QTest::newRow("backup, waiting to read") << backup << true << "books/sub" << qint64(0) << backup << "books/sub/copy.mdb";
    // 1 << 20, 1 MiB of the copy written.
    QTest::newRow("backup, copying") << backup << false << "books/sub" << qint64(1 << 20) << backup << "books/sub/copy.mdb";
    const QStringList copy = words("db copy zarn.mdb sub/copy.mdb");
    QTest::newRow("copy, waiting to read") << copy << true << "books/sub" << qint64(1) << copy << "books/sub/copy.mdb";
    // 4 << 20, 4 MiB.
    QTest::newRow("copy, copying") << copy << false << "books/sub" << qint64(4 << 20) << copy << "books/sub/copy.mdb";
    const QStringList csv = words("db export sub/rows.csv");
    QTest::newRow("csv export") << csv << false << "books/sub" << qint64(1) << csv << "books/sub/rows.csv";
    // A report grows in tmp before it reaches its target; the run after prints only pages 1-2 to
    // be quick.
    QTest::newRow("report") << words("report --jobs 1 -o sub/ledger.pdf") << false << "tmp" << qint64(0)
                            << words("report --jobs 1 --pages 1-2 -o sub/ledger.pdf") << "books/sub/ledger.pdf";
    QTest::newRow("report in parts") << words("report --jobs 2 -o sub/ledger.pdf") << false << "tmp" << qint64(0)
                                     << words("report --jobs 1 --pages 1-2 -o sub/ledger.pdf") << "books/sub/ledger.pdf";
}

void TestFileSafety::killedAndRunAgain()
{
    QFETCH(QStringList, command);
    QFETCH(bool, locked);
    QFETCH(QString, watched);
    QFETCH(qint64, killAt);
    QFETCH(QStringList, again);
    QFETCH(QString, made);
    // 120000 rows make copies and reports long enough to be caught while they work.
    const Office office(120000);
    const QStringList before = contents(office.path());
    // Killed twice at the chosen moment; the leftovers of both are cleared by
    // the run after.
    for (int kill = 0; kill < 2; ++kill) {
        // With locked, a python3 process takes an exclusive SQLite lock on the ledger, prints
        // "locked" and holds the lock until its standard input closes; sys.argv[1] is the ledger
        // path given after the script. Waiting for that line makes sure the lock is held before
        // the tool starts.
        QProcess holder;
        if (locked) {
            holder.start(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral("-c"), QStringLiteral("import sqlite3, sys\n"
                                                               "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                                               "db.execute('begin exclusive')\n"
                                                               "print('locked', flush=True)\n"
                                                               "sys.stdin.read()\n"),
                          office.ledger()});
            QVERIFY(holder.waitForReadyRead(30000));
        }
        QProcess process;
        prepare(process, office, {QStringLiteral("books")});
        process.start(programOf(command), command.mid(1));
        QVERIFY(process.waitForStarted());
        // Polls until the watched size reaches killAt, giving up after 120000 ms; it also stops
        // when the run has ended, so an early end fails at once below, with the run's errors,
        // instead of after two minutes.
        QTRY_VERIFY_WITH_TIMEOUT(largestFile(office.path(watched)) >= killAt || process.state() != QProcess::Running,
                                 120000);
        QVERIFY2(process.state() == QProcess::Running,
                 qPrintable(QStringLiteral("the run ended before it could be killed: ") + QString::fromUtf8(process.readAllStandardError())));
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished());
        // The finished name must not exist: a killed run leaves nothing under it, not even a
        // partial file.
        QVERIFY(!QFileInfo::exists(office.path(made)));
        if (locked) {
            // Closing its standard input ends the script's read, and the lock goes with the
            // process.
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished());
        }
    }
    // One run after two kills: the listing must be the one before plus the new file, so leftovers
    // of both killed runs, in books or in tmp, are gone.
    const Run rerun = run(office, again);
    QVERIFY2(rerun.code == 0, qPrintable(rerun.errors));
    QStringList expected = before + QStringList{made};
    expected.sort();
    QCOMPARE(contents(office.path()), expected);
}

// Each tool runs under a limit on file size that is a fraction of its complete output, where
// writing fails as on a full disk.
void TestFileSafety::fullDisk_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("target");
    QTest::addColumn<double>("at"); // of the complete output's size
    const struct
    {
        const char *name;
        const char *command;
        const char *target;
    } tools[] = {
        {"init", "db init new.mdb --rows 3000", "books/new.mdb"},
        {"backup", "db backup sub/copy.mdb", "books/sub/copy.mdb"},
        {"copy", "db copy zarn.mdb sub/copy.mdb", "books/sub/copy.mdb"},
        {"report", "report -o sub/ledger.pdf", "books/sub/ledger.pdf"},
    };
    // Four tools times three moments make twelve rows, named like "copy at the middle".
    for (const auto &tool : tools)
        for (const auto &[moment, at] : {std::pair{"start", 0.0}, std::pair{"middle", 0.5}, std::pair{"end", 0.97}})
            QTest::newRow(qPrintable(QStringLiteral("%1 at the %2").arg(QString::fromLatin1(tool.name), QString::fromLatin1(moment))))
                << words(tool.command) << QString::fromLatin1(tool.target) << at;
}

void TestFileSafety::fullDisk()
{
    QFETCH(QStringList, command);
    QFETCH(QString, target);
    QFETCH(double, at);
    const Office office(3000);
    // The size of the complete output, from a run without limit.
    const Run complete = run(office, command);
    QVERIFY2(complete.code == 0, qPrintable(complete.errors));
    const qint64 size = QFileInfo(office.path(target)).size();
    // The complete output is removed, so the snapshot shows the office as the limited run finds
    // it.
    QVERIFY(QFile::remove(office.path(target)));
    const QStringList before = contents(office.path());

    // The limit is size × at, but at least 1 byte: "start" gives 0, which prepare() would take for
    // no limit at all. E.g. a 2000000-byte backup at the middle runs with a limit of 1000000
    // bytes.
    const Run full = run(office, command, {QStringLiteral("books"), std::max<qint64>(1, qint64(size * at))});
    QCOMPARE(full.code, 1);
    // A message must be given, and it must not name a file containing ".part".
    QVERIFY2(!full.errors.trimmed().isEmpty() && !full.errors.contains(QStringLiteral(".part")), qPrintable(full.errors));
    // Neither the target nor any other new entry may remain.
    QVERIFY(!QFileInfo::exists(office.path(target)));
    QCOMPARE(contents(office.path()), before);
}

// replaced: the link is replaced by the output and the file it points to stays untouched.
// Otherwise the tool refuses, a dangling link counting as an existing target, and must not make
// the file it points to.
void TestFileSafety::linkAtTheTarget_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("pointsTo");
    QTest::addColumn<bool>("replaced"); // else refused, as an existing target is
    QTest::newRow("report") << words("report -o sub/link.pdf") << "sub/link.pdf" << "old.pdf" << true;
    // From books/sub this points into the office's tmp folder, outside the target's folder.
    QTest::newRow("report, link elsewhere") << words("report -o sub/link.pdf") << "sub/link.pdf" << "../../tmp/old.pdf" << true;
    QTest::newRow("csv export") << words("db export sub/link.csv") << "sub/link.csv" << "old.csv" << true;
    QTest::newRow("copy, dangling") << words("db copy zarn.mdb sub/link.mdb") << "sub/link.mdb" << "made.mdb" << false;
    QTest::newRow("backup, dangling") << words("db backup sub/link.mdb") << "sub/link.mdb" << "made.mdb" << false;
    QTest::newRow("init, dangling") << words("db init sub/link.mdb") << "sub/link.mdb" << "made.mdb" << false;
}

void TestFileSafety::linkAtTheTarget()
{
    QFETCH(QStringList, command);
    QFETCH(QString, link);
    QFETCH(QString, pointsTo);
    QFETCH(bool, replaced);
    const Office office;
    const QString linkPath = office.path(QStringLiteral("books/") + link);
    // pointsTo is resolved from the link's folder, as the link itself is: "old.pdf" is
    // books/sub/old.pdf, "../../tmp/old.pdf" the office's tmp/old.pdf.
    const QString pointed = QFileInfo(linkPath).absoluteDir().absoluteFilePath(pointsTo);
    // Only rows that expect a replacement get a real file behind the link; in the dangling rows
    // nothing is there.
    if (replaced) {
        QFile old(pointed);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("someone else's file");
    }
    QVERIFY(QFile::link(pointsTo, linkPath));
    const Run result = run(office, command);
    if (replaced) {
        QVERIFY2(result.code == 0, qPrintable(result.errors));
        QVERIFY(!QFileInfo(linkPath).isSymLink());
        // More than 100 bytes: real output, not an empty file.
        QVERIFY(QFileInfo(linkPath).size() > 100);
        QFile old(pointed);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("someone else's file"));
    } else {
        QCOMPARE(result.code, 1);
        QVERIFY2(result.errors.contains(QStringLiteral("已存在，不会覆盖")), qPrintable(result.errors));
        QVERIFY(QFileInfo(linkPath).isSymLink());
        // Nothing was written through the dangling link.
        QVERIFY(!QFileInfo::exists(pointed));
    }
    // The link's name without "sub/", e.g. "link.pdf", plus old.pdf or old.csv when that file lies
    // in books/sub; the tmp one of "report, link elsewhere" is not listed here.
    QCOMPARE(contents(office.path(QStringLiteral("books/sub"))),
             QStringList{link.mid(4)} + (replaced && pointsTo == u"old.pdf" ? QStringList{QStringLiteral("old.pdf")}
                                         : replaced && pointsTo == u"old.csv" ? QStringList{QStringLiteral("old.csv")}
                                                                             : QStringList()));
}

// existing is the mode given to a file placed at the target first; expected is the target's mode
// after the run. Copies of the 0600 ledger stay 0600; new exports and a new ledger get 0644, which
// is 0666 under the 022 umask prepare() sets; a file already there keeps its own mode.
void TestFileSafety::privateLedger_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("existing"); // the target's permissions before, -1: none there
    QTest::addColumn<int>("expected");
    QTest::newRow("backup") << words("db backup copy.mdb") << "copy.mdb" << -1 << 0600;
    QTest::newRow("copy") << words("db copy zarn.mdb copy.mdb") << "copy.mdb" << -1 << 0600;
    QTest::newRow("new export") << words("db export rows.csv") << "rows.csv" << -1 << 0644;
    QTest::newRow("export over a private file") << words("db export rows.csv") << "rows.csv" << 0600 << 0600;
    // 0664 is kept, though a new file under the 022 umask would get 0644.
    QTest::newRow("report over a shared file") << words("report -o l.pdf") << "l.pdf" << 0664 << 0664;
    QTest::newRow("init") << words("db init new.mdb") << "new.mdb" << -1 << 0644;
}

void TestFileSafety::privateLedger()
{
    QFETCH(QStringList, command);
    QFETCH(QString, target);
    QFETCH(int, existing);
    QFETCH(int, expected);
    const Office office;
    // The ledger becomes 0600, owner read and write only.
    QVERIFY(QFile::setPermissions(office.ledger(), QFile::ReadOwner | QFile::WriteOwner));
    const QString path = office.path(QStringLiteral("books/") + target);
    if (existing >= 0) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // chmod after creating, because the mode given at creation is cut by the test's own umask.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existing)), 0);
    }
    const Run result = run(office, command);
    QVERIFY2(result.code == 0, qPrintable(result.errors));
    QCOMPARE(permissionsOf(path), expected);
    // The run must not change the ledger's own mode either.
    QCOMPARE(permissionsOf(office.ledger()), 0600);
}

// Targets relative to the ledger's folder; link.xlsx and hard.csv are made by the test.
void TestFileSafety::windowExportRefusesTheLedger_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("its name") << "zarn.mdb";
    QTest::newRow("through a folder") << "sub/../zarn.mdb";
    QTest::newRow("a link") << "link.xlsx";
    QTest::newRow("a hard link") << "hard.csv";
}

void TestFileSafety::windowExportRefusesTheLedger()
{
    // "导出数据…" to the ledger the window has open, after "replace it?" was
    // answered yes: the ledger stays as it was and the user is told why.
    QFETCH(QString, target);
    zarn::test::MainWindowFixture app;
    const QString ledger = app.ledger.path();
    const QDir dir(app.ledger.dir());
    // sub must exist for "sub/../zarn.mdb" to resolve.
    QVERIFY(dir.mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(QStringLiteral("zarn.mdb"), dir.filePath(QStringLiteral("link.xlsx"))));
    // A hard link shares the ledger's inode.
    QCOMPARE(::link(QFile::encodeName(ledger).constData(), QFile::encodeName(dir.filePath(QStringLiteral("hard.csv"))).constData()),
             0);
    // Opened after the links exist, so the window holds the ledger they point to.
    app.open();
    const QByteArray before = digest(ledger);
    const QStringList files = contents(dir.path());
    // The window's export command, found by its object name and called directly with the target,
    // so no dialog is needed.
    auto *command = app.form->findChild<zarn::TExportCommand *>(QStringLiteral("ExportCommand"));
    QVERIFY(command);
    // The error must be a zarn::Error whose message names the target as passed, then the ledger.
    QVERIFY(zarn::test::expectError<zarn::Error>(
        [&] { command->exportTo(dir.filePath(target)); },
        QStringLiteral("%1 就是正在使用的账簿 %2，不能写到它上面").arg(dir.filePath(target), ledger)));
    QCOMPARE(digest(ledger), before);
    QCOMPARE(contents(dir.path()), files);
}

int main(int argc, char **argv)
{
    // The tests run under the program's own application object, as the window test needs.
    zarn::Application app(argc, argv);
    TestFileSafety test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_filesafety.moc"
