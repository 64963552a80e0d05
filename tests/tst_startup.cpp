// The application object: title, error boxes, the terminate request and the
// last-resort box; the splash screen.
#include "platform/widgets/application.h"
#include "platform/db/errors.h"
#include "platform/widgets/connecthandler.h"
#include "tests/testsupport.h"
#include "app/logosrc.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace zarn;

// Tests the application object in a process whose Application is built in main. The title and
// full-stop rules are checked as static functions over data rows. The event tests raise a
// DatabaseError from a timer or from a connectHandler slot, then read the resulting box through
// messageBoxAboutToShow or a MessageBoxCatcher. Slots run in declaration order, so the terminate
// test comes after the two tests that spin event loops, and the application stays terminated from
// then on.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void title_data();
    void title();
    void fullStopRule_data();
    void fullStopRule();
    void errorBoxAtTheTopOfAnEvent();
    void handlerErrorIsShownAtTheSlot();
    void terminateEndsEveryLoop();
    void lastResortText();
    void splashScreen();
};

void TestStartup::title_data()
{
    // The rows show the rule: the file name is cut at its first full stop, then only its first
    // letter is kept upper case, so "/opt/ZARN.EXE" gives "ZARN" and then "Zarn".
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/zarn" << "zarn";
    QTest::newRow("extension cut") << "/opt/ZARN.EXE" << "Zarn";
    QTest::newRow("first full stop") << "/x/Ledger.Tool.exe" << "Ledger";
    QTest::newRow("mixed case") << "C:/apps/MyLedger" << "Myledger";
}

void TestStartup::title()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(Application::titleFromProgramPath(path), title);
}

void TestStartup::fullStopRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // A full stop is added only after a letter, a digit or a Chinese character, even after "。"; a
    // trailing blank, bracket, quote or "." is left alone, and empty stays empty.
    QTest::newRow("letter") << "abc" << "abc.";
    QTest::newRow("digit") << "12" << "12.";
    QTest::newRow("chinese") << "无法打开" << "无法打开.";
    QTest::newRow("ideographic full stop") << "完成。" << "完成。.";
    QTest::newRow("full stop") << "done." << "done.";
    QTest::newRow("blank") << "a " << "a ";
    QTest::newRow("bracket") << "(x)" << "(x)";
    QTest::newRow("quote") << "'zarn.mdb'" << "'zarn.mdb'";
    QTest::newRow("empty") << "" << "";
}

void TestStartup::fullStopRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(Application::withFullStop(message), shown);
}

void TestStartup::errorBoxAtTheTopOfAnEvent()
{
    auto *app = Application::instance();
    QString caption, text, button;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The lambda captures locals by reference, so it must be disconnected before the test returns.
    auto connection = connect(app, &Application::messageBoxAboutToShow, this, [&](QMessageBox *box) {
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        button = box->buttons().value(0)->text();
        // Accepting from a zero timer closes the box once its own loop runs, after it has been
        // shown.
        QTimer::singleShot(0, box, &QMessageBox::accept);
    });
    // An error raised in a handler is shown, and the loop goes on.
    bool afterwards = false;
    // The throw leaves the timer's lambda and reaches the application's event handling; the 10 ms
    // timer then proves that the loop is still running.
    QTimer::singleShot(0, app, [] { throw DatabaseError(QStringLiteral("ADOQuery1: 数据集不在修改或插入模式")); });
    QTimer::singleShot(10, app, [&] { afterwards = true; });
    QTRY_VERIFY(afterwards);
    // Disconnected before the checks, so no later box writes into these locals.
    disconnect(connection);
    QCOMPARE(caption, app->title());
    // The shown text is the raised message with the full stop rule applied.
    QCOMPARE(text, QStringLiteral("ADOQuery1: 数据集不在修改或插入模式."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(button, QStringLiteral("确定"));
}

void TestStartup::handlerErrorIsShownAtTheSlot()
{
    // A handler's error is shown by the default error box where the handler
    // is called: the signal's delivery goes on to its other slots, and the
    // click returns to its caller.
    test::MessageBoxCatcher boxes;
    QPushButton button;
    QStringList ran;
    // The handler is connected first, so it runs first; its throw is shown here and does not leave
    // the click.
    connectHandler(&button, &QPushButton::clicked, &button, [&] {
        ran << QStringLiteral("handler");
        throw DatabaseError(QStringLiteral("ADOQuery1: 数据集不在修改或插入模式"));
    });
    QObject::connect(&button, &QPushButton::clicked, &button, [&] { ran << QStringLiteral("next slot"); });
    button.click();
    ran << QStringLiteral("after the click");
    QCOMPARE(ran, (QStringList{QStringLiteral("handler"), QStringLiteral("next slot"), QStringLiteral("after the click")}));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("ADOQuery1: 数据集不在修改或插入模式.")});
    QCOMPARE(boxes.captions, QStringList{Application::instance()->title()});
}

void TestStartup::terminateEndsEveryLoop()
{
    auto *app = Application::instance();
    QVERIFY(!app->isTerminated());
    QEventLoop outer, inner;
    bool innerEnded = false;
    // Terminate is requested before the inner loop starts, so innerEnded being set proves that a
    // loop started after the request also returns at once.
    QTimer::singleShot(0, &outer, [&] {
        app->terminate();
        app->terminate(); // a second request does no harm
        inner.exec();
        innerEnded = true;
    });
    outer.exec();
    QVERIFY(innerEnded);
    QVERIFY(app->isTerminated());
}

void TestStartup::lastResortText()
{
    // The text has two lines: a header with the error's class and the module name, then the
    // message with the full stop rule applied.
    const QString text = Application::lastResortText(DatabaseError(QStringLiteral("资源无法读取")), QStringLiteral("zarn"));
    const QStringList lines = text.split(u'\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("异常 EDatabaseError 发生在模块 zarn 中的 ")), qPrintable(lines[0]));
    QVERIFY(lines[0].endsWith(QStringLiteral(" 位置.")));
    QCOMPARE(lines[1], QStringLiteral("资源无法读取."));
    // A message that already ends in a full stop gets no second one.
    QVERIFY(Application::lastResortText(Error(QStringLiteral("done.")), QStringLiteral("zarn")).endsWith(QStringLiteral("\ndone.")));
}

void TestStartup::splashScreen()
{
    Tlogo logo;
    QCOMPARE(logo.size(), QSize(300, 200));
    QVERIFY(logo.windowFlags() & Qt::FramelessWindowHint);
    auto *image = logo.findChild<QLabel *>(QStringLiteral("Image1"));
    QVERIFY(image);
    QCOMPARE(image->pixmap().size(), QSize(300, 200));
    QCOMPARE(image->geometry(), QRect(0, 0, 300, 200));
}

int main(int argc, char **argv)
{
    // The Application must exist before qExec, because the tests reach it through
    // Application::instance().
    Application app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
