#include "tests/filelimit.h"

#include <QProcess>
#include <csignal>
#include <sys/resource.h>

namespace zarn::test {

ProgramRun runWithFileLimit(const QString &program, const QStringList &arguments, const QString &directory,
                            qint64 bytes)
{
    QProcess process;
    process.setWorkingDirectory(directory);
    process.setChildProcessModifier([bytes] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(program, arguments);
    if (!process.waitForFinished(10 * 60 * 1000)) {
        process.kill();
        process.waitForFinished();
        return {-2, QStringLiteral("%1 did not end").arg(program), {}};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError()), QString::fromUtf8(process.readAllStandardOutput())};
}

} // namespace zarn::test
