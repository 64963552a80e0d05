#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <QMetaObject>
#include <exception>
#include <memory>
#include <typeinfo>

namespace zarn::test {

// What a program run to its end printed and returned.
struct ProgramRun
{
    int code = -1; // -1 for a crash, -2 for a program that did not end
    QString errors;
    QString output;
};

// Runs a program in a folder and waits for its end, at most ten minutes (a
// checking build on a busy machine is slow); one that does not end is
// killed and gives -2, so that a test fails instead of reading half a file.
// `inChild`, when given, runs in the child before the program starts.
ProgramRun runProgram(const QString &program, const QStringList &arguments, const QString &directory,
                      const std::function<void()> &inChild = {});

// A temporary working directory holding a fresh zarn.mdb (unless asked for
// none); the process works in it while the fixture lives. A test program
// may put the ledgers on the tests' PostgreSQL cluster instead: each
// fixture then gets a fresh database, named by a zarn.ini in the directory,
// and the helpers below run on the server (the file's rowid in their SQL
// standing for the server's hidden key).
class LedgerFixture
{
public:
    enum class File { Ledger, None };
    explicit LedgerFixture(File file = File::Ledger);
    ~LedgerFixture();

    // Called once, before the first fixture, by a program that tests the server.
    static void useServer();
    static bool onServer();
    QString url() const { return m_url; } // of the server's database; empty for a file

    QString path() const; // of zarn.mdb
    QString dir() const { return m_dir.path(); }

    // Runs SQL on the file through a connection of its own, as another
    // process would.
    void exec(const QString &sql, const QVariantList &values = {}) const;
    // The rows of a query, each as its columns' texts joined by "|" (Null as "NULL").
    QStringList query(const QString &sql) const;
    qint64 count(const QString &table = QStringLiteral("xmb")) const;

    // Replaces the (empty or not) ledger table by one whose 入库数量 must not
    // be negative, so that the database refuses a post.
    void refuseNegativeStockIn() const;

    // Adds a ledger row; columns are named in `columns`, comma separated.
    void addRow(const QString &columns, const QVariantList &values) const;

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
    QString m_url;
};

// Runs the event loop until it has been idle, as between two user actions,
// so that the work done when the application becomes idle runs: until a
// turn of the loop in which it was about to wait handled no event.
void runUntilIdle();

// Sets the stores' lock wait while it lives, so that a lock test waits as
// long as it chooses instead of 5 s. Connections read it when they open.
class LockWait
{
public:
    explicit LockWait(int milliseconds);
    ~LockWait();
    LockWait(const LockWait &) = delete;
    LockWait &operator=(const LockWait &) = delete;

private:
    int m_previous;
};

// Runs `call` and tells whether it raised an E carrying exactly `message`;
// what happened instead is written to the test log, so that
// QVERIFY(expectError<E>(...)) fails with the reason.
template<typename E, typename Call>
[[nodiscard]] bool expectError(Call &&call, const QString &message)
{
    QString problem;
    try {
        call();
        problem = QStringLiteral("no error was raised");
    } catch (const E &error) {
        if (error.message() == message)
            return true;
        problem = QStringLiteral("the message was '%1'").arg(error.message());
    } catch (const std::exception &error) {
        problem = QStringLiteral("an error of another kind was raised (%1: %2)")
                      .arg(QString::fromLatin1(typeid(error).name()), QString::fromLocal8Bit(error.what()));
    }
    qWarning("expected the error '%s': %s", qPrintable(message), qPrintable(problem));
    return false;
}

// Collects what the application's error handler would show.
class ErrorRecorder
{
public:
    ErrorRecorder();
    ~ErrorRecorder();
    QStringList messages;
};

// Answers every message box the application shows with its first button
// (or the one captioned `answer`) and records the box's text.
class MessageBoxCatcher
{
public:
    explicit MessageBoxCatcher(const QString &answer = {});
    ~MessageBoxCatcher();
    void setAnswer(const QString &answer) { m_answer = answer; }
    QStringList texts;
    QStringList captions;

private:
    QString m_answer;
    QMetaObject::Connection m_connection;
};

} // namespace zarn::test
