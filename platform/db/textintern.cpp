#include "platform/db/textintern.h"

#include <cstring>

namespace zarn {

namespace {

// Texts this short cost no more in the record than a reference to them.
constexpr int kShortest = 3;
constexpr int kLongest = 255;

quint32 hashOf(const char *p, int size)
{
    quint64 hash = 0xcbf29ce484222325ULL ^ quint64(size);
    int at = 0;
    for (; at + 8 <= size; at += 8) {
        quint64 word;
        std::memcpy(&word, p + at, 8);
        hash = (hash ^ word) * 0x100000001b3ULL;
    }
    if (at < size) {
        quint64 tail = 0;
        std::memcpy(&tail, p + at, size_t(size - at));
        hash = (hash ^ tail) * 0x100000001b3ULL;
    }
    return quint32(hash ^ (hash >> 29));
}

} // namespace

TextIntern::TextIntern()
{
    clear();
}

void TextIntern::clear()
{
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_slots.assign(kSlots, 0);
    m_active = true;
    m_lookups = m_hits = 0;
}

qint64 TextIntern::find(const char *p, int size)
{
    if (!m_active || size < kShortest || size > kLongest)
        return -1;
    if (++m_lookups == kTrial) {
        if (m_hits * 2 < m_lookups) {
            // Mostly new values: the rest of this snapshot stores them inline.
            m_active = false;
            m_slots.clear();
            m_slots.shrink_to_fit();
            return -1;
        }
        m_lookups = m_hits = 0;
    }
    const quint32 hash = hashOf(p, size);
    for (quint32 slot = hash & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
        const quint32 held = m_slots[slot];
        if (held == 0) {
            if (m_entries.size() == kMaxTexts)
                return -1;
            m_entries.push_back(Entry{quint32(m_bytes.size()), size, hash});
            m_bytes.insert(m_bytes.end(), p, p + size);
            m_slots[slot] = quint32(m_entries.size());
            return qint64(m_entries.size() - 1);
        }
        const Entry &entry = m_entries[held - 1];
        if (entry.hash == hash && entry.size == size && std::memcmp(m_bytes.data() + entry.offset, p, size_t(size)) == 0) {
            ++m_hits;
            return qint64(held - 1);
        }
    }
}

} // namespace zarn
