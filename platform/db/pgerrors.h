#pragma once

#include <QString>

typedef struct pg_result PGresult;

namespace zarn {

// The server's words without libpq's severity markers ("FATAL:", "ERROR:")
// and line breaks.
QString pgReason(const char *text);

// The user's words for a failed statement: Chinese by the error's SQLSTATE
// for what a user can meet (a lock held by another clerk, a server shut down
// or restarted, a full disk, a lost connection), with the server's text
// added as a detail; other failures (a refused value, a bad statement) keep
// the server's text. `result` may be null; `connectionText` is libpq's
// message for the connection.
QString pgStatementErrorText(const PGresult *result, const char *connectionText, bool connectionLost);

// The user's words for a connection or login that failed.
QString pgConnectErrorText(const char *connectionText);

} // namespace zarn
