#pragma once

#include <QByteArray>
#include <QString>

// How zarn-report hands a server's connection to its part processes without
// a password on any command line: the connection string without it, and the
// password for the child's PGPASSWORD, which only the same user can read.
namespace zarn::tools {

struct PasswordHandover
{
    QString location;    // the connection string without its password
    QByteArray password; // empty when it had none
};

// A file name is handed over as it is.
PasswordHandover withoutPassword(const QString &location);

// Overwrites the password of `location` in this process's own arguments, so
// that the system's process list no longer shows it (where the list reads
// the arguments' memory, as on Linux; before this call it shows it).
void hidePasswordInArguments(int argc, char **argv, const QString &location);

} // namespace zarn::tools
