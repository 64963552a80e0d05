#include "platform/reporting/reportrun.h"

#include "platform/db/errorhandler.h"
#include "platform/reporting/pagedoutput.h"
#include "platform/reporting/reportpreview.h"
#include "platform/reporting/printstatus.h"
#include "platform/reporting/reportprinting.h"
#include "platform/widgets/application.h"
#include "platform/widgets/windowplacement.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <functional>

namespace zarn {

namespace {

// Milliseconds of layout between two turns of handling window messages:
// about one frame of a 60 Hz screen.
constexpr qint64 kMessageSliceMs = 15;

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

ReportRun::ReportRun(std::shared_ptr<const ReportTemplate> layout, std::unique_ptr<ReportDataSource> source,
                     QObject *owner)
    : QObject(owner), m_layout(std::move(layout)), m_source(std::move(source))
{
}

ReportRun::~ReportRun() = default;

bool ReportRun::layoutInto(ReportPages &pages, const std::function<void(int)> &pageCompleted,
                           const std::function<void(int)> &progress, const std::function<bool()> &cancelled,
                           bool handleMessages, const std::function<bool(int)> &pageWanted)
{
    m_running = true;
    m_source->beginWalk();
    const auto done = qScopeGuard([this] {
        m_source->endWalk(); // the windows show where the run stopped
        m_running = false;
    });
    ReportLayout layout(*m_layout, *m_source, pages);
    layout.pageCompleted = pageCompleted;
    layout.progress = progress;
    layout.cancelled = cancelled;
    layout.pageWanted = pageWanted;
    // Messages are handled before a row once a slice of layout has passed
    // since they were last handled: often enough for input and Esc to act at
    // once and for the windows to follow at the screen's rate, seldom enough
    // that repainting them does not slow the run down.
    QElapsedTimer slice;
    slice.start();
    if (handleMessages) {
        layout.beforeRow = [this, &slice] {
            if (slice.elapsed() < kMessageSliceMs)
                return;
            m_source->showCurrent();
            QCoreApplication::processEvents();
            slice.restart();
        };
        QCoreApplication::processEvents();
    }
    return layout.run();
}

void ReportRun::preview()
{
    QCoreApplication::processEvents();
    if (m_running || m_preview)
        return;
    auto *owner = qobject_cast<QWidget *>(parent());
    m_preview = std::make_unique<ReportPreview>(std::make_shared<ReportPages>(m_layout), owner);
    ReportPreview *window = m_preview.get();
    connect(window, &ReportPreview::printRequested, this, [this](QPrinter &chosen) {
        try {
            print(chosen);
        } catch (const std::exception &error) {
            showError(error);
        }
    });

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
    fillPreview(*window);
    if (!ended && !Application::instance()->isTerminated())
        loop.exec();
    ownerWatcher.reset();
    m_preview.reset();
    emit previewClosed();
}

void ReportRun::fillPreview(ReportPreview &window)
{
    window.runStarted();
    try {
        const bool complete = layoutInto(
            window.pages(), [&window](int page) { window.pageCompleted(page); },
            [&window](int percent) { window.progress(percent); }, [&window] { return window.isClosed(); });
        window.runEnded(complete);
    } catch (const std::exception &error) {
        // The window stays, without pages, until the user closes it.
        window.runEnded(false);
        showError(error);
    }
}

void ReportRun::print(QPrinter &chosen, bool quiet)
{
    if (m_running)
        return;
    checkPrinterReady(chosen);
    if (!canPrint(chosen))
        return;
    setUpPrinter(chosen, *m_layout);
    const std::unique_ptr<QPrinter> printer = printerFor(chosen, *m_layout);
    PrintToFile file(*printer);
    PagedReportOutput output(*printer, printer->resolution(), *m_layout,
                             [&printer](int page) { return inPrintRange(*printer, page); });
    checkPrinted(*printer, output.begin());
    std::unique_ptr<PrintProgress> window;
    if (!quiet) {
        window = std::make_unique<PrintProgress>(m_preview ? static_cast<QWidget *>(m_preview.get())
                                                           : qobject_cast<QWidget *>(parent()));
        window->show();
    }
    ReportPages pages(m_layout);
    int written = 0;
    auto write = [&](int page) {
        output.page(pages, page);
        written = page;
        pages.dropHeldPages();
    };
    const bool complete = layoutInto(
        pages, write, [&](int percent) { if (window) window->setPercent(percent); },
        [&] { return window && window->cancelled(); }, true, [&output](int page) { return output.wants(page); });
    // A cancelled run still prints what it laid out, without the summary.
    if (!complete && pages.pageCount() > written)
        write(pages.pageCount());
    output.end();
    checkPrinted(*printer, true);
    file.finish(output.glyphTexts());
}

} // namespace zarn
