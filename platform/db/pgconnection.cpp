#include "platform/db/pgconnection.h"

#include "platform/db/errors.h"
#include "platform/db/sqlidentifier.h"
#include "platform/db/lockwait.h"
#include "platform/db/storeaccess.h"

#include <libpq-fe.h>

namespace zarn {

namespace {

// The server's own words without libpq's severity prefix and line ends.
QString reasonOf(const char *text)
{
    QString reason = QString::fromUtf8(text ? text : "").trimmed();
    for (const char *prefix : {"ERROR:", "FATAL:"})
        if (reason.startsWith(QLatin1String(prefix)))
            reason = reason.mid(qsizetype(qstrlen(prefix))).trimmed();
    return reason.replace(u'\n', u' ');
}

} // namespace

QString pgQuoted(const QString &identifier)
{
    return sqlQuoted(identifier);
}

PgResult &PgResult::operator=(PgResult &&other) noexcept
{
    if (this != &other) {
        PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

PgResult::~PgResult()
{
    PQclear(m_result);
}

int PgResult::rows() const
{
    return m_result ? PQntuples(m_result) : 0;
}

PgConnection::PgConnection(const QString &connectionString)
{
    m_conn = PQconnectdb(connectionString.toUtf8().constData());
    if (!m_conn)
        throw ProviderError(QStringLiteral("无法连接数据库服务器：内存不足"));
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString reason = reasonOf(PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        throw ProviderError(QStringLiteral("无法连接数据库服务器：%1").arg(reason));
    }
    startSession();
}

void PgConnection::startSession()
{
    PQsetClientEncoding(m_conn, "UTF8");
    checked(PQexec(m_conn, QStringLiteral("set lock_timeout = %1").arg(lockWaitMs()).toUtf8().constData()));
}

void PgConnection::reconnectIfLost()
{
    // A server restarted under a running application: the next statement
    // gets a new session instead of the same error for the rest of the run.
    if (PQstatus(m_conn) != CONNECTION_BAD)
        return;
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        fail(QStringLiteral("无法连接数据库服务器：%1").arg(reasonOf(PQerrorMessage(m_conn))));
    startSession();
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

void PgConnection::fail(const QString &reason) const
{
    throw ProviderError(reason);
}

PgResult PgConnection::checked(PGresult *raw) const
{
    PgResult result(raw);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN)
        return result;
    const char *primary = raw ? PQresultErrorField(raw, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    fail(reasonOf(primary ? primary : PQerrorMessage(m_conn)));
}

PgResult PgConnection::exec(const QString &sql)
{
    reconnectIfLost();
    return checked(PQexec(m_conn, sql.toUtf8().constData()));
}

PgResult PgConnection::exec(const QString &sql, const std::vector<PgParameter> &parameters, bool binaryResult)
{
    reconnectIfLost();
    std::vector<const char *> values;
    std::vector<int> lengths;
    values.reserve(parameters.size());
    for (const PgParameter &p : parameters) {
        values.push_back(p ? p->constData() : nullptr);
        lengths.push_back(p ? int(p->size()) : 0);
    }
    return checked(PQexecParams(m_conn, sql.toUtf8().constData(), int(parameters.size()), nullptr, values.data(),
                                lengths.data(), nullptr, binaryResult ? 1 : 0));
}

QString PgConnection::literal(const QString &text) const
{
    const QByteArray utf8 = text.toUtf8();
    char *escaped = PQescapeLiteral(m_conn, utf8.constData(), size_t(utf8.size()));
    if (!escaped)
        fail(reasonOf(PQerrorMessage(m_conn)));
    const QString result = QString::fromUtf8(escaped);
    PQfreemem(escaped);
    return result;
}

void PgConnection::copyData(const QByteArray &data)
{
    if (PQputCopyData(m_conn, data.constData(), int(data.size())) != 1)
        fail(reasonOf(PQerrorMessage(m_conn)));
}

void PgConnection::copyEnd()
{
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        fail(reasonOf(PQerrorMessage(m_conn)));
    // The copy's own outcome, then nothing more.
    PgResult last(PQgetResult(m_conn));
    while (PGresult *more = PQgetResult(m_conn))
        PQclear(more);
    if (PQresultStatus(last.get()) != PGRES_COMMAND_OK) {
        const char *primary = PQresultErrorField(last.get(), PG_DIAG_MESSAGE_PRIMARY);
        fail(reasonOf(primary ? primary : PQerrorMessage(m_conn)));
    }
}

PgTransaction::PgTransaction(PgConnection &connection)
    : m_connection(connection)
{
    m_connection.exec(QStringLiteral("begin"));
    m_open = true;
}

PgTransaction::~PgTransaction()
{
    if (m_open)
        PQclear(PQexec(m_connection.handle(), "rollback"));
}

void PgTransaction::commit()
{
    m_connection.exec(QStringLiteral("commit"));
    m_open = false;
}

} // namespace zarn
