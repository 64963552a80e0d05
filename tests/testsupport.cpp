/*
 * Test helpers. LedgerFixture gives each test a temporary working directory whose ledger is either
 * a zarn.mdb file or a fresh database on the shared PostgreSQL cluster; useServer() makes that
 * choice once for the whole process. Its exec and query go to SQLite directly, or to PgCluster
 * after serverSql has rewritten the SQL. runUntilIdle drives the event loop until a turn in which
 * it would wait delivered no event. LockWait, ErrorRecorder and MessageBoxCatcher each install a
 * process-wide setting, handler or connection in their constructor and remove it in their
 * destructor, and runProgram runs a child process with a time limit.
 */
#include "tests/testsupport.h"

#include "data/ledgerschema.h"
#include "platform/widgets/application.h"
#include "platform/db/errorhandler.h"
#include "platform/db/errors.h"
#include "platform/db/lockwait.h"
#include "platform/db/sqlitefile.h"
#include "platform/db/statement.h"
#include "tests/pgcluster.h"
#include "data/ledgerfile/ledgerfile.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QUuid>
#include <sqlite3.h>
#include <stdexcept>

#include <QProcess>

namespace zarn::test {

namespace {

// Binds `value` as the test's SQL means it: Null, a whole number, a double or text.
void bindValue(Statement &statement, int index, const QVariant &value)
{
    // Null is checked before the type, so a null QVariant of any type binds as SQL NULL.
    if (value.isNull()) {
        statement.bindNull(index);
        return;
    }
    switch (value.metaType().id()) {
    // Bool is grouped with the integers, so true binds as 1 and false as 0.
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        statement.bindInt64(index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        statement.bindDouble(index, value.toDouble());
        break;
    // Every other type, such as QString or QDate, binds as the text its toString() gives.
    default:
        statement.bindText(index, value.toString());
        break;
    }
}

// A column of the current row as text, "NULL" for Null.
QString cellText(sqlite3_stmt *statement, int column)
{
    // SQLITE_TEXT and SQLITE_BLOB both reach the default branch and are read as UTF-8, with the
    // byte count as the length rather than a terminating zero.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return QStringLiteral("NULL");
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        // Goes through QVariant so a double prints as Qt prints it, for example 2.5 as "2.5" and
        // 25.0 as "25".
        return QVariant(sqlite3_column_double(statement, column)).toString();
    default:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    }
}

} // namespace

namespace {

bool &serverChosen()
{
    // A function-local static gives one flag per process. It is false until useServer(), and every
    // fixture and helper reads it.
    static bool server = false;
    return server;
}

// The file's SQL for the server: `?` placeholders numbered, rowid as the key.
QString serverSql(QString sql)
{
    // The match is on the whole word only: "select rowid from xmb" becomes "select zarn_id from
    // xmb", while an identifier such as my_rowid is left alone.
    static const QRegularExpression rowid(QStringLiteral("\\browid\\b"));
    sql.replace(rowid, QStringLiteral("zarn_id"));
    QString numbered;
    int count = 0;
    // quoted flips at each single quote, so a ? inside a string literal is kept as it is, and a
    // doubled '' flips twice and leaves the state unchanged. For example, "values (?, '?', ?)"
    // becomes "values ($1, '?', $2)".
    bool quoted = false;
    for (const QChar c : sql) {
        if (c == u'\'')
            quoted = !quoted;
        if (c == u'?' && !quoted)
            numbered += u'$' + QString::number(++count);
        else
            numbered += c;
    }
    return numbered;
}

} // namespace

void LedgerFixture::useServer()
{
    serverChosen() = true;
}

bool LedgerFixture::onServer()
{
    return serverChosen();
}

LedgerFixture::LedgerFixture(File file)
    : m_previousDir(QDir::currentPath())
{
    // Throws instead of going on, because every path the fixture uses lives in this directory.
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary directory");
    if (onServer()) {
        // On the server, ledgerfile::create gets the database URI in place of a file path, and
        // File::None leaves the database empty. zarn.ini is written into the directory so that
        // code working in it finds the database.
        m_url = PgCluster::shared().createDatabase();
        if (file == File::Ledger)
            ledgerfile::create(m_url);
        QSettings ini(m_dir.filePath(QStringLiteral("zarn.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("database/url"), m_url);
    } else if (file == File::Ledger) {
        ledgerfile::create(path());
    }
    // This is the last step, after the ledger exists. The process works in the directory until the
    // destructor returns it to m_previousDir.
    QDir::setCurrent(m_dir.path());
}

LedgerFixture::~LedgerFixture()
{
    QDir::setCurrent(m_previousDir);
}

QString LedgerFixture::path() const
{
    return m_dir.filePath(QStringLiteral("zarn.mdb"));
}

void LedgerFixture::exec(const QString &sql, const QVariantList &values) const
{
    if (onServer()) {
        PgCluster::shared().exec(m_url, serverSql(sql), values);
        return;
    }
    // Each call opens and closes a connection of its own. The values bind to ?1, ?2, … in list
    // order.
    const SqliteFile file = openSqliteFile(path(), SqliteAccess::ReadWrite);
    Statement statement(file.get(), sql);
    for (int i = 0; i < int(values.size()); ++i)
        bindValue(statement, i + 1, values[i]);
    // Steps through every result row and drops it, so a statement that returns rows still runs to
    // its end.
    while (statement.step()) {
    }
}

QStringList LedgerFixture::query(const QString &sql) const
{
    if (onServer())
        return PgCluster::shared().query(m_url, serverSql(sql));
    // Uses the same one-call connection as exec; each row's cells are formatted by cellText and
    // joined with "|".
    const SqliteFile file = openSqliteFile(path(), SqliteAccess::ReadWrite);
    Statement statement(file.get(), sql);
    QStringList rows;
    while (statement.step()) {
        QStringList cells;
        for (int i = 0; i < sqlite3_column_count(statement.handle()); ++i)
            cells << cellText(statement.handle(), i);
        rows << cells.join(u'|');
    }
    return rows;
}

qint64 LedgerFixture::count(const QString &table) const
{
    // The table name goes between double quotes as given. When the query yields no row, value(0)
    // is an empty string, which converts to 0; ["3"] gives 3.
    return query(QStringLiteral("select count(*) from \"%1\"").arg(table)).value(0).toLongLong();
}

void LedgerFixture::refuseNegativeStockIn() const
{
    // The check column is quoted with the SQLite dialect on both paths.
    const LedgerSchema schema(SqlDialect::Sqlite);
    const QString stockIn = schema.quoted(QStringLiteral("数量1"));
    if (onServer()) {
        // Every row is deleted first, so that no existing row can make the added check fail.
        exec(QStringLiteral("delete from %1").arg(schema.quoted(schema.ledgerTable())));
        exec(QStringLiteral("alter table %1 add check (%2 >= 0)").arg(schema.quoted(schema.ledgerTable()), stockIn));
        return;
    }
    // SQLite cannot add a check to an existing table, so the table is dropped and declared again
    // with the check. Existing rows are lost on this path as on the server path.
    exec(QStringLiteral("drop table %1").arg(schema.quoted(schema.ledgerTable())));
    exec(QStringLiteral("create table %1 (%2, check (%3 >= 0))")
             .arg(schema.quoted(schema.ledgerTable()), schema.ledgerColumnDeclarations().join(QStringLiteral(", ")),
                  stockIn));
}

void LedgerFixture::addRow(const QString &columns, const QVariantList &values) const
{
    QStringList quoted;
    // Each name is trimmed and put in double quotes, and SkipEmptyParts drops empty pieces. "合同号,
    // 卡号," gives ("合同号", "卡号") values (?, ?), with one ? per column.
    for (const QString &c : columns.split(u',', Qt::SkipEmptyParts))
        quoted << u'"' + c.trimmed() + u'"';
    exec(QStringLiteral("insert into xmb (%1) values (%2)")
             .arg(quoted.join(QStringLiteral(", ")),
                  QStringList(quoted.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
         values);
}

namespace {

// Counts the events the application delivers.
class EventCounter final : public QObject
{
public:
    int count = 0;

protected:
    // Installed on the application, the filter sees every event delivered to any object. Returning
    // false lets each event through.
    bool eventFilter(QObject *, QEvent *) override
    {
        ++count;
        return false;
    }
};

} // namespace

void runUntilIdle()
{
    // The dispatcher announces each turn in which it has no posted event
    // left and would wait; the work done on idle runs then. Each such turn
    // is ended at once, and the loop ends after one that delivered nothing.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    EventCounter events;
    QCoreApplication::instance()->installEventFilter(&events);
    QEventLoop loop;
    // seen starts at -1, so the first announcement never ends the loop, even when nothing has been
    // delivered yet.
    int turnsLeft = 10000; // a loop that never settles (a timer of no interval) still returns
    int seen = -1;
    // On each aboutToBlock the lambda quits when no event arrived since the previous turn, or when
    // the turn budget runs out. Otherwise it records the count and calls wakeUp, so the dispatcher
    // starts another turn instead of blocking.
    const QMetaObject::Connection turns =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
            if (events.count == seen || --turnsLeft == 0) {
                loop.quit();
                return;
            }
            seen = events.count;
            dispatcher->wakeUp();
        });
    loop.exec();
    // Both are undone before returning because `events` and `loop` are locals that go away with
    // this call.
    QObject::disconnect(turns);
    QCoreApplication::instance()->removeEventFilter(&events);
}

LockWait::LockWait(int milliseconds)
    : m_previous(lockWaitMs())
{
    setLockWaitMs(milliseconds);
}

LockWait::~LockWait()
{
    setLockWaitMs(m_previous);
}

ErrorRecorder::ErrorRecorder()
{
    // While the recorder lives, each error handed to the handler is recorded as its messageOf text
    // instead of being shown. The destructor installs an empty handler.
    setErrorHandler([this](const std::exception &error) { messages << messageOf(error); });
}

ErrorRecorder::~ErrorRecorder()
{
    setErrorHandler({});
}

MessageBoxCatcher::MessageBoxCatcher(const QString &answer)
    : m_answer(answer)
{
    // The connection has no context object, so the destructor must disconnect it before `this`
    // goes.
    m_connection = QObject::connect(Application::instance(), &Application::messageBoxAboutToShow,
                                    [this](QMessageBox *box) {
                                        texts << box->text();
                                        captions << box->windowTitle();
                                        // value(0) gives null for a box without buttons. A button
                                        // whose caption equals m_answer takes the place of the
                                        // first button; if several match, the last one wins.
                                        QAbstractButton *button = box->buttons().value(0);
                                        for (QAbstractButton *b : box->buttons())
                                            if (b->text() == m_answer)
                                                button = b;
                                        // The click waits for a zero-delay timer, so it happens
                                        // once the box is showing and running its own event loop.
                                        // The timer belongs to the button, so a box that is
                                        // destroyed first drops the click.
                                        QTimer::singleShot(0, button, &QAbstractButton::click);
                                    });
}

MessageBoxCatcher::~MessageBoxCatcher()
{
    QObject::disconnect(m_connection);
}

ProgramRun runProgram(const QString &program, const QStringList &arguments, const QString &directory,
                      const std::function<void()> &inChild)
{
    QProcess process;
    // setChildProcessModifier runs inChild in the child process after fork and before the program
    // is executed.
    process.setWorkingDirectory(directory);
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(program, arguments);
    // After ten minutes the process is killed and reaped. The result is then -2, with the message
    // in errors and no output.
    if (!process.waitForFinished(10 * 60 * 1000)) {
        process.kill();
        process.waitForFinished();
        return {-2, QStringLiteral("%1 did not end").arg(program), {}};
    }
    // A crash gives -1 whatever the exit code. Standard error and standard output are read once
    // the process has ended and are decoded as UTF-8.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError()), QString::fromUtf8(process.readAllStandardOutput())};
}

} // namespace zarn::test
