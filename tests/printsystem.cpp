/*
 * Runs a private CUPS scheduler under a temporary folder and sends commands to it. The constructor
 * writes two configuration files and starts cupsd in the foreground. It then polls with `lpstat
 * -r` until the scheduler answers, adds the queue and makes it the default. isRunning() is true
 * only when both lpadmin calls succeed. command() points each CUPS program at this scheduler
 * through CUPS_SERVER, and the destructor stops the scheduler, gently first.
 */
#include "tests/printsystem.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

namespace zarn::test {

namespace {

const QString kScheduler = QStringLiteral("/usr/sbin/cupsd");

} // namespace

bool PrintSystem::installed()
{
    // Both the scheduler and lpadmin must exist at these fixed paths; if either is absent the
    // constructor does nothing and isRunning() stays false.
    return QFile::exists(kScheduler) && QFile::exists(QStringLiteral("/usr/sbin/lpadmin"));
}

PrintSystem::PrintSystem()
{
    // Every early return here and below leaves m_running false, so a test can check isRunning()
    // and skip instead of failing.
    if (!installed() || !m_dir.isValid())
        return;
    const QDir dir(m_dir.path());
    // These are the folders that cups-files.conf below names; mkdir's result is not checked, so a
    // folder that already exists does no harm.
    for (const char *sub : {"spool", "tmp", "state", "cache", "log"})
        dir.mkdir(QString::fromLatin1(sub));
    QFile files(dir.filePath(QStringLiteral("cups-files.conf")));
    if (!files.open(QIODevice::WriteOnly))
        return;
    // Each path setting takes %1, the temporary folder, so the scheduler keeps its spool, state,
    // cache and logs inside it. FileDevice Yes lets the queue use a file: device URI.
    files.write(QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/tmp\nStateDir %1/state\n"
                               "CacheDir %1/cache\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                               "PageLog %1/log/page_log\nFileDevice Yes\nSandboxing Relaxed\n")
                    .arg(m_dir.path())
                    .toUtf8());
    files.close();
    QFile scheduler(dir.filePath(QStringLiteral("cupsd.conf")));
    if (!scheduler.open(QIODevice::WriteOnly))
        return;
    // Listen gets the socket path from server(), the same path command() passes as CUPS_SERVER.
    // The Location blocks admit every client, including the administrative requests lpadmin makes.
    scheduler.write(QStringLiteral("Listen %1\nLogLevel warn\nBrowsing No\nWebInterface No\n"
                                   "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                   "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                   "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                        .arg(server())
                        .toUtf8());
    scheduler.close();
    // -f keeps cupsd in the foreground as the child of m_scheduler, so the destructor can end it;
    // -c and -s name the two files just written.
    m_scheduler.start(kScheduler, {QStringLiteral("-f"), QStringLiteral("-c"), scheduler.fileName(),
                                   QStringLiteral("-s"), files.fileName()});
    if (!m_scheduler.waitForStarted())
        return;
    // Ready once it answers; a scheduler that gives up ends.
    const QDeadlineTimer deadline(30000);
    while (!command(QStringLiteral("lpstat"), {QStringLiteral("-r")})) {
        if (deadline.hasExpired() || m_scheduler.state() == QProcess::NotRunning)
            return;
        m_scheduler.waitForFinished(50);
    }
    m_running = command(QStringLiteral("lpadmin"), {QStringLiteral("-p"), QString::fromLatin1(kQueue), QStringLiteral("-E"),
                                                    QStringLiteral("-v"), QStringLiteral("file:///dev/null")})
        && command(QStringLiteral("lpadmin"), {QStringLiteral("-d"), QString::fromLatin1(kQueue)});
}

PrintSystem::~PrintSystem()
{
    // Asks the scheduler to stop and allows it 10 s; only then is it killed. A scheduler that
    // never started is NotRunning, so nothing is done.
    if (m_scheduler.state() != QProcess::NotRunning) {
        m_scheduler.terminate();
        if (!m_scheduler.waitForFinished(10000)) {
            m_scheduler.kill();
            m_scheduler.waitForFinished();
        }
    }
}

bool PrintSystem::command(const QString &program, const QStringList &arguments) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable goes into a copy of the whole system environment, so the program keeps PATH and
    // the rest while talking to this scheduler's socket.
    environment.insert(QStringLiteral("CUPS_SERVER"), server());
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A program that has not ended after 30 s counts as a failure.
    if (!process.waitForFinished(30000))
        return false;
    // Success needs a normal exit, code 0 and no "not running" in the output. The last check is
    // what keeps the `lpstat -r` poll in the constructor waiting until the scheduler reports
    // itself running.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        && !process.readAllStandardOutput().contains("not running");
}

} // namespace zarn::test
