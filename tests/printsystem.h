#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace zarn::test {

// A print system (CUPS) of the tests' own: a scheduler on a socket in a
// temporary folder with one queue, zarn-test, that prints to /dev/null.
// Programs reach it through CUPS_SERVER=server(). Stopped when the object
// goes.
class PrintSystem
{
public:
    PrintSystem();
    ~PrintSystem();
    PrintSystem(const PrintSystem &) = delete;
    PrintSystem &operator=(const PrintSystem &) = delete;

    static bool installed();
    bool isRunning() const { return m_running; }
    QString server() const { return m_dir.filePath(QStringLiteral("cups.sock")); }
    // Runs a CUPS command (lpadmin, cupsdisable, cupsreject…) on this system.
    bool command(const QString &program, const QStringList &arguments) const;

    static constexpr const char *kQueue = "zarn-test";

private:
    QTemporaryDir m_dir;
    QProcess m_scheduler;
    bool m_running = false;
};

} // namespace zarn::test
