#include "report/ledgersource.h"

#include "platform/db/field.h"
#include "platform/db/querydataset.h"

namespace zarn {

LedgerReportSource::LedgerReportSource(QueryDataset *view)
    : m_view(view)
{
}

bool LedgerReportSource::first()
{
    // A closed view prints as a view without rows.
    if (!m_view || !m_view->isActive())
        return false;
    m_view->first(); // settles a pending row first; a refused post ends the run
    return !m_view->eof();
}

void LedgerReportSource::next()
{
    m_view->next();
}

bool LedgerReportSource::eof() const
{
    return !m_view || !m_view->isActive() || m_view->eof();
}

int LedgerReportSource::recordCount() const
{
    return m_view ? m_view->recordCount() : 0;
}

void LedgerReportSource::beginWalk()
{
    m_fields.clear();
    if (m_view)
        m_view->setMovesDeferred(true);
}

void LedgerReportSource::showCurrent()
{
    if (m_view)
        m_view->announceMoves();
}

void LedgerReportSource::endWalk()
{
    if (m_view)
        m_view->setMovesDeferred(false);
}

QString LedgerReportSource::text(const QString &field) const
{
    if (!m_view)
        return {};
    // Each element asks for its field by name on every row: look it up once.
    auto known = m_fields.constFind(field);
    if (known == m_fields.constEnd())
        known = m_fields.insert(field, m_view->findField(field));
    const Field *f = *known;
    return f ? f->displayText() : QString(); // a field that cannot be shown prints nothing
}

} // namespace zarn
