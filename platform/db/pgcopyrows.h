#pragma once

#include "platform/db/pgconnection.h"
#include "platform/db/pgvalues.h"

#include <vector>

namespace zarn {

// The rows of a running binary COPY … TO STDOUT, one at a time as the
// server sends them, so that the server writes the next rows while these
// are converted.
class PgCopyRows final
{
public:
    PgCopyRows(PgConnection &connection, int columns);
    ~PgCopyRows();
    PgCopyRows(const PgCopyRows &) = delete;
    PgCopyRows &operator=(const PgCopyRows &) = delete;

    // Reads the next row into values(); false after the last.
    bool next();
    // One per column, valid until the next call.
    const PgValue *values() const { return m_values.data(); }

    // Raises the error of data from the server that cannot be read.
    [[noreturn]] static void unreadable();

private:
    bool nextMessage();
    void skipHeader();

    PgConnection &m_connection;
    PgCopyData m_message;
    const char *m_at = nullptr;
    const char *m_end = nullptr;
    std::vector<PgValue> m_values;
    bool m_running = true;
    bool m_headerRead = false;
};

} // namespace zarn
