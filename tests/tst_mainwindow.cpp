// The main window frame: the dataset actions' enabling rules, activation,
// page switching, the clock, the about box and the exit command.
#include "shell/about.h"
#include "platform/widgets/application.h"
#include "platform/widgets/datasetaction.h"
#include "platform/widgets/datasource.h"
#include "platform/fonts/fonts.h"
#include "platform/widgets/flatskin.h"
#include "platform/widgets/windowplacement.h"
#include <QDialog>
#include "data/dm.h"
#include "mainwin/main.h"
#include "platform/db/querydataset.h"
#include "platform/db/tabledataset.h"
#include "tests/mainwindowfixture.h"

#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace zarn;
using Kind = DatasetAction::Kind;

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void init();
    void cleanup();
    void windowSettings();
    void oneSongFaceEverywhere();
    void actionRules_data();
    void actionRules();
    void actionsNeedTheMainWindowActive();
    void anotherApplicationLeavesTheButtonsAlone();
    void menuItemsFollowActions();
    void activation();
    void columnSelectors();
    void clock();
    void exitLeavesPendingRowUnwritten();
    void placementOnAScreen_data();
    void placementOnAScreen();
    void wholeWindowOnTheScreen();

private:
    void start(int rows);
    QTabWidget *pages() const { return m_app->form->findChild<QTabWidget *>(QStringLiteral("PageControl1")); }
    QWidget *page(const char *name) const { return m_app->form->findChild<QWidget *>(QString::fromLatin1(name)); }
    QueryDataset *view() const { return m_app->view(); }
    QString enabledActions() const;

    std::unique_ptr<test::MainWindowFixture> m_app;
};

void TestMainWindow::init()
{
    Application::instance()->resetTerminateRequest();
    m_app = std::make_unique<test::MainWindowFixture>();
}

void TestMainWindow::cleanup()
{
    m_app.reset();
}

void TestMainWindow::start(int rows)
{
    for (int i = 0; i < rows; ++i)
        m_app->ledger.addRow(QStringLiteral("合同号"), {QStringLiteral("R%1").arg(i)});
    m_app->open();
}

QString TestMainWindow::enabledActions() const
{
    // One letter per action in list order, upper case when enabled.
    QString letters;
    const char names[] = "fpnlideo";
    int i = 0;
    for (DatasetAction *action : m_app->form->ActionList1->actions()) {
        action->update();
        const QChar letter = QChar::fromLatin1(names[i++]);
        letters += action->isEnabled() ? letter.toUpper() : letter;
    }
    return letters;
}

void TestMainWindow::windowSettings()
{
    start(0);
    QCOMPARE(m_app->form->windowTitle(), QStringLiteral("财务管理系统应用程序"));
    QCOMPARE(pages()->size(), QSize(951, 459));
    QCOMPARE(pages()->count(), 3);
    QCOMPARE(pages()->tabText(0), QStringLiteral("增添记录"));
    QCOMPARE(pages()->tabText(1), QStringLiteral("查询信息"));
    QCOMPARE(pages()->tabText(2), QStringLiteral("打印数据"));
    QCOMPARE(pages()->currentWidget(), page("TabSheet1"));
    QCOMPARE(m_app->form->minimumSize(), m_app->form->maximumSize()); // fixed size
    const QList<QMenu *> menus = m_app->form->menuBar()->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    QStringList titles;
    for (QAction *a : m_app->form->menuBar()->actions())
        titles << a->text();
    QCOMPARE(titles, (QStringList{QStringLiteral("菜单项[&M] "), QStringLiteral("编辑[&E] "), QStringLiteral("帮助[&H] ")}));
    // The window as main.ui designs it: client area, position, status bar.
    QCOMPARE(m_app->form->findChild<QStatusBar *>(QStringLiteral("StatusBar1"))->height(), 19);
    QCOMPARE(m_app->form->height() - m_app->form->menuBar()->height(), 478);
    QCOMPARE(m_app->form->width(), 951);
    // The designed position where the screen allows it (see wholeWindowOnTheScreen).
    QCOMPARE(m_app->form->pos(), placedOnScreen(QRect(QPoint(144, 389), m_app->form->frameGeometry().size()),
                                                m_app->form->screen()->availableGeometry()));
    // DataSource1 edits by itself; DataSource2 links the user table.
    QVERIFY(m_app->form->DataSource1->autoEdit());
    QCOMPARE(m_app->form->DataSource2->table(), m_app->dm->ADOTable1);
    QCOMPARE(m_app->form->statusText(TForm1::StatusPanel::Company), QStringLiteral("Kestrune"));
    QCOMPARE(m_app->form->statusText(TForm1::StatusPanel::Version), QStringLiteral("2003年6月10日"));
    QCOMPARE(m_app->form->statusText(TForm1::StatusPanel::TimeCaption), QStringLiteral("当前时间"));
}

void TestMainWindow::oneSongFaceEverywhere()
{
    start(2);
    const QString song = QFontInfo(windowsFont(QStringLiteral("宋体"), 13)).family();
    QVERIFY2(song.contains(QStringLiteral("Ming")) || song.contains(QStringLiteral("Song"))
                 || song.contains(QStringLiteral("Serif CJK")),
             qPrintable(song));
    auto check = [&](QWidget *window) {
        QStringList other;
        for (QWidget *w : window->findChildren<QWidget *>()) {
            // Editors and cells as well as labels, tabs, buttons and the
            // status bar, each as it is when shown.
            w->ensurePolished();
            const QString family = QFontInfo(w->font()).family();
            if (family != song)
                other << QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName() + QStringLiteral(": ") + family;
        }
        QVERIFY2(other.isEmpty(), qPrintable(QString::number(other.size()) + u' ' + other.mid(0, 8).join(u'\n')));
    };
    check(m_app->form.get());
    {
        // In the application the window is owned by the login dialog, whose
        // style sheet reaches into the windows it owns.
        QDialog owner;
        owner.setFont(windowsFont(QStringLiteral("MS Sans Serif"), 13));
        new FlatSkin(&owner);
        auto *owned = new TForm1(&owner);
        owned->show();
        check(owned);
    }
    for (QMenu *menu : m_app->form->findChildren<QMenu *>())
        QCOMPARE(QFontInfo(menu->font()).family(), song);
    auto *box = new TAboutBox(m_app->form.get());
    box->show();
    check(box);
    QCOMPARE(box->findChild<QWidget *>(QStringLiteral("ProductName"))->font().pixelSize(), 14);
    QCOMPARE(box->findChild<QLabel *>(QStringLiteral("ProductName"))->text(), QStringLiteral("Kestrune"));
    QCOMPARE(box->findChild<QWidget *>(QStringLiteral("Label1"))->font().pixelSize(), 13);
    delete box;
}

void TestMainWindow::actionRules_data()
{
    // Letters: first, prior, next, last, insert, delete, edit, post; upper case = enabled.
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("enabled");
    QTest::newRow("empty ledger") << 0 << "" << "fpnlIdEo";
    QTest::newRow("first row") << 3 << "" << "fpNLIDEo";
    QTest::newRow("back onto the first row") << 3 << "next prior" << "FPNLIDEo";
    QTest::newRow("prior at the first row") << 3 << "next prior prior" << "fpNLIDEo";
    QTest::newRow("last row") << 3 << "last" << "FPnlIDEo";
    QTest::newRow("insert") << 3 << "insert" << "FPNLIDeO";
    QTest::newRow("insert into empty") << 0 << "insert" << "FPNLIDeO";
    QTest::newRow("edit") << 3 << "edit" << "fpNLIDeO";
    QTest::newRow("view closed") << 3 << "close" << "fpnlideo";
}

void TestMainWindow::actionRules()
{
    QFETCH(int, rows);
    QFETCH(QString, steps);
    QFETCH(QString, enabled);
    start(rows);
    for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
        if (step == u"next")
            view()->next();
        else if (step == u"prior")
            view()->prior();
        else if (step == u"last")
            view()->last();
        else if (step == u"insert")
            view()->insert();
        else if (step == u"edit")
            view()->edit();
        else if (step == u"close")
            view()->close();
    }
    QCOMPARE(enabledActions(), enabled);
}

void TestMainWindow::actionsNeedTheMainWindowActive()
{
    start(3);
    QCOMPARE(enabledActions(), QStringLiteral("fpNLIDEo"));
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QCOMPARE(enabledActions(), QStringLiteral("fpnlideo"));
    // A disabled action does nothing when run.
    m_app->form->DataSetNext1->execute();
    QCOMPARE(view()->currentPosition(), 0);
    // Another application taking the focus from the other window changes nothing.
    QApplication::setActiveWindow(nullptr);
    QVERIFY(!QApplication::activeWindow());
    QCOMPARE(enabledActions(), QStringLiteral("fpnlideo"));
}

void TestMainWindow::anotherApplicationLeavesTheButtonsAlone()
{
    start(3);
    QCOMPARE(enabledActions(), QStringLiteral("fpNLIDEo"));
    // The application loses the focus to another one: no window of it is active.
    QApplication::setActiveWindow(nullptr);
    QVERIFY(!QApplication::activeWindow());
    QCOMPARE(enabledActions(), QStringLiteral("fpNLIDEo"));
    test::runUntilIdle();
    QVERIFY(m_app->form->findChild<QWidget *>(QStringLiteral("BitBtn3"))->isEnabled());
    QVERIFY(m_app->form->findChild<QWidget *>(QStringLiteral("BitBtn5"))->isEnabled());
    m_app->form->DataSetNext1->execute();
    QCOMPARE(view()->currentPosition(), 1);
}

void TestMainWindow::menuItemsFollowActions()
{
    start(0);
    auto *insertItem = m_app->form->findChild<QAction *>(QStringLiteral("N15"));
    auto *deleteItem = m_app->form->findChild<QAction *>(QStringLiteral("N16"));
    auto *postItem = m_app->form->findChild<QAction *>(QStringLiteral("N18"));
    m_app->form->ActionList1->updateVisible();
    for (DatasetAction *action : m_app->form->ActionList1->actions())
        action->update();
    QVERIFY(insertItem->isEnabled());
    QVERIFY(!deleteItem->isEnabled());
    QVERIFY(!postItem->isEnabled());
    insertItem->trigger(); // 添加记录
    QCOMPARE(view()->state(), QueryDataset::State::Insert);
    m_app->form->DataSetPost1->update();
    QVERIFY(postItem->isEnabled());
    postItem->trigger(); // 保存记录: a row of Nulls
    QCOMPARE(m_app->ledger.count(), 1);
    m_app->form->DataSetDelete1->update();
    deleteItem->trigger(); // 删除记录: no question asked
    QCOMPARE(m_app->ledger.count(), 0);
    QCOMPARE(m_app->boxes.texts, QStringList());
}

void TestMainWindow::activation()
{
    start(2);
    auto *tabs = pages();
    // The about box is modal: closing it leaves the page in view.
    tabs->setCurrentWidget(page("TabSheet3"));
    auto *about = m_app->form->findChild<QAction *>(QStringLiteral("N5"));
    // The box is closed from a timer once it is shown modally; what it saw
    // is checked once the modal run has returned. Should Enter not close it,
    // the guard does, so that the test fails instead of waiting for ever.
    bool shownModal = false;
    QTimer closer;
    closer.setInterval(1);
    connect(&closer, &QTimer::timeout, m_app->form.get(), [&] {
        auto *box = m_app->form->findChild<TAboutBox *>();
        if (!box || !box->isVisible() || QApplication::activeModalWidget() != box)
            return;
        closer.stop();
        shownModal = true;
        QTest::keyClick(box, Qt::Key_Return);
    });
    closer.start();
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    guard.start(5000);
    QSignalSpy focus(qApp, &QGuiApplication::focusWindowChanged);
    about->trigger();
    QVERIFY(guard.isActive()); // closed by Enter, not by the guard
    guard.stop();
    QVERIFY(shownModal);
    m_app->form->activateWindow(); // as the window system gives the focus back
    QVERIFY(QTest::qWaitForWindowActive(m_app->form.get()));
    // The focus has come back to the window: the activation handler would have run by now.
    QTRY_VERIFY(!focus.isEmpty() && focus.last().at(0).value<QWindow *>() == m_app->form->windowHandle());
    QCOMPARE(tabs->currentWidget(), page("TabSheet3"));
    QCOMPARE(m_app->form->findChildren<TAboutBox *>().size(), 1);

    // A non-modal window of the application: coming back activates the window.
    QWidget preview;
    preview.show();
    preview.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&preview));
    QCOMPARE(tabs->currentWidget(), page("TabSheet3"));
    m_app->form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_app->form.get()));
    QTRY_COMPARE(tabs->currentWidget(), page("TabSheet1"));
    // The current row is left as it was.
    QCOMPARE(view()->currentPosition(), 0);
}

void TestMainWindow::columnSelectors()
{
    start(3);
    view()->next();
    view()->edit();
    for (const char *name : {"ComboBox1", "ComboBox3"}) {
        auto *selector = m_app->form->findChild<QComboBox *>(QString::fromLatin1(name));
        QVERIFY(selector);
        QVERIFY(!selector->isVisible());
        QCOMPARE(selector->count(), 17);
        QCOMPARE(selector->currentText(), QStringLiteral("合同号"));
        QCOMPARE(selector->itemText(16), QStringLiteral("结存金额"));
        m_app->form->filldata(selector);
        QCOMPARE(selector->count(), 17);
    }
    QCOMPARE(view()->currentPosition(), 1);
    QCOMPARE(view()->state(), QueryDataset::State::Edit);
}

void TestMainWindow::clock()
{
    start(0);
    QCOMPARE(m_app->form->statusText(TForm1::StatusPanel::Time), QString());
    QCOMPARE(m_app->form->statusText(TForm1::StatusPanel::Date), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!m_app->form->statusText(TForm1::StatusPanel::Date).isEmpty(), 3000);
    QCOMPARE(m_app->form->statusText(TForm1::StatusPanel::Date), QDate::currentDate().toString(QStringLiteral("yyyy年MM月dd日")));
    QVERIFY(QTime::fromString(m_app->form->statusText(TForm1::StatusPanel::Time), QStringLiteral("HH:mm:ss")).isValid());
}

void TestMainWindow::exitLeavesPendingRowUnwritten()
{
    start(1);
    view()->edit();
    view()->fieldByName(QStringLiteral("合同号"))->setText(QStringLiteral("changed"));
    QSignalSpy terminate(Application::instance(), &Application::terminateRequested);
    m_app->form->findChild<QAction *>(QStringLiteral("N14"))->trigger();
    QCOMPARE(terminate.count(), 1);
    m_app->form.reset();
    m_app->dm.reset();
    QCOMPARE(m_app->ledger.query(QStringLiteral("select \"合同号\" from xmb")), QStringList{QStringLiteral("R0")});
}

void TestMainWindow::placementOnAScreen_data()
{
    // The main window's frame (951 × 496 inside a frame of 3 pixels and a
    // 26-pixel title bar) at its designed corner, on screens of laptops and
    // desks, with and without a task bar.
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");
    QTest::newRow("1920×1080 with task bar") << QRect(0, 0, 1920, 1040) << QPoint(144, 389);
    QTest::newRow("1366×768") << QRect(0, 0, 1366, 768) << QPoint(144, 243);
    QTest::newRow("1366×768 with task bar") << QRect(0, 0, 1366, 728) << QPoint(144, 203);
    QTest::newRow("1366×768 with a top panel") << QRect(0, 27, 1366, 741) << QPoint(144, 243);
    QTest::newRow("1024×768") << QRect(0, 0, 1024, 768) << QPoint(67, 243);
    QTest::newRow("1024×768 with task bar") << QRect(0, 0, 1024, 728) << QPoint(67, 203);
    QTest::newRow("second screen right of the first") << QRect(1920, 0, 1366, 768) << QPoint(1920, 243);
    QTest::newRow("screen smaller than the window") << QRect(0, 0, 800, 500) << QPoint(0, 0);
}

void TestMainWindow::placementOnAScreen()
{
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    const QRect frame(QPoint(144, 389), QSize(951 + 6, 496 + 26 + 3));
    QCOMPARE(placedOnScreen(frame, available), placed);
    const QRect moved(placed, frame.size());
    if (frame.width() <= available.width() && frame.height() <= available.height())
        QVERIFY(available.contains(moved)); // all of it, the frame included
}

void TestMainWindow::wholeWindowOnTheScreen()
{
    start(1);
    const QRect available = m_app->form->screen()->availableGeometry();
    const QRect frame = m_app->form->frameGeometry();
    QVERIFY2(frame.width() > available.width() || (frame.left() >= available.left() && frame.right() <= available.right()),
             qPrintable(QStringLiteral("%1 %2").arg(frame.left()).arg(frame.right())));
    QVERIFY2(frame.height() > available.height() || (frame.top() >= available.top() && frame.bottom() <= available.bottom()),
             qPrintable(QStringLiteral("%1 %2").arg(frame.top()).arg(frame.bottom())));
    QCOMPARE(frame.topLeft(), placedOnScreen(QRect(QPoint(144, 389), frame.size()), available));
    // Shown again after being hidden, it is put back on the screen.
    m_app->form->hide();
    m_app->form->move(144, 2000);
    m_app->form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_app->form.get()));
    QCOMPARE(m_app->form->frameGeometry().topLeft(),
             placedOnScreen(QRect(QPoint(144, 2000), m_app->form->frameGeometry().size()), available));
}

int main(int argc, char **argv)
{
    Application app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
