/*
 * Presents a data source's dataset to Qt views as a flat table whose columns are its fields marked
 * visible. attach runs at construction and whenever the data source reports a new dataset. It
 * drops the old connections, rebuilds the columns and row count, and turns each dataset
 * notification into the matching model signal. Cells are read on demand through a one-row cache
 * that each notification clears.
 */
#include "platform/widgets/datasetmodel.h"

#include "platform/widgets/datasource.h"
#include "platform/db/field.h"
#include "platform/db/querydataset.h"

namespace zarn {

DatasetModel::DatasetModel(DataSource *source, QObject *parent)
    : QAbstractTableModel(parent), m_source(source)
{
    connect(source, &DataSource::datasetChanged, this, &DatasetModel::attach);
    attach();
}

QueryDataset *DatasetModel::dataset() const
{
    return m_source ? m_source->dataset() : nullptr;
}

void DatasetModel::attach()
{
    // Everything is rebuilt inside one reset, so views drop their state even when there is no new
    // dataset and the model ends empty.
    beginResetModel();
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_columns.clear();
    m_cachedPosition = -1;
    m_rows = 0;
    if (QueryDataset *ds = dataset()) {
        m_rows = ds->recordCount();
        for (int i = 0; i < ds->fieldCount(); ++i)
            if (ds->field(i)->def().visible)
                m_columns.push_back(ds->field(i));
        // Each notification drops the cached row, because the row at a cached position may now
        // hold other values.
        auto forget = [this] { m_cachedPosition = -1; };
        // The dataset reports after the fact; the model follows at once.
        m_connections << connect(ds, &QueryDataset::reset, this, [this, forget] {
            forget();
            beginResetModel();
            // dataset() is read again here, so a data source that no longer exists gives zero
            // rows.
            m_rows = dataset() ? dataset()->recordCount() : 0;
            endResetModel();
        });
        m_connections << connect(ds, &QueryDataset::rowInserted, this, [this, forget](int position) {
            forget();
            // m_rows changes only between begin and end, so views see the old count at begin and
            // the new one at end. For example, an insert at position 3 of 10 rows calls begin(3,
            // 3) and then reports 11 rows.
            beginInsertRows({}, position, position);
            ++m_rows;
            endInsertRows();
        });
        m_connections << connect(ds, &QueryDataset::rowRemoved, this, [this, forget](int position) {
            forget();
            beginRemoveRows({}, position, position);
            --m_rows;
            endRemoveRows();
        });
        m_connections << connect(ds, &QueryDataset::rowChanged, this, [this, forget](int position) {
            forget();
            // A changed row repaints all of its columns.
            emit dataChanged(index(position, 0), index(position, columnCount() - 1));
        });
        auto indicator = [this, forget] {
            forget();
            // The check skips the signal with no rows, where the range would run from 0 to -1.
            if (rowCount() > 0)
                emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
        };
        m_connections << connect(ds, &QueryDataset::stateChanged, this, indicator);
        m_connections << connect(ds, &QueryDataset::currentChanged, this, indicator);
    }
    endResetModel();
}

Field *DatasetModel::fieldAt(int column) const
{
    // Out-of-range columns give nullptr, which data, headerData and flags each treat as no field.
    return column >= 0 && column < int(m_columns.size()) ? m_columns[size_t(column)] : nullptr;
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

const Row &DatasetModel::rowAt(int position) const
{
    // A view asks for a row's cells one after the other: keep the last row.
    if (position != m_cachedPosition) {
        // This assumes a dataset is present; data checks that before calling.
        m_cache = dataset()->rowAt(position);
        m_cachedPosition = position;
    }
    return m_cache;
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    const Field *field = fieldAt(index.column());
    // An invalid index has column -1, so fieldAt has already given nullptr for it.
    if (!index.isValid() || !field || !dataset())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return field->displayText(rowAt(index.row()));
    case Qt::EditRole:
        return field->editText(rowAt(index.row()));
    case Qt::TextAlignmentRole:
        // Numbers align right and everything else left, both centred vertically.
        return QVariant::fromValue(Qt::AlignVCenter | (field->isNumeric() ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        const Field *field = fieldAt(section);
        if (role == Qt::DisplayRole && field)
            return field->label().isEmpty() ? field->name() : field->label();
        return {};
    }
    return {};
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Editability depends only on the column's field, never on the row.
    if (const Field *field = fieldAt(index.column()); field && field->canModify())
        flags |= Qt::ItemIsEditable;
    return flags;
}

} // namespace zarn
