/*
 * Caps how large a child process's files may grow, setting the soft and hard RLIMIT_FSIZE to the
 * same byte count from the setup step that runProgram takes for the child.
 */
#include "tests/filelimit.h"

#include <csignal>
#include <sys/resource.h>

namespace zarn::test {

void limitFileSize(qint64 bytes)
{
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

ProgramRun runWithFileLimit(const QString &program, const QStringList &arguments, const QString &directory,
                            qint64 bytes)
{
    return runProgram(program, arguments, directory, [bytes] { limitFileSize(bytes); });
}

} // namespace zarn::test
