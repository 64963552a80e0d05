/*
 * A top-level preview window that shows one laid-out page at a time. ReportPainter paints the page
 * from the shared ReportPages onto a PageView inside a scroll area. The run that fills the pages
 * calls runStarted, pageCompleted, progress and runEnded in that order. These calls switch
 * m_running, which turns printer setup and print off, and they drive the status line. For a loaded
 * page file, print sends the stored pages itself; otherwise it emits printRequested so the owner
 * reruns the report onto the chosen printer.
 */
#include "platform/reportwindows/reportpreview.h"

#include "platform/db/errors.h"
#include "platform/db/fileerrortext.h"
#include "platform/db/pendingfile.h"
#include "platform/reportwindows/reportprinting.h"
#include "platform/widgets/connecthandler.h"
#include "platform/widgets/windowplacement.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace zarn {

// The sheet on screen at the preview's zoom.
class ReportPreview::PageView final : public QWidget
{
public:
    // Created without a parent; setWidget on the scroll area adopts it.
    explicit PageView(ReportPreview *preview)
        : QWidget(nullptr), m_preview(preview)
    {
        // paintEvent fills every pixel, background included, so Qt need not clear the widget
        // first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().dark());
        // Pages are numbered from 1. A value of 0 means there is no page yet, or the pages were
        // dropped, and only the background shows.
        if (m_preview->m_current < 1)
            return;
        const double s = m_preview->scale();
        const ReportTemplate &layout = m_preview->m_pages->layout();
        // The white sheet is drawn at screen size. The painter is then scaled, so ReportPainter
        // draws in template units.
        painter.fillRect(QRectF(QPointF(0, 0), ReportPainter::sheetSize(layout) * s), Qt::white);
        painter.scale(s, s);
        m_preview->m_painter->paint(painter, *m_preview->m_pages, m_preview->m_current);
    }

private:
    ReportPreview *m_preview;
};

ReportPreview::ReportPreview(std::shared_ptr<ReportPages> pages, QWidget *owner)
    : QWidget(owner, Qt::Window), m_pages(std::move(pages)),
      m_painter(std::make_unique<ReportPainter>(m_pages->layout())), m_printer(QPrinter::HighResolution)
{
    setObjectName(QStringLiteral("ReportPreview"));
    const QString title = m_pages->layout().title;
    setWindowTitle(title.isEmpty() ? QStringLiteral("Print Preview") : title);
    // The template's page setup is on the printer before any dialog or print sees it.
    setUpPrinter(m_printer, m_pages->layout());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *tools = new QToolBar(this);
    layout->addWidget(tools);
    // Adds a toolbar action with an object name so it can be found by name, and connects its
    // trigger to the handler through connectHandler.
    auto command = [this, tools](const char *name, const QString &text, auto handler) {
        QAction *action = tools->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connectHandler(action, &QAction::triggered, this, handler);
        return action;
    };
    command("zoomFit", QStringLiteral("Zoom to fit"), [this] { setZoom(Zoom::Fit); });
    command("zoom100", QStringLiteral("100 %"), [this] { setZoom(Zoom::Natural); });
    command("zoomWidth", QStringLiteral("Zoom to width"), [this] { setZoom(Zoom::Width); });
    tools->addSeparator();
    command("firstPage", QStringLiteral("First page"), [this] { showPage(1); });
    // showPage clamps the number, so previous on page 1 and next on the last page do nothing.
    command("previousPage", QStringLiteral("Previous page"), [this] { showPage(m_current - 1); });
    command("nextPage", QStringLiteral("Next page"), [this] { showPage(m_current + 1); });
    command("lastPage", QStringLiteral("Last page"), [this] { showPage(pageCount()); });
    command("goToPage", QStringLiteral("Go to page"), [this] {
        bool ok = false;
        const QString answer = QInputDialog::getText(this, QStringLiteral("Go to page"),
                                                     QStringLiteral("Page number (1 - %1):").arg(pageCount()),
                                                     QLineEdit::Normal, QString(), &ok);
        // A cancelled dialog passes an empty answer, which goToPage turns into page 1.
        goToPage(ok ? answer : QString());
    });
    tools->addSeparator();
    m_setupAction = command("printerSetup", QStringLiteral("Printer setup"), [this] { printerSetup(); });
    m_printAction = command("print", QStringLiteral("Print"), [this] { print(); });
    tools->addSeparator();
    command("saveReport", QStringLiteral("Save report"), [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save report"), QString(),
                                                          QStringLiteral("报表文件 (*.QRP)"));
        if (!path.isEmpty())
            saveFile(path.endsWith(QStringLiteral(".qrp"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".QRP"));
    });
    command("loadReport", QStringLiteral("Load report"), [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Load report"), QString(),
                                                          QStringLiteral("报表文件 (*.QRP)"));
        if (!path.isEmpty())
            loadFile(path);
    });
    tools->addSeparator();
    command("close", QStringLiteral("Close"), [this] { close(); });

    m_scroll = new QScrollArea(this);
    // The scroll area has the focus and would take PgUp and PgDn for itself.
    m_scroll->installEventFilter(this);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_view = new PageView(this);
    m_scroll->setWidget(m_view);
    layout->addWidget(m_scroll, 1);
    auto *bar = new QStatusBar(this);
    m_status = new QLabel(bar);
    bar->addWidget(m_status, 1);
    layout->addWidget(bar);

    resize(500, 500);
    // Sets the actions and the empty status before any run has reported.
    updateCommands();
    updateStatus();
}

ReportPreview::~ReportPreview() = default;

// Pixels per template unit for the current zoom, from the sheet size and the viewport size. Fit
// takes the smaller of the two ratios so the whole sheet shows. Width keeps 2 pixels spare and
// never uses less than 50 pixels: a 21000-unit-wide sheet in a 600-pixel viewport gives 598 /
// 21000. Natural uses the screen's logical DPI.
double ReportPreview::scale() const
{
    const ReportTemplate &layout = m_pages->layout();
    const QSizeF sheet = ReportPainter::sheetSize(layout);
    const double widthUnits = sheet.width(), heightUnits = sheet.height();
    const QSize room = m_scroll->viewport()->size();
    switch (m_zoom) {
    case Zoom::Fit:
        return std::min(room.width() / widthUnits, room.height() / heightUnits);
    case Zoom::Natural:
        return ReportPainter::dotsPerUnit(logicalDpiX());
    case Zoom::Width:
        return std::max(room.width() - 2, 50) / widthUnits;
    }
    // Reached only for a value outside the enum.
    return 1;
}

// Remembers the zoom so resizeEvent can reapply it when the viewport size changes. Sizing the view
// to the scaled sheet makes the scroll bars match it.
void ReportPreview::setZoom(Zoom zoom)
{
    m_zoom = zoom;
    const ReportTemplate &layout = m_pages->layout();
    const double s = scale();
    const QSizeF sheet = ReportPainter::sheetSize(layout) * s;
    // Fractions of a pixel are cut off.
    m_view->resize(int(sheet.width()), int(sheet.height()));
    m_view->update();
}

void ReportPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setZoom(m_zoom);
}

void ReportPreview::showPage(int page)
{
    // Without pages, m_current is left as it is.
    if (pageCount() == 0)
        return;
    // Clamps to 1..pageCount. For example, 0 becomes 1, and pageCount + 1 becomes the last page.
    page = std::clamp(page, 1, pageCount());
    // Asking for the page already shown keeps the scroll position and does not repaint.
    if (page == m_current)
        return;
    m_current = page;
    // A newly shown page starts at its top.
    m_scroll->verticalScrollBar()->setValue(0);
    m_view->update();
    updateStatus();
}

void ReportPreview::goToPage(const QString &answer)
{
    bool ok = false;
    const int page = answer.trimmed().toInt(&ok);
    // Text that is not a whole number, or is out of range, shows page 1. For example, "abc" or "0"
    // with 12 pages shows page 1, while " 7 " shows page 7.
    showPage(ok && page >= 1 && page <= pageCount() ? page : 1);
}

QString ReportPreview::statusText() const
{
    return m_status->text();
}

void ReportPreview::updateStatus()
{
    // During a run the status shows only the percent. Afterwards it shows the page position, or
    // nothing when there are no pages.
    if (m_running)
        m_status->setText(QStringLiteral("%1%").arg(m_progress));
    else if (pageCount() > 0)
        m_status->setText(QStringLiteral("Page %1 of %2").arg(m_current).arg(pageCount()));
    else
        m_status->clear();
}

void ReportPreview::updateCommands()
{
    // Printer setup is off during a run and for a loaded file; print is off only during a run.
    // printerSetup and print refuse the same cases themselves.
    m_setupAction->setEnabled(!m_running && !m_loaded);
    m_printAction->setEnabled(!m_running);
}

void ReportPreview::runStarted()
{
    m_running = true;
    m_progress = 0;
    updateCommands();
    updateStatus();
}

void ReportPreview::pageCompleted(int)
{
    // The first page completed in a run is shown at width zoom. Later pages only update the
    // status.
    if (m_current == 0) {
        setZoom(Zoom::Width);
        showPage(1);
    }
    updateStatus();
}

void ReportPreview::progress(int percent)
{
    // A repeated percent does not rewrite the label.
    if (percent != m_progress) {
        m_progress = percent;
        updateStatus();
    }
}

void ReportPreview::runEnded(bool complete)
{
    m_running = false;
    // An incomplete run drops all its pages. Setting m_current to 0 leaves the view painting only
    // its background.
    if (!complete) {
        m_pages->clear();
        m_current = 0;
        m_view->update();
    } else if (m_current == 0) {
        showPage(1);
    }
    updateCommands();
    updateStatus();
}

void ReportPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Centres the window only on its first show, so a window shown again stays where the user put
    // it.
    if (!m_centred) {
        m_centred = true;
        centreOnScreen(this); // once the frame is known, as for the other windows
    }
}

bool ReportPreview::eventFilter(QObject *watched, QEvent *event)
{
    // Keys the scroll area would use for scrolling go to page navigation first. Any key navigate
    // does not handle passes on.
    if (watched == m_scroll && event->type() == QEvent::KeyPress && navigate(static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

// Home and End go to the first and last page. PgUp and PgDn move one page, or with Ctrl go to the
// first and last page. Escape closes the window. Returns false for any other key so the caller
// passes it on.
bool ReportPreview::navigate(const QKeyEvent *event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Home:
        showPage(1);
        return true;
    case Qt::Key_End:
        showPage(pageCount());
        return true;
    case Qt::Key_PageUp:
        showPage(ctrl ? 1 : m_current - 1);
        return true;
    case Qt::Key_PageDown:
        showPage(ctrl ? pageCount() : m_current + 1);
        return true;
    case Qt::Key_Escape:
        close();
        return true;
    default:
        return false;
    }
}

void ReportPreview::keyPressEvent(QKeyEvent *event)
{
    if (!navigate(event))
        QWidget::keyPressEvent(event);
}

void ReportPreview::closeEvent(QCloseEvent *event)
{
    // A run going on stops before its next row and drops its pages; the
    // pages of an ended run are released now. The run that owns the window
    // destroys it when its wait ends.
    event->accept();
    // A close can arrive more than once. Only the first one drops the pages and emits closed.
    if (m_closed)
        return;
    m_closed = true;
    // A running layout sees isClosed and has its pages dropped through runEnded, so the pages are
    // cleared here only after a run has ended.
    if (!m_running)
        m_pages->clear();
    emit closed();
}

void ReportPreview::print()
{
    if (m_running)
        return;
    // A loaded page file prints its stored pages here. Otherwise the owner reruns the report onto
    // m_printer.
    if (m_loaded)
        printStoredPages(*m_pages, m_printer);
    else
        emit printRequested(m_printer);
}

void ReportPreview::printerSetup()
{
    if (m_running || m_loaded)
        return;
    QPrintDialog dialog(&m_printer, this);
    // The dialog's page range spans the pages known so far, and is 1 to 1 when there are none yet.
    dialog.setMinMax(1, std::max(pageCount(), 1));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.exec(); // confirming keeps the choices in the printer; cancelling leaves it
}

void ReportPreview::saveFile(const QString &path)
{
    if (m_running)
        return; // nothing is written before the layout has ended
    refuseOpenLedgersAsTarget(path);
    // Written beside and put in place when complete: a failure leaves an
    // existing file whole.
    CheckedSaveFile file(path);
    file.openOrThrow();
    try {
        m_pages->save(file);
    } catch (const Error &) {
        // Errors other than a failed write are rethrown unchanged. A failed write is handed to the
        // file through fail(), and commitOrThrow comes after it.
        if (!file.writeFailed())
            throw;
        file.fail();
    }
    file.commitOrThrow();
}

void ReportPreview::loadFile(const QString &path)
{
    if (m_running)
        return;
    QFile file(path);
    if (!file.exists())
        throw Error(QStringLiteral("文件 %1 不存在").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("无法打开文件 %1：%2").arg(path, file.errorString()));
    // Loading finishes before anything is replaced, so a file that fails to load leaves the
    // current pages and painter in place.
    auto loaded = std::make_shared<ReportPages>(ReportPages::load(file));
    m_pages = loaded;
    // The painter is rebuilt for the loaded file's own layout.
    m_painter = std::make_unique<ReportPainter>(m_pages->layout());
    m_loaded = true;
    // Resetting to 0 makes showPage(1) repaint even when page 1 was already shown.
    m_current = 0;
    showPage(1);
    // The loaded layout can have another sheet size, so the view is resized for it.
    setZoom(m_zoom);
    updateCommands();
    updateStatus();
}

} // namespace zarn
