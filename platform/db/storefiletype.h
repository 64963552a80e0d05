#pragma once

#include <QString>

namespace zarn {

// Raises ProviderError unless `path` names an ordinary file (through any
// links), saying what it is instead: missing, a folder, a device or pipe,
// a loop of links. A ledger file is opened only after this look, so that
// a pipe or a device is never opened (it could block or never end).
void checkLedgerFileType(const QString &path);

} // namespace zarn
