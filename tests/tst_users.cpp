// The clerks' accounts: zarn-db user and init --user on a file and on the
// tests' own PostgreSQL cluster, passwords asked on a pseudo-terminal or read
// from standard input and stored as hashes; the clerks' role working with
// only the grants zarn-db prints; no password on a part process's command line.
#include "data/dm.h"
#include "data/passwordhash.h"
#include "platform/db/errorhandler.h"
#include "platform/db/field.h"
#include "platform/db/querydataset.h"
#include "platform/db/tabledataset.h"
#include "tests/pgcluster.h"
#include "tests/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zarn;

namespace {

// Both tools are reached by the absolute paths baked in at build time through ZARN_DB_PATH and
// ZARN_REPORT_PATH, so a test can run them from any temporary working directory.
const QString kZarnDb = QStringLiteral(ZARN_DB_PATH);
const QString kZarnReport = QStringLiteral(ZARN_REPORT_PATH);

// A program run with `input` on its standard input.
test::ProgramRun runWithInput(const QString &program, const QStringList &arguments, const QString &directory,
                              const QByteArray &input, const QProcessEnvironment &environment = {})
{
    // The whole input is written and the write channel closed before waiting, so the program sees
    // end of file right after it; that is how an empty input reaches zarn-db as "no line at all"
    // rather than an empty line.
    QProcess process;
    process.setWorkingDirectory(directory);
    // Without an explicit environment the child inherits this process's environment, which is what
    // every caller except the narrow-column test wants.
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    // Waits up to 600000 ms, ten minutes; a program still running then is killed and reported
    // through the exit status below.
    if (!process.waitForFinished(600000))
        process.kill();
    // The code is -1 for a crash or a kill, so such a run never compares equal to the 0, 1 or 2
    // the tests expect; the order is code, errors, output, as the callers read them.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError()), QString::fromUtf8(process.readAllStandardOutput())};
}

// What a run on a pseudo-terminal showed and returned.
struct TerminalRun
{
    // Stays -1 when forkpty fails or the child does not exit normally.
    int code = -1;
    // The child's standard output and standard error both go to the terminal, so error messages
    // land here too, mixed with prompts and any echo.
    QString screen; // everything the terminal showed
};

// Runs zarn-db on a pseudo-terminal, typing each answer after the screen
// shows its prompt.
TerminalRun runOnTerminal(const QStringList &arguments, const QString &directory,
                          const QList<QPair<QString, QString>> &dialogue)
{
    // argv holds pointers into the byte arrays in argumentBytes, which must outlive execv; argv[0]
    // is the full program path because execv does not search PATH, and the trailing null ends the
    // list as execv requires.
    std::vector<QByteArray> argumentBytes{QFile::encodeName(kZarnDb)};
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    // Encoded before the fork, so the child only needs chdir, execv and _exit between fork and
    // exec.
    const QByteArray where = QFile::encodeName(directory);

    int terminal = -1;
    // forkpty makes the child's standard input, output and error the slave side of a new terminal
    // and hands the parent the master side, so zarn-db sees a real terminal to prompt on.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (chdir(where.constData()) == 0)
            execv(argv[0], argv.data());
        // Reached only when chdir or execv fails; _exit with 127 skips the exit handlers and
        // destructors the child inherited from this process.
        _exit(127);
    }
    TerminalRun result;
    // forkpty failed: the result keeps code -1 and an empty screen.
    if (child < 0)
        return result;
    QByteArray screen;
    // Reads until `until` is on the screen (or the program ends).
    auto readUntil = [&](const QByteArray &until) {
        while (until.isEmpty() || !screen.contains(until)) {
            pollfd ready{terminal, POLLIN, 0};
            if (poll(&ready, 1, 120000) <= 0)
                return false;
            char buffer[512];
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got <= 0)
                return until.isEmpty(); // the program ended
            screen.append(buffer, got);
        }
        return true;
    };
    // Each answer is typed only after its prompt is on the screen, once the program is asking,
    // rather than into the terminal while it may still be echoing; a missing prompt or a short
    // write stops the dialogue.
    for (const auto &[prompt, answer] : dialogue) {
        if (!readUntil(prompt.toUtf8()))
            break;
        const QByteArray typed = answer.toUtf8() + '\n';
        if (write(terminal, typed.constData(), size_t(typed.size())) != typed.size())
            break;
    }
    // Drains everything the program writes until it ends, so the final messages are on the screen
    // before the exit status is collected.
    readUntil({});
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.screen = QString::fromUtf8(screen);
    return result;
}

// Gives the one line that --password-stdin reads; an empty text yields just "\n", which the
// refusals table treats as an empty password.
QByteArray line(const QString &text)
{
    return text.toUtf8() + '\n';
}

// The stored password of `name` among "name|password" rows.
QString passwordOf(const QStringList &rows, const QString &name)
{
    // section(u'|', 1) keeps everything after the first bar, so a password that itself contains
    // '|' is returned whole; the first row with the name wins.
    for (const QString &row : rows)
        if (row.section(u'|', 0, 0) == name)
            return row.section(u'|', 1);
    // A text that no stored value equals and no hash matches, so a missing user makes the caller's
    // check fail instead of crashing.
    return QStringLiteral("(no such row)");
}

} // namespace

// A Qt Test object: each private slot is one test, and a slot ending in _data supplies the rows
// its namesake runs once each.
class TestUsers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void subcommands_data();
    void subcommands();
    void refusals_data();
    void refusals();
    void promptsOnATerminal();
    void initWithAUser_data();
    void initWithAUser();
    void hashAllKeepsEveryPassword_data();
    void hashAllKeepsEveryPassword();
    void narrowPasswordColumnIsWidenedByTheOwnerOnly();
    void clerkWorksWithTheGrantsPrinted();
    void copyToAServerPrintsTheGrants();
    void noPasswordOnAnyCommandLine();

private:
    // A fresh ledger: a file in `dir`, or a database on the cluster that
    // zarn.ini in `dir` names. Returns the location.
    QString makeLedger(bool server, const QString &dir, const QStringList &initArguments = {});
    // The users as stored: "name|password" per row.
    QStringList storedUsers(bool server, const QString &location) const;
    // A database owned by the administrator (the superuser), not by the clerk.
    QString adminDatabase();

    // The cluster every server case shares, set in initTestCase and not owned here.
    test::PgCluster *m_cluster = nullptr;
    // Counts the databases made so far, so each one gets a new name within this run.
    int m_adminDatabases = 0;
};

void TestUsers::initTestCase()
{
    // initTestCase runs before any test, so m_cluster is set before adminDatabase needs it.
    m_cluster = &test::PgCluster::shared();
}

QString TestUsers::adminDatabase()
{
    // The third call, for instance, creates "admin3"; it is created through the cluster's default
    // url, and the url of the new database is returned.
    const QString name = QStringLiteral("admin%1").arg(++m_adminDatabases);
    m_cluster->exec(m_cluster->url(), QStringLiteral("create database %1").arg(name));
    return m_cluster->url(name);
}

QString TestUsers::makeLedger(bool server, const QString &dir, const QStringList &initArguments)
{
    // A server ledger is a fresh admin database url; a file ledger is zarn.mdb inside dir.
    const QString location = server ? adminDatabase() : QDir(dir).filePath(QStringLiteral("zarn.mdb"));
    const test::ProgramRun made = test::runProgram(kZarnDb, QStringList{QStringLiteral("init"), location} + initArguments, dir);
    // A failed init is only warned about; the test's own checks on the ledger then fail.
    if (made.code != 0)
        qWarning("init failed: %s", qPrintable(made.errors));
    // Writing the url to zarn.ini lets later runs in dir find the server ledger without
    // --database.
    if (server)
        QSettings(QDir(dir).filePath(QStringLiteral("zarn.ini")), QSettings::IniFormat)
            .setValue(QStringLiteral("database/url"), location);
    return location;
}

QStringList TestUsers::storedUsers(bool server, const QString &location) const
{
    // Both paths give "name|password" rows: sqlite3's default output separates columns with '|',
    // and "-nullvalue NULL" prints a null password as NULL, which hashAllKeepsEveryPassword
    // compares against.
    const QString sql = QStringLiteral("select us, \"密码\" from new");
    if (server)
        return m_cluster->query(location, sql);
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-nullvalue"), QStringLiteral("NULL"), location, sql});
    sqlite.waitForFinished(60000);
    // Empty lines are dropped, so a table with no users gives an empty list.
    return QString::fromUtf8(sqlite.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

void TestUsers::subcommands_data()
{
    // One row per store; hashAllKeepsEveryPassword_data reuses these rows.
    QTest::addColumn<bool>("server");
    QTest::newRow("file") << false;
    QTest::newRow("server") << true;
}

void TestUsers::subcommands()
{
    QFETCH(bool, server);
    QTemporaryDir dir;
    const QString location = makeLedger(server, dir.path());
    // Every call feeds one line on standard input, even for actions that read nothing; with no
    // password given that line is empty.
    auto user = [&](const QStringList &arguments, const QString &password = QString()) {
        return runWithInput(kZarnDb, QStringList{QStringLiteral("user")} + arguments, dir.path(), line(password));
    };
    const test::ProgramRun added = user({QStringLiteral("add"), QStringLiteral("张会计"), QStringLiteral("--password-stdin")},
                                        QStringLiteral("erst Pass 一"));
    QVERIFY2(added.code == 0, qPrintable(added.errors));
    QCOMPARE(added.output, QStringLiteral("已添加用户 张会计\n"));
    QCOMPARE(user({QStringLiteral("add"), QStringLiteral("clerk2"), QStringLiteral("--password-stdin")},
                  QStringLiteral("zwei"))
                 .code,
             0);
    QStringList rows = storedUsers(server, location);
    // Exactly the two added users: a plain init, without --demo or --user, stores no users of its
    // own.
    QCOMPARE(rows.size(), 2);
    const QString firstHash = passwordOf(rows, QStringLiteral("张会计"));
    // The stored value is an Argon2id hash in its usual "$argon2id$" text form.
    QVERIFY2(firstHash.startsWith(QStringLiteral("$argon2id$")), qPrintable(rows.join(u'\n')));
    QVERIFY(!rows.join(u'\n').contains(QStringLiteral("erst")));
    QVERIFY(passwordhash::matches(firstHash, QStringLiteral("erst Pass 一")));
    // Only the case of one letter differs, so a match here would mean the comparison ignored case.
    QVERIFY(!passwordhash::matches(firstHash, QStringLiteral("erst pass 一")));

    const test::ProgramRun listed = user({QStringLiteral("list")});
    QCOMPARE(listed.code, 0);
    // One line per user, name, tab and "散列", in the order they were added.
    QCOMPARE(listed.output, QStringLiteral("张会计\t散列\nclerk2\t散列\n"));

    const test::ProgramRun changed = user({QStringLiteral("passwd"), QStringLiteral("张会计"), QStringLiteral("--password-stdin")},
                                          QStringLiteral("neu"));
    QVERIFY2(changed.code == 0, qPrintable(changed.errors));
    QCOMPARE(changed.output, QStringLiteral("已修改用户 张会计 的密码\n"));
    rows = storedUsers(server, location);
    QVERIFY(passwordhash::matches(passwordOf(rows, QStringLiteral("张会计")), QStringLiteral("neu")));
    // After passwd the old password no longer matches.
    QVERIFY(!passwordhash::matches(passwordOf(rows, QStringLiteral("张会计")), QStringLiteral("erst Pass 一")));

    // --database names the store instead of zarn.ini or ./zarn.mdb.
    QTemporaryDir elsewhere;
    // Runs in an empty directory with neither zarn.ini nor zarn.mdb, so only --database can lead
    // to the ledger; remove reads nothing, so the input is empty.
    const test::ProgramRun removed = runWithInput(
        kZarnDb, {QStringLiteral("user"), QStringLiteral("remove"), QStringLiteral("clerk2"), QStringLiteral("--database"), location},
        elsewhere.path(), {});
    QVERIFY2(removed.code == 0, qPrintable(removed.errors));
    QCOMPARE(removed.output, QStringLiteral("已删除用户 clerk2\n"));
    QCOMPARE(storedUsers(server, location).size(), 1);
}

void TestUsers::refusals_data()
{
    // Each refusal runs on both stores; code 1 marks a refusal by zarn-db after looking at the
    // store, code 2 a usage error in the arguments.
    QTest::addColumn<bool>("server");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    for (const bool server : {false, true}) {
        // Row tags read like "server: empty password", so the two stores' rows have distinct
        // names.
        const char *store = server ? "server: " : "file: ";
        auto row = [&](const char *tag, const QStringList &arguments, const QByteArray &input, int code,
                       const QString &message) {
            QTest::newRow(qPrintable(QString::fromLatin1(store) + QString::fromUtf8(tag)))
                << server << arguments << input << code << message;
        };
        const QString stdinFlag = QStringLiteral("--password-stdin");
        // refusals() adds user A before each row, so adding A again must fail.
        row("existing name", {QStringLiteral("add"), QStringLiteral("A"), stdinFlag}, "x\n", 1,
            QStringLiteral("zarn-db: 用户 A 已存在"));
        row("unknown name's password", {QStringLiteral("passwd"), QStringLiteral("Z"), stdinFlag}, "x\n", 1,
            QStringLiteral("zarn-db: 没有用户 Z"));
        row("unknown name removed", {QStringLiteral("remove"), QStringLiteral("Z")}, "", 1,
            QStringLiteral("zarn-db: 没有用户 Z"));
        // "\n" is a line that is empty; the next row's "" has no line at all, and the two get
        // different messages.
        row("empty password", {QStringLiteral("add"), QStringLiteral("B"), stdinFlag}, "\n", 1,
            QStringLiteral("zarn-db: 密码不能为空"));
        row("no password at all", {QStringLiteral("add"), QStringLiteral("B"), stdinFlag}, "", 1,
            QStringLiteral("zarn-db: 标准输入中没有密码"));
        // Without --password-stdin zarn-db asks on a terminal, and QProcess gives it a pipe, so it
        // refuses even though a line is waiting.
        row("no terminal to ask on", {QStringLiteral("add"), QStringLiteral("B")}, "x\n", 1,
            QStringLiteral("zarn-db: 标准输入不是终端，无法询问密码；请用 --password-stdin 从标准输入读一行密码"));
        // A third argument that looks like a password is a usage error; refusals() also checks
        // that it never appears in the error output.
        row("password on the command line", {QStringLiteral("add"), QStringLiteral("B"), QStringLiteral("hunter2")}, "", 2,
            QStringLiteral("zarn-db user: unexpected argument (a password is never taken from the command line)"));
        row("no name", {QStringLiteral("add"), stdinFlag}, "x\n", 2, QStringLiteral("zarn-db user: no NAME given"));
        row("unknown action", {QStringLiteral("rename")}, "", 2, QStringLiteral("zarn-db user: unknown action 'rename'"));
    }
}

void TestUsers::refusals()
{
    QFETCH(bool, server);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString location = makeLedger(server, dir.path());
    // Every row starts from a ledger holding user A with password "a".
    QCOMPARE(runWithInput(kZarnDb, {QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("A"),
                                    QStringLiteral("--password-stdin")},
                          dir.path(), "a\n")
                 .code,
             0);
    // The rows before the refused run, compared with those after it.
    const QStringList before = storedUsers(server, location);
    const test::ProgramRun refused = runWithInput(kZarnDb, QStringList{QStringLiteral("user")} + arguments, dir.path(), input);
    QCOMPARE(refused.code, code);
    // Only the first line of the error output is compared, so any further lines of help do not
    // matter.
    QCOMPARE(refused.errors.section(u'\n', 0, 0), message);
    QVERIFY(!refused.errors.contains(QStringLiteral("hunter2")));
    // No refusal writes anything to standard output.
    QCOMPARE(refused.output, QString());
    QCOMPARE(storedUsers(server, location), before); // nothing lost, nothing added
}

void TestUsers::promptsOnATerminal()
{
    QTemporaryDir dir;
    const QString location = makeLedger(false, dir.path());
    // The second prompt ends with the first prompt's text; since the first is awaited first and
    // the second is searched for in full, each answer still goes to the right prompt.
    const QString first = QStringLiteral("新密码：");
    const QString second = QStringLiteral("再输入一次新密码：");
    const TerminalRun added = runOnTerminal({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("王强")},
                                            dir.path(), {{first, QStringLiteral("Tippfehler-frei 9")},
                                                         {second, QStringLiteral("Tippfehler-frei 9")}});
    QCOMPARE(added.code, 0);
    QVERIFY2(added.screen.contains(QStringLiteral("已添加用户 王强")), qPrintable(added.screen));
    // Typed twice, shown never.
    QVERIFY2(!added.screen.contains(QStringLiteral("Tippfehler")), qPrintable(added.screen));
    QStringList rows = storedUsers(false, location);
    QCOMPARE(rows.size(), 1);
    // rows[0] is the only user, and its second section is the stored hash.
    QVERIFY(passwordhash::matches(rows[0].section(u'|', 1), QStringLiteral("Tippfehler-frei 9")));

    // Two different answers change nothing.
    const TerminalRun mistyped = runOnTerminal({QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("王强")},
                                               dir.path(), {{first, QStringLiteral("eins")}, {second, QStringLiteral("zwei")}});
    // Mismatched answers end with code 1, and the stored rows stay exactly as before.
    QCOMPARE(mistyped.code, 1);
    QVERIFY2(mistyped.screen.contains(QStringLiteral("两次输入的密码不一致，什么也没有改")), qPrintable(mistyped.screen));
    QVERIFY(!mistyped.screen.contains(QStringLiteral("eins")) && !mistyped.screen.contains(QStringLiteral("zwei")));
    QCOMPARE(storedUsers(false, location), rows);

    const TerminalRun changed = runOnTerminal({QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("王强")},
                                              dir.path(), {{first, QStringLiteral("drei")}, {second, QStringLiteral("drei")}});
    QCOMPARE(changed.code, 0);
    QVERIFY(passwordhash::matches(storedUsers(false, location)[0].section(u'|', 1), QStringLiteral("drei")));
    // The terminal echoes again after the prompt.
    const TerminalRun listed = runOnTerminal({QStringLiteral("user"), QStringLiteral("list")}, dir.path(), {});
    QCOMPARE(listed.code, 0);
    QVERIFY(listed.screen.contains(QStringLiteral("王强\t散列")));
}

void TestUsers::initWithAUser_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("file, empty") << false << QStringList() << QStringList{QStringLiteral("chef")};
    // --rows adds ledger rows but no users, so chef stays the only user.
    QTest::newRow("file, rows") << false << QStringList{QStringLiteral("--rows"), QStringLiteral("50")}
                                << QStringList{QStringLiteral("chef")};
    // With --demo the two demo users are stored first and chef after them.
    QTest::newRow("file, demo") << false << QStringList{QStringLiteral("--demo")}
                                << QStringList{QStringLiteral("管理员"), QStringLiteral("张会计"), QStringLiteral("chef")};
    QTest::newRow("server, demo") << true << QStringList{QStringLiteral("--demo")}
                                  << QStringList{QStringLiteral("管理员"), QStringLiteral("张会计"), QStringLiteral("chef")};
}

void TestUsers::initWithAUser()
{
    QFETCH(bool, server);
    QFETCH(QStringList, extra);
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    // Built by hand rather than with makeLedger because this init takes --user with a password on
    // standard input; no zarn.ini is written, so storedUsers gets the location directly.
    const QString location = server ? adminDatabase() : dir.filePath(QStringLiteral("zarn.mdb"));
    const test::ProgramRun made = runWithInput(
        kZarnDb,
        QStringList{QStringLiteral("init"), location, QStringLiteral("--user"), QStringLiteral("chef"),
                    QStringLiteral("--password-stdin")}
            + extra,
        dir.path(), "Chef-Passwort\n");
    QVERIFY2(made.code == 0, qPrintable(made.errors));
    const QStringList rows = storedUsers(server, location);
    QStringList stored;
    for (const QString &row : rows)
        stored << row.section(u'|', 0, 0);
    QCOMPARE(stored, names);
    QVERIFY(passwordhash::matches(rows.last().section(u'|', 1), QStringLiteral("Chef-Passwort")));
    QVERIFY(!rows.join(u'\n').contains(QStringLiteral("Chef-Passwort")));
    // On a server the grants the clerks' role needs are printed.
    QCOMPARE(made.output.contains(QStringLiteral("grant select on \"new\" to clerk;")), server);

    // Asked on a terminal; a mistyped second answer leaves no ledger behind.
    QTemporaryDir other;
    // A new directory, so the file can only exist if this init left it behind.
    const QString file = other.filePath(QStringLiteral("zarn.mdb"));
    const TerminalRun mistyped = runOnTerminal(
        {QStringLiteral("init"), file, QStringLiteral("--user"), QStringLiteral("chef")}, other.path(),
        {{QStringLiteral("新密码："), QStringLiteral("a")}, {QStringLiteral("再输入一次新密码："), QStringLiteral("b")}});
    QCOMPARE(mistyped.code, 1);
    // The mismatch must leave no file at all, not an empty or half-made ledger.
    QVERIFY(!QFile::exists(file));
}

void TestUsers::hashAllKeepsEveryPassword_data()
{
    // The same two rows, file and server.
    subcommands_data();
}

void TestUsers::hashAllKeepsEveryPassword()
{
    QFETCH(bool, server);
    QTemporaryDir dir;
    // The demo ledger's two users keep their passwords as plain text until hash-all runs.
    const QString location = makeLedger(server, dir.path(), {QStringLiteral("--demo")});
    // A hash made in advance, so the "hashed" row must come through unchanged.
    const QString earlier = passwordhash::hash(QStringLiteral("schon"));
    // On the server the values are bound as $1 and $2; for a file they are written into the
    // sqlite3 statement, with a null password written as SQL null.
    const QString insert = server ? QStringLiteral("insert into new values ($1, $2)") : QString();
    const QList<QPair<QString, QVariant>> extra{{QStringLiteral("blank"), QStringLiteral("")},
                                                {QStringLiteral("nobody"), QVariant()},
                                                {QStringLiteral("spaced"), QStringLiteral(" a b ")},
                                                {QStringLiteral("hashed"), earlier}};
    for (const auto &[name, password] : extra) {
        if (server) {
            m_cluster->exec(location, insert, {name, password});
        } else {
            QProcess sqlite;
            sqlite.start(QStringLiteral("sqlite3"),
                         {location, password.isNull() ? QStringLiteral("insert into new values ('%1', null)").arg(name)
                                                      : QStringLiteral("insert into new values ('%1', '%2')")
                                                            .arg(name, password.toString())});
            QVERIFY(sqlite.waitForFinished(60000) && sqlite.exitCode() == 0);
        }
    }
    const QStringList before = storedUsers(server, location);
    const test::ProgramRun hashed = runWithInput(kZarnDb, {QStringLiteral("user"), QStringLiteral("hash-all")}, dir.path(), {});
    QVERIFY2(hashed.code == 0, qPrintable(hashed.errors));
    // Four rows are converted: the two demo users, "blank" and "spaced"; the null password and the
    // row already hashed are not counted.
    QCOMPARE(hashed.output, QStringLiteral("已把 4 个明文密码换成散列\n"));
    const QStringList after = storedUsers(server, location);
    QCOMPARE(after.size(), before.size());
    for (const QString &row : before) {
        const QString name = row.section(u'|', 0, 0);
        // Everything after the first bar, so the spaces around " a b " and the empty text of
        // "blank" are kept as they were stored.
        const QString old = row.section(u'|', 1);
        const QString now = passwordOf(after, name);
        if (name == u"nobody") {
            // Both the sqlite3 path and the cluster query must print a null password as NULL for
            // this comparison to hold.
            QCOMPARE(now, QStringLiteral("NULL")); // still matches nothing
            continue;
        }
        QVERIFY2(now.startsWith(QStringLiteral("$argon2id$")), qPrintable(name + u' ' + now));
        // The same password signs in as before; another does not.
        QVERIFY2(passwordhash::matches(now, name == u"hashed" ? QStringLiteral("schon") : old), qPrintable(name));
        // A value that none of the rows was given must not match any hash.
        QVERIFY(!passwordhash::matches(now, QStringLiteral("8889")));
        if (name == u"hashed")
            QCOMPARE(now, earlier); // left as it was
    }
    // Nothing left to do the second time.
    QCOMPARE(runWithInput(kZarnDb, {QStringLiteral("user"), QStringLiteral("hash-all")}, dir.path(), {}).output,
             QStringLiteral("已把 0 个明文密码换成散列\n"));
}

void TestUsers::narrowPasswordColumnIsWidenedByTheOwnerOnly()
{
    QTemporaryDir dir;
    const QString location = makeLedger(true, dir.path(), {QStringLiteral("--demo")});
    // A ledger made before hashes: the password column of 50 characters.
    m_cluster->exec(location, QStringLiteral("alter table new alter column \"密码\" type varchar(50)"));
    m_cluster->exec(location, QStringLiteral("grant select, insert, update, delete on new to clerk"));
    // The same url with the clerk role in place of zarn; the clerk's password comes from
    // PGPASSWORD in the child's environment.
    const QString clerk = QString(location).replace(QStringLiteral("//zarn@"), QStringLiteral("//clerk@"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), QString::fromLatin1(test::PgCluster::kClerkPassword));
    const test::ProgramRun refused = runWithInput(
        kZarnDb,
        {QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("张会计"), QStringLiteral("--password-stdin"),
         QStringLiteral("--database"), clerk},
        dir.path(), "neu\n", environment);
    // Code 1, and the message gives the width 50 against the 127 characters of a hash.
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.errors.startsWith(QStringLiteral("zarn-db: 用户表 new 的密码列只有 50 个字符宽，放不下密码的散列（127 个字符）；"
                                                      "只有表的所有者（管理员的角色）能加宽它。")),
             qPrintable(refused.errors));
    // The refused change leaves the demo user's plain password untouched.
    QVERIFY(storedUsers(true, location).contains(QStringLiteral("张会计|1234")));

    // Without --database this run uses zarn.ini from makeLedger, which names the admin url, so the
    // table's owner widens the column and stores the hash.
    const test::ProgramRun widened = runWithInput(
        kZarnDb, {QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("张会计"), QStringLiteral("--password-stdin")},
        dir.path(), "neu\n");
    QVERIFY2(widened.code == 0, qPrintable(widened.errors));
    // The column is now varchar(255), as PostgreSQL's format_type names it.
    QCOMPARE(m_cluster->query(location, QStringLiteral("select format_type(atttypid, atttypmod) from pg_attribute "
                                                       "where attrelid = 'new'::regclass and attname = '密码'")),
             QStringList{QStringLiteral("character varying(255)")});
    const QString stored = m_cluster->query(location, QStringLiteral("select \"密码\" from new where us = '张会计'")).value(0);
    QVERIFY(passwordhash::matches(stored, QStringLiteral("neu")));
}

void TestUsers::clerkWorksWithTheGrantsPrinted()
{
    QTemporaryDir dir;
    const QString location = adminDatabase();
    // Init on a server prints the grants the clerks' role needs; the copy test shows their exact
    // text.
    const test::ProgramRun made = test::runProgram(kZarnDb, {QStringLiteral("init"), location, QStringLiteral("--demo")}, dir.path());
    QCOMPARE(made.code, 0);
    // The grants as printed, and nothing else for the clerk.
    QStringList grants;
    for (const QString &printed : made.output.split(u'\n'))
        if (printed.startsWith(QStringLiteral("grant ")))
            grants << printed;
    // Exactly two grant lines, one for xmb and one for new.
    QCOMPARE(grants.size(), 2);
    for (const QString &grant : grants)
        m_cluster->exec(location, grant);
    // Both tables belong to zarn, the admin role, so the clerk holds nothing beyond the grants.
    QCOMPARE(m_cluster->query(location, QStringLiteral("select tableowner from pg_tables where tablename in ('xmb', 'new')")),
             (QStringList{QStringLiteral("zarn"), QStringLiteral("zarn")}));
    // The clerk's url with the password embedded; zarn.ini in dir then makes the data module, the
    // report and the export there all connect as clerk.
    const QString clerk = QString(location).replace(QStringLiteral("//zarn@"), QStringLiteral("//clerk:%1@")
                                                                                 .arg(QLatin1String(test::PgCluster::kClerkPassword)));
    QSettings(QDir(dir.path()).filePath(QStringLiteral("zarn.ini")), QSettings::IniFormat)
        .setValue(QStringLiteral("database/url"), clerk);

    // The application's data layer: open, post a new row, change one, delete one.
    {
        // The data module is opened with dir as the current directory, where zarn.ini names the
        // clerk; the scope guard restores the old directory even when a failed QCOMPARE returns
        // early.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
        // Collects error messages reported while the block runs; none may appear when opening or
        // while posting.
        test::ErrorRecorder errors;
        Tdm2 dataModule(nullptr);
        QCOMPARE(errors.messages, QStringList());
        QueryDataset *view = dataModule.ADOQuery1;
        // The --demo ledger holds 36 rows in xmb and two users in new.
        QCOMPARE(view->recordCount(), 36);
        QCOMPARE(dataModule.ADOTable1->recordCount(), 2);
        // One row is appended, one edited and one removed, so the count in xmb ends at 36 again.
        view->append();
        view->fieldByName(QStringLiteral("合同号"))->setText(QStringLiteral("KS-CLERK"));
        view->fieldByName(QStringLiteral("数量1"))->setText(QStringLiteral("7"));
        view->post();
        view->first();
        view->edit();
        view->fieldByName(QStringLiteral("凭证号"))->setText(QStringLiteral("记-CLERK"));
        view->post();
        view->last();
        view->remove();
        QCOMPARE(errors.messages, QStringList());
    }
    QCOMPARE(m_cluster->query(location, QStringLiteral("select count(*) from xmb")), QStringList{QStringLiteral("36")});
    QCOMPARE(m_cluster->query(location, QStringLiteral("select count(*) from xmb where \"凭证号\" = '记-CLERK'")),
             QStringList{QStringLiteral("1")});

    // The report and the export under the clerk's role.
    const test::ProgramRun report = test::runProgram(kZarnReport, {QStringLiteral("-o"), QStringLiteral("l.pdf")}, dir.path());
    QVERIFY2(report.code == 0, qPrintable(report.errors));
    QVERIFY(QFile(dir.filePath(QStringLiteral("l.pdf"))).size() > 0);
    const test::ProgramRun exported = test::runProgram(kZarnDb, {QStringLiteral("export"), QStringLiteral("l.csv")}, dir.path());
    QVERIFY2(exported.code == 0, qPrintable(exported.errors));
    QVERIFY(QFile(dir.filePath(QStringLiteral("l.csv"))).size() > 0);

    // The clerk reads the users, may neither change them nor create anything.
    const QString clerkSession = QString(location).replace(QStringLiteral("//zarn@"), QStringLiteral("//clerk@"));
    qputenv("PGPASSWORD", test::PgCluster::kClerkPassword);
    const auto unset = qScopeGuard([] { qunsetenv("PGPASSWORD"); });
    // Before hash-all the demo users' passwords are still plain text, and the clerk can read them.
    QCOMPARE(m_cluster->query(clerkSession, QStringLiteral("select us, \"密码\" from new")),
             (QStringList{QStringLiteral("管理员|8888"), QStringLiteral("张会计|1234")}));
    // exec throws when the database refuses a statement, so both calls must fail.
    QVERIFY_THROWS_EXCEPTION(std::exception, m_cluster->exec(clerkSession, QStringLiteral("create table t (x int)")));
    QVERIFY_THROWS_EXCEPTION(std::exception, m_cluster->exec(clerkSession, QStringLiteral("update new set us = us")));
    // Runs in dir, where zarn.ini names the clerk, so adding a user is refused with a message
    // naming table new.
    const test::ProgramRun clerkAdds = runWithInput(kZarnDb, {QStringLiteral("user"), QStringLiteral("add"),
                                                              QStringLiteral("x"), QStringLiteral("--password-stdin")},
                                                    dir.path(), "x\n");
    QCOMPARE(clerkAdds.code, 1);
    QVERIFY2(clerkAdds.errors.contains(QStringLiteral("new")), qPrintable(clerkAdds.errors));

    // After hash-all by the administrator, the clerk reads no password.
    const test::ProgramRun hashed = runWithInput(
        kZarnDb, {QStringLiteral("user"), QStringLiteral("hash-all"), QStringLiteral("--database"), location}, dir.path(), {});
    QVERIFY2(hashed.code == 0, qPrintable(hashed.errors));
    const QStringList read = m_cluster->query(clerkSession, QStringLiteral("select \"密码\" from new"));
    QCOMPARE(read.size(), 2);
    for (const QString &password : read)
        QVERIFY2(password.startsWith(QStringLiteral("$argon2id$")) && !password.contains(QStringLiteral("8888"))
                     && !password.contains(QStringLiteral("1234")),
                 qPrintable(password));
}

void TestUsers::copyToAServerPrintsTheGrants()
{
    QTemporaryDir dir;
    const QString file = makeLedger(false, dir.path(), {QStringLiteral("--demo")});
    // A demo file ledger copied to a fresh admin database.
    const test::ProgramRun copied = test::runProgram(kZarnDb, {QStringLiteral("copy"), file, adminDatabase()}, dir.path());
    QVERIFY2(copied.code == 0, qPrintable(copied.errors));
    QStringList grants;
    for (const QString &printed : copied.output.split(u'\n'))
        if (printed.startsWith(QStringLiteral("grant ")))
            grants << printed;
    // Exactly these two grants, in this order.
    QCOMPARE(grants, (QStringList{QStringLiteral("grant select, insert, update, delete on \"xmb\" to clerk;"),
                                  QStringLiteral("grant select on \"new\" to clerk;")}));
    // Not to a file.
    const test::ProgramRun back = test::runProgram(kZarnDb, {QStringLiteral("copy"), file, dir.filePath(QStringLiteral("b.mdb"))},
                                                   dir.path());
    // Copying to a file succeeds and prints no grants.
    QCOMPARE(back.code, 0);
    QVERIFY(!back.output.contains(QStringLiteral("grant ")));
}

void TestUsers::noPasswordOnAnyCommandLine()
{
    QTemporaryDir dir;
    const QString location = adminDatabase();
    // 55,000 rows: about 2,000 pages, written by two part processes that run
    // long enough to be seen however fast the machine writes.
    const test::ProgramRun made = test::runProgram(
        kZarnDb, {QStringLiteral("init"), location, QStringLiteral("--rows"), QStringLiteral("55000")}, dir.path());
    QCOMPARE(made.code, 0);
    // A password of this run only, so that no other program's line can hold it.
    const QString role = QStringLiteral("reporter%1").arg(QRandomGenerator::global()->bounded(1000000));
    const QString secret = QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    // Created through the cluster's default url, as the superuser, because roles belong to the
    // whole cluster.
    m_cluster->exec(m_cluster->url(), QStringLiteral("create role %1 login password '%2'").arg(role, secret));
    for (const QString &printed : made.output.split(u'\n'))
        if (printed.startsWith(QStringLiteral("grant ")))
            m_cluster->exec(location, QString(printed).replace(QStringLiteral(" to clerk;"), QStringLiteral(" to %1;").arg(role)));
    // The secret rides only in the url handed to zarn-report with --database; the check is that it
    // never reaches a part process's command line.
    const QString url = QString(location).replace(QStringLiteral("//zarn@"), QStringLiteral("//%1:%2@").arg(role, secret));

    QProcess report;
    report.setWorkingDirectory(dir.path());
    // --jobs 2 makes the report split its work into two part processes.
    report.start(kZarnReport, {QStringLiteral("-o"), QStringLiteral("parts.pdf"), QStringLiteral("--jobs"), QStringLiteral("2"),
                               QStringLiteral("--database"), url});
    QVERIFY(report.waitForStarted());
    // From the moment the parts are started until the end, every command line.
    QByteArray progress;
    // Reads standard error, waiting at most one second for each piece, until the line naming the
    // two parts appears or the report ends.
    while (!progress.contains("分 2 部分") && report.state() == QProcess::Running) {
        report.waitForReadyRead(1000);
        progress += report.readAllStandardError();
    }
    QVERIFY2(progress.contains("分 2 部分"), progress.constData());
    // "N 页，分 2 部分……": the page count the report worked out.
    const QByteArray pages = QRegularExpression(QStringLiteral("(\\d+) 页，分 2 部分"))
                                 .match(QString::fromUtf8(progress))
                                 .captured(1)
                                 .toUtf8();
    const QByteArray secretBytes = secret.toUtf8();
    QSet<QString> partsSeen;
    QStringList holders;
    auto scan = [&] {
        // Every directory in /proc is tried; entries that cannot be opened, such as processes that
        // have already ended, are skipped.
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            // A command line in /proc separates its arguments with NUL bytes, which are turned
            // into spaces only for the failure message.
            const QByteArray arguments = cmdline.readAll();
            if (arguments.contains(secretBytes))
                holders << pid + u' ' + QString::fromUtf8(arguments).replace(u'\0', u' ');
            // A part process is recognised by "--part" together with the role name on its command
            // line.
            if (arguments.contains("--part") && arguments.contains(role.toUtf8()))
                partsSeen.insert(pid);
        }
    };
    // Scans about every 50 ms for as long as the report runs.
    while (report.state() == QProcess::Running) {
        scan();
        report.waitForFinished(50);
    }
    progress += report.readAllStandardError();
    QCOMPARE(report.exitCode(), 0);
    // More than 1000 pages, and the final line must name the same count that the progress line
    // gave.
    QVERIFY2(pages.toInt() > 1000 && progress.contains(pages + " 页 -> parts.pdf"), progress.constData());
    QVERIFY2(holders.isEmpty(), qPrintable(holders.join(u'\n')));
    // With no part process seen, an empty holders list would prove nothing.
    QVERIFY2(partsSeen.size() >= 1, "no part process was seen while the report ran");
}

int main(int argc, char **argv)
{
    // QCoreApplication runs the event loop QProcess relies on; qExec runs the slots in the order
    // they are declared.
    QCoreApplication app(argc, argv);
    TestUsers test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_users.moc"
