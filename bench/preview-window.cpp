// The preview in the running application: the real main window (offscreen)
// over the zarn.mdb in the working directory, the print page's "打印数据"
// pressed, timed until the preview's status reads "Page 1 of N":
//   zarn-bench-preview-window  ->  seconds=<s> first_page_seconds=<s> pages=<n> peak_kib=<peak RSS>
// first_page_seconds is when page 1 was first painted on screen.
#include "data/dm.h"
#include "mainwin/main.h"
#include "platform/reportwindows/reportpreview.h"
#include "platform/reportwindows/reportviewer.h"
#include "platform/widgets/application.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Notes when the watched page view is first painted showing page 1.
class FirstPaint final : public QObject
{
public:
    FirstPaint(zarn::ReportPreview *preview, QElapsedTimer &clock)
        : m_preview(preview), m_clock(clock)
    {
    }
    double seconds = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && seconds < 0 && m_preview->currentPage() == 1)
            seconds = m_clock.nsecsElapsed() / 1e9;
        return false;
    }

private:
    zarn::ReportPreview *m_preview;
    QElapsedTimer &m_clock;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    zarn::Application app(argc, argv);
    zarn::Tdm2 dm(nullptr);
    int pages = 0;
    double seconds = 0;
    double firstPage = -1;
    {
        zarn::TForm1 form(nullptr);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return 1;
        form.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(2);
        QCoreApplication::processEvents();

        QElapsedTimer clock;
        std::unique_ptr<FirstPaint> watcher;
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, &form, [&] {
            auto *viewer = form.findChild<zarn::ReportViewer *>();
            zarn::ReportPreview *preview = viewer ? viewer->previewWindow() : nullptr;
            if (!preview)
                return;
            if (!watcher) {
                watcher = std::make_unique<FirstPaint>(preview, clock);
                preview->findChild<QScrollArea *>()->widget()->installEventFilter(watcher.get());
            }
            if (preview->statusText().startsWith(QStringLiteral("Page 1 of "))) {
                seconds = clock.nsecsElapsed() / 1e9;
                pages = preview->pageCount();
                firstPage = watcher->seconds;
                poll.stop();
                preview->close();
            }
        });
        poll.start();
        clock.start();
        QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("BitBtn21")), Qt::LeftButton);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f first_page_seconds=%.3f pages=%d peak_kib=%ld\n", seconds, firstPage, pages,
                usage.ru_maxrss);
    return 0;
}
