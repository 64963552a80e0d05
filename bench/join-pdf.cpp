// Joins the pieces of report parts written by "zarn-report --part" (each
// PIECE.pdf with its PIECE.pdf.glyphs) as zarn-report's parent process does,
// and prints
//   seconds=<time of the join> peak_kib=<peak resident memory>
//   zarn-bench-join OUT.pdf PIECE.pdf...
#include "platform/reporting/pdffile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 2;
    const QStringList parts = args.mid(1);
    QElapsedTimer timer;
    timer.start();
    try {
        QFile target(args[0]);
        if (!target.open(QIODevice::WriteOnly))
            return 1;
        zarn::pdf::writeRepaired(parts, target, args[0]);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f peak_kib=%ld\n", seconds, usage.ru_maxrss);
    return 0;
}
