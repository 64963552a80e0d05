#pragma once

#include "platform/db/errors.h"

struct sqlite3;

namespace zarn {

// The user-facing text of an engine failure: Chinese for what a user can
// meet (a locked, read-only, full, damaged or unreadable store, a missing
// table), with the engine's own text added where it says more than the
// engine's generic text for that kind of failure; other failures (a refused
// value, a bad statement) keep the engine's text.
QString engineErrorText(int code, const QString &engineText);
// The error of the connection's last failed call.
ProviderError engineError(sqlite3 *db);

} // namespace zarn
