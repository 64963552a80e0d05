#include "platform/db/pgcopyrows.h"

#include "platform/db/errors.h"

#include <QtEndian>
#include <cstring>

namespace zarn {

namespace {

// The binary copy format opens with this signature, a 32-bit flags word
// and the length of a header extension; each row is a 16-bit column count
// (-1 after the last row), then per column a 32-bit length (-1 for Null)
// and that many bytes.
constexpr char kSignature[] = "PGCOPY\n\377\r\n";
constexpr size_t kSignatureSize = 11;

} // namespace

PgCopyRows::PgCopyRows(PgConnection &connection, int columns)
    : m_connection(connection), m_values(size_t(columns))
{
}

PgCopyRows::~PgCopyRows()
{
    if (m_running)
        m_connection.cancelCopyOut();
}

void PgCopyRows::unreadable()
{
    throw ProviderError(QStringLiteral("数据库服务器发来的数据无法读取"));
}

bool PgCopyRows::nextMessage()
{
    // A copy that ended, or failed, has nothing left to cancel.
    m_running = false;
    if (!m_connection.copyOut(m_message))
        return false;
    m_running = true;
    m_at = m_message.data();
    m_end = m_at + m_message.size();
    return true;
}

void PgCopyRows::skipHeader()
{
    // The flags' upper half names what a reader must understand; this one
    // understands none of it.
    if (m_end - m_at < qptrdiff(kSignatureSize + 8) || std::memcmp(m_at, kSignature, kSignatureSize) != 0
        || (qFromBigEndian<quint32>(m_at + kSignatureSize) & 0xffff0000u) != 0)
        unreadable();
    const quint32 extension = qFromBigEndian<quint32>(m_at + kSignatureSize + 4);
    m_at += kSignatureSize + 8;
    if (quint64(m_end - m_at) < extension)
        unreadable();
    m_at += extension;
    m_headerRead = true;
}

bool PgCopyRows::next()
{
    // The server sends a row in one message; the header comes with the first.
    while (m_at == m_end) {
        if (!m_running || !nextMessage())
            return false;
        if (!m_headerRead)
            skipHeader();
    }
    if (m_end - m_at < 2)
        unreadable();
    const qint16 count = qFromBigEndian<qint16>(m_at);
    m_at += 2;
    if (count == -1) {
        // The end of the rows; the copy's own end and outcome follow.
        if (m_at != m_end || nextMessage())
            unreadable();
        return false;
    }
    if (count != qint16(m_values.size()))
        unreadable();
    for (PgValue &value : m_values) {
        if (m_end - m_at < 4)
            unreadable();
        const qint32 length = qFromBigEndian<qint32>(m_at);
        m_at += 4;
        if (length < 0) {
            value = PgValue{};
            continue;
        }
        if (m_end - m_at < length)
            unreadable();
        value = PgValue{m_at, length};
        m_at += length;
    }
    return true;
}

} // namespace zarn
