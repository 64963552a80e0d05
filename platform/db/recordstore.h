#pragma once

#include "platform/db/fielddef.h"
#include "platform/db/row.h"

#include <memory>
#include <vector>

namespace zarn {

class TextIntern;

// Raw UTF-8 text as the database hands it over; p == nullptr means Null.
struct RawText
{
    const char *p = nullptr;
    int size = 0;
};

// Compact, append-only storage of a snapshot's rows. A million-row ledger
// must fit in less memory than its file, so a record is a run of bytes: the
// row version, then the Null flags, rowid and numbers as short variable-length
// integers, then the texts, those that repeat (product names, handlers) as a
// reference to the one copy kept. QStrings are made only for the rows
// somebody looks at.
class RecordStore final
{
public:
    explicit RecordStore(const FieldDefs &fields);
    ~RecordStore();

    // Appends the numeric slots, Null flags, rowid and version of `row` with
    // the given texts (one per text field, in field order). Returns the
    // record's id.
    quint32 append(const Row &row, const RawText *texts);
    quint32 append(const Row &row);

    void load(quint32 id, Row &row) const;        // everything
    void loadNumbers(quint32 id, Row &row) const; // all but the texts
    void clear();

    quint32 size() const { return m_count; }
    const std::vector<int> &textFields() const { return m_textFields; }

private:
    static constexpr quint32 kRecordsPerBlock = 4096;
    static constexpr size_t kByteBlockSize = 1 << 20;

    const char *recordAt(quint32 id) const;
    char *reserve(size_t bytes);
    const char *readNumbers(const char *p, quint32 id, Row &row) const;

    int m_fieldCount = 0;
    std::vector<int> m_textFields;
    std::vector<int> m_numberFields;
    std::vector<FieldType> m_numberTypes;
    // Per number field: what its values are stored as the difference from
    // (the first record's), so that dates and prices stay short.
    std::vector<qint64> m_bases;
    std::vector<std::unique_ptr<TextIntern>> m_interns; // one per text field
    size_t m_textBound = 0; // the most a record's fixed part can take
    quint32 m_count = 0;
    std::vector<std::unique_ptr<quint64[]>> m_refs; // block << 32 | offset
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_used = kByteBlockSize; // bytes used in the last block
};

} // namespace zarn
