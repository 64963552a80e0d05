#pragma once

#include <QString>
#include <QtGlobal>

namespace zarn::ledgercopy {

// What a copy moved, as checked on the target afterwards.
struct Summary
{
    qint64 rows = 0;
    qint64 users = 0;
};

// Copies the ledger and its users from one store to another (file or
// server, either way). Refuses a target that already has a ledger, and a
// target file that is the source. A file is built under a temporary name and
// takes its name, with the source file's permissions, once checked. After
// copying, reads the target back and compares the row counts and the sum of
// every numeric column with the source's; a difference raises.
Summary copy(const QString &from, const QString &to);

} // namespace zarn::ledgercopy
