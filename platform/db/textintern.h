#pragma once

#include "platform/db/recordstore.h"

#include <QtGlobal>
#include <vector>

namespace zarn {

// The texts of one field that repeat from row to row (product names,
// handlers), each kept once. A field whose values seldom repeat is given up
// after a trial, so that a column of numbers that are all different costs
// neither look-ups nor a table.
class TextIntern final
{
public:
    TextIntern();

    // The number the text is kept under, or -1 when it is to be stored in
    // the record itself.
    qint64 find(const char *p, int size);
    RawText text(quint32 id) const
    {
        const Entry &entry = m_entries[id];
        return RawText{m_bytes.data() + entry.offset, entry.size};
    }
    void clear();

private:
    struct Entry
    {
        quint32 offset;
        int size;
        quint32 hash;
    };

    static constexpr quint32 kMaxTexts = 4096;
    static constexpr quint32 kSlots = 2 * kMaxTexts; // a power of two
    static constexpr int kTrial = 8192;              // look-ups between verdicts

    std::vector<char> m_bytes;
    std::vector<Entry> m_entries;
    std::vector<quint32> m_slots; // entry + 1, 0 when free
    bool m_active = true;
    int m_lookups = 0;
    int m_hits = 0;
};

} // namespace zarn
