// The program's start-up function itself, run as the program runs it: the
// normal run to its end and the order in which it destroys what it made,
// and an error escaping start-up ending the process with exit code 1.
#include "app/startup.h"
#include "data/dm.h"
#include "platform/widgets/application.h"
#include "tests/testsupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace zarn;

namespace {

// What one run saw; filled by the watcher that each Application starts.
struct RunLog
{
    QStringList destroyed;  // in order
    QStringList boxes;      // title and text of every message box
    bool loginShown = false;
    bool watching = false;
};
RunLog *g_log = nullptr;

// Started from the Application's constructor: answers every message box
// with its first button, and once the login dialog is up, notes when the
// dialog and the data module go and ends the run. A run that goes on for
// twenty seconds is broken off, so the test fails instead of hanging.
void watchRun()
{
    if (!g_log)
        return;
    auto *poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible() && !box->property("answered").toBool()) {
                box->setProperty("answered", true);
                g_log->boxes << box->windowTitle() + u'|' + box->text();
                box->buttons().value(0)->click();
            }
        }
        QWidget *login = Application::instance()->mainForm();
        if (login && login->isVisible() && !g_log->watching) {
            g_log->watching = true;
            g_log->loginShown = true;
            QObject::connect(login, &QObject::destroyed, [] { g_log->destroyed << QStringLiteral("login"); });
            QObject::connect(dm2, &QObject::destroyed, [] { g_log->destroyed << QStringLiteral("data module"); });
            Application::instance()->terminate();
        }
    });
    poll->start(50);
    QTimer::singleShot(20000, QCoreApplication::instance(), [] {
        g_log->boxes << QStringLiteral("broken off");
        QCoreApplication::exit(2);
    });
}

int run()
{
    static char name[] = "zarn";
    static char *argv[] = {name, nullptr};
    int argc = 1;
    return runApplication(argc, argv);
}

} // namespace

class TestRunApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qAddPreRoutine(watchRun); }
    void cleanup() { g_log = nullptr; }
    void normalRunEndsWithZeroWindowsFirst();
    void errorEscapingStartUpEndsWithOne();
    void unusableSettingsEndWithOne();
};

void TestRunApplication::normalRunEndsWithZeroWindowsFirst()
{
    test::LedgerFixture fixture;
    RunLog log;
    g_log = &log;
    QCOMPARE(run(), 0);
    QVERIFY(log.loginShown);
    QCOMPARE(log.boxes, QStringList());
    // The login dialog, with the windows it owns, goes before the data module.
    QCOMPARE(log.destroyed, (QStringList{QStringLiteral("login"), QStringLiteral("data module")}));
}

void TestRunApplication::errorEscapingStartUpEndsWithOne()
{
    test::LedgerFixture fixture;
    RunLog log;
    g_log = &log;
    // Without its stored description the data module cannot be created at all.
    Q_CLEANUP_RESOURCE(zarn);
    const int code = run();
    Q_INIT_RESOURCE(zarn);
    QCOMPARE(code, 1);
    QVERIFY(!log.loginShown);
    QCOMPARE(log.boxes.size(), 1);
    QVERIFY2(log.boxes[0].startsWith(QStringLiteral("应用程序错误|异常 ")), qPrintable(log.boxes[0]));
    QVERIFY2(log.boxes[0].contains(QStringLiteral(":/dm.json")), qPrintable(log.boxes[0]));
}

void TestRunApplication::unusableSettingsEndWithOne()
{
    // A zarn.ini that names no server: the file ledger beside it is not
    // opened instead; the reason is shown and the run ends.
    test::LedgerFixture fixture;
    const QString ini = QDir(fixture.dir()).filePath(QStringLiteral("zarn.ini"));
    {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[database]\nurl=\n");
    }
    RunLog log;
    g_log = &log;
    QCOMPARE(run(), 1);
    QVERIFY(!log.loginShown);
    QCOMPARE(log.boxes.size(), 1);
    QVERIFY2(log.boxes[0].endsWith(QStringLiteral("|无法读取配置文件 %1：[database] 节中的 url 为空.").arg(ini)),
             qPrintable(log.boxes[0]));
}

QTEST_APPLESS_MAIN(TestRunApplication)
#include "tst_runapplication.moc"
