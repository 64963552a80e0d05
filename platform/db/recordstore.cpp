/*
 * Packs rows into byte records held in 1 MiB blocks and reads them back. append() writes the
 * version, the Null flags and a rowid offset, then each non-Null number through putNumber() and
 * each text as an inline length or as a reference into its field's TextIntern; load() and
 * loadNumbers() walk the same layout using getNumber(). Records are found by id through a
 * two-level table of refs, 4096 refs to a block. The first record appended after construction or
 * clear() fixes the per-field bases that later numbers are stored against.
 */
#include "platform/db/recordstore.h"

#include "platform/db/packedbytes.h"
#include "platform/db/textintern.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace zarn {

namespace {

using packed::getVarint;
using packed::putVarint;
using packed::unzigzag;
using packed::zigzag;

// A number is one varint, compact value << 2 | form, where the form says how
// the compact value was made; form 3 means the full value follows.
constexpr quint64 kFull = 3;
// Compact values are kept below zigzag 2^61, so shifting left by two for the form bits loses
// nothing.
constexpr quint64 kCompactLimit = quint64(1) << 61;

// Currencies are the bits of doubles; most are whole cents or ten-thousandths.
constexpr double kCurrencyScales[] = {100.0, 10000.0, 100000000.0};
// Below 2^50 the add-and-subtract rounding on the next line is exact; at or above it, a currency
// goes to the full form.
constexpr double kRoundingLimit = 1125899906842624.0; // 2^50
constexpr double kRounder = 6755399441055744.0;       // 1.5 * 2^52

// What a compact value is multiplied by in each form: scaled decimals with
// whole cents, dates at midnight or to the second.
constexpr qint64 kDecimalSteps[] = {100, 1, 0};
// A date difference of whole days takes form 0, of whole seconds form 1, and anything else form 2.
// For example, two days after a midnight base gives 172800000, compact 2 and a head of zigzag(2)
// << 2 = 16.
constexpr qint64 kDateSteps[] = {86400000, 1000, 1};
// Integers have a single step; the zero ends the form loop in putNumber, as it does after the
// decimal's second form.
constexpr qint64 kIntegerSteps[] = {1, 0, 0};

// Every other type, Currency included, gets the integer steps, but neither putNumber nor getNumber
// uses steps for Currency.
const qint64 *stepsOf(FieldType type)
{
    switch (type) {
    case FieldType::Decimal:
        return kDecimalSteps;
    case FieldType::DateTime:
        return kDateSteps;
    default:
        return kIntegerSteps;
    }
}

char *putCompact(char *p, qint64 compact, quint64 form)
{
    return putVarint(p, (zigzag(compact) << 2) | form);
}

// Writes a compact form when it restores exactly, and the full value otherwise; `base` plays no
// part for Currency.
char *putNumber(char *p, FieldType type, qint64 base, qint64 value)
{
    if (type == FieldType::Currency) {
        const double x = std::bit_cast<double>(value);
        for (quint64 form = 0; form < std::size(kCurrencyScales); ++form) {
            const double scaled = x * kCurrencyScales[form];
            // Not a number and anything beyond 2^50 fails here.
            if (!(std::fabs(scaled) < kRoundingLimit))
                break;
            // Adding and taking away 1.5 * 2^52 rounds to the nearest whole
            // number, without a call.
            const auto compact = qint64((scaled + kRounder) - kRounder);
            // Only a bit-exact round trip is accepted, so -0.0 and values with more decimals than
            // the scale fall through to the next scale or to the full form. For example, 12.34 ×
            // 100 gives compact 1234 in form 0, head 9872.
            if (std::bit_cast<qint64>(double(compact) / kCurrencyScales[form]) == value)
                return putCompact(p, compact, form);
        }
    } else {
        qint64 difference;
        // A difference that overflows or passes the compact limit goes straight to the full form.
        if (!qSubOverflow(value, base, &difference) && zigzag(difference) < kCompactLimit) {
            const qint64 *steps = stepsOf(type);
            // The first step that divides the difference wins, so the larger steps are tried
            // first.
            for (quint64 form = 0; form < 3 && steps[form]; ++form)
                if (difference % steps[form] == 0)
                    return putCompact(p, difference / steps[form], form);
        }
    }
    *p++ = char(kFull);
    // The full form is the single byte 3 followed by the zigzagged value, taken without the base.
    return putVarint(p, zigzag(value));
}

qint64 getNumber(const char *&p, FieldType type, qint64 base)
{
    const quint64 head = getVarint(p);
    const quint64 form = head & 3;
    if (form == kFull)
        return unzigzag(getVarint(p));
    const qint64 compact = unzigzag(head >> 2);
    // Currency divides by the scale of its form, the same division putNumber checked. Other types
    // multiply by the step and add the base in unsigned arithmetic.
    if (type == FieldType::Currency)
        return std::bit_cast<qint64>(double(compact) / kCurrencyScales[form]);
    // The writer checked that neither step overflows.
    return qint64(quint64(base) + quint64(compact * stepsOf(type)[form]));
}

} // namespace

// Splits the fields into text and number fields, keeping their field indexes; this order is the
// order their values take inside a record.
RecordStore::RecordStore(const FieldDefs &fields)
    : m_fieldCount(int(fields.size()))
{
    for (int i = 0; i < m_fieldCount; ++i) {
        if (fields[i].type == FieldType::Text) {
            m_textFields.push_back(i);
            m_interns.push_back(std::make_unique<TextIntern>());
        } else {
            m_numberFields.push_back(i);
            m_numberTypes.push_back(fields[i].type);
        }
    }
    m_bases.assign(m_numberFields.size(), 0);
    // version, Null flags, rowid, then each number: a form byte and a varint
    m_textBound = 8 + 2 * packed::kMaxVarintBytes + m_numberFields.size() * (1 + packed::kMaxVarintBytes);
}

RecordStore::~RecordStore() = default;

const char *RecordStore::recordAt(quint32 id) const
{
    // The id picks the ref block and slot; the ref's high half names the byte block and its low
    // half the offset.
    const quint64 ref = m_refs[id / kRecordsPerBlock][id % kRecordsPerBlock];
    return m_blocks[size_t(ref >> 32)].get() + (ref & 0xffffffffu);
}

char *RecordStore::reserve(size_t bytes)
{
    // Blocks are left as allocated, not cleared: every byte of a record is
    // written here before anything reads it.
    if (m_used + bytes > kByteBlockSize) {
        // A record that doesn't fit the rest of the block opens a new one, larger when the record
        // alone needs more. m_used is advanced by append(), by the bytes actually written.
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(std::max(bytes, kByteBlockSize)));
        m_used = 0;
    }
    return m_blocks.back().get() + m_used;
}

quint32 RecordStore::append(const Row &row, const RawText *texts)
{
    // The bound counts every text at its full size plus a head, so writing never passes the
    // reserved space.
    size_t bound = m_textBound;
    for (size_t i = 0; i < m_textFields.size(); ++i)
        bound += packed::kMaxVarintBytes + size_t(texts[i].size);
    char *const start = reserve(bound);
    char *p = start;
    // The first record fixes the bases; a Null number gives a base of 0.
    if (m_count == 0) {
        for (size_t i = 0; i < m_numberFields.size(); ++i)
            m_bases[i] = row.isNull(m_numberFields[i]) ? 0 : row.numbers[size_t(m_numberFields[i])];
    }

    std::memcpy(p, &row.version, 8);
    p += 8;
    p = putVarint(p, row.nulls);
    // For example, rowids 1, 2, 3 appended as ids 0, 1, 2 each store 0 in one byte.
    p = putVarint(p, zigzag(qint64(quint64(row.rowid) - (quint64(m_count) + 1))));
    for (size_t i = 0; i < m_numberFields.size(); ++i) {
        const int field = m_numberFields[i];
        // Null numbers take no bytes; the reader skips them by the same flags.
        if (row.isNull(field))
            continue;
        const qint64 value = row.numbers[size_t(field)];
        p = putNumber(p, m_numberTypes[i], m_bases[i], value);
    }
    for (size_t i = 0; i < m_textFields.size(); ++i) {
        const RawText &text = texts[i];
        // A text found in the intern is written as its index with the low bit set; any other text
        // is written as its size with the bit clear, followed by its bytes. Null and empty texts
        // both become a head of 0.
        const qint64 kept = text.size > 0 ? m_interns[i]->find(text.p, text.size) : -1;
        if (kept >= 0) {
            p = putVarint(p, (quint64(kept) << 1) | 1);
        } else {
            p = putVarint(p, quint64(text.size) << 1);
            if (text.size > 0) {
                std::memcpy(p, text.p, size_t(text.size));
                p += text.size;
            }
        }
    }

    if (m_count % kRecordsPerBlock == 0 && m_count / kRecordsPerBlock == m_refs.size())
        m_refs.push_back(std::make_unique_for_overwrite<quint64[]>(kRecordsPerBlock));
    // The offset is m_used before it advances, which is where reserve() placed `start`.
    m_refs[m_count / kRecordsPerBlock][m_count % kRecordsPerBlock] =
        (quint64(m_blocks.size() - 1) << 32) | quint64(m_used);
    m_used += size_t(p - start);
    return m_count++;
}

quint32 RecordStore::append(const Row &row)
{
    // `utf8` holds the converted bytes so the RawText pointers stay valid through the inner
    // append.
    std::vector<QByteArray> utf8(m_textFields.size());
    std::vector<RawText> raw(m_textFields.size());
    for (size_t i = 0; i < m_textFields.size(); ++i) {
        utf8[i] = row.texts[size_t(m_textFields[i])].toUtf8();
        raw[i] = {utf8[i].constData(), int(utf8[i].size())};
    }
    return append(row, raw.data());
}

const char *RecordStore::readNumbers(const char *p, quint32 id, Row &row) const
{
    // loadNumbers leaves the text slots with whatever the row held before.
    row.numbers.resize(size_t(m_fieldCount));
    row.texts.resize(size_t(m_fieldCount));
    std::memcpy(&row.version, p, 8);
    p += 8;
    row.nulls = getVarint(p);
    row.rowid = qint64(quint64(unzigzag(getVarint(p))) + quint64(id) + 1);
    for (size_t i = 0; i < m_numberFields.size(); ++i) {
        const int field = m_numberFields[i];
        row.numbers[size_t(field)] = row.isNull(field) ? 0 : getNumber(p, m_numberTypes[i], m_bases[i]);
    }
    return p;
}

void RecordStore::loadNumbers(quint32 id, Row &row) const
{
    readNumbers(recordAt(id), id, row);
}

void RecordStore::load(quint32 id, Row &row) const
{
    const char *p = readNumbers(recordAt(id), id, row);
    for (size_t i = 0; i < m_textFields.size(); ++i) {
        const quint64 head = getVarint(p);
        QString &text = row.texts[size_t(m_textFields[i])];
        // With the low bit set the head is an intern index; with it clear, the head is a size and
        // the bytes follow inline.
        if (head & 1) {
            const RawText kept = m_interns[i]->text(quint32(head >> 1));
            text = QString::fromUtf8(kept.p, qsizetype(kept.size));
        } else {
            const auto size = qsizetype(head >> 1);
            text = QString::fromUtf8(p, size);
            p += size;
        }
    }
}

void RecordStore::clear()
{
    m_refs.clear();
    m_blocks.clear();
    for (auto &intern : m_interns)
        intern->clear();
    m_count = 0;
    // The next reserve() then allocates a block, and because the count is zero the next append()
    // sets new bases.
    m_used = kByteBlockSize;
}

} // namespace zarn
