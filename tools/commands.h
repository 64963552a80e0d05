#pragma once

#include <QStringList>

// The subcommands of zarn-db beside init, one file each. Each takes the
// arguments after its name and returns the process's exit code: 0 done,
// 1 failed, 2 wrong usage.
namespace zarn::tools {

int exportCommand(QStringList args); // export FILE.xlsx|FILE.csv [--contract TEXT]
int backupCommand(QStringList args); // backup DEST
int checkCommand(QStringList args);  // check [FILE]
int userCommand(QStringList args);   // user add|passwd|remove|list|hash-all …
int importCommand(QStringList args); // import FILE [--sheet NAME] [--table NAME] [--columns MAP] ...

} // namespace zarn::tools
