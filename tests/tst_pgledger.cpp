// The ledger on a PostgreSQL server beyond what the ledger-view tests cover:
// the search through the index, optimistic locking against another clerk,
// the lock wait, clerks posting at once from two processes, signing in to
// the server with and without the right password, the rows in their stored
// order whatever other programs read, and a moment of the ledger shared with
// another process.
#include "data/dm.h"
#include "data/ledgerqueries.h"
#include "platform/db/connection.h"
#include "platform/db/errorhandler.h"
#include "platform/db/errors.h"
#include "platform/db/field.h"
#include "platform/db/pgconnection.h"
#include "platform/db/pgvalues.h"
#include "platform/db/querydataset.h"
#include "platform/db/tabledataset.h"
#include "tests/pgcluster.h"
#include "tests/testsupport.h"
#include "data/ledgerfile/ledgerfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>
#include <thread>

using namespace zarn;
using State = QueryDataset::State;

namespace {

// Each clerk process posts this many rows, and twoClerksPostAtOnce derives its expected counts and
// sums from it.
constexpr int kRowsPerClerk = 1000;

// A clerk's process: appends and posts `kRowsPerClerk` rows through the
// data module of the working directory; exit code 0 when all went well.
int postRows(const QString &clerk)
{
    // Records every error the data module reports while it opens. A failed open then ends the
    // process with exit code 1 and the reasons on standard error, which the parent test prints.
    QStringList errors;
    setErrorHandler([&](const std::exception &error) { errors << QString::fromUtf8(error.what()); });
    Tdm2 dataModule(nullptr);
    // Either a reported error or a view left inactive counts as a failed open.
    if (!errors.isEmpty() || !dataModule.ADOQuery1->isActive()) {
        fprintf(stderr, "%s\n", qPrintable(errors.join(u'\n')));
        return 1;
    }
    QueryDataset *view = dataModule.ADOQuery1;
    try {
        // Each row carries the clerk's name in 合同号, its index 0 to 999 in 数量1 and 1.25 in 收入. The
        // parent can then check the count, sum and total per clerk.
        for (int i = 0; i < kRowsPerClerk; ++i) {
            view->append();
            view->fieldByName(QStringLiteral("合同号"))->setText(clerk);
            view->fieldByName(QStringLiteral("数量1"))->setText(QString::number(i));
            view->fieldByName(QStringLiteral("收入"))->setText(QStringLiteral("1.25"));
            // Rows are posted one by one, so the two clerks' posts interleave on the server.
            view->post();
        }
    } catch (const Error &error) {
        fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}

} // namespace

// Each test function gets a fresh ledger of three rows, A, B and C, from init, on a PostgreSQL
// server.
class TestPgLedger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        test::LedgerFixture::useServer();
        // The expected display texts, such as 2024/3/5 for a date, assume this default locale.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }
    void init();
    void cleanup();
    void searchFindsTheContractThroughTheIndex();
    void staleEditIsRefusedAndWritesNothing();
    void staleDeleteIsRefusedAndWritesNothing();
    void editOfADeletedRowIsRefused();
    void changeBelowTheViewsPrecisionIsAChange();
    void lockedRowWaitsThenFails();
    void twoClerksPostAtOnce();
    void postAfterAServerRestart_data();
    void postAfterAServerRestart();
    void passwordRules_data();
    void passwordRules();
    void serverValuesRead_data();
    void serverValuesRead();
    void valueOfAnotherLengthIsUnreadable_data();
    void valueOfAnotherLengthIsUnreadable();
    void columnTypeRefused_data();
    void columnTypeRefused();
    void readStoppedEarlyLeavesTheSessionReady_data();
    void readStoppedEarlyLeavesTheSessionReady();
    void ledgerComesInStoredOrderWhateverOthersRead_data();
    void ledgerComesInStoredOrderWhateverOthersRead();
    void sharedSnapshotIsReadElsewhere();

private:
    void openLedger();
    // Looks a field up in the current view by its UTF-8 name. It is only usable after openLedger
    // has set m_view.
    Field *field(const char *name) const { return m_view->fieldByName(QString::fromUtf8(name)); }

    // Recreated in init and dropped in cleanup, so each test function starts from the same three
    // rows.
    std::unique_ptr<test::LedgerFixture> m_fixture;
    // Collects the error handler's messages. Tests compare it with an empty list to show nothing
    // was reported.
    std::unique_ptr<test::ErrorRecorder> m_errors;
    // Set by openLedger, or directly by tests that expect the open to fail.
    std::unique_ptr<Tdm2> m_dm;
    // Taken from m_dm's ADOQuery1, and used only while m_dm lives.
    QueryDataset *m_view = nullptr;
    // A server whose buffers are so small that a ledger of a few thousand
    // rows counts as a large table, one that sessions scan in step.
    std::unique_ptr<test::PgCluster> m_smallServer;
};

void TestPgLedger::init()
{
    m_fixture = std::make_unique<test::LedgerFixture>();
    // The rows are A, B and C, with 凭证号 V-A, V-B and V-C, 数量1 10 and 收入 12.5. Tests below rely on
    // these values and on A, B and C being the view's first, second and third rows.
    for (const char *c : {"A", "B", "C"})
        m_fixture->addRow(QStringLiteral("合同号, 凭证号, 数量1, 收入"),
                          {QString::fromLatin1(c), QStringLiteral("V-") + QString::fromLatin1(c), 10, 12.5});
    // Created after the fixture, so every message from the data module's open lands here.
    m_errors = std::make_unique<test::ErrorRecorder>();
}

void TestPgLedger::cleanup()
{
    // The data module goes first, while the recorder and the fixture's database it was opened
    // against still exist.
    m_dm.reset();
    m_errors.reset();
    m_fixture.reset();
}

void TestPgLedger::openLedger()
{
    // Opening the data module opens the ledger view. Open errors reach the recorder rather than
    // being thrown.
    m_dm = std::make_unique<Tdm2>(nullptr);
    m_view = m_dm->ADOQuery1;
    // When the open reported anything, the failure message lists the recorded reasons.
    QVERIFY2(m_errors->messages.isEmpty(), qPrintable(m_errors->messages.join(u'\n')));
    QVERIFY(m_view->isActive());
}

void TestPgLedger::searchFindsTheContractThroughTheIndex()
{
    // Adds 5000 synthetic rows to the three from init, giving 5003.
    ledgerfile::addSyntheticRows(m_fixture->url(), 5000, 3);
    // Fresh statistics let the plan checked below use the index on 合同号.
    m_fixture->exec(QStringLiteral("analyze xmb"));
    // Takes whatever contract synthetic row 2000 holds, and counts it on the server. The test
    // therefore does not depend on how the rows were made.
    const QString contract = m_fixture->query(QStringLiteral("select \"合同号\" from xmb where rowid = 2000")).value(0);
    const int expected = m_fixture->query(QStringLiteral("select count(*) from xmb where \"合同号\" = '%1'").arg(contract))
                             .value(0)
                             .toInt();
    QVERIFY(expected > 0);
    openLedger();
    QCOMPARE(m_view->recordCount(), 5003);

    // Both the field name and the value are padded. The result must still match the contract
    // exactly, so the search has to trim them.
    searchLedger(m_view, QStringLiteral(" 合同号 "), QStringLiteral("  ") + contract + QStringLiteral(" "));
    QCOMPARE(m_view->recordCount(), expected);
    for (int i = 0; i < m_view->recordCount(); ++i)
        QCOMPARE(field("合同号")->displayText(m_view->rowAt(i)), contract);
    // The server answers that condition from the contract number's index.
    const QString plan = m_fixture->query(QStringLiteral("explain select * from xmb where \"合同号\" = '%1'").arg(contract))
                             .join(u'\n');
    QVERIFY2(plan.contains(QStringLiteral("xmb_合同号")), qPrintable(plan));

    // A quote in the value is a value like any other; Null never matches.
    searchLedger(m_view, QStringLiteral("合同号"), QStringLiteral("O'Brien"));
    QVERIFY(m_view->isActive());
    QCOMPARE(m_view->recordCount(), 0);
    // A becomes an empty string and B becomes Null. Searching for an empty value then finds only
    // A's row, giving 1.
    m_fixture->exec(QStringLiteral("update xmb set \"合同号\" = '' where \"合同号\" = 'A'"));
    m_fixture->exec(QStringLiteral("update xmb set \"合同号\" = null where \"合同号\" = 'B'"));
    searchLedger(m_view, QStringLiteral("合同号"), QString());
    QCOMPARE(m_view->recordCount(), 1);
    // Clearing the search brings back all 5003 rows.
    showWholeLedger(m_view);
    QCOMPARE(m_view->recordCount(), 5003);
    QCOMPARE(m_errors->messages, QStringList());
}

void TestPgLedger::staleEditIsRefusedAndWritesNothing()
{
    openLedger();
    // The view opens on A, so one step lands on B.
    m_view->next(); // B
    // Another session changes 数量1, a column the edit does not touch. The refusal shows the post
    // checks more than the field being changed.
    m_fixture->exec(QStringLiteral("update xmb set \"数量1\" = 77 where \"合同号\" = 'B'"));
    m_view->edit();
    field("凭证号")->setText(QStringLiteral("mine"));
    try {
        // The post must throw. Reaching QFAIL would mean the update found its row.
        m_view->post();
        QFAIL("the post of a changed row was not refused");
    } catch (const ProviderError &error) {
        QCOMPARE(error.message(), QStringLiteral("无法为更新定位行。一些值可能已在最后一次读取后已更改"));
    }
    // A refused post leaves the view in Edit with the change still pending.
    QCOMPARE(m_view->state(), State::Edit);
    QCOMPARE(m_fixture->query(QStringLiteral("select \"凭证号\", \"数量1\" from xmb where \"合同号\" = 'B'")),
             QStringList{QStringLiteral("V-B|77")});
    // After a reload the other clerk's value shows and the edit goes through.
    // (A reload posts a changed row first, so the refused change is given up.)
    m_view->cancel();
    showWholeLedger(m_view);
    QVERIFY(m_view->isActive());
    // Looks for B by value rather than by position, since after the reload the updated row may be
    // listed elsewhere.
    for (m_view->first(); !m_view->eof() && field("合同号")->displayText() != u"B"; m_view->next()) {
    }
    QCOMPARE(field("数量1")->displayText(), QStringLiteral("77"));
    m_view->edit();
    field("凭证号")->setText(QStringLiteral("mine"));
    // The view's copy now matches the server, so the same edit is written and the other clerk's 77
    // is kept.
    m_view->post();
    QCOMPARE(m_fixture->query(QStringLiteral("select \"凭证号\", \"数量1\" from xmb where \"合同号\" = 'B'")),
             QStringList{QStringLiteral("mine|77")});
}

void TestPgLedger::staleDeleteIsRefusedAndWritesNothing()
{
    openLedger();
    // 12.5 becomes 12.5001, a change in the fourth decimal place that the delete's check still
    // sees.
    m_fixture->exec(QStringLiteral("update xmb set \"收入\" = 12.5001 where \"合同号\" = 'A'"));
    try {
        m_view->remove();
        QFAIL("the delete of a changed row was not refused");
    } catch (const ProviderError &error) {
        QCOMPARE(error.message(), QStringLiteral("无法为删除定位行。一些值可能已在最后一次读取后已更改"));
    }
    // The refused delete keeps the row both in the view and on the server.
    QCOMPARE(m_view->recordCount(), 3);
    QCOMPARE(m_fixture->count(), 3);
    // An unchanged row goes at once.
    m_view->next();
    // After next the current row is B, untouched since the read. Its delete goes through, and A
    // and C remain.
    m_view->remove();
    QCOMPARE(m_fixture->query(QStringLiteral("select \"合同号\" from xmb order by rowid")),
             (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
}

void TestPgLedger::editOfADeletedRowIsRefused()
{
    openLedger();
    m_view->last(); // C
    // The row the view stands on vanishes from the server before the edit.
    m_fixture->exec(QStringLiteral("delete from xmb where \"合同号\" = 'C'"));
    m_view->edit();
    field("数量1")->setText(QStringLiteral("5"));
    // No row matches, so the update is refused and the count stays 2.
    QVERIFY_THROWS_EXCEPTION(ProviderError, m_view->post());
    QCOMPARE(m_fixture->count(), 2);
    // The comma operator runs cancel and then remove inside one checked expression, so deleting
    // the vanished row must be refused too.
    QVERIFY_THROWS_EXCEPTION(ProviderError, (m_view->cancel(), m_view->remove()));
    QCOMPARE(m_fixture->count(), 2);
}

void TestPgLedger::changeBelowTheViewsPrecisionIsAChange()
{
    // Eight decimal places let the server hold values that the view, showing four, cannot tell
    // apart.
    m_fixture->exec(QStringLiteral("alter table xmb alter column \"收入\" type numeric(30,8)"));
    m_fixture->exec(QStringLiteral("update xmb set \"收入\" = 1.23455 where \"合同号\" = 'A'"));
    openLedger();
    // the server lists an updated row last
    for (m_view->first(); !m_view->eof() && field("合同号")->displayText() != u"A"; m_view->next()) {
    }
    // 1.23455 shows as 1.2346.
    QCOMPARE(field("收入")->displayText(), QStringLiteral("1.2346"));
    // 1.23456 also rounds to 1.2346, so the change cannot be seen in the view's text. The post and
    // delete below must still be refused, and the server keeps V-A and 1.23456.
    m_fixture->exec(QStringLiteral("update xmb set \"收入\" = 1.23456 where \"合同号\" = 'A'"));
    m_view->edit();
    field("凭证号")->setText(QStringLiteral("mine"));
    QVERIFY_THROWS_EXCEPTION(ProviderError, m_view->post());
    QVERIFY_THROWS_EXCEPTION(ProviderError, (m_view->cancel(), m_view->remove()));
    QCOMPARE(m_fixture->query(QStringLiteral("select \"凭证号\", \"收入\" from xmb where \"合同号\" = 'A'")),
             QStringList{QStringLiteral("V-A|1.23456")});
}

void TestPgLedger::lockedRowWaitsThenFails()
{
    // Its 300 matches the minimum wait checked after the post.
    const test::LockWait wait(300);
    openLedger();
    // Another clerk holds the row A in an open transaction until the test
    // lets it end: after changing the row it waits for a lock the test holds.
    PgConnection gate(m_fixture->url());
    // The test's own session holds advisory lock 20, and the other session will block on it.
    gate.exec(QStringLiteral("select pg_advisory_lock(20)"));
    std::thread other([url = m_fixture->url()] {
        // The whole do block is one transaction. Its update locks row A and keeps that lock while
        // the block waits for advisory lock 20, with the lock timeout switched off for that
        // transaction.
        test::PgCluster::shared().exec(
            url, QStringLiteral("do $$ begin perform set_config('lock_timeout', '0', true); "
                                "update xmb set \"凭证号\" = 'held' where \"合同号\" = 'A'; "
                                "perform pg_advisory_lock(20); end $$"));
    });
    bool released = false;
    // Ends the other transaction and joins the thread. Because of std::exchange, a second call
    // does nothing, so both the explicit call and the scope guard can run.
    auto release = [&] {
        if (std::exchange(released, true))
            return;
        gate.exec(QStringLiteral("select pg_advisory_unlock(20)"));
        other.join();
    };
    // Releases on any early return from a failed check, so the thread is joined before it is
    // destroyed. Destroying a still-joinable std::thread would end the program.
    const auto releaseOnFailure = qScopeGuard(release);
    // One ungranted advisory lock means the other session has already updated A and now waits on
    // the gate. The row lock is therefore held before the edit starts.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_fixture->query(QStringLiteral("select count(*) from pg_locks where locktype = 'advisory' and not granted")),
        QStringList{QStringLiteral("1")}, 60000);
    m_view->edit();
    field("数量1")->setText(QStringLiteral("1"));
    QElapsedTimer timer;
    timer.start();
    QString message;
    try {
        // The post waits for row A's lock until the wait set above runs out, then throws.
        m_view->post();
    } catch (const ProviderError &error) {
        message = error.message();
    }
    const qint64 waited = timer.elapsed();
    // Released before the checks so the other transaction commits. The server row then reads
    // held|10, showing the test's post wrote nothing.
    release();
    QCOMPARE(message, kStoreLocked.toString());
    QVERIFY2(waited >= 300, qPrintable(QString::number(waited)));
    // The refused post keeps the edit pending.
    QCOMPARE(m_view->state(), State::Edit);
    QCOMPARE(m_fixture->query(QStringLiteral("select \"凭证号\", \"数量1\" from xmb where \"合同号\" = 'A'")),
             QStringList{QStringLiteral("held|10")});
}

void TestPgLedger::twoClerksPostAtOnce()
{
    // Both clerks run as copies of this test program in --post-rows mode. Each gets the fixture's
    // folder as its working directory so that its data module opens this ledger.
    std::vector<std::unique_ptr<QProcess>> clerks;
    for (const char *name : {"clerk-1", "clerk-2"}) {
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(m_fixture->dir());
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--post-rows"), QString::fromLatin1(name)});
        clerks.push_back(std::move(process));
    }
    // Both processes start before the test waits on either, so their posts overlap. Each is given
    // up to 300 seconds.
    for (const auto &process : clerks) {
        QVERIFY(process->waitForFinished(300000));
        QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
    }
    // 3 rows from init plus 1000 per clerk gives 2003.
    QCOMPARE(m_fixture->count(), 3 + 2 * kRowsPerClerk);
    // Per clerk, 数量1 sums 0 + 1 + … + 999 = 999 × 1000 / 2 = 499500, and 收入 sums 1000 × 1.25 =
    // 1250. A lost or doubled row would change these.
    QCOMPARE(m_fixture->query(QStringLiteral("select \"合同号\", count(*), sum(\"数量1\"), sum(\"收入\") from xmb "
                                             "where \"合同号\" like 'clerk-%' group by 1 order by 1")),
             (QStringList{QStringLiteral("clerk-1|1000|499500|1250"), QStringLiteral("clerk-2|1000|499500|1250")}));
}

void TestPgLedger::postAfterAServerRestart_data()
{
    QTest::addColumn<bool>("inserting"); // else an edit of a loaded row
    QTest::newRow("a new row") << true;
    QTest::newRow("an edited row") << false;
}

void TestPgLedger::postAfterAServerRestart()
{
    // The server restarts between two posts, ending the application's
    // session; the next post goes on a new session as if nothing happened.
    QFETCH(bool, inserting);
    openLedger();
    // A first post on the old session shows the view was writing before the restart.
    m_view->edit();
    field("凭证号")->setText(QStringLiteral("before"));
    m_view->post();
    // The restart drops every server session, the application's among them.
    test::PgCluster::shared().restart();
    if (inserting) {
        m_view->append();
        field("合同号")->setText(QStringLiteral("D"));
        field("数量1")->setText(QStringLiteral("5"));
    } else {
        // Edits B, since A was already posted before the restart.
        m_view->next();
        m_view->edit();
        field("凭证号")->setText(QStringLiteral("after"));
    }
    m_view->post();
    // No error reached the handler and the view is back in Browse, so the reconnect stayed hidden
    // from the user.
    QCOMPARE(m_view->state(), State::Browse);
    QCOMPARE(m_errors->messages, QStringList());
    // Rows are sorted by 合同号. The new row D has no 凭证号, so it shows as NULL.
    QCOMPARE(m_fixture->query(QStringLiteral("select \"合同号\", \"凭证号\", \"数量1\" from xmb order by 1")),
             (inserting ? QStringList{QStringLiteral("A|before|10"), QStringLiteral("B|V-B|10"), QStringLiteral("C|V-C|10"),
                                      QStringLiteral("D|NULL|5")}
                        : QStringList{QStringLiteral("A|before|10"), QStringLiteral("B|after|10"), QStringLiteral("C|V-C|10")}));
}

void TestPgLedger::passwordRules_data()
{
    QTest::addColumn<QString>("url");      // with "HOST" for the socket folder
    QTest::addColumn<QString>("password"); // given through PGPASSWORD
    QTest::addColumn<QString>("refusal");  // empty: the ledger opens
    // Every row except the two wrong-password rows uses this password for the clerk.
    const QString right = QString::fromLatin1(test::PgCluster::kClerkPassword);
    QTest::newRow("right password in the URI")
        << QStringLiteral("postgresql://clerk:%1@/DB?host=HOST").arg(right) << QString() << QString();
    QTest::newRow("right password from PGPASSWORD")
        << QStringLiteral("postgresql://clerk@/DB?host=HOST") << right << QString();
    QTest::newRow("right password in a key=value string")
        << QStringLiteral("host=HOST dbname=DB user=clerk password=%1").arg(right) << QString() << QString();
    QTest::newRow("wrong password")
        << QStringLiteral("postgresql://clerk:wrong-one@/DB?host=HOST") << QString()
        << QStringLiteral("password authentication failed for user \"clerk\"");
    QTest::newRow("wrong password from PGPASSWORD")
        << QStringLiteral("postgresql://clerk@/DB?host=HOST") << QStringLiteral("wrong-one")
        << QStringLiteral("password authentication failed for user \"clerk\"");
}

void TestPgLedger::passwordRules()
{
    QFETCH(QString, url);
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    const QString base = m_fixture->url();
    const QString host = base.section(QStringLiteral("host="), 1);
    const QString database = base.section(u'/', 3).section(u'?', 0, 0);
    // The clerk role needs rights on the ledger's tables for the right-password rows to read them.
    m_fixture->exec(QStringLiteral("grant all on all tables in schema public to clerk"));
    url.replace(QStringLiteral("HOST"), host).replace(QStringLiteral("DB"), database);
    // Written relative to the working directory, the same file the --post-rows clerks and later
    // tests rely on for database/url.
    QSettings(QStringLiteral("zarn.ini"), QSettings::IniFormat).setValue(QStringLiteral("database/url"), url);
    // An empty password leaves PGPASSWORD unset, so only the URL's password counts.
    if (!password.isEmpty())
        qputenv("PGPASSWORD", password.toUtf8());
    // Clears PGPASSWORD on every exit from the test, so later rows and tests don't inherit it.
    const auto unset = qScopeGuard([] { qunsetenv("PGPASSWORD"); });
    m_dm = std::make_unique<Tdm2>(nullptr);
    if (refusal.isEmpty()) {
        QCOMPARE(m_errors->messages, QStringList());
        // With the right password the view shows the three rows, and ADOTable1 opens with none.
        QCOMPARE(m_dm->ADOQuery1->recordCount(), 3);
        QCOMPARE(m_dm->ADOTable1->recordCount(), 0);
        return;
    }
    // One message per open, each with the server's reason and no password.
    QCOMPARE(m_errors->messages.size(), 3);
    for (const QString &message : m_errors->messages) {
        // Besides the server's reason, each message starts with the fixed prefix and carries the
        // hint for the user. The server's FATAL severity word must not appear.
        QVERIFY2(message.startsWith(QStringLiteral("无法连接数据库服务器：")), qPrintable(message));
        QVERIFY2(message.contains(refusal), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("用户名或密码错误")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("FATAL")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("wrong-one")), qPrintable(message));
    }
    // A failed sign-in leaves both datasets closed.
    QVERIFY(!m_dm->ADOQuery1->isActive());
    QVERIFY(!m_dm->ADOTable1->isActive());
}

void TestPgLedger::serverValuesRead_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("type");  // the column's type on the server
    QTest::addColumn<QString>("value"); // an SQL literal stored by another program
    QTest::addColumn<QString>("shown"); // the field's display text; "NULL" for Null
    auto row = [](const char *tag, const char *column, const char *type, const char *value, const char *shown) {
        QTest::newRow(tag) << QString::fromUtf8(column) << QString::fromUtf8(type) << QString::fromUtf8(value)
                           << QString::fromUtf8(shown);
    };
    // numeric(19,4) values show as stored. The numeric(30,8) rows round to four places, half to
    // even: 1.23455 becomes 1.2346 (odd 5, up) and 1.23445 becomes 1.2344 (even 4, down).
    row("numeric(19,4)", "收入", "numeric(19,4)", "-1234.5678", "-1234.5678");
    row("numeric, largest", "收入", "numeric(19,4)", "922337203685477.5807", "922337203685477.5807");
    row("numeric, whole thousands", "收入", "numeric(19,4)", "120000", "120000");
    row("numeric, small", "收入", "numeric(19,4)", "0.0001", "0.0001");
    row("numeric, zero", "收入", "numeric(19,4)", "0", "0");
    row("numeric without places rounds to four", "收入", "numeric(30,8)", "1.23455", "1.2346");
    row("numeric, tie to even down", "收入", "numeric(30,8)", "1.23445", "1.2344");
    // Values off a tie round to the nearest: 0.00004999 becomes 0 and -0.00005001 becomes -0.0001.
    row("numeric, below a half", "收入", "numeric(30,8)", "0.00004999", "0");
    row("numeric, above a half", "收入", "numeric(30,8)", "-0.00005001", "-0.0001");
    // Values outside the view's range, and NaN, show the overflow text instead of a number.
    row("numeric beyond the view's range", "收入", "numeric(30,4)", "1000000000000000", "BCD 溢出");
    row("numeric NaN", "收入", "numeric(30,4)", "'NaN'", "BCD 溢出");
    row("double precision", "汇率", "double precision", "6.8312", "6.8312");
    row("money", "汇率", "money", "12.34", "12.34");
    row("smallint", "数量1", "smallint", "-32768", "-32768");
    row("date", "日期", "date", "'2024-03-05'", "2024/3/5");
    row("timestamp with time", "日期", "timestamp", "'2024-03-05 14:30:00'", "2024/3/5 14:30:00");
    row("timestamp before 2000", "日期", "timestamp", "'1999-12-31 23:59:59'", "1999/12/31 23:59:59");
    // A timestamp with no finite value shows the invalid-value text.
    row("timestamp infinity", "日期", "timestamp", "'infinity'", "#无效值");
    row("text", "产品名称", "text", "'铝锭 A00'", "铝锭 A00");
    // char(5) keeps its padding, so '12' shows as 12 followed by three spaces.
    row("char", "序号", "char(5)", "'12'", "12   ");
    row("Null", "收入", "numeric(19,4)", "null", "NULL");
}

void TestPgLedger::serverValuesRead()
{
    QFETCH(QString, column);
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    // Emptied first, so the ledger holds exactly the one row inserted below.
    m_fixture->exec(QStringLiteral("delete from xmb"));
    // "using null" drops every old value, so the type change cannot fail on a conversion.
    m_fixture->exec(QStringLiteral("alter table xmb alter column \"%1\" type %2 using null").arg(column, type));
    // Only the tested column is set, and every other column stays Null.
    m_fixture->exec(QStringLiteral("insert into xmb (\"%1\") values (%2)").arg(column, value));
    openLedger();
    QCOMPARE(m_view->recordCount(), 1);
    Field *read = m_view->fieldByName(column);
    // A Null field compares as the word NULL, so the Null row is checked the same way as the
    // others.
    QCOMPARE(read->isNull() ? QStringLiteral("NULL") : read->displayText(), shown);
}

void TestPgLedger::valueOfAnotherLengthIsUnreadable_data()
{
    QTest::addColumn<int>("fieldType"); // FieldType
    QTest::addColumn<unsigned>("oid");  // the column's type as the server names it
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("read");
    const QByteArray eight("\0\0\0\0\0\0\0\x07", 8);
    const QByteArray four("\0\0\0\x07", 4);
    const QByteArray two("\0\x07", 2);
    // Each row gives a field type, the server's type number, the raw bytes and the expected
    // number: 7 when the length fits the type, kUnreadable otherwise.
    auto row = [](const char *tag, FieldType type, unsigned oid, const QByteArray &value, qint64 read) {
        QTest::newRow(tag) << int(type) << oid << value << read;
    };
    // The same bytes fit one type and not another. Eight bytes read as 7 for bigint but are
    // unreadable for smallint.
    row("bigint", FieldType::Integer, 20, eight, 7);
    row("bigint of two bytes", FieldType::Integer, 20, two, kUnreadable);
    row("integer", FieldType::Integer, 23, four, 7);
    row("integer of two bytes", FieldType::Integer, 23, two, kUnreadable);
    row("smallint of eight bytes", FieldType::Integer, 21, eight, kUnreadable);
    // A one-byte boolean sent for an integer field is also refused.
    row("boolean for an integer", FieldType::Integer, 16, QByteArray("\x01", 1), kUnreadable);
    row("money of four bytes", FieldType::Decimal, 790, four, kUnreadable);
    row("double of four bytes", FieldType::Decimal, 701, four, kUnreadable);
    row("real of two bytes", FieldType::Decimal, 700, two, kUnreadable);
    row("numeric cut short", FieldType::Decimal, 1700, four, kUnreadable);
    row("date of two bytes", FieldType::DateTime, 1082, two, kUnreadable);
    row("timestamp of four bytes", FieldType::DateTime, 1114, four, kUnreadable);
}

void TestPgLedger::valueOfAnotherLengthIsUnreadable()
{
    // A server (or something posing as one) that sends a value of another
    // length than its type's gives a value no field can show; nothing past
    // the value is read.
    QFETCH(int, fieldType);
    QFETCH(unsigned, oid);
    QFETCH(QByteArray, value);
    QFETCH(qint64, read);
    const FieldDefs fields{FieldDef{QStringLiteral("f"), QStringLiteral("f"), FieldType(fieldType)}};
    const std::vector<char> exact(value.begin(), value.end()); // no byte to spare past the value
    // One value for one column, read with the type number from the data row.
    const PgValue values[] = {PgValue{exact.data(), int(exact.size())}};
    Row row;
    // The row gets one number slot and one text slot for its single field.
    row.numbers.assign(1, 0);
    row.texts.assign(1, QString());
    std::vector<RawText> texts;
    // Reads column 0 into field 0. An unreadable value is expected to land as the kUnreadable
    // number rather than as Null.
    readPgValues(values, &oid, fields, {0}, row, texts);
    // The value was sent, so the field is not Null even when it is unreadable.
    QVERIFY(!row.isNull(0));
    QCOMPARE(row.numbers[0], read);
}

void TestPgLedger::columnTypeRefused_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("integer for a text") << QStringLiteral("合同号") << QStringLiteral("integer")
                                        << QStringLiteral("字段 '合同号' 类型不匹配, 希望类型: WideString, 实际类型: Integer");
    QTest::newRow("bigint for an integer, as on the file")
        << QStringLiteral("数量1") << QStringLiteral("bigint")
        << QStringLiteral("字段 '入库数量' 类型不匹配, 希望类型: Integer, 实际类型: Largeint");
    QTest::newRow("numeric without places") << QStringLiteral("收入") << QStringLiteral("numeric(12,0)")
                                            << QStringLiteral("字段 '入库单价' 类型不匹配, 希望类型: BCD, 实际类型: FMTBcd");
}

void TestPgLedger::columnTypeRefused()
{
    QFETCH(QString, column);
    QFETCH(QString, type);
    QFETCH(QString, refusal);
    // Changes one column's type with every value dropped, so only the type can be refused.
    m_fixture->exec(QStringLiteral("alter table xmb alter column \"%1\" type %2 using null").arg(column, type));
    // The data module must report the mismatch through the handler rather than throw.
    m_dm = std::make_unique<Tdm2>(nullptr);
    // Exactly one message, prefixed with the dataset's name, and the view stays closed.
    QCOMPARE(m_errors->messages, QStringList{QStringLiteral("ADOQuery1: ") + refusal});
    QVERIFY(!m_dm->ADOQuery1->isActive());
}

void TestPgLedger::readStoppedEarlyLeavesTheSessionReady_data()
{
    QTest::addColumn<int>("stopAfter"); // rows read before the reader stops; -1 reads them all
    QTest::newRow("after the first row") << 1;
    QTest::newRow("half way") << 2500;
    QTest::newRow("after the last row") << -1;
}

void TestPgLedger::readStoppedEarlyLeavesTheSessionReady()
{
    QFETCH(int, stopAfter);
    // 5000 synthetic rows plus the three from init give 5003.
    ledgerfile::addSyntheticRows(m_fixture->url(), 5000, 3);
    openLedger();
    QCOMPARE(m_view->recordCount(), 5003);
    int read = 0;
    // scan goes on while the callback returns true. With stopAfter 1 it stops on the first row;
    // with -1 the counter never matches and all 5003 rows are read.
    m_view->scan([&](const Row &, const RawText *) { return ++read != stopAfter; });
    QCOMPARE(read, stopAfter < 0 ? 5003 : stopAfter);
    // No statement of the stopped read runs on, and no transaction stays open.
    QCOMPARE(m_fixture->query(QStringLiteral("select count(*) from pg_stat_activity where datname = current_database()"
                                             " and backend_type = 'client backend' and pid <> pg_backend_pid()"
                                             " and state <> 'idle'")),
             QStringList{QStringLiteral("0")});
    // The stopped read leaves the view on its first row, A, and the session still accepts a write.
    QCOMPARE(field("合同号")->displayText(), QStringLiteral("A"));
    m_view->edit();
    field("凭证号")->setText(QStringLiteral("mine"));
    m_view->post();
    QCOMPARE(m_fixture->query(QStringLiteral("select \"凭证号\" from xmb where \"合同号\" = 'A'")),
             QStringList{QStringLiteral("mine")});
    read = 0;
    // A second full read on the same session shows nothing of the first read was left behind.
    m_view->scan([&](const Row &, const RawText *) { return ++read > 0; });
    QCOMPARE(read, 5003);
    QCOMPARE(m_errors->messages, QStringList());
}

void TestPgLedger::sharedSnapshotIsReadElsewhere()
{
    // One session keeps the server's state of a moment, as a report does for
    // its parts; another, as a part in its own process does, counts and reads
    // that moment whatever clerks posted since.
    auto sharer = std::make_unique<Tdm2>(nullptr, Tdm2::LedgerView::Closed);
    // The sharing session's view stays closed. Its connection exports its moment under a name that
    // another session can adopt.
    const QString name = sharer->ADOConnection1->store().shareSnapshot();
    QVERIFY(!name.isEmpty());
    // After the share, A is deleted, B changes to 99, and D and E are added.
    m_fixture->exec(QStringLiteral("delete from xmb where \"合同号\" = 'A'"));
    m_fixture->exec(QStringLiteral("update xmb set \"数量1\" = 99 where \"合同号\" = 'B'"));
    m_fixture->addRow(QStringLiteral("合同号, 数量1"), {QStringLiteral("D"), 1});
    m_fixture->addRow(QStringLiteral("合同号, 数量1"), {QStringLiteral("E"), 1});
    // The sharer still counts the three rows of its moment, not the four now stored.
    QCOMPARE(sharer->ADOQuery1->storedCount(), 3);

    // Reads every row through a stream. 合同号 is shown from rowWithTexts and 数量1 from row.
    auto rowsSeen = [](QueryDataset &view) {
        QStringList seen;
        QueryDataset::Stream rows(view);
        while (rows.next())
            seen << view.fieldByName(QStringLiteral("合同号"))->displayText(rows.rowWithTexts()) + u' '
                    + view.fieldByName(QStringLiteral("数量1"))->displayText(rows.row());
        return seen;
    };
    Tdm2 part(nullptr, Tdm2::LedgerView::Closed);
    // Adopting the name before any read makes this session see the shared moment: A, B and C in
    // their stored order.
    part.ADOConnection1->store().useSnapshot(name);
    QCOMPARE(part.ADOQuery1->storedCount(), 3);
    QCOMPARE(rowsSeen(*part.ADOQuery1), (QStringList{QStringLiteral("A 10"), QStringLiteral("B 10"), QStringLiteral("C 10")}));
    // Without it, what is stored now.
    Tdm2 now(nullptr, Tdm2::LedgerView::Closed);
    // A fresh session sees B, C, D and E. They are sorted before comparing because their order is
    // not checked here.
    QCOMPARE(now.ADOQuery1->storedCount(), 4);
    QStringList stored = rowsSeen(*now.ADOQuery1);
    stored.sort();
    QCOMPARE(stored, (QStringList{QStringLiteral("B 99"), QStringLiteral("C 10"), QStringLiteral("D 1"), QStringLiteral("E 1")}));
    // Once the sharing session is gone, so is its moment: a refusal, never
    // the rows of another moment.
    sharer.reset();
    Tdm2 late(nullptr, Tdm2::LedgerView::Closed);
    late.ADOConnection1->store().useSnapshot(name);
    // Both the count and the first step of a stream must throw.
    QVERIFY_THROWS_EXCEPTION(ProviderError, late.ADOQuery1->storedCount());
    QVERIFY_THROWS_EXCEPTION(ProviderError, QueryDataset::Stream(*late.ADOQuery1).next());
    // The refusals come as exceptions, and the error handler stays empty.
    QCOMPARE(m_errors->messages, QStringList());
}

void TestPgLedger::ledgerComesInStoredOrderWhateverOthersRead_data()
{
    QTest::addColumn<bool>("stillReading"); // whether the other program's read is still going on
    QTest::newRow("another program reading half way") << true;
    QTest::newRow("another program stopped half way") << false;
}

void TestPgLedger::ledgerComesInStoredOrderWhateverOthersRead()
{
    QFETCH(bool, stillReading);
    // The small server is made once and kept for every data row, and each row creates a fresh
    // database on it.
    if (!m_smallServer)
        m_smallServer = std::make_unique<test::PgCluster>(QStringList{QStringLiteral("shared_buffers=1MB")});
    const QString url = m_smallServer->createDatabase();
    ledgerfile::create(url);
    // No init rows go here, which the size check of 5000 below confirms.
    ledgerfile::addSyntheticRows(url, 5000, 3);
    // Points this test's data module at the small server's database instead of the fixture's.
    QSettings(m_fixture->dir() + QStringLiteral("/zarn.ini"), QSettings::IniFormat)
        .setValue(QStringLiteral("database/url"), url);
    // ctid order is the rows' physical order in the table, the order the view must match.
    const QStringList stored = m_smallServer->query(
        url, QStringLiteral("select \"凭证号\" || ' ' || \"合同号\" from xmb order by ctid"));
    QCOMPARE(stored.size(), 5000);

    // Another program, with the server's default settings, reads half the ledger.
    PgConnection other(url);
    // With synchronized scans, a later sequential scan of a large table may start where this one
    // stands and wrap around, yielding rows in another order.
    other.exec(QStringLiteral("set synchronize_seqscans = on"));
    other.exec(QStringLiteral("begin"));
    other.exec(QStringLiteral("declare half cursor for select * from xmb"));
    // The cursor reads half the table and stops there, leaving its scan position halfway.
    QCOMPARE(other.exec(QStringLiteral("fetch 2500 from half")).rows(), 2500);
    // Committing closes the cursor, so the other program has stopped halfway rather than still
    // reading.
    if (!stillReading)
        other.exec(QStringLiteral("commit"));

    openLedger();
    QStringList shown;
    for (int i = 0; i < m_view->recordCount(); ++i) {
        const Row row = m_view->rowAt(i);
        shown << field("凭证号")->displayText(row) + u' ' + field("合同号")->displayText(row);
    }
    // The view lists the rows in ctid order rather than starting halfway.
    QCOMPARE(shown, stored);
    // After opening, the current row is the first stored row.
    QCOMPARE(field("凭证号")->displayText(), stored.first().section(u' ', 0, 0));
}

int main(int argc, char **argv)
{
    // Given --post-rows and a clerk name, the binary acts as one clerk process for
    // twoClerksPostAtOnce instead of running the tests.
    if (argc == 3 && qstrcmp(argv[1], "--post-rows") == 0) {
        // This process also gets an application object before its data module opens.
        QCoreApplication app(argc, argv);
        return postRows(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestPgLedger test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pgledger.moc"
