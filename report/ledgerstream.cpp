/*
 * Reads the ledger's stored rows through one stream at a time and checks every step against the
 * row count taken at construction. first() replaces the stream and restarts the count, read()
 * serves both first() and next(), and text() shows fields of the current row through a name cache.
 */
#include "report/ledgerstream.h"

#include "platform/db/errors.h"
#include "platform/db/field.h"

#include <limits>

namespace zarn {

namespace {

const QString kChangedMeanwhile = QStringLiteral("账本在生成报表期间被修改，请重新生成报表");

} // namespace

LedgerStreamSource::LedgerStreamSource(QueryDataset &view)
    : m_view(view)
{
    const qint64 count = m_view.storedCount();
    if (count > std::numeric_limits<int>::max())
        throw Error(QStringLiteral("账本的行数太多，无法生成报表"));
    m_count = int(count);
}

bool LedgerStreamSource::first()
{
    m_stream.reset(); // its reader goes before the next one starts
    m_stream = std::make_unique<QueryDataset::Stream>(m_view);
    m_read = 0;
    read();
    return !m_eof;
}

void LedgerStreamSource::next()
{
    read();
}

void LedgerStreamSource::read()
{
    m_eof = !m_stream->next();
    if (!m_eof)
        ++m_read;
    // Both checks run on every step. Reading past m_count fails at once, and an end that comes
    // early fails when eof arrives. With m_count 3, a fourth row raises Error, and so does an end
    // after two rows.
    if (m_read > m_count || (m_eof && m_read != m_count))
        throw Error(kChangedMeanwhile);
}

void LedgerStreamSource::expectCount(int rows) const
{
    if (rows != m_count)
        throw Error(kChangedMeanwhile);
}

QString LedgerStreamSource::text(const QString &field) const
{
    auto known = m_fields.constFind(field);
    if (known == m_fields.constEnd())
        known = m_fields.insert(field, m_view.findField(field));
    const Field *f = *known;
    return f ? f->displayText(m_stream->rowWithTexts()) : QString(); // a field that cannot be shown prints nothing
}

} // namespace zarn
