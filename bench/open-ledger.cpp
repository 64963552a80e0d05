// Opens the ledger of the zarn.mdb in the working directory as the
// application does at start-up (fetch and compute every row) and prints
//   seconds=<time of the open> rows=<rows> peak_kib=<peak resident memory>
//   main_cpu=<processor time of the main thread> process_cpu=<of all threads>
// (the open reads ahead on a second thread: on an idle machine with two
// cores the time follows the larger of the two threads' shares)
#include "data/dm.h"
#include "platform/db/querydataset.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec time{};
    clock_gettime(clock, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QElapsedTimer timer;
    const double mainStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    timer.start();
    zarn::Tdm2 dataModule(nullptr);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double mainCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainStart;
    const double processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    if (!dataModule.ADOQuery1->isActive())
        return 1;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f rows=%d peak_kib=%ld main_cpu=%.3f process_cpu=%.3f\n", seconds,
                dataModule.ADOQuery1->recordCount(), usage.ru_maxrss, mainCpu, processCpu);
    return 0;
}
