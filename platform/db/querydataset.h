#pragma once

#include "platform/db/errors.h"
#include "platform/db/field.h"
#include "platform/db/fielddef.h"
#include "platform/db/recordstore.h"
#include "platform/db/row.h"
#include "platform/db/storeaccess.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

namespace zarn {

class Connection;

// A query over one table with a fixed field list and a client-side snapshot:
// opening fetches the whole result; the view then works on the snapshot and
// writes each post and delete to the store at once, row by row. The cursor
// and its states live here; the connection's store reads the snapshot and
// writes the rows, refusing a post or delete of a row that somebody changed
// or deleted since the snapshot (optimistic locking).
class QueryDataset final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueryDataset)

public:
    enum class State { Inactive, Browse, Edit, Insert };
    Q_ENUM(State)

    QueryDataset(const QString &objectName, Connection *connection, const FieldDefs &fields,
                 QObject *parent);
    ~QueryDataset() override;

    // The rows the view reads. Changing it closes the view first.
    const Selection &selection() const { return m_selection; }
    void setSelection(const Selection &selection);

    void open();
    void close();
    bool isActive() const { return m_state != State::Inactive; }

    void first();
    void prior();
    void next();
    void last();
    void moveTo(int position); // settles, then makes the row at `position` current
    // Settles a pending row as every move does: the editors hand their text
    // over, then the row is posted when modified and dropped otherwise.
    void settle();
    void insert();
    void append(); // a new blank row after the last row
    void edit();
    void post();
    void cancel();
    void remove(); // the view's delete
    // Drops the pending change of the current row and reads the row as it is
    // stored now; a row somebody deleted leaves the view, a new row is dropped.
    void takeStoredRow();

    // A walk over the selection as stored now, one row at a time with its
    // computed fields filled, nothing kept: memory stays flat however many
    // rows there are. The view itself, open or not, is left as it is; the
    // walk must end before the view is destroyed.
    class Stream final
    {
    public:
        explicit Stream(QueryDataset &view);
        ~Stream();

        bool next(); // false after the last row
        // The row read, without its texts (numbers, Null flags, identity).
        const Row &row() const { return m_row; }
        // The values of the text fields in field order (RecordStore::textFields()),
        // valid until next().
        const RawText *texts() const { return m_texts.data(); }
        // The row read, its texts made as well.
        const Row &rowWithTexts();

    private:
        QueryDataset &m_view;
        std::unique_ptr<SnapshotReader> m_reader;
        Row m_row;
        std::vector<RawText> m_texts;
        bool m_textsMade = false;
    };

    // Reads the selection and hands each row of a Stream to `visit`, which
    // returns false to stop.
    void scan(const std::function<bool(const Row &row, const RawText *texts)> &visit);
    // How many rows the selection holds as stored now, without reading them.
    qint64 storedCount();

    Field *fieldByName(const QString &name) const; // refuses unknown names
    Field *findField(const QString &name) const;   // nullptr for unknown names
    Field *field(int index) const { return m_fields[size_t(index)].get(); }
    int fieldCount() const { return int(m_fields.size()); }

    int recordCount() const; // rows of the snapshot, a pending new row included
    int currentPosition() const { return m_current; }
    State state() const { return m_state; }
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    bool isEmpty() const { return recordCount() == 0; }
    // Inserts, edits and deletes are possible: the result names its rows and
    // the store takes writes.
    bool canModify() const;
    bool isModified() const { return m_modified; }
    // The largest magnitude of a decimal the open store keeps exactly.
    qint64 largestDecimal() const { return m_largestDecimal; }

    // The row at a position of the view, the pending row in its place.
    Row rowAt(int position) const;
    // The row that fields read without a row argument.
    const Row &activeRow() const;

    // The calculate handler: sets the computed fields of the active row.
    void setCalcHandler(std::function<void()> handler) { m_calcHandler = std::move(handler); }

    // Editors register to hand their changed text over before the pending
    // row is posted or settled. A refusal stops the post.
    void addRecordUpdater(QObject *owner, std::function<void()> updater);
    void updateRecord();

    // Field writes, called by Field.
    Row &rowForWrite(const Field &field);
    void fieldAssigned(const Field &field);

    [[noreturn]] void raise(const QString &message) const; // "name: message"

    // While a long walk over the rows (the report) defers them, moves of the
    // current row are announced once, by announceMoves(), instead of one by
    // one: what shows the current row then follows at the rate the walk
    // chooses. Turning the deferral off announces a move still pending.
    void setMovesDeferred(bool deferred);
    void announceMoves();

signals:
    void reset();                 // opened, closed or reloaded
    void rowInserted(int position);
    void rowRemoved(int position);
    void rowChanged(int position); // values of a row changed
    void currentChanged();
    void stateChanged();

private:
    void checkActive() const;
    void beginInsert(bool atEnd);
    void dropPendingRow(); // back to browse, the pending row forgotten (no signals)
    void calculate(Row &row);
    void setState(State state);
    void setCurrent(int position);
    std::vector<int> matchColumns(const std::vector<StoreColumn> &columns) const;
    RowWriter &writer();
    quint32 storeRow(Row row);
    void invalidateCache() { m_cacheId = quint32(-1); }

    Connection *m_connection = nullptr;
    FieldDefs m_defs;
    std::vector<std::unique_ptr<Field>> m_fields;
    std::vector<int> m_storedFields;
    Selection m_selection;
    bool m_updatable = false; // the result carries row identities of the table
    qint64 m_largestDecimal = 0;
    std::unique_ptr<RowWriter> m_writer; // of the open snapshot's table

    RecordStore m_store;
    std::vector<quint32> m_order; // view position -> record id

    State m_state = State::Inactive;
    int m_current = 0;
    bool m_bof = true;
    bool m_eof = true;
    bool m_movesDeferred = false;
    bool m_movePending = false;
    bool m_modified = false;
    quint64 m_assigned = 0; // fields assigned since the row went pending
    int m_insertPosition = 0;
    Row m_pending;
    Row m_original;

    Row *m_calcRow = nullptr;
    std::function<void()> m_calcHandler;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_updaters;

    mutable Row m_cache;
    mutable quint32 m_cacheId = quint32(-1);
    Row m_blank;
};

// A post refused because somebody changed or deleted the row since the view
// read it. The view keeps the row pending; takeStoredRow() gives it up.
class StaleRowError final : public ProviderError
{
public:
    StaleRowError(QueryDataset *view, const QString &message);
    QueryDataset *view() const { return m_view; }

private:
    QPointer<QueryDataset> m_view;
};

} // namespace zarn
