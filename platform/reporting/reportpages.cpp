/*
 * Holds laid-out pages as three flat arrays: the placed bands, the index of each page's first
 * band, and a byte store of value texts. It also saves and loads them as a page file. place()
 * appends a band and its texts, and bandsOn() and value() read them back by page and index.
 * dropHeldPages() frees the held pages while m_pageBase keeps page numbers running; save() refuses
 * after that. load() checks the magic, the version and the SHA-1 hash, reads each section through
 * Reader, and then checks every page start, band index and value length.
 */
#include "platform/reporting/reportpages.h"

#include "platform/db/errors.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <cstring>
#include <optional>

namespace zarn {

namespace {

constexpr char kMagic[8] = {'Z', 'A', 'R', 'N', 'Q', 'R', 'P', '\x1a'};
constexpr quint32 kVersion = 1;
constexpr int kHashBytes = 20; // SHA-1 of everything before it

[[noreturn]] void damaged()
{
    throw Error(QStringLiteral("报表文件已损坏"));
}

[[noreturn]] void incomplete()
{
    throw Error(QStringLiteral("报表文件不完整"));
}

// The value store holds each text as its length in UTF-8 bytes, seven bits
// to a byte with the high bit set on all but the last, then the bytes.
void appendValue(std::vector<char> &store, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    quint32 n = quint32(utf8.size());
    // Example: a length of 300 is stored as the byte 0xAC and then 0x02, low seven bits first.
    while (n >= 0x80) {
        store.push_back(char(n | 0x80));
        n >>= 7;
    }
    store.push_back(char(n));
    store.insert(store.end(), utf8.begin(), utf8.end());
}

// Reads the length at `at` and moves past it; nothing when it runs beyond
// `size` or is longer than 32 bits (only a damaged page file has either).
std::optional<quint32> readLength(const char *store, size_t size, size_t &at)
{
    quint64 n = 0;
    // At most five bytes are read, which can carry 35 bits; anything above 32 bits is refused at
    // the end of the byte.
    for (int shift = 0; shift <= 28; shift += 7) {
        if (at >= size)
            return std::nullopt;
        const auto byte = quint8(store[at++]);
        n |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return n <= 0xffffffffu ? std::optional<quint32>(quint32(n)) : std::nullopt;
    }
    return std::nullopt;
}

// Reads the little-endian fields of a page file, never past its end.
class Reader
{
public:
    explicit Reader(const QByteArray &data)
        : m_data(data)
    {
    }
    template<typename T>
    T read()
    {
        need(sizeof(T));
        T value = qFromLittleEndian<T>(m_data.constData() + m_at);
        m_at += sizeof(T);
        return value;
    }
    QByteArray bytes(quint64 count)
    {
        need(count);
        QByteArray result = m_data.mid(qsizetype(m_at), qsizetype(count));
        m_at += count;
        return result;
    }
    quint64 left() const { return quint64(m_data.size()) - m_at; }

private:
    void need(quint64 count) const
    {
        // Any read past the end raises the incomplete-file error instead of reading beyond the
        // data.
        if (count > left())
            incomplete();
    }
    // A reference, so the array passed in must outlive the reader.
    const QByteArray &m_data;
    quint64 m_at = 0;
};

template<typename T>
void write(QByteArray &out, T value)
{
    char buffer[sizeof(T)];
    qToLittleEndian(value, buffer);
    out.append(buffer, sizeof(T));
}

} // namespace

ReportPages::ReportPages(std::shared_ptr<const ReportTemplate> layout)
    : m_template(std::move(layout))
{
}

void ReportPages::beginPage()
{
    m_pageStarts.push_back(quint32(m_bands.size()));
}

void ReportPages::place(int band, int top, const QStringList &values)
{
    PlacedBand placed;
    placed.band = quint16(band);
    placed.top = top;
    placed.values = m_values.size();
    for (const QString &value : values)
        appendValue(m_values, value);
    m_bands.push_back(placed);
}

std::span<const PlacedBand> ReportPages::bandsOn(int page) const
{
    // Page numbers count from 1 across dropped pages. With 4 pages dropped, page 6 is held entry
    // 1. A dropped or unknown page gives an empty span.
    const int held = page - m_pageBase - 1;
    if (held < 0 || held >= int(m_pageStarts.size()))
        return {};
    const size_t begin = m_pageStarts[size_t(held)];
    // A page's bands end where the next page's bands begin, or at the end of the array for the
    // last held page.
    const size_t end = size_t(held) + 1 < m_pageStarts.size() ? m_pageStarts[size_t(held) + 1] : m_bands.size();
    return std::span<const PlacedBand>(m_bands.data() + begin, end - begin);
}

QString ReportPages::value(const PlacedBand &placed, int index) const
{
    // The store was written here or checked when loaded: every length reads.
    size_t at = size_t(placed.values);
    // Lengths are skipped one by one from the band's offset, so index 2 skips the first two
    // values.
    for (int i = 0;; ++i) {
        const quint32 n = readLength(m_values.data(), m_values.size(), at).value_or(0);
        if (i == index)
            return QString::fromUtf8(m_values.data() + at, qsizetype(n));
        at += n;
    }
}

void ReportPages::dropHeldPages()
{
    // Keeping the count in m_pageBase lets pageCount() and later page numbers continue. The
    // cleared vectors keep their capacity for the next page.
    m_pageBase += int(m_pageStarts.size());
    m_pageStarts.clear();
    m_bands.clear();
    m_values.clear();
}

void ReportPages::clear()
{
    m_pageBase = 0;
    m_pageStarts.clear();
    m_bands.clear();
    m_values.clear();
    // Unlike dropHeldPages(), this gives the memory back.
    m_bands.shrink_to_fit();
    m_values.shrink_to_fit();
}

size_t ReportPages::memoryUsed() const
{
    // Counts reserved capacity, not only the bytes in use.
    return m_bands.capacity() * sizeof(PlacedBand) + m_pageStarts.capacity() * sizeof(quint32)
        + m_values.capacity();
}

void ReportPages::save(QIODevice &device) const
{
    // Pages already dropped cannot be written, so only a complete set is ever saved.
    if (m_pageBase != 0)
        throw Error(QStringLiteral("这些页已经输出，无法保存"));
    QByteArray out;
    out.append(kMagic, sizeof kMagic);
    write<quint32>(out, kVersion);
    write<quint32>(out, quint32(m_template->source.size()));
    out.append(m_template->source);
    write<quint32>(out, quint32(m_pageStarts.size()));
    for (quint32 start : m_pageStarts)
        write<quint32>(out, start);
    write<quint64>(out, quint64(m_bands.size()));
    for (const PlacedBand &b : m_bands) {
        write<quint16>(out, b.band);
        write<qint32>(out, b.top);
        // Each band takes 14 bytes in the file: 2 for the band index, 4 for its top and 8 for the
        // value offset.
        write<quint64>(out, b.values);
    }
    write<quint64>(out, quint64(m_values.size()));
    out.append(m_values.data(), qsizetype(m_values.size()));
    // The hash covers every byte before it, the magic included.
    out.append(QCryptographicHash::hash(out, QCryptographicHash::Sha1));
    if (device.write(out) != out.size())
        throw Error(QStringLiteral("无法写入报表文件：%1").arg(device.errorString()));
}

ReportPages ReportPages::load(QIODevice &device)
{
    const QByteArray data = device.readAll();
    if (data.size() < qsizetype(sizeof kMagic) || std::memcmp(data.constData(), kMagic, sizeof kMagic) != 0)
        throw Error(QStringLiteral("不是报表文件"));
    // The smallest file that can be read holds the magic, the version and the hash.
    if (data.size() < qsizetype(sizeof kMagic) + 4 + kHashBytes)
        incomplete();
    const QByteArray body = data.left(data.size() - kHashBytes);
    Reader reader(body);
    reader.bytes(sizeof kMagic);
    const quint32 version = reader.read<quint32>();
    // The version is checked before the hash, so a file of another version is reported as such
    // rather than as damaged.
    if (version != kVersion)
        throw Error(QStringLiteral("报表文件版本 %1 不受支持").arg(version));
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha1) != data.right(kHashBytes))
        damaged();

    const quint32 templateSize = reader.read<quint32>();
    auto layout = std::make_shared<ReportTemplate>(ReportTemplate::fromJson(reader.bytes(templateSize)));
    ReportPages pages(layout);
    const quint32 pageCount = reader.read<quint32>();
    // Each count is checked against the bytes left before resizing, so a damaged count cannot
    // cause a huge allocation.
    if (quint64(pageCount) * 4 > reader.left())
        incomplete();
    pages.m_pageStarts.resize(pageCount);
    for (quint32 &start : pages.m_pageStarts)
        start = reader.read<quint32>();
    const quint64 bandCount = reader.read<quint64>();
    // 14 is the size of one band in the file, as save() writes it.
    if (bandCount > reader.left() / 14)
        incomplete();
    pages.m_bands.resize(size_t(bandCount));
    for (PlacedBand &b : pages.m_bands) {
        b.band = reader.read<quint16>();
        b.top = reader.read<qint32>();
        b.values = reader.read<quint64>();
    }
    const quint64 valueBytes = reader.read<quint64>();
    const QByteArray values = reader.bytes(valueBytes);
    pages.m_values.assign(values.begin(), values.end());
    // The reader covers only the body. Bytes left over after the value store mean the sizes do not
    // match the file.
    if (reader.left() != 0)
        damaged();

    // Every reference must stay inside the file: page starts in order, bands
    // of the template, values that can be read to their end.
    quint32 previous = 0;
    for (quint32 start : pages.m_pageStarts) {
        // Starts must never decrease and may equal bandCount, which leaves the last page empty.
        if (start < previous || start > bandCount)
            damaged();
        previous = start;
    }
    for (const PlacedBand &b : pages.m_bands) {
        if (b.band >= layout->bands.size())
            damaged();
        size_t at = size_t(b.values);
        // Reads as many lengths as the band has dynamic elements, each lying wholly inside the
        // store, so value() later never runs past it.
        for (int i = 0; i < layout->bands[b.band].dynamicCount(); ++i) {
            const std::optional<quint32> n = readLength(pages.m_values.data(), pages.m_values.size(), at);
            if (!n || *n > valueBytes - at)
                damaged();
            at += *n;
        }
    }
    return pages;
}

} // namespace zarn
