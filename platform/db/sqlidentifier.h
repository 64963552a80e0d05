#pragma once

#include <QString>

namespace zarn {

// `identifier` as a quoted SQL identifier: both the ledger file's engine and
// the PostgreSQL server take the standard double-quoted form, with an inner
// quote doubled.
QString sqlQuoted(const QString &identifier);

} // namespace zarn
