#include "platform/reporting/reportrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>

namespace zarn {

namespace {

// Milliseconds of layout between two turns of handling window messages:
// about one frame of a 60 Hz screen.
constexpr qint64 kMessageSliceMs = 15;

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

} // namespace zarn
