/*
 * Holds the dataset a window's controls are bound to, announces each replacement, and on request
 * puts a browsing dataset into edit when automatic editing is on.
 */
#include "platform/widgets/datasource.h"

#include "platform/db/querydataset.h"

namespace zarn {

DataSource::DataSource(const QString &objectName, QObject *parent)
    : QObject(parent)
{
    setObjectName(objectName);
}

void DataSource::setDataset(QueryDataset *dataset)
{
    m_dataset = dataset;
    emit datasetChanged();
}

bool DataSource::edit()
{
    if (!m_dataset || !m_dataset->isActive())
        return false;
    using State = QueryDataset::State;
    if (m_dataset->state() == State::Browse && m_autoEdit)
        m_dataset->edit();
    // Reading the state afterwards means a row already in edit or insert also counts as editable.
    return m_dataset->state() == State::Edit || m_dataset->state() == State::Insert;
}

} // namespace zarn
