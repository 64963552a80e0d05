#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

namespace zarn::test {

// A throwaway PostgreSQL cluster of the tests' own: initdb into a temporary
// folder, listening only on a Unix socket in that folder, run as the
// unprivileged `postgres` user when the tests run as root (the server
// refuses root). Stopped and removed when the object goes.
//
// Roles: `zarn`, the superuser, signs in without a password; `clerk` needs
// the password kClerkPassword.
class PgCluster
{
public:
    // `settings` are server settings as name=value, for a test that needs a
    // server unlike the others'.
    explicit PgCluster(const QStringList &settings = {});
    ~PgCluster();
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    static constexpr const char *kClerkPassword = "s3cret-clerk";

    // A connection URI for a database and a role, no password in it.
    QString url(const QString &database = QStringLiteral("postgres"), const QString &user = QStringLiteral("zarn")) const;
    // Creates a fresh empty database and returns its URI.
    QString createDatabase();
    // A URI on which nothing listens.
    QString unreachableUrl() const;

    // Stops the server (ending every session) and starts it again.
    void restart() const;
    // Runs SQL as the superuser.
    void exec(const QString &url, const QString &sql, const QVariantList &values = {}) const;
    // Rows as their columns' texts joined by "|" (Null as "NULL").
    QStringList query(const QString &url, const QString &sql) const;

    // The process-wide cluster, started at first use and stopped at exit.
    static PgCluster &shared();

private:
    void run(const QString &program, const QStringList &arguments) const;

    QTemporaryDir m_dir;
    QString m_bin;
    int m_databases = 0;
    bool m_started = false;
};

} // namespace zarn::test
