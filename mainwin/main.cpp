#include "mainwin/main.h"

#include "shell/about.h"
#include "platform/widgets/application.h"
#include "platform/widgets/datasetaction.h"
#include "platform/widgets/datasource.h"
#include "platform/widgets/bitbtn.h"
#include "platform/widgets/connecthandler.h"
#include "platform/widgets/dbedit.h"
#include "platform/widgets/dbgrid.h"
#include "data/dm.h"
#include "mainwin/entrypage.h"
#include "mainwin/exportcommand.h"
#include "mainwin/importcommand.h"
#include "platform/db/fieldtext.h"
#include "data/ledgerqueries.h"
#include "data/owner.h"
#include "platform/widgets/flatskin.h"
#include "platform/fonts/fonts.h"
#include "platform/widgets/windowplacement.h"
#include "mainwin/pages.h"
#include "platform/db/querydataset.h"
#include "platform/reportwindows/reportviewer.h"
#include "report/report.h"
#include "platform/db/tabledataset.h"

#include "ui_main.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QWindow>

namespace zarn {


TForm1::TForm1(QWidget *owner)
    : QMainWindow(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                             | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TForm1>())
{
    ui->setupUi(this);
    setFont(windowsFont(QStringLiteral("宋体"), 13));
    ui->N13->setSeparator(true);
    new FlatSkin(this, FlatSkin::Font::Window);

    m_entryPage = new TEntryPage(ui->TabSheet1);
    m_queryPage = new TQueryPage(ui->TabSheet3);
    m_printPage = new TPrintPage(ui->TabSheet5);

    DataSource1 = new DataSource(QStringLiteral("DataSource1"), this);
    DataSource1->setDataset(dm2->ADOQuery1);
    DataSource1->setAutoEdit(true);
    DataSource2 = new DataSource(QStringLiteral("DataSource2"), this);
    DataSource2->setTable(dm2->ADOTable1);

    m_entryPage->bind(DataSource1);
    m_queryPage->bind(DataSource1);
    m_printPage->bind(DataSource1);
    createStatusPanels();
    createActions();

    // main.ui holds the designed client area; the status bar takes what the
    // page control leaves of it, the menu bar sits above it, and the user
    // cannot resize the window. The designed position is that of the outer
    // corner (uic keeps only a window's size, so it is given here).
    const QSize client = size();
    ui->StatusBar1->setFixedHeight(client.height() - ui->PageControl1->height());
    setFixedSize(client.width(), client.height() + ui->MainMenu1->sizeHint().height());
    move(QPoint(144, 389));
    keepOnScreen(this); // a smaller screen moves it up or left until all of it shows

    connectHandler(ui->N8, &QAction::triggered, this, &TForm1::N8Click);
    connectHandler(ui->N10, &QAction::triggered, this, &TForm1::N10Click);
    connectHandler(ui->N12, &QAction::triggered, this, &TForm1::N12Click);
    auto *exportCommand = new TExportCommand(dm2->ADOQuery1, {m_queryPage->DBGrid1(), m_printPage->DBGrid3()}, this);
    connectHandler(ui->N19, &QAction::triggered, exportCommand, &TExportCommand::run);
    auto *importCommand = new TImportCommand(dm2->ADOQuery1, this);
    connectHandler(ui->N20, &QAction::triggered, importCommand, &TImportCommand::run);
    connectHandler(ui->N14, &QAction::triggered, this, &TForm1::N14Click);
    connectHandler(ui->N5, &QAction::triggered, this, &TForm1::N5Click);
    connectHandler(m_queryPage->BitBtn14(), &QPushButton::clicked, this, &TForm1::BitBtn14Click);
    connectHandler(m_queryPage->BitBtn15(), &QPushButton::clicked, this, &TForm1::BitBtn15Click);
    connectHandler(m_printPage->BitBtn18(), &QPushButton::clicked, this, &TForm1::BitBtn18Click);
    connectHandler(m_printPage->BitBtn19(), &QPushButton::clicked, this, &TForm1::BitBtn15Click);
    connectHandler(m_printPage->BitBtn21(), &QPushButton::clicked, this, &TForm1::BitBtn21Click);

    // A tab click goes through the same check as the menu's page commands.
    ui->PageControl1->tabBar()->installEventFilter(this);
    connectHandler(qApp, &QGuiApplication::focusWindowChanged, this, &TForm1::focusWindowChanged);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connectHandler(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();
}

TForm1::~TForm1() = default;

void TForm1::createStatusPanels()
{
    struct Panel
    {
        int width;
        QFrame::Shadow bevel;
        QString text;
    };
    const Panel panels[] = {{200, QFrame::Sunken, ownerName()},
                            {150, QFrame::Raised, QStringLiteral("2003年6月10日")},
                            {120, QFrame::Sunken, QStringLiteral("当前时间")},
                            {150, QFrame::Sunken, QString()},
                            {100, QFrame::Sunken, QString()}};
    ui->StatusBar1->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    int index = 0;
    for (const Panel &panel : panels) {
        auto *label = new QLabel(panel.text, ui->StatusBar1);
        label->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(index++));
        label->setAlignment(Qt::AlignCenter);
        label->setFrameStyle(QFrame::Panel | panel.bevel);
        label->setFixedWidth(panel.width);
        ui->StatusBar1->addWidget(label);
        m_panels << label;
    }
}

void TForm1::createActions()
{
    ActionList1 = new ActionList(QStringLiteral("ActionList1"), this);
    using Kind = DatasetAction::Kind;
    auto make = [this](const char *name, Kind kind) {
        auto *action = new DatasetAction(QString::fromLatin1(name), kind, ActionList1);
        // The ledger view is reachable only while this window is the active
        // one of the application; while another application has the focus,
        // the window of this application that had it last counts.
        action->setTargetFinder([this]() -> QueryDataset * {
            const bool active = QApplication::activeWindow()
                ? QApplication::activeWindow() == this
                : !m_lastFocusWindow.isNull() && m_lastFocusWindow == windowHandle();
            return active ? DataSource1->dataset() : nullptr;
        });
        ActionList1->add(action);
        return action;
    };
    DataSetFirst1 = make("DataSetFirst1", Kind::First);
    DataSetPrior1 = make("DataSetPrior1", Kind::Prior);
    DataSetNext1 = make("DataSetNext1", Kind::Next);
    DataSetLast1 = make("DataSetLast1", Kind::Last);
    DataSetInsert1 = make("DataSetInsert1", Kind::Insert);
    DataSetDelete1 = make("DataSetDelete1", Kind::Delete);
    DataSetEdit1 = make("DataSetEdit1", Kind::Edit);
    DataSetPost1 = make("DataSetPost1", Kind::Post);
    DataSetFirst1->link(m_entryPage->BitBtn1());
    DataSetPrior1->link(m_entryPage->BitBtn2());
    DataSetNext1->link(m_entryPage->BitBtn3());
    DataSetLast1->link(m_entryPage->BitBtn4());
    DataSetInsert1->link(m_entryPage->BitBtn5());
    DataSetPost1->link(m_entryPage->BitBtn10());
    DataSetInsert1->link(ui->N15);
    DataSetDelete1->link(ui->N16);
    DataSetPost1->link(ui->N18);
    // Evaluation waits while a modal dialog (the about box) disables the window.
    ActionList1->setBlocked([this] {
        QWidget *modal = QApplication::activeModalWidget();
        return modal && modal != this;
    });
    ActionList1->watchMenu(ui->N2);
}

QWidget *TForm1::currentPage() const
{
    return ui->PageControl1->currentWidget();
}

QString TForm1::statusText(StatusPanel which) const
{
    return panel(which) ? panel(which)->text() : QString();
}

bool TForm1::bringToFront(QWidget *page)
{
    QWidget *leaving = ui->PageControl1->currentWidget();
    if (leaving == page)
        return true;
    // The focused control on the page being left loses the focus first; an
    // editor whose field refuses its text takes the focus back.
    QWidget *focused = QApplication::focusWidget();
    if (leaving && !(focused && leaving->isAncestorOf(focused))) {
        // The menu bar may hold the keyboard (Alt, Escape, then a menu's
        // key) while an editor of the page keeps a text not handed over: it
        // goes through the same check.
        for (DBEdit *editor : leaving->findChildren<DBEdit *>())
            if (editor->isModified()) {
                editor->setFocus(Qt::OtherFocusReason);
                focused = editor;
                break;
            }
    }
    if (focused && leaving && leaving->isAncestorOf(focused)) {
        focused->clearFocus();
        // The window's focus child: the box that took the focus back, even
        // while a message box has the application's focus.
        QWidget *now = focusWidget();
        if (now && leaving->isAncestorOf(now))
            return false;
    }
    ui->PageControl1->setCurrentWidget(page);
    return true;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->PageControl1->tabBar() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const int index = ui->PageControl1->tabBar()->tabAt(mouse->position().toPoint());
        if (index >= 0 && mouse->button() == Qt::LeftButton) {
            bringToFront(ui->PageControl1->widget(index));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::focusWindowChanged(QWindow *window)
{
    // Only a return from a non-modal window of this application activates
    // the window again: not the close of a modal dialog, not a return from
    // another application (the application then had no focus window). What
    // the window that had the focus was is noted when it gets the focus, as
    // it may be gone by the time the focus comes back.
    if (window)
        m_lastFocusWindow = window;
    const bool fromNonModalWindow = m_lastFocusWasNonModalWindow;
    m_lastFocusWasNonModalWindow = window && window != windowHandle() && window->modality() == Qt::NonModal
        && window->type() != Qt::Popup && window->type() != Qt::ToolTip;
    if (!window || window != windowHandle())
        return;
    if (!m_activatedOnce) {
        m_activatedOnce = true;
        FormActivate();
    } else if (fromNonModalWindow) {
        FormActivate();
    }
}

void TForm1::FormActivate()
{
    filldata(m_queryPage->ComboBox1());
    filldata(m_printPage->ComboBox3());
    bringToFront(ui->TabSheet1);
}

void TForm1::filldata(QComboBox *selector)
{
    selector->clear();
    QueryDataset *view = dm2->ADOQuery1;
    for (int i = 0; i <= view->fieldCount() - 2; ++i)
        selector->addItem(view->field(i)->name());
    selector->setCurrentIndex(0);
}

void TForm1::search(const QString &column, const QString &value)
{
    searchLedger(DataSource1->dataset(), column, value);
}

void TForm1::dispall()
{
    showWholeLedger(DataSource1->dataset());
}

void TForm1::N8Click() { bringToFront(ui->TabSheet1); }
void TForm1::N10Click() { bringToFront(ui->TabSheet3); }
void TForm1::N12Click() { bringToFront(ui->TabSheet5); }

void TForm1::N14Click()
{
    Application::instance()->terminate();
}

void TForm1::N5Click()
{
    // A new box each time, owned by the window until it is released.
    auto *box = new TAboutBox(this);
    box->exec();
}

void TForm1::Timer1Timer()
{
    const QLocale locale = fieldtext::locale();
    panel(StatusPanel::Time)->setText(fieldtext::formatTime(QDateTime::currentDateTime().time(), locale));
    panel(StatusPanel::Date)->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy年MM月dd日")));
}

void TForm1::BitBtn14Click()
{
    search(m_queryPage->ComboBox1()->currentText(), m_queryPage->Edit1()->text());
}

void TForm1::BitBtn18Click()
{
    search(m_printPage->ComboBox3()->currentText(), m_printPage->Edit3()->text());
}

void TForm1::BitBtn15Click()
{
    try {
        dispall();
    } catch (...) {
        // A refused post leaves the keyboard on the refused cell of the
        // page's grid, as the entry page leaves it in the editor.
        DBGrid *grid = currentPage() == ui->TabSheet5 ? m_printPage->DBGrid3() : m_queryPage->DBGrid1();
        if (DataSource1->dataset()->isActive() && DataSource1->dataset()->state() != QueryDataset::State::Browse)
            grid->setFocus(Qt::OtherFocusReason);
        throw;
    }
}

void TForm1::BitBtn21Click()
{
    // A new report for each press, owned by the window; its preview is not
    // modal and this returns when the preview has been closed. The report is
    // released once this handler has returned.
    auto *report = new Tqr1(DataSource1->dataset(), this);
    auto *viewer = new ReportViewer(report);
    connect(viewer, &ReportViewer::previewClosed, report, &QObject::deleteLater);
    viewer->preview();
}

} // namespace zarn
