#include "platform/db/pgconnection.h"

#include "platform/db/errors.h"
#include "platform/db/pgerrors.h"
#include "platform/db/sqlidentifier.h"
#include "platform/db/lockwait.h"
#include "platform/db/storeaccess.h"

#include <libpq-fe.h>

namespace zarn {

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
        const QString reason = pgConnectErrorText(PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        throw ProviderError(QStringLiteral("无法连接数据库服务器：%1").arg(reason));
    }
    // The server's notices (a rollback with nothing to roll back) are for
    // no one here; by default libpq prints them.
    PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
    startSession();
}

void PgConnection::startSession()
{
    PQsetClientEncoding(m_conn, "UTF8");
    // A scan of a large table may otherwise start where another session's
    // scan is (or stopped) and wrap around: the rows would come in another
    // order than they are stored, and two readers of the same ledger, such
    // as the parts of one report, would disagree on it.
    checked(PQexec(m_conn, QStringLiteral("set lock_timeout = %1; set synchronize_seqscans = off")
                               .arg(lockWaitMs())
                               .toUtf8()
                               .constData()));
    m_inTransaction = false;
}

void PgConnection::reconnect()
{
    PQreset(m_conn);
    m_inTransaction = false;
    if (PQstatus(m_conn) != CONNECTION_OK)
        fail(QStringLiteral("无法连接数据库服务器：%1").arg(pgConnectErrorText(PQerrorMessage(m_conn))));
    startSession();
}

void PgConnection::reconnectIfLost()
{
    // A server restarted under a running application has ended the session
    // and said so; reading what it sent meanwhile shows the loss before
    // anything is sent, so the statement goes on a new session instead of
    // failing. Nothing is outstanding here, so nothing waits.
    for (int reads = 0; reads < 2 && PQstatus(m_conn) == CONNECTION_OK; ++reads)
        if (PQconsumeInput(m_conn) != 1)
            break;
    if (PQstatus(m_conn) != CONNECTION_BAD)
        return;
    const bool inTransaction = m_inTransaction;
    reconnect();
    // The statements before this one went with the old session.
    if (inTransaction)
        fail(QStringLiteral("与数据库服务器的连接已断开，未完成的修改没有保存，请再试一次"));
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

void PgConnection::fail(const QString &reason) const
{
    throw ProviderError(reason);
}

QString PgConnection::errorText(const PGresult *result) const
{
    return pgStatementErrorText(result, PQerrorMessage(m_conn), PQstatus(m_conn) == CONNECTION_BAD);
}

PgResult PgConnection::checked(PGresult *raw) const
{
    PgResult result(raw);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN
        || status == PGRES_COPY_OUT)
        return result;
    fail(errorText(raw));
}

PgResult PgConnection::run(const std::function<int()> &send)
{
    reconnectIfLost();
    const bool outsideTransaction = !m_inTransaction;
    if (!send()) {
        // Refused before it left: on a session that broke meanwhile, and
        // outside a transaction, it goes once more on a new one.
        if (!(outsideTransaction && PQstatus(m_conn) == CONNECTION_BAD))
            fail(errorText(nullptr));
        reconnect();
        if (!send())
            fail(errorText(nullptr));
    }
    return checked(collectResults());
}

PGresult *PgConnection::collectResults()
{
    // As PQexec: the first error, else the last result; a COPY's start ends
    // the wait, as its data follows.
    PGresult *kept = nullptr;
    while (PGresult *next = PQgetResult(m_conn)) {
        const ExecStatusType status = PQresultStatus(next);
        if (kept && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
            PQclear(next);
        } else {
            PQclear(kept);
            kept = next;
        }
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH)
            break;
    }
    const PGTransactionStatusType transaction = PQtransactionStatus(m_conn);
    m_inTransaction = transaction == PQTRANS_INTRANS || transaction == PQTRANS_INERROR;
    return kept;
}

PgResult PgConnection::exec(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    return run([&] { return PQsendQuery(m_conn, text.constData()); });
}

PgResult PgConnection::exec(const QString &sql, const std::vector<PgParameter> &parameters, bool binaryResult)
{
    const QByteArray text = sql.toUtf8();
    std::vector<const char *> values;
    std::vector<int> lengths;
    values.reserve(parameters.size());
    for (const PgParameter &p : parameters) {
        values.push_back(p ? p->constData() : nullptr);
        lengths.push_back(p ? int(p->size()) : 0);
    }
    return run([&] {
        return PQsendQueryParams(m_conn, text.constData(), int(parameters.size()), nullptr, values.data(),
                                 lengths.data(), nullptr, binaryResult ? 1 : 0);
    });
}

QString PgConnection::literal(const QString &text) const
{
    const QByteArray utf8 = text.toUtf8();
    char *escaped = PQescapeLiteral(m_conn, utf8.constData(), size_t(utf8.size()));
    if (!escaped)
        fail(pgReason(PQerrorMessage(m_conn)));
    const QString result = QString::fromUtf8(escaped);
    PQfreemem(escaped);
    return result;
}

void PgConnection::copyData(const QByteArray &data)
{
    if (PQputCopyData(m_conn, data.constData(), int(data.size())) != 1)
        fail(errorText(nullptr));
}

void PgConnection::copyEnd()
{
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        fail(errorText(nullptr));
    // The copy's own outcome, then nothing more.
    PgResult last(PQgetResult(m_conn));
    while (PGresult *more = PQgetResult(m_conn))
        PQclear(more);
    if (PQresultStatus(last.get()) != PGRES_COMMAND_OK)
        fail(errorText(last.get()));
}

bool PgConnection::copyOut(PgCopyData &data)
{
    char *buffer = nullptr;
    const int size = PQgetCopyData(m_conn, &buffer, 0);
    if (size >= 0) {
        data.reset(buffer, size);
        return true;
    }
    data.reset();
    // -1 is the copy's end, -2 a failure; either way its outcome follows.
    const PgResult last(collectResults());
    if (size == -2 || PQresultStatus(last.get()) != PGRES_COMMAND_OK)
        fail(errorText(last.get()));
    return false;
}

void PgConnection::cancelCopyOut() noexcept
{
    // Without a cancel the server would send every remaining row; should
    // the cancel come too late, those rows are read and dropped instead.
    if (PGcancel *cancel = PQgetCancel(m_conn)) {
        char reason[256];
        PQcancel(cancel, reason, int(sizeof reason));
        PQfreeCancel(cancel);
    }
    char *buffer = nullptr;
    while (PQgetCopyData(m_conn, &buffer, 0) >= 0)
        PQfreemem(buffer);
    PQclear(collectResults());
}

PgCopyData::~PgCopyData()
{
    PQfreemem(m_data);
}

void PgCopyData::reset(char *data, int size)
{
    PQfreemem(m_data);
    m_data = data;
    m_size = size;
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
