/*
 * Runs a report into its windows. preview creates the preview window and fills it by running the
 * layout with the window's callbacks. It then waits in a local event loop until the window closes,
 * the owner window is hidden, or the application asks to end. print lays the report out afresh
 * onto a printer built from the user's choices, writing each completed page straight to the
 * output. An optional progress window's Cancel stops that run.
 */
#include "platform/reportwindows/reportviewer.h"

#include "platform/db/errorhandler.h"
#include "platform/reporting/pagedoutput.h"
#include "platform/reportwindows/printstatus.h"
#include "platform/reporting/reportrun.h"
#include "platform/reportwindows/reportpreview.h"
#include "platform/reportwindows/reportprinting.h"
#include "platform/widgets/application.h"
#include "platform/widgets/connecthandler.h"
#include "platform/widgets/windowplacement.h"

#include <QEventLoop>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

namespace zarn {

namespace {

// Ends a wait when the watched window is hidden or closed; not when it is
// minimised (the window system's own, spontaneous hide).
class HideWatcher final : public QObject
{
public:
    HideWatcher(QWidget *window, std::function<void()> hidden)
        : QObject(window), m_hidden(std::move(hidden))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A spontaneous hide comes from the window system, as when minimising, and does not end
        // the wait. Returns false so the window still gets the event.
        if (event->type() == QEvent::Hide && !event->spontaneous())
            m_hidden();
        return false;
    }

private:
    std::function<void()> m_hidden;
};

// The stay-on-top window of a print run: percent in steps of 5, Cancel.
class PrintProgress final : public QWidget
{
public:
    explicit PrintProgress(QWidget *owner)
        : QWidget(owner, Qt::Dialog | Qt::WindowStaysOnTopHint)
    {
        setWindowTitle(QStringLiteral("Printing progress"));
        // print owns this window through a unique_ptr, so Qt must not delete it on close.
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto *layout = new QVBoxLayout(this);
        m_label = new QLabel(QStringLiteral("0%"), this);
        m_label->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_label);
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
        layout->addWidget(cancel);
        connect(cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
        resize(220, 90);
    }
    void setPercent(int percent)
    {
        // Rounds down to a multiple of 5: 37 shows 35, and 4 shows 0.
        const int step = percent / 5 * 5;
        if (step != m_shown) {
            m_shown = step;
            m_label->setText(QStringLiteral("%1%").arg(step));
        }
    }
    bool cancelled() const { return m_cancelled; }

protected:
    void showEvent(QShowEvent *event) override
    {
        centreOnScreen(this); // once the frame is known
        QWidget::showEvent(event);
    }

private:
    QLabel *m_label = nullptr;
    int m_shown = 0;
    bool m_cancelled = false;
};

} // namespace

ReportViewer::ReportViewer(ReportRun *report)
    : QObject(report), m_report(report)
{
}

ReportViewer::~ReportViewer() = default;

void ReportViewer::preview()
{
    QCoreApplication::processEvents();
    // Only one preview at a time, and none while the report is running.
    if (m_report->isRunning() || m_preview)
        return;
    auto *owner = qobject_cast<QWidget *>(m_report->parent());
    // The preview starts with an empty page set over the report's layout.
    m_preview = std::make_unique<ReportPreview>(std::make_shared<ReportPages>(m_report->layoutPointer()), owner);
    ReportPreview *window = m_preview.get();
    connectHandler(window, &ReportPreview::printRequested, this, [this](QPrinter &chosen) { print(chosen); });

    // The wait is a flag and a loop, not the window's destruction: a loop
    // started later (a modal box, the run's own message handling) must not
    // keep it going. Closing the owner (the main window ends the program)
    // and the application's end close the preview too.
    QEventLoop loop;
    bool ended = false;
    auto end = [&] {
        ended = true;
        loop.quit();
    };
    // Closing the window emits closed, which runs end as well; quitting the loop twice does no
    // harm.
    auto closeAll = [&] {
        window->close();
        end();
    };
    connect(window, &ReportPreview::closed, &loop, end);
    connect(Application::instance(), &Application::terminateRequested, &loop, closeAll);
    std::unique_ptr<HideWatcher> ownerWatcher;
    if (owner)
        ownerWatcher = std::make_unique<HideWatcher>(owner, closeAll);

    window->show();
    window->raise();
    window->activateWindow();
    // If the window closes or the application ends during the layout, ended is already set and the
    // loop is never started.
    fillPreview(*window);
    if (!ended && !Application::instance()->isTerminated())
        loop.exec();
    // The watcher goes first, so a later hide of the owner cannot run closeAll against the
    // destroyed loop and window.
    ownerWatcher.reset();
    m_preview.reset();
    emit previewClosed();
}

void ReportViewer::fillPreview(ReportPreview &window)
{
    window.runStarted();
    try {
        // The callbacks pass each finished page and percent to the window, and stop the layout
        // once the user has closed it.
        const bool complete = m_report->layoutInto(
            window.pages(), [&window](int page) { window.pageCompleted(page); },
            [&window](int percent) { window.progress(percent); }, [&window] { return window.isClosed(); });
        window.runEnded(complete);
    } catch (const std::exception &error) {
        // The window stays, without pages, until the user closes it.
        window.runEnded(false);
        showError(error);
    }
}

void ReportViewer::print(QPrinter &chosen, bool quiet)
{
    if (m_report->isRunning())
        return;
    checkPrinterReady(chosen);
    if (!canPrint(chosen))
        return;
    const ReportTemplate &layout = m_report->layout();
    // The template's page setup goes onto the chosen printer as well as onto the copy made from
    // it.
    setUpPrinter(chosen, layout);
    const std::unique_ptr<QPrinter> printer = printerFor(chosen, layout);
    PrintToFile file(*printer);
    PagedReportOutput output(*printer, printer->resolution(), layout,
                             [&printer](int page) { return inPrintRange(*printer, page); });
    checkPrinted(*printer, output.begin());
    std::unique_ptr<PrintProgress> window;
    if (!quiet) {
        // The progress window belongs to the open preview if there is one, otherwise to the
        // report's owner window.
        window = std::make_unique<PrintProgress>(m_preview ? static_cast<QWidget *>(m_preview.get())
                                                           : qobject_cast<QWidget *>(m_report->parent()));
        window->show();
    }
    // A separate page set, so printing never touches a preview's pages.
    ReportPages pages(m_report->layoutPointer());
    int written = 0;
    // Each completed page is drawn straight to the output, and then the pages held so far are
    // dropped.
    auto write = [&](int page) {
        output.page(pages, page);
        written = page;
        pages.dropHeldPages();
    };
    // A quiet print has no window, so its cancel test is always false and the run cannot be
    // cancelled.
    const bool complete = m_report->layoutInto(
        pages, write, [&](int percent) { if (window) window->setPercent(percent); },
        [&] { return window && window->cancelled(); }, true, [&output](int page) { return output.wants(page); });
    // A cancelled run still prints what it laid out, without the summary.
    if (!complete && pages.pageCount() > written)
        write(pages.pageCount());
    // As in printStoredPages: end, then the state check, then the PDF written to its target.
    output.end();
    checkPrinted(*printer, true);
    file.finish(output.glyphTexts());
}

} // namespace zarn
