#pragma once

#include <QStringList>

namespace zarn {

// zarn-db copy FROM TO: the arguments after "copy"; returns the exit code.
int runCopyCommand(QStringList args);

} // namespace zarn
