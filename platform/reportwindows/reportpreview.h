#pragma once

#include "platform/reporting/reportpages.h"
#include "platform/reporting/reportpainter.h"

#include <QPrinter>
#include <QWidget>
#include <memory>

class QAction;
class QLabel;
class QScrollArea;

namespace zarn {

// The report engine's preview window: pages join while a run lays them out;
// zoom, page navigation, printer setup, print, save and load of page files.
// Only the page on screen is painted, from the compact page model. The
// window knows nothing of the run: the run reports to it, and it asks for a
// print through printRequested.
class ReportPreview final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportPreview)

public:
    enum class Zoom { Fit, Natural, Width };

    // A window of its own; `owner` is the window it belongs to (so that a
    // modal main window does not block it).
    ReportPreview(std::shared_ptr<ReportPages> pages, QWidget *owner = nullptr);
    ~ReportPreview() override;

    // What the run that fills the pages reports.
    void runStarted();
    void pageCompleted(int page);
    void progress(int percent);
    void runEnded(bool complete); // a cancelled or failed run's pages are dropped
    // Closed by the user: a run stops before its next row.
    bool isClosed() const { return m_closed; }

    int currentPage() const { return m_current; }
    int pageCount() const { return m_pages->pageCount(); }
    ReportPages &pages() { return *m_pages; }
    const ReportPages &pages() const { return *m_pages; }
    // The printer the user's choices are kept on (printer setup).
    QPrinter &chosenPrinter() { return m_printer; }
    QString statusText() const;
    bool isLoaded() const { return m_loaded; }

    void showPage(int page);
    void setZoom(Zoom zoom);
    void goToPage(const QString &answer); // any answer but a page number shows page 1
    void print();
    void printerSetup();
    void saveFile(const QString &path);
    void loadFile(const QString &path);

signals:
    void closed();
    void printRequested(QPrinter &chosen);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class PageView;
    bool navigate(const QKeyEvent *event);
    void updateStatus();
    void updateCommands();
    double scale() const; // screen pixels per hundredth of a millimetre

    std::shared_ptr<ReportPages> m_pages;
    std::unique_ptr<ReportPainter> m_painter;
    QScrollArea *m_scroll = nullptr;
    PageView *m_view = nullptr;
    QLabel *m_status = nullptr;
    QAction *m_setupAction = nullptr;
    QAction *m_printAction = nullptr;
    QPrinter m_printer;
    int m_current = 0;
    int m_progress = 0;
    Zoom m_zoom = Zoom::Width;
    bool m_running = false;
    bool m_closed = false;
    bool m_centred = false;
    bool m_loaded = false;
};

} // namespace zarn
