#pragma once

#include "platform/reporting/reportlayout.h"
#include "platform/reporting/reportpages.h"
#include "platform/reporting/reporttemplate.h"

#include <QObject>
#include <functional>
#include <memory>

class QPrinter;

namespace zarn {

class ReportPreview;

// The report engine's report object: a template bound to a dataset. It lays
// the report out into its preview's pages or onto a printer, letting window
// messages be handled while it runs.
//
// The run owns its preview window: it creates it in preview() and destroys
// it when the wait there ends, or with the run. The window's parent is the
// run's owner window (so that a modal owner does not block it); as the run
// is a child of that window created before the preview, it always goes first.
class ReportRun : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportRun)

public:
    ReportRun(std::shared_ptr<const ReportTemplate> layout, std::unique_ptr<ReportDataSource> source,
              QObject *owner);
    ~ReportRun() override;

    const ReportTemplate &layout() const { return *m_layout; }
    std::shared_ptr<const ReportTemplate> layoutPointer() const { return m_layout; }
    bool isRunning() const { return m_running; }

    // Opens the preview window (not modal), lays the report out into it and
    // returns when the window has been closed, when the window it belongs to
    // has been closed, or when the application ends, whatever message loop
    // is running by then.
    void preview();
    ReportPreview *previewWindow() const { return m_preview.get(); }
    // The preview's run: lays the report out into the window's pages. An
    // error is shown by the default error handler; the window stays, without
    // pages, until it is closed.
    void fillPreview(ReportPreview &window);

    // One layout run into `pages`; false when cancelled. Window messages are
    // handled while it runs unless `handleMessages` is false (a run without
    // windows, such as the command-line report). Pages `pageWanted` refuses
    // are laid out without working out their texts.
    bool layoutInto(ReportPages &pages, const std::function<void(int page)> &pageCompleted,
                    const std::function<void(int percent)> &progress, const std::function<bool()> &cancelled,
                    bool handleMessages = true, const std::function<bool(int page)> &pageWanted = {});

    // A fresh run onto a printer with the choices made on `chosen`, which
    // gets the template's page setup; pages outside its range are laid out
    // but not printed. Shows the progress window unless `quiet`. Does
    // nothing while a run is going on, or when there is no printer.
    void print(QPrinter &chosen, bool quiet = false);

signals:
    void previewClosed();

private:
    std::shared_ptr<const ReportTemplate> m_layout;
    std::unique_ptr<ReportDataSource> m_source;
    std::unique_ptr<ReportPreview> m_preview;
    bool m_running = false;
};

} // namespace zarn
