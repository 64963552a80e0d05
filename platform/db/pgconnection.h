#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace zarn {

// A result of the server; frees itself.
class PgResult final
{
public:
    explicit PgResult(PGresult *result = nullptr) : m_result(result) {}
    PgResult(PgResult &&other) noexcept : m_result(std::exchange(other.m_result, nullptr)) {}
    PgResult &operator=(PgResult &&other) noexcept;
    PgResult(const PgResult &) = delete;
    PgResult &operator=(const PgResult &) = delete;
    ~PgResult();

    PGresult *get() const { return m_result; }
    int rows() const;

private:
    PGresult *m_result = nullptr;
};

// One message of a COPY … TO STDOUT; frees itself.
class PgCopyData final
{
public:
    PgCopyData() = default;
    PgCopyData(const PgCopyData &) = delete;
    PgCopyData &operator=(const PgCopyData &) = delete;
    ~PgCopyData();

    const char *data() const { return m_data; }
    int size() const { return m_size; }
    void reset(char *data = nullptr, int size = 0);

private:
    char *m_data = nullptr;
    int m_size = 0;
};

// A parameter sent as text; nullopt sends Null.
using PgParameter = std::optional<QByteArray>;

// One session with a PostgreSQL server through libpq. The connection string
// is a libpq URI or key=value string; passwords come the way libpq takes
// them (the string itself, PGPASSWORD, ~/.pgpass) and never appear in a
// message. Each statement waits at most lockWaitMs() for a lock, and a
// table read whole starts at its first stored row, whatever other sessions
// read. Every failure raises ProviderError with the user's words for the
// server's reason. A session the server ended between statements (a
// restart) is replaced before the next statement is sent; a statement that
// may have reached the server is never sent twice.
class PgConnection final
{
public:
    explicit PgConnection(const QString &connectionString);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    PgResult exec(const QString &sql);
    // Parameters as $1, $2, …; results in binary when asked.
    PgResult exec(const QString &sql, const std::vector<PgParameter> &parameters, bool binaryResult = false);
    // A text as an SQL literal, quoted and escaped for this session.
    QString literal(const QString &text) const;

    // Sends `data` (COPY's text format) to a running COPY … FROM STDIN.
    void copyData(const QByteArray &data);
    void copyEnd();
    // Waits for the next message of a running COPY … TO STDOUT; false after
    // its last one, once the statement is known to have succeeded.
    bool copyOut(PgCopyData &data);
    // Ends a running COPY … TO STDOUT early and drops what it still sends;
    // the transaction it ran in is left failed.
    void cancelCopyOut() noexcept;

    PGconn *handle() const { return m_conn; }

private:
    void startSession();
    void reconnect();
    void reconnectIfLost();
    // Sends a statement through `send` (a PQsend… call) and waits for its result.
    PgResult run(const std::function<int()> &send);
    PgResult checked(PGresult *result) const;
    // Waits for the results of the statement sent last.
    PGresult *collectResults();
    QString errorText(const PGresult *result) const;
    [[noreturn]] void fail(const QString &reason) const;

    PGconn *m_conn = nullptr;
    // Whether the session was inside a transaction after the last statement.
    bool m_inTransaction = false;
};

// The statements of one transaction; rolls back unless committed.
class PgTransaction final
{
public:
    explicit PgTransaction(PgConnection &connection);
    ~PgTransaction();
    PgTransaction(const PgTransaction &) = delete;
    PgTransaction &operator=(const PgTransaction &) = delete;
    void commit();

private:
    PgConnection &m_connection;
    bool m_open = false;
};

QString pgQuoted(const QString &identifier);

} // namespace zarn
