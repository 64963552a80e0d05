#pragma once

#include <QObject>
#include <memory>

class QPrinter;

namespace zarn {

class ReportPreview;
class ReportRun;

// The windows of a report object: its preview, which it owns while it is
// open, and printing with the progress window. A child of the report, so it
// goes with it; the preview's parent is the report's owner window (so that a
// modal owner does not block it).
class ReportViewer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportViewer)

public:
    explicit ReportViewer(ReportRun *report);
    ~ReportViewer() override;

    ReportRun &report() const { return *m_report; }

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

    // A fresh run onto a printer with the choices made on `chosen`, which
    // gets the template's page setup; pages outside its range are laid out
    // but not printed. Shows the progress window unless `quiet`. Does
    // nothing while a run is going on, or when there is no printer.
    void print(QPrinter &chosen, bool quiet = false);

signals:
    void previewClosed();

private:
    ReportRun *m_report;
    std::unique_ptr<ReportPreview> m_preview;
};

} // namespace zarn
