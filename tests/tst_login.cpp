// The login dialog driven as a user would: the user list, the login rule,
// Esc, the close box and the failures of a closed or odd user table; rows
// holding a password's hash instead of the password.
#include "platform/widgets/application.h"
#include "data/dm.h"
#include "data/passwordhash.h"
#include "shell/login.h"
#include "tests/pgcluster.h"
#include "tests/testsupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace zarn;

class TestLogin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void userListAndFocus();
    void loginRule_data();
    void loginRule();
    void hashedPasswords_data();
    void hashedPasswords();
    void escapeAndCloseBoxEndTheRun();
    void nullUserNameStopsTheFill();
    void missingDatabase();

private:
    // Creates the data module and the dialog over the given users.
    void start(const QString &usersSql);
    // Looks the combo box up by object name on every call, so it gives a null pointer until
    // start() has built the dialog.
    QComboBox *names() const { return m_login->findChild<QComboBox *>(QStringLiteral("ComboBox1")); }
    QLineEdit *password() const { return m_login->findChild<QLineEdit *>(QStringLiteral("MaskEdit1")); }
    // BitBtn1 is the 登录 button and BitBtn2 the 取消 button, as the focus and tab-order checks in
    // userListAndFocus show.
    QPushButton *button(const char *name) const
    {
        return m_login->findChild<QPushButton *>(QString::fromLatin1(name));
    }

    // Created anew in init() and destroyed in cleanup(), so each test row starts from its own user
    // table.
    std::unique_ptr<test::LedgerFixture> m_fixture;
    std::unique_ptr<test::MessageBoxCatcher> m_boxes;
    std::unique_ptr<Tdm2> m_dm;
    std::unique_ptr<Tdenglu> m_login;
    // Counts the calls to the runner set in start(); a successful sign-in shows as exactly one
    // run.
    int m_mainWindowRuns = 0;
};

void TestLogin::init()
{
    // A terminate request left over from the previous test would otherwise still be set when this
    // one starts.
    Application::instance()->resetTerminateRequest();
    m_fixture = std::make_unique<test::LedgerFixture>();
    m_boxes = std::make_unique<test::MessageBoxCatcher>();
    m_mainWindowRuns = 0;
}

void TestLogin::cleanup()
{
    // Tears down in the reverse of the order init() and start() build things: dialog, data module,
    // message catcher, fixture.
    m_login.reset();
    m_dm.reset();
    m_boxes.reset();
    m_fixture.reset();
    Application::instance()->resetTerminateRequest();
}

void TestLogin::start(const QString &usersSql)
{
    // An empty string inserts no rows; the empty-table and missing-database cases rely on this.
    if (!usersSql.isEmpty())
        m_fixture->exec(usersSql);
    // The data module is built before the dialog. missingDatabase counts three boxes from the
    // module's opens ahead of the one from the dialog's fill.
    m_dm = std::make_unique<Tdm2>(nullptr);
    m_login = std::make_unique<Tdenglu>();
    // Replaces the real main window run. A QVERIFY failing inside the lambda only returns from the
    // lambda, but it still marks the test as failed.
    m_login->setMainWindowRunner([this](Tdenglu *owner) {
        ++m_mainWindowRuns;
        QVERIFY(!owner->isVisible()); // hidden while the main window runs
    });
    m_login->show();
    // Focus and the simulated keys and clicks below need the dialog really shown, not just flagged
    // visible.
    QVERIFY(QTest::qWaitForWindowExposed(m_login.get()));
}

void TestLogin::userListAndFocus()
{
    // The rows are unsorted and the name A appears twice. The expected list keeps insert order and
    // both As, and selects the first row.
    start(QStringLiteral("insert into new values ('C', '1'), ('A', '2'), ('B', '3'), ('A', '4')"));
    QStringList listed;
    for (int i = 0; i < names()->count(); ++i)
        listed << names()->itemText(i);
    QCOMPARE(listed, (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}));
    QCOMPARE(names()->currentIndex(), 0);
    QCOMPARE(names()->currentText(), QStringLiteral("C"));
    // QTRY because focus may only settle after the show events have been processed.
    QTRY_COMPARE(QApplication::focusWidget(), button("BitBtn1"));
    QCOMPARE(m_login->windowTitle(), QStringLiteral("登录"));
    QCOMPARE(m_login->size(), QSize(243, 162));
    // Tab order: 登录, 取消, the name box, the password box.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button("BitBtn2"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The name box is editable, so focus may land on its line edit child instead of the box
    // itself.
    QVERIFY(names()->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == names());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), password());
    QCOMPARE(m_boxes->texts, QStringList());
}

void TestLogin::loginRule_data()
{
    QTest::addColumn<QString>("users");
    QTest::addColumn<QString>("name");     // typed over the selection; empty: keep the selection
    QTest::addColumn<QString>("typed");    // password
    QTest::addColumn<bool>("ends");        // the run ends
    QTest::addColumn<bool>("signedIn");    // the main window ran
    // A has 'pa', B has 'Pb', C has Null and D has an empty password. The rows show that names and
    // passwords match exactly, case and blanks included. A Null password matches nothing, not even
    // an empty box.
    const QString abc = QStringLiteral("insert into new values ('A', 'pa'), ('B', 'Pb'), ('C', null), ('D', '')");
    QTest::newRow("selected name, right password") << abc << "" << "pa" << true << true;
    QTest::newRow("typed name, right password") << abc << "B" << "Pb" << true << true;
    QTest::newRow("wrong password") << abc << "B" << "pb" << true << false;
    QTest::newRow("password with a blank") << abc << "A" << "pa " << true << false;
    // A name that is not in the table ends nothing and raises no message; the dialog simply stays.
    QTest::newRow("unknown name") << abc << "Z" << "pa" << false << false;
    QTest::newRow("name in other case") << abc << "a" << "pa" << false << false;
    QTest::newRow("name with a blank") << abc << "A " << "pa" << false << false;
    QTest::newRow("Null password matches nothing") << abc << "C" << "" << true << false;
    QTest::newRow("empty password matches empty") << abc << "D" << "" << true << true;
    // Two rows share one name; only the first row's password signs in.
    const QString twice = QStringLiteral("insert into new values ('A', 'first'), ('A', 'second')");
    QTest::newRow("duplicate name: first row") << twice << "A" << "first" << true << true;
    QTest::newRow("duplicate name: other row") << twice << "A" << "second" << true << false;
    // A null QString makes start() insert nothing, so the table is empty.
    QTest::newRow("empty user table") << QString() << "A" << "" << false << false;
}

void TestLogin::loginRule()
{
    QFETCH(QString, users);
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(bool, ends);
    QFETCH(bool, signedIn);
    start(users);
    QSignalSpy terminate(Application::instance(), &Application::terminateRequested);
    // An empty name keeps the preselected first row. Otherwise selectAll makes the typed name
    // replace the text rather than append to it.
    if (!name.isEmpty()) {
        names()->lineEdit()->selectAll();
        QTest::keyClicks(names()->lineEdit(), name);
    }
    QTest::keyClicks(password(), typed);
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    // Any number of terminate emissions counts as the run ending.
    QCOMPARE(terminate.count() > 0, ends);
    QCOMPARE(m_mainWindowRuns, signedIn ? 1 : 0);
    QCOMPARE(m_boxes->texts, QStringList()); // never a message
    // When the run goes on, the typed password is kept, and clicking 登录 again still requests
    // nothing.
    if (!ends) {
        QVERIFY(m_login->isVisible());
        QCOMPARE(password()->text(), typed);
        // The user may try again: any number of times, nothing happens.
        QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
        QCOMPARE(terminate.count(), 0);
    }
}

void TestLogin::hashedPasswords_data()
{
    // When `stored` is false the secret is hashed and put under the name H. When it is true the
    // secret is stored verbatim under the row's own name. A leading "<hash>" stands for the hash
    // of "pa".
    QTest::addColumn<QString>("secret"); // hashed, or stored as it is when `stored` is set
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("right password") << "pa" << false << "H" << "pa" << true << true;
    QTest::newRow("wrong password") << "pa" << false << "H" << "pb" << true << false;
    QTest::newRow("other letter case") << "pa" << false << "H" << "PA" << true << false;
    QTest::newRow("password with a blank") << "pa" << false << "H" << "pa " << true << false;
    QTest::newRow("empty box") << "pa" << false << "H" << "" << true << false;
    QTest::newRow("empty password's hash, empty box") << "" << false << "H" << "" << true << true;
    QTest::newRow("Chinese password") << "口令 8888" << false << "H" << "口令 8888" << true << true;
    // Typing the stored hash text itself fails, so a hashed row is never compared as plain text.
    QTest::newRow("the hash typed as the password") << "pa" << false << "H" << "<hash>" << true << false;
    QTest::newRow("unknown name") << "pa" << false << "Z" << "pa" << false << false;
    QTest::newRow("Null beside hashes") << QString() << true << "N" << "" << true << false;
    // A row without a hash still signs in by plain comparison, even when other rows hold hashes.
    QTest::newRow("plain row beside hashes") << "plain" << true << "P" << "plain" << true << true;
    // A damaged hash is a wrong password: no crash, no message, never a plain comparison.
    const QString cut = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ");
    // The typed text equals the stored text exactly, yet it fails: a value with the hash prefix is
    // only ever checked as a hash.
    QTest::newRow("cut hash") << cut << true << "M" << cut << true << false;
    QTest::newRow("bare prefix") << "$argon2id$" << true << "M" << "$argon2id$" << true << false;
    QTest::newRow("hash with a stray character") << "<hash>é" << true << "M" << "pa" << true << false;
    QTest::newRow("overlong hash") << QStringLiteral("$argon2id$") + QString(200, u'A') << true << "M" << "pa" << true << false;
}

void TestLogin::hashedPasswords()
{
    QFETCH(QString, secret);
    QFETCH(bool, stored);
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(bool, ends);
    QFETCH(bool, signedIn);
    // Hashed once per row. The prefix check guards the "<hash>" substitutions and the column check
    // below, which both assume this format.
    const QString hashOfPa = passwordhash::hash(QStringLiteral("pa"));
    QVERIFY(hashOfPa.startsWith(QStringLiteral("$argon2id$")));
    // Every hashed row goes under H; the stored rows keep their own names.
    const QString user = stored ? name : QStringLiteral("H");
    QVariant value = stored ? QVariant(secret) : QVariant(passwordhash::hash(secret));
    // A null QString becomes a null QVariant, so the column receives SQL Null. Otherwise "<hash>"
    // (6 characters) is swapped for the real hash. For example, "<hash>é" gives hashOfPa + "é".
    if (stored && secret.isNull())
        value = QVariant();
    else if (value.toString().startsWith(QStringLiteral("<hash>")))
        value = hashOfPa + value.toString().mid(6);
    if (typed == u"<hash>")
        typed = hashOfPa;
    // The row A holding the hash of "pa" always comes first. Every case therefore has a hashed row
    // beside the row under test. The values are bound as parameters, not spliced into the SQL.
    m_fixture->exec(QStringLiteral("insert into new values ('A', ?), (?, ?)"), {hashOfPa, user, value});
    // The signing in reads the column as stored; a hash is there whole.
    if (!stored)
        QVERIFY(m_fixture->query(QStringLiteral("select \"密码\" from new where us = 'H'")).value(0).startsWith(
            QStringLiteral("$argon2id$")));
    // The rows are already inserted above, so start() is given nothing to add.
    start(QString());
    QSignalSpy terminate(Application::instance(), &Application::terminateRequested);
    names()->lineEdit()->selectAll();
    QTest::keyClicks(names()->lineEdit(), name);
    // Typed keys carry Latin-1 only; Chinese comes as an input method commits it.
    if (typed == QString::fromLatin1(typed.toLatin1()))
        QTest::keyClicks(password(), typed);
    else
        password()->insert(typed);
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    QCOMPARE(terminate.count() > 0, ends);
    QCOMPARE(m_mainWindowRuns, signedIn ? 1 : 0);
    QCOMPARE(m_boxes->texts, QStringList());
    if (!ends)
        QVERIFY(m_login->isVisible());
}

void TestLogin::escapeAndCloseBoxEndTheRun()
{
    // Esc, the close box and 取消 each request termination once. The dialog stays usable after all
    // three.
    start(QStringLiteral("insert into new values ('A', 'a')"));
    QSignalSpy terminate(Application::instance(), &Application::terminateRequested);
    QTest::keyClick(m_login.get(), Qt::Key_Escape);
    QCOMPARE(terminate.count(), 1);
    m_login->close();
    QCOMPARE(terminate.count(), 2);
    QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);
    QCOMPARE(terminate.count(), 3);
    QCOMPARE(m_mainWindowRuns, 0);
    // Enter in the password box presses 登录.
    Application::instance()->resetTerminateRequest();
    // The click gives the password box focus, so the Return key reaches it. The password "a"
    // belongs to the user A.
    QTest::mouseClick(password(), Qt::LeftButton);
    QTest::keyClicks(password(), QStringLiteral("a"));
    QTest::keyClick(password(), Qt::Key_Return);
    QCOMPARE(m_mainWindowRuns, 1);
}

void TestLogin::nullUserNameStopsTheFill()
{
    // The fill stops at the Null name: only A and B are listed, and D never is. Unlike a normal
    // fill, nothing is selected, one conversion message is shown, and the dialog stays open.
    start(QStringLiteral("insert into new values ('A', 'a'), ('B', 'b'), (null, 'c'), ('D', 'd')"));
    QCOMPARE(m_boxes->texts, QStringList{QStringLiteral("不能进行变量转换: 类型 (Null) 到 类型 (String)")});
    QCOMPARE(names()->count(), 2);
    QCOMPARE(names()->currentIndex(), -1);
    QCOMPARE(names()->currentText(), QString());
    QVERIFY(m_login->isVisible());
}

void TestLogin::missingDatabase()
{
    // On a server: one that is down.
    const bool server = test::LedgerFixture::onServer();
    // On a server the ini points at an unreachable database. Otherwise the database file is
    // deleted.
    if (server)
        QSettings(QStringLiteral("zarn.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("database/url"), test::PgCluster::shared().unreachableUrl());
    else
        QFile::remove(m_fixture->path());
    start(QString());
    // Three from the data module's opens, the fourth from the dialog's fill.
    QCOMPARE(m_boxes->texts.size(), 4);
    QVERIFY(m_boxes->texts[3].startsWith(server ? QStringLiteral("无法连接数据库服务器：")
                                                : QStringLiteral("找不到文件 '")));
    // The first box carries the application's title as its caption.
    QCOMPARE(m_boxes->captions.value(0), Application::instance()->title());
    QCOMPARE(names()->count(), 0);
    // Opening does not create the deleted file again.
    QVERIFY(!QFile::exists(m_fixture->path()));
    QSignalSpy terminate(Application::instance(), &Application::terminateRequested);
    // 登录 on the closed table raises a fifth box and does not end the run; 取消 still does.
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    QCOMPARE(m_boxes->texts.value(4), QStringLiteral("ADOTable1: 无法在关闭的数据集上执行该操作."));
    QCOMPARE(terminate.count(), 0);
    QVERIFY(m_login->isVisible());
    QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);
    QCOMPARE(terminate.count(), 1);
}

int main(int argc, char **argv)
{
    // The Application must exist before the test object runs, since the tests call
    // Application::instance().
    Application app(argc, argv);
    TestLogin test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_login.moc"
