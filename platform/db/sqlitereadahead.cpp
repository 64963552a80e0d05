/*
 * Runs a row-reading step on a worker thread and hands its rows to the caller in batches of
 * kBatchRows. A fixed pool of kBatches batches moves between two queues under one mutex. The
 * worker takes a batch from m_free, fills it by calling the step and copying each stored field's
 * bytes into the batch, and pushes it onto m_filled. next() serves rows from the batch it holds;
 * when that runs out, it returns the batch to m_free and waits for the next filled one. A step's
 * exception travels inside its batch and is rethrown after the batch's rows.
 */
#include "platform/db/sqlitereadahead.h"

#include <algorithm>
#include <cstring>
#include <sqlite3.h>

namespace zarn {

namespace {

constexpr int kBatchRows = 4096;
constexpr int kBatches = 4;

// A value in a batch: its bytes as offsets into the batch's bytes.
struct Copied
{
    int kind;
    int size;
    int textSize;
    qint64 word; // the integer, or the bits of the double
    qint64 at;   // -1: no bytes
    qint64 textAt;
};

} // namespace

struct SqliteReadAhead::Batch
{
    int rows = 0;
    bool last = false;
    std::exception_ptr error;
    std::vector<qint64> rowids;
    std::vector<Copied> values; // rows × stored fields
    std::vector<char> bytes;    // sized to its capacity; `used` of it hold texts
    size_t used = 0;

    void reset()
    {
        rows = 0;
        last = false;
        error = nullptr;
        used = 0;
    }
    qint64 keep(const char *p, int size)
    {
        // A null pointer, for a value with no bytes, becomes -1, and bytesAt turns -1 back into
        // null.
        if (!p)
            return -1;
        // The buffer at least doubles when it grows. For example, if the initial 524,288 bytes are
        // used up to 524,000 and a 1,000-byte value arrives, the buffer grows to 1,048,576.
        // Offsets handed out earlier stay valid; pointers would not.
        if (used + size_t(size) > bytes.size())
            bytes.resize(std::max(bytes.size() * 2, used + size_t(size)));
        const auto at = qint64(used);
        std::memcpy(bytes.data() + used, p, size_t(size));
        used += size_t(size);
        return at;
    }
    const char *bytesAt(qint64 at) const { return at < 0 ? nullptr : bytes.data() + at; }
};

SqliteReadAhead::SqliteReadAhead(std::vector<int> storedFields, size_t fieldCount, Step step)
    : m_storedFields(std::move(storedFields)), m_fieldCount(fieldCount), m_step(std::move(step))
{
    for (int i = 0; i < kBatches; ++i) {
        auto batch = std::make_unique<Batch>();
        batch->rowids.resize(kBatchRows);
        batch->values.resize(size_t(kBatchRows) * m_storedFields.size());
        // An empty text points into the bytes too, never at nothing.
        batch->bytes.resize(size_t(kBatchRows) * 128);
        m_free.push_back(std::move(batch));
    }
    m_worker = std::thread([this] { run(); });
}

SqliteReadAhead::~SqliteReadAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex so that a worker between its predicate check and its wait cannot
        // miss the notify. fill() also reads it, so a batch stops part-way.
        m_stop = true;
    }
    m_freeChanged.notify_all();
    m_worker.join();
}

void SqliteReadAhead::fill(Batch &batch, std::vector<SqliteValue> &values)
{
    batch.reset();
    try {
        while (batch.rows < kBatchRows && !m_stop) {
            qint64 rowid = 0;
            if (!m_step(values.data(), rowid)) {
                batch.last = true;
                return;
            }
            batch.rowids[size_t(batch.rows)] = rowid;
            Copied *copied = batch.values.data() + size_t(batch.rows) * m_storedFields.size();
            for (int field : m_storedFields) {
                const SqliteValue &value = values[size_t(field)];
                qint64 word = value.integer;
                // A double's bits travel in word, and next() copies them back into real.
                if (value.kind == SQLITE_FLOAT)
                    std::memcpy(&word, &value.real, sizeof word);
                *copied++ = Copied{value.kind, value.size, value.textSize, word, batch.keep(value.bytes, value.size),
                                   batch.keep(value.text, value.textSize)};
            }
            ++batch.rows;
        }
    } catch (...) {
        // Rows filled before the throw stay in the batch, and next() serves them before
        // rethrowing.
        batch.error = std::current_exception();
        batch.last = true;
    }
}

void SqliteReadAhead::run()
{
    std::vector<SqliteValue> values(m_fieldCount);
    for (;;) {
        std::unique_ptr<Batch> batch;
        {
            std::unique_lock lock(m_mutex);
            m_freeChanged.wait(lock, [this] { return m_stop || !m_free.empty(); });
            if (m_stop)
                return;
            batch = std::move(m_free.front());
            m_free.pop_front();
        }
        fill(*batch, values);
        const bool last = batch->last;
        {
            const std::lock_guard lock(m_mutex);
            // If stopped while filling, the batch is dropped instead of queued, and the local
            // unique_ptr frees it.
            if (m_stop)
                return;
            m_filled.push_back(std::move(batch));
        }
        m_filledChanged.notify_one();
        // No batch is filled after the last one, so next() must not wait for another.
        if (last)
            return;
    }
}

bool SqliteReadAhead::next(SqliteValue *values, qint64 &rowid)
{
    while (!m_current || m_at == m_current->rows) {
        if (m_ended)
            return false;
        // Reached only once every row of the last batch has been served, so an error comes after
        // all the rows read before it. m_ended makes later calls return false without rethrowing
        // again.
        if (m_current && m_current->last) {
            m_ended = true;
            if (m_current->error)
                std::rethrow_exception(m_current->error);
            return false;
        }
        std::unique_lock lock(m_mutex);
        if (m_current) {
            // The spent batch goes back to the worker before waiting. From here on, its bytes,
            // including those behind the previous call's pointers, may be overwritten.
            m_free.push_back(std::move(m_current));
            m_freeChanged.notify_one();
        }
        m_filledChanged.wait(lock, [this] { return !m_filled.empty(); });
        m_current = std::move(m_filled.front());
        m_filled.pop_front();
        m_at = 0;
    }
    const Batch &batch = *m_current;
    const size_t at = size_t(m_at++);
    rowid = batch.rowids[at];
    const Copied *copied = batch.values.data() + at * m_storedFields.size();
    for (size_t i = 0; i < m_storedFields.size(); ++i) {
        SqliteValue &value = values[size_t(m_storedFields[i])];
        value.kind = copied[i].kind;
        value.integer = copied[i].word;
        std::memcpy(&value.real, &copied[i].word, sizeof value.real);
        value.bytes = batch.bytesAt(copied[i].at);
        value.size = copied[i].size;
        value.text = batch.bytesAt(copied[i].textAt);
        value.textSize = copied[i].textSize;
    }
    return true;
}

} // namespace zarn
