#pragma once

#include "tests/testsupport.h"

namespace zarn::test {

// Runs a program as runProgram does, in a child whose files cannot grow
// beyond `bytes`: a write past it fails (EFBIG) as on a full disk, with the
// signal the system would send ignored.
ProgramRun runWithFileLimit(const QString &program, const QStringList &arguments, const QString &directory,
                            qint64 bytes);

} // namespace zarn::test
