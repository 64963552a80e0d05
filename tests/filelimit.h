#pragma once

#include "tests/testsupport.h"

namespace zarn::test {

// In a child process about to start a program: its files cannot grow beyond
// `bytes`, so a write past it fails (EFBIG) as on a full disk, with the
// signal the system would send ignored.
void limitFileSize(qint64 bytes);

// Runs a program as runProgram does, with its files limited to `bytes`.
ProgramRun runWithFileLimit(const QString &program, const QStringList &arguments, const QString &directory,
                            qint64 bytes);

} // namespace zarn::test
