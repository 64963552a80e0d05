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
// The code of the connection's last failed call; a write the system refused
// for lack of room (which the engine may report as an I/O error) counts as
// a full disk.
int engineErrorCode(sqlite3 *db);
// The error of the connection's last failed call.
ProviderError engineError(sqlite3 *db);

} // namespace zarn
