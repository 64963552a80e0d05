#include "platform/db/tabledataset.h"

#include "platform/db/connection.h"
#include "platform/db/datasetcheck.h"
#include "platform/db/errors.h"
#include "platform/db/storeaccess.h"

namespace zarn {

TableDataset::TableDataset(const QString &objectName, Connection *connection, const QString &tableName,
                           QObject *parent)
    : QObject(parent), m_connection(connection), m_table(tableName)
{
    setObjectName(objectName);
    connect(connection, &Connection::aboutToClose, this, &TableDataset::close);
}

void TableDataset::raise(const QString &message) const
{
    raiseDatasetError(*this, message);
}

void TableDataset::checkActive() const
{
    checkDatasetActive(*this, m_active);
}

void TableDataset::open()
{
    if (m_active)
        return;
    m_connection->open();
    TableRows table = m_connection->store().readTable(m_table);
    m_columns = std::move(table.columns);
    m_rows = std::move(table.rows);
    m_current = 0;
    m_eof = m_rows.empty();
    m_active = true;
}

void TableDataset::close()
{
    m_active = false;
    m_rows.clear();
    m_columns.clear();
    m_current = 0;
    m_eof = true;
}

void TableDataset::first()
{
    checkActive();
    m_current = 0;
    m_eof = m_rows.empty();
}

void TableDataset::next()
{
    checkActive();
    if (m_current + 1 < int(m_rows.size()))
        ++m_current;
    else
        m_eof = true;
}

bool TableDataset::eof() const
{
    checkActive();
    return m_eof;
}

int TableDataset::recordCount() const
{
    return m_active ? int(m_rows.size()) : 0;
}

QVariant TableDataset::value(int field) const
{
    checkActive();
    if (field < 0 || field >= m_columns.size())
        raise(QStringLiteral("列表索引越界 (%1)").arg(field));
    if (m_rows.empty())
        return {};
    return m_rows[size_t(m_current)][size_t(field)];
}

QString TableDataset::asString(int field) const
{
    const QVariant v = value(field);
    if (v.isNull())
        throw VariantError(QStringLiteral("不能进行变量转换: 类型 (%1) 到 类型 (%2)")
                               .arg(QStringLiteral("Null"), QStringLiteral("String")));
    return v.toString();
}

bool TableDataset::locate(const QString &column, const QString &value)
{
    checkActive();
    qsizetype field = -1;
    for (qsizetype i = 0; i < m_columns.size() && field < 0; ++i)
        if (m_columns[i].compare(column, Qt::CaseInsensitive) == 0)
            field = i;
    if (field < 0)
        raise(QStringLiteral("未发现字段 '%1'").arg(column));
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const QVariant &cell = m_rows[i][size_t(field)];
        if (!cell.isNull() && cell.toString() == value) {
            m_current = int(i);
            m_eof = false;
            return true;
        }
    }
    return false;
}

} // namespace zarn
