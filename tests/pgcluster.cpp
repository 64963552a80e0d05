/*
 * Starts a private PostgreSQL cluster in a temporary folder for the tests. initdb creates it, and
 * pg_hba.conf is rewritten so that only zarn signs in by trust. pg_ctl starts it with its Unix
 * socket in that folder and no TCP. A detached shell watchdog stops it and removes the folder once
 * this process is gone, and run() goes through runuser as postgres when started as root. url(),
 * exec() and query() reach the server through PgConnection, and shared() keeps one cluster per
 * process.
 */
#include "tests/pgcluster.h"

#include "platform/db/pgconnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QVersionNumber>
#include <libpq-fe.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace zarn::test {

namespace {

// The newest server installed the Debian way.
QString serverBinaries()
{
    // Keeps the highest version folder that has an initdb. An entry that is not a version parses
    // to a null version, which never beats one already found; with folders 15 and 16, 16/bin wins.
    QString best;
    QVersionNumber bestVersion;
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber version = QVersionNumber::fromString(entry);
        if (QFile::exists(root.filePath(entry + QStringLiteral("/bin/initdb"))) && version > bestVersion) {
            bestVersion = version;
            best = root.filePath(entry + QStringLiteral("/bin"));
        }
    }
    if (best.isEmpty())
        throw std::runtime_error("no PostgreSQL server installed (Debian package postgresql)");
    return best;
}

} // namespace

PgCluster::PgCluster(const QStringList &settings)
    : m_dir(QDir::tempPath() + QStringLiteral("/zarn-pg-XXXXXX")), m_bin(serverBinaries())
{
    // QTemporaryDir replaces the XXXXXX with random characters and is invalid when it cannot
    // create the folder.
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder for the cluster");
    // initdb refuses to run as root, so the folder is handed to postgres, and every command run()
    // starts goes through runuser as that user.
    if (geteuid() == 0) {
        const passwd *user = getpwnam("postgres");
        if (!user)
            throw std::runtime_error("no user postgres to run the server as");
        if (chown(QFile::encodeName(m_dir.path()).constData(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("cannot hand the cluster's folder to postgres");
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    // --no-sync here and fsync=off below give up durability for speed; the data is thrown away
    // with the folder anyway.
    run(m_bin + QStringLiteral("/initdb"),
        {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("zarn"), QStringLiteral("-E"),
         QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--auth-local=trust"),
         QStringLiteral("--no-sync")});
    // Only the superuser signs in without a password.
    QFile hba(data + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write pg_hba.conf");
    // The first matching line wins, so zarn is matched by trust before the catch-all line, and
    // every other role, such as clerk, needs a scram-sha-256 password.
    hba.write("local all zarn trust\nlocal all all scram-sha-256\n");
    hba.close();
    // An empty listen_addresses turns TCP off, so the socket that -k puts in m_dir is the only way
    // in. The caller's settings are appended as further -c options after the defaults.
    QString options = QStringLiteral("-k %1 -c listen_addresses= -c fsync=off -c max_connections=40").arg(m_dir.path());
    for (const QString &setting : settings)
        options += QStringLiteral(" -c ") + setting;
    run(m_bin + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), data, QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")),
         QStringLiteral("-w"), QStringLiteral("-o"), options, QStringLiteral("start")});
    m_started = true;
    // A test killed before it could stop the server (a timeout, say) must
    // not leave it running: a watchdog stops it and removes the folder once
    // this process is gone.
    const QString stop = geteuid() == 0 ? QStringLiteral("runuser -u postgres -- \"$2/pg_ctl\"")
                                        : QStringLiteral("\"$2/pg_ctl\"");
    // The watchdog's parameters are $0 its name, $1 this process's pid, $2 the bin folder and $3
    // the cluster folder. kill -0 checks once a second until the pid is gone.
    QProcess::startDetached(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 1; done; "
                        "%1 -D \"$3/data\" -m immediate -w stop >/dev/null 2>&1; rm -rf \"$3\"")
             .arg(stop),
         QStringLiteral("zarn-pg-watchdog"), QString::number(QCoreApplication::applicationPid()), m_bin,
         m_dir.path()});
    // The role is created through the superuser's trust login, and createDatabase makes it the
    // owner of every test database.
    exec(url(), QStringLiteral("create role clerk login password '%1'").arg(QLatin1String(kClerkPassword)));
}

PgCluster::~PgCluster()
{
    // An immediate stop skips the shutdown checkpoint. A failure is only logged, since a
    // destructor must not throw; QTemporaryDir removes the folder.
    if (m_started) {
        try {
            run(m_bin + QStringLiteral("/pg_ctl"), {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")),
                                                   QStringLiteral("-m"), QStringLiteral("immediate"),
                                                   QStringLiteral("-w"), QStringLiteral("stop")});
        } catch (const std::exception &error) {
            qWarning("the test cluster did not stop: %s", error.what());
        }
    }
}

void PgCluster::run(const QString &program, const QStringList &arguments) const
{
    QProcess process;
    // Merging the channels puts the server tool's error output into the text that a failure's
    // exception carries.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir.path());
    if (geteuid() == 0)
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program}
                          + arguments);
    else
        process.start(program, arguments);
    // Each command gets two minutes. A timeout, a crash or a nonzero exit each throw with the
    // command's output.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(QStringLiteral("%1 failed: %2")
                                     .arg(program, QString::fromLocal8Bit(process.readAll()))
                                     .toStdString());
}

void PgCluster::restart() const
{
    // A fast restart drops open connections, and -w waits until the server is running again.
    run(m_bin + QStringLiteral("/pg_ctl"), {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")),
                                           QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                                           QStringLiteral("restart")});
}

QString PgCluster::url(const QString &database, const QString &user) const
{
    return QStringLiteral("postgresql://%1@/%2?host=%3").arg(user, database, m_dir.path());
}

QString PgCluster::unreachableUrl() const
{
    // No socket exists in that folder, so a connection fails, taking at most the two-second
    // timeout.
    return QStringLiteral("postgresql://zarn@/postgres?host=%1&connect_timeout=2")
        .arg(m_dir.filePath(QStringLiteral("nothing-here")));
}

QString PgCluster::createDatabase()
{
    // A per-cluster counter numbers the databases, so each call gets a name not used before in
    // this cluster.
    const QString name = QStringLiteral("ledger%1").arg(++m_databases);
    exec(url(), QStringLiteral("create database %1 owner clerk").arg(name));
    return url(name);
}

void PgCluster::exec(const QString &url, const QString &sql, const QVariantList &values) const
{
    PgConnection connection(url);
    std::vector<PgParameter> parameters;
    // A null QVariant becomes a null parameter. Any other value is sent as the UTF-8 bytes of its
    // text.
    for (const QVariant &value : values)
        parameters.push_back(value.isNull() ? PgParameter() : PgParameter(value.toString().toUtf8()));
    connection.exec(sql, parameters);
}

QStringList PgCluster::query(const QString &url, const QString &sql) const
{
    PgConnection connection(url);
    const PgResult result = connection.exec(sql, {});
    QStringList rows;
    for (int i = 0; i < result.rows(); ++i) {
        QStringList cells;
        for (int c = 0; c < PQnfields(result.get()); ++c) {
            if (PQgetisnull(result.get(), i, c)) {
                cells << QStringLiteral("NULL");
                continue;
            }
            QString text = QString::fromUtf8(PQgetvalue(result.get(), i, c));
            // numerics as the file shows them: no trailing zeros after the point
            if (PQftype(result.get(), c) == 1700 && text.contains(u'.')) {
                while (text.endsWith(u'0'))
                    text.chop(1);
                if (text.endsWith(u'.'))
                    text.chop(1);
            }
            cells << text;
        }
        // Each row is one string with its cells joined by |, and Nulls appear as NULL.
        rows << cells.join(u'|');
    }
    return rows;
}

PgCluster &PgCluster::shared()
{
    // The cluster is created on first use, so a test program that never asks for it starts no
    // server. The post routine deletes it when the QCoreApplication is destroyed, which stops the
    // server.
    static PgCluster *cluster = nullptr;
    if (!cluster) {
        cluster = new PgCluster;
        qAddPostRoutine([] {
            delete cluster;
            cluster = nullptr;
        });
    }
    return *cluster;
}

} // namespace zarn::test
