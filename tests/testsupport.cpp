#include "tests/testsupport.h"

#include "data/ledgerschema.h"
#include "platform/widgets/application.h"
#include "platform/db/errorhandler.h"
#include "platform/db/errors.h"
#include "platform/db/storeaccess.h"
#include "tests/pgcluster.h"
#include "tools/ledgerfile.h"

#include <QAbstractButton>
#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QUuid>
#include <stdexcept>

#include <QProcess>

namespace zarn::test {

namespace {

// Runs `work` with a fresh connection to `path`, closed afterwards.
template<typename Work>
auto withDatabase(const QString &path, Work work)
{
    const QString name = QUuid::createUuid().toString();
    const auto remover = qScopeGuard([&name] { QSqlDatabase::removeDatabase(name); });
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kLockWaitMs));
    if (!db.open())
        throw std::runtime_error(db.lastError().text().toStdString());
    return work(db);
}

} // namespace

namespace {

bool &serverChosen()
{
    static bool server = false;
    return server;
}

// The file's SQL for the server: `?` placeholders numbered, rowid as the key.
QString serverSql(QString sql)
{
    static const QRegularExpression rowid(QStringLiteral("\\browid\\b"));
    sql.replace(rowid, QStringLiteral("zarn_id"));
    QString numbered;
    int count = 0;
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
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary directory");
    if (onServer()) {
        m_url = PgCluster::shared().createDatabase();
        if (file == File::Ledger)
            ledgerfile::create(m_url);
        QSettings ini(m_dir.filePath(QStringLiteral("zarn.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("database/url"), m_url);
    } else if (file == File::Ledger) {
        ledgerfile::create(path());
    }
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
    withDatabase(path(), [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.prepare(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            throw std::runtime_error(q.lastError().text().toStdString());
        return 0;
    });
}

QStringList LedgerFixture::query(const QString &sql) const
{
    if (onServer())
        return PgCluster::shared().query(m_url, serverSql(sql));
    return withDatabase(path(), [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
        QStringList rows;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            rows << cells.join(u'|');
        }
        return rows;
    });
}

qint64 LedgerFixture::count(const QString &table) const
{
    return query(QStringLiteral("select count(*) from \"%1\"").arg(table)).value(0).toLongLong();
}

void LedgerFixture::refuseNegativeStockIn() const
{
    const LedgerSchema schema(SqlDialect::Sqlite);
    const QString stockIn = schema.quoted(QStringLiteral("数量1"));
    if (onServer()) {
        exec(QStringLiteral("delete from %1").arg(schema.quoted(schema.ledgerTable())));
        exec(QStringLiteral("alter table %1 add check (%2 >= 0)").arg(schema.quoted(schema.ledgerTable()), stockIn));
        return;
    }
    exec(QStringLiteral("drop table %1").arg(schema.quoted(schema.ledgerTable())));
    exec(QStringLiteral("create table %1 (%2, check (%3 >= 0))")
             .arg(schema.quoted(schema.ledgerTable()), schema.ledgerColumnDeclarations().join(QStringLiteral(", ")),
                  stockIn));
}

void LedgerFixture::addRow(const QString &columns, const QVariantList &values) const
{
    QStringList quoted;
    for (const QString &c : columns.split(u',', Qt::SkipEmptyParts))
        quoted << u'"' + c.trimmed() + u'"';
    exec(QStringLiteral("insert into xmb (%1) values (%2)")
             .arg(quoted.join(QStringLiteral(", ")),
                  QStringList(quoted.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
         values);
}

void runUntilIdle()
{
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

ErrorRecorder::ErrorRecorder()
{
    setErrorHandler([this](const std::exception &error) { messages << messageOf(error); });
}

ErrorRecorder::~ErrorRecorder()
{
    setErrorHandler({});
}

MessageBoxCatcher::MessageBoxCatcher(const QString &answer)
    : m_answer(answer)
{
    m_connection = QObject::connect(Application::instance(), &Application::messageBoxAboutToShow,
                                    [this](QMessageBox *box) {
                                        texts << box->text();
                                        captions << box->windowTitle();
                                        QAbstractButton *button = box->buttons().value(0);
                                        for (QAbstractButton *b : box->buttons())
                                            if (b->text() == m_answer)
                                                button = b;
                                        QTimer::singleShot(0, button, &QAbstractButton::click);
                                    });
}

MessageBoxCatcher::~MessageBoxCatcher()
{
    QObject::disconnect(m_connection);
}

ProgramRun runProgram(const QString &program, const QStringList &arguments, const QString &directory)
{
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(program, arguments);
    if (!process.waitForFinished(10 * 60 * 1000)) {
        process.kill();
        process.waitForFinished();
        return {-2, QStringLiteral("%1 did not end").arg(program), {}};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError()), QString::fromUtf8(process.readAllStandardOutput())};
}

} // namespace zarn::test
