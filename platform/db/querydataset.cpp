/*
 * Keeps a selection's rows in memory for browsing and editing. open reads every row through the
 * store's reader into a record store, and m_order maps each position to a record id. A current
 * position, bof and eof flags and a state of Inactive, Browse, Edit or Insert follow the cursor.
 * Editing works on a pending row copied from the store, or blank for an insert, and positions
 * count a pending new row. post writes through a writer made on first use and stores the row as
 * written back, pointing m_order at the new record. Calculated fields are filled by calculate
 * through a handler, and Stream and scan read rows from the server without keeping them.
 */
#include "platform/db/querydataset.h"

#include "platform/db/connection.h"
#include "platform/db/datasetcheck.h"
#include "platform/db/errors.h"

namespace zarn {

namespace {

// Refusals raised from more than one place.
constexpr QStringView kFieldNotFound = u"未发现字段 '%1'";
constexpr QStringView kReadOnlyDataset = u"不能修改只读数据集";
constexpr QStringView kNotEditing = u"数据集不在修改或插入模式";

} // namespace

QueryDataset::QueryDataset(const QString &objectName, Connection *connection, const FieldDefs &fields,
                           QObject *parent)
    : QObject(parent), m_connection(connection), m_defs(fields), m_store(fields)
{
    setObjectName(objectName);
    // The null mask is a 64-bit word with one bit per field, so more fields cannot be told apart.
    Q_ASSERT(fields.size() <= 64);
    for (int i = 0; i < int(fields.size()); ++i) {
        m_fields.push_back(std::make_unique<Field>(this, i, fields[size_t(i)]));
        // m_storedFields lists the non-calculated fields in order; matchColumns looks up only
        // these, and post chooses among them which fields it writes.
        if (!fields[size_t(i)].calculated)
            m_storedFields.push_back(i);
    }
    // An all-null row: it is read when there is no current row and is the start of every new row
    // and every row read.
    m_blank.numbers.assign(fields.size(), 0);
    m_blank.texts.assign(fields.size(), QString());
    m_blank.nulls = ~quint64(0);
    // A view outlives nothing it reads: drop the snapshot with the connection.
    connect(connection, &Connection::aboutToClose, this, &QueryDataset::close);
}

QueryDataset::~QueryDataset() = default;

void QueryDataset::raise(const QString &message) const
{
    raiseDatasetError(*this, message);
}

bool QueryDataset::canModify() const
{
    // Writing needs an open view, a reader that found the hidden key and a connection that is not
    // read-only.
    return isActive() && m_updatable && !m_connection->isReadOnly();
}

void QueryDataset::checkActive() const
{
    checkDatasetActive(*this, isActive());
}

void QueryDataset::setSelection(const Selection &selection)
{
    close();
    m_selection = selection;
}

int QueryDataset::recordCount() const
{
    if (!isActive())
        return 0;
    // A pending new row counts as a record: 10 stored rows during an insert give 11.
    return int(m_order.size()) + (m_state == State::Insert ? 1 : 0);
}

// The calculation pass's row wins, then the pending row while editing, then the stored row at the
// current position.
const Row &QueryDataset::activeRow() const
{
    if (m_calcRow)
        return *m_calcRow;
    if (m_state == State::Edit || m_state == State::Insert)
        return m_pending;
    if (!isActive() || m_order.empty())
        return m_blank;
    const quint32 id = m_order[size_t(m_current)];
    // One stored row is cached by record id, so reading several fields of the same row loads it
    // once.
    if (id != m_cacheId) {
        m_store.load(id, m_cache);
        m_cacheId = id;
    }
    return m_cache;
}

Row QueryDataset::rowAt(int position) const
{
    if (!isActive() || position < 0 || position >= recordCount())
        return m_blank;
    // Positions after a pending new row map one lower: inserting at 2 among 5 rows, position 2 is
    // the pending row and position 4 is stored row 3.
    if (m_state == State::Insert) {
        if (position == m_insertPosition)
            return m_pending;
        if (position > m_insertPosition)
            --position;
    } else if (m_state == State::Edit && position == m_current) {
        return m_pending;
    }
    Row row;
    m_store.load(m_order[size_t(position)], row);
    return row;
}

Field *QueryDataset::findField(const QString &name) const
{
    for (const auto &field : m_fields)
        if (field->name().compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

Field *QueryDataset::fieldByName(const QString &name) const
{
    if (Field *field = findField(name))
        return field;
    // Unlike findField, an unknown name raises an error instead of giving null.
    raise(kFieldNotFound.arg(name));
}

void QueryDataset::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

// While moves are deferred only a flag is set, and announceMoves later sends one currentChanged
// however many moves were made.
void QueryDataset::setCurrent(int position)
{
    m_current = position;
    if (m_movesDeferred)
        m_movePending = true;
    else
        emit currentChanged();
}

void QueryDataset::setMovesDeferred(bool deferred)
{
    m_movesDeferred = deferred;
    if (!deferred)
        announceMoves();
}

void QueryDataset::announceMoves()
{
    if (m_movePending) {
        m_movePending = false;
        emit currentChanged();
    }
}

// ---- open and close -------------------------------------------------------

std::vector<int> QueryDataset::matchColumns(const std::vector<StoreColumn> &columns) const
{
    // Only stored fields get a column; calculated ones keep -1, which readPgValues reads as no
    // stored value.
    std::vector<int> columnOfField(m_defs.size(), -1);
    const int count = int(columns.size());
    for (int field : m_storedFields) {
        const FieldDef &def = m_defs[size_t(field)];
        int found = -1;
        // An exact name is looked for across all columns first, so among columns differing only in
        // case, the one spelled as the field wins.
        for (int c = 0; c < count && found < 0; ++c)
            if (columns[size_t(c)].name == def.name)
                found = c;
        for (int c = 0; c < count && found < 0; ++c)
            if (columns[size_t(c)].name.compare(def.name, Qt::CaseInsensitive) == 0)
                found = c;
        if (found < 0)
            raise(kFieldNotFound.arg(def.label));
        const ColumnType &column = columns[size_t(found)].type;
        if (!columnFits(def.type, column)) {
            raise(QStringLiteral("字段 '%1' 类型不匹配, 希望类型: %2, 实际类型: %3")
                      .arg(def.label, expectedTypeName(def.type), column.typeName));
        }
        columnOfField[size_t(field)] = found;
    }
    return columnOfField;
}

void QueryDataset::calculate(Row &row)
{
    // Calculated fields are set to null first, so one the handler leaves alone reads as null
    // rather than keeping an older value.
    for (const auto &field : m_fields)
        if (field->isCalculated())
            row.setNull(field->index(), true);
    if (!m_calcHandler)
        return;
    // While the handler runs, activeRow and rowForWrite use this row, so fields read and write it
    // instead of the current one; the pointer is cleared on a throw too, so it never outlives the
    // call.
    m_calcRow = &row;
    try {
        m_calcHandler();
    } catch (...) {
        m_calcRow = nullptr;
        throw;
    }
    m_calcRow = nullptr;
}

void QueryDataset::open()
{
    if (isActive())
        return;
    // A view whose connection is closed opens it itself.
    m_connection->open();

    std::unique_ptr<SnapshotReader> reader = m_connection->store().read(m_selection, m_defs);
    // Each stored field must find a column of a fitting type, or the open fails before any row is
    // read.
    reader->setColumnOfField(matchColumns(reader->columns()));
    m_updatable = reader->updatable();
    m_largestDecimal = m_connection->store().largestDecimal();
    // The writer is made again, for the current selection's table, on the next write.
    m_writer.reset();

    m_store.clear();
    m_order.clear();
    invalidateCache();
    Row row = m_blank;
    std::vector<RawText> texts(m_store.textFields().size());
    reader->readAhead();
    try {
        // One Row is reused for every record; next overwrites its values, and the record store
        // copies them on append.
        while (reader->next(row, texts)) {
            // The calculate handler reads numbers only; texts go straight
            // from the store's buffers into the record store.
            calculate(row);
            m_order.push_back(m_store.append(row, texts.data()));
        }
    } catch (...) {
        m_store.clear();
        m_order.clear();
        throw;
    }
    m_order.shrink_to_fit();
    m_current = 0;
    m_bof = true;
    // An empty result starts with both bof and eof set.
    m_eof = m_order.empty();
    m_modified = false;
    m_state = State::Browse;
    emit reset();
    emit stateChanged();
    emit currentChanged();
}

// A stream runs its own reader over the same selection and columns; it does not touch the record
// store, the order or the cursor.
QueryDataset::Stream::Stream(QueryDataset &view)
    : m_view(view)
{
    m_view.m_connection->open();
    m_reader = m_view.m_connection->store().read(m_view.m_selection, m_view.m_defs);
    m_reader->setColumnOfField(m_view.matchColumns(m_reader->columns()));
    m_row = m_view.m_blank;
    m_texts.resize(m_view.m_store.textFields().size());
}

QueryDataset::Stream::~Stream() = default;

bool QueryDataset::Stream::next()
{
    // Texts are made into QStrings at most once per row, and only when rowWithTexts asks for them.
    m_textsMade = false;
    if (!m_reader->next(m_row, m_texts))
        return false;
    m_view.calculate(m_row);
    return true;
}

const Row &QueryDataset::Stream::rowWithTexts()
{
    if (!m_textsMade) {
        const std::vector<int> &fields = m_view.m_store.textFields();
        for (size_t i = 0; i < fields.size(); ++i)
            m_row.texts[size_t(fields[i])] = QString::fromUtf8(m_texts[i].p, qsizetype(m_texts[i].size));
        m_textsMade = true;
    }
    return m_row;
}

// Rows are visited as read and not kept; the visitor returns false to stop early.
void QueryDataset::scan(const std::function<bool(const Row &row, const RawText *texts)> &visit)
{
    Stream rows(*this);
    while (rows.next())
        if (!visit(rows.row(), rows.texts()))
            return;
}

// The server's count, which can differ from recordCount, the rows read at open plus those inserted
// since.
qint64 QueryDataset::storedCount()
{
    m_connection->open();
    return m_connection->store().count(m_selection);
}

void QueryDataset::close()
{
    if (!isActive())
        return;
    m_state = State::Inactive;
    m_writer.reset();
    m_store.clear();
    m_order.clear();
    m_order.shrink_to_fit();
    invalidateCache();
    m_pending = Row();
    m_original = Row();
    m_modified = false;
    m_current = 0;
    m_bof = m_eof = true;
    emit reset();
    emit stateChanged();
    emit currentChanged();
}

// ---- moving ---------------------------------------------------------------

void QueryDataset::addRecordUpdater(QObject *owner, std::function<void()> updater)
{
    // Each updater is tied to its owner, and an updater whose owner is destroyed is skipped and
    // then dropped.
    m_updaters.emplace_back(owner, std::move(updater));
}

void QueryDataset::updateRecord()
{
    // Indexing rather than iterators keeps the loop valid if an updater adds another, which then
    // runs in the same pass.
    for (size_t i = 0; i < m_updaters.size(); ++i) {
        if (m_updaters[i].first.isNull())
            continue;
        m_updaters[i].second();
    }
    std::erase_if(m_updaters, [](const auto &entry) { return entry.first.isNull(); });
}

// Called before every move and insert: editors first write their values, then a modified row is
// posted and an untouched one cancelled.
void QueryDataset::settle()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    updateRecord();
    if (m_modified)
        post();
    else
        cancel();
}

void QueryDataset::first()
{
    checkActive();
    settle();
    m_bof = true;
    m_eof = m_order.empty();
    setCurrent(0);
}

// On an empty view, bof and eof are both set and the position is 0.
void QueryDataset::last()
{
    checkActive();
    settle();
    m_eof = true;
    m_bof = m_order.empty();
    setCurrent(m_order.empty() ? 0 : int(m_order.size()) - 1);
}

void QueryDataset::next()
{
    checkActive();
    settle();
    // At the last row, eof is set and setCurrent is called with the same position, so listeners
    // still hear of the move.
    if (m_eof)
        return;
    m_bof = false;
    if (m_current + 1 < int(m_order.size()))
        setCurrent(m_current + 1);
    else {
        m_eof = true;
        setCurrent(m_current);
    }
}

void QueryDataset::prior()
{
    checkActive();
    settle();
    if (m_bof)
        return;
    m_eof = false;
    // At the first row, bof is set without moving.
    if (m_current > 0)
        setCurrent(m_current - 1);
    else {
        m_bof = true;
        emit currentChanged();
    }
}

void QueryDataset::moveTo(int position)
{
    checkActive();
    if (position == m_current && m_state == State::Browse)
        return;
    // Positions count a pending new row; when settling drops it, the rows
    // after it move up by one.
    const int insertedAt = m_state == State::Insert ? m_insertPosition : -1;
    const int rowsBefore = recordCount();
    settle();
    // Inserting at 3 and moving to 5: if settling cancels the new row, what was at 5 is now at 4.
    // A post keeps the count, so there is no shift.
    if (insertedAt >= 0 && recordCount() < rowsBefore && position > insertedAt)
        --position;
    if (m_order.empty())
        return;
    position = std::clamp(position, 0, int(m_order.size()) - 1);
    // bof stays set only if it was already set and the move is to position 0.
    m_bof = position == 0 && m_bof;
    m_eof = false;
    setCurrent(position);
}

// ---- editing --------------------------------------------------------------

void QueryDataset::insert()
{
    beginInsert(false);
}

void QueryDataset::append()
{
    beginInsert(true);
}

void QueryDataset::beginInsert(bool atEnd)
{
    checkActive();
    if (!canModify())
        raise(kReadOnlyDataset.toString());
    settle();
    // insert puts the new row before the current one and append after the last; on an empty view
    // both start at 0.
    m_insertPosition = atEnd || m_order.empty() ? int(m_order.size()) : m_current;
    m_pending = m_blank;
    m_pending.rowid = 0;
    m_modified = false;
    // m_assigned records which fields were set, so post sends only those and the server fills the
    // rest with its defaults.
    m_assigned = 0;
    m_bof = m_eof = false;
    m_current = m_insertPosition;
    m_state = State::Insert;
    emit rowInserted(m_insertPosition);
    emit stateChanged();
    emit currentChanged();
}

void QueryDataset::edit()
{
    checkActive();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    // Editing an empty view starts an insert instead.
    if (m_order.empty()) {
        insert();
        return;
    }
    if (!canModify())
        raise(kReadOnlyDataset.toString());
    // The stored row is kept as m_original: post compares it with the pending row to find changed
    // fields, and the writer checks its version.
    m_store.load(m_order[size_t(m_current)], m_original);
    m_pending = m_original;
    calculate(m_pending);
    m_modified = false;
    m_assigned = 0;
    m_state = State::Edit;
    emit stateChanged();
    emit rowChanged(m_current);
}

Row &QueryDataset::rowForWrite(const Field &field)
{
    // During the calculation pass only calculated fields can be written, into that pass's row;
    // otherwise only stored fields, and only while editing or inserting.
    if (m_calcRow) {
        if (!field.isCalculated())
            raise(kNotEditing.toString());
        return *m_calcRow;
    }
    if (m_state != State::Edit && m_state != State::Insert)
        raise(kNotEditing.toString());
    if (field.isCalculated())
        throw DatabaseError(QStringLiteral("字段 '%1' 不能被修改").arg(field.label()));
    return m_pending;
}

void QueryDataset::fieldAssigned(const Field &field)
{
    if (m_calcRow)
        return; // the calculation pass sends no notifications
    m_modified = true;
    // Each assignment marks the field, recalculates the pending row so calculated fields follow
    // it, and announces the row.
    m_assigned |= quint64(1) << field.index();
    calculate(m_pending);
    emit rowChanged(m_current);
}

void QueryDataset::dropPendingRow()
{
    m_pending = Row();
    m_original = Row();
    m_modified = false;
    m_state = State::Browse;
}

void QueryDataset::cancel()
{
    if (m_state == State::Insert) {
        dropPendingRow();
        // The cursor returns to where the new row was, kept in range: cancelling an append after 5
        // rows, at position 5, leaves it at 4.
        m_current = m_order.empty() ? 0 : std::min(m_insertPosition, int(m_order.size()) - 1);
        m_bof = m_eof = m_order.empty();
        emit rowRemoved(m_insertPosition);
        emit stateChanged();
        emit currentChanged();
    } else if (m_state == State::Edit) {
        dropPendingRow();
        emit rowChanged(m_current);
        emit stateChanged();
    }
}

RowWriter &QueryDataset::writer()
{
    if (!m_writer)
        m_writer = m_connection->store().writer(m_selection.table, m_defs);
    return *m_writer;
}

// The written row gets its calculated fields again and goes in as a new record; the caller points
// m_order at the returned id.
quint32 QueryDataset::storeRow(Row row)
{
    calculate(row);
    invalidateCache();
    return m_store.append(row);
}

void QueryDataset::post()
{
    checkActive();
    if (m_state != State::Edit && m_state != State::Insert)
        raise(kNotEditing.toString());
    updateRecord();
    Row written;
    if (m_state == State::Insert) {
        std::vector<int> assigned;
        for (int field : m_storedFields)
            if (m_assigned & (quint64(1) << field))
                assigned.push_back(field);
        if (writer().insert(m_pending, assigned, written) != RowWriter::Outcome::Written)
            raise(QStringLiteral("无法读回新插入的行"));
        m_order.insert(m_order.begin() + m_insertPosition, storeRow(written));
        m_current = m_insertPosition;
    } else {
        std::vector<int> changed;
        // Only stored fields whose value differs from the row as loaded are sent; none changed
        // still goes to the writer, which then rereads the row.
        for (int field : m_storedFields)
            if (!sameFieldValue(m_defs, m_pending, m_original, field))
                changed.push_back(field);
        switch (writer().update(m_original, m_pending, changed, written)) {
        case RowWriter::Outcome::Written:
            break;
        case RowWriter::Outcome::Changed:
            // Unlike the other refusals, this one carries the view.
            throw StaleRowError(this, QStringLiteral("无法为更新定位行。一些值可能已在最后一次读取后已更改"));
        case RowWriter::Outcome::Unreadable:
            raise(QStringLiteral("无法读回更新的行"));
        }
        m_order[size_t(m_current)] = storeRow(written);
    }
    dropPendingRow();
    emit rowChanged(m_current);
    emit stateChanged();
    emit currentChanged();
}

void QueryDataset::remove()
{
    checkActive();
    // Deleting a row not yet posted only cancels it.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_order.empty())
        raise(QStringLiteral("无法在空数据集上执行该操作"));
    if (!canModify())
        raise(kReadOnlyDataset.toString());
    Row stored;
    m_store.load(m_order[size_t(m_current)], stored);
    // Only Changed is refused here; the row is then dropped from the view.
    if (writer().remove(stored) == RowWriter::Outcome::Changed)
        throw ProviderError(QStringLiteral("无法为删除定位行。一些值可能已在最后一次读取后已更改"));
    const int removed = m_current;
    m_order.erase(m_order.begin() + removed);
    invalidateCache();
    dropPendingRow();
    // The cursor stays at the same position, or moves to the new last row: removing index 4 of 5
    // leaves it at 3.
    m_current = std::min(removed, std::max(int(m_order.size()) - 1, 0));
    m_bof = m_eof = m_order.empty();
    emit rowRemoved(removed);
    emit stateChanged();
    emit currentChanged();
}

StaleRowError::StaleRowError(QueryDataset *view, const QString &message)
    : ProviderError(message), m_view(view)
{
}

// Replaces the current row with the server's current copy and drops any pending edit; a row that
// is gone from the server is removed from the view without writing anything.
void QueryDataset::takeStoredRow()
{
    checkActive();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_order.empty())
        return;
    Row snapshot;
    m_store.load(m_order[size_t(m_current)], snapshot);
    Row stored;
    const bool exists = writer().read(snapshot, stored);
    dropPendingRow();
    if (!exists) {
        const int removed = m_current;
        m_order.erase(m_order.begin() + removed);
        invalidateCache();
        m_current = std::min(removed, std::max(int(m_order.size()) - 1, 0));
        m_bof = m_eof = m_order.empty();
        emit rowRemoved(removed);
        emit stateChanged();
        emit currentChanged();
        return;
    }
    m_order[size_t(m_current)] = storeRow(stored);
    emit rowChanged(m_current);
    emit stateChanged();
    emit currentChanged();
}

} // namespace zarn
