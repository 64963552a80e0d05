#pragma once

#include "platform/db/sqlitevalues.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zarn {

// Steps a statement on a second thread, a batch of rows ahead of the caller,
// keeping a copy of each stored value exactly as the engine held it; the
// caller converts and stores the rows read before meanwhile. The step runs
// on that thread alone: nothing else may use its connection until next()
// has reported the end or the read-ahead is gone.
class SqliteReadAhead final
{
public:
    // Steps to the next row and fetches its stored fields; false after the
    // last row.
    using Step = std::function<bool(SqliteValue *values, qint64 &rowid)>;

    // `storedFields`: the fields the step fetches, of `fieldCount`.
    SqliteReadAhead(std::vector<int> storedFields, size_t fieldCount, Step step);
    ~SqliteReadAhead();

    // The next row's stored fields (their bytes valid until the next call)
    // and rowid; the step's error after the rows read before it.
    bool next(SqliteValue *values, qint64 &rowid);

private:
    struct Batch;

    void run();
    void fill(Batch &batch, std::vector<SqliteValue> &values);

    const std::vector<int> m_storedFields;
    const size_t m_fieldCount;
    const Step m_step;

    std::mutex m_mutex;
    std::condition_variable m_filledChanged;
    std::condition_variable m_freeChanged;
    std::deque<std::unique_ptr<Batch>> m_filled;
    std::deque<std::unique_ptr<Batch>> m_free;
    std::atomic<bool> m_stop = false;

    std::unique_ptr<Batch> m_current; // the caller's
    int m_at = 0;
    bool m_ended = false;
    std::thread m_worker;
};

} // namespace zarn
