/*
 * Reads a CSV file in chunks of 1 MiB, decoding each chunk into a QString buffer with the encoding
 * found in the first chunk. Records are parsed from that buffer at a position, m_pos, that only
 * moves forward. The constructor detects the encoding, picks the separator from the first line and
 * reads the header record; after that, each next() reads one record. fill() drops the consumed
 * part of the buffer before it appends, so any pointer or size taken from the buffer must be read
 * again after a fill. m_line counts every newline, including those inside quoted cells, so each
 * record reports the line it starts on.
 */
#include "data/import/csvtable.h"

#include "platform/db/errors.h"

#include <QDir>

namespace zarn {

namespace {

// The size of each read and of the first peek used to detect the encoding.
constexpr qint64 kChunkSize = 1 << 20;

// The encoding a file's first bytes show: a byte-order mark, else UTF-8 when
// they are valid UTF-8, else GB18030 when they are valid GB18030. A chunk may
// end inside a character, which only leaves the decoder waiting for more.
const char *detectEncoding(const QByteArray &head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        return "UTF-8";
    if (head.startsWith("\xFF\xFE"))
        return "UTF-16LE";
    if (head.startsWith("\xFE\xFF"))
        return "UTF-16BE";
    // With no UTF-16 mark, a zero byte anywhere in the first chunk makes the encoding unknown.
    if (head.contains('\0'))
        return nullptr;
    // UTF-8 is tried before GB18030, so pure ASCII counts as UTF-8. A decoded U+FFFD counts as a
    // failure too.
    for (const char *encoding : {"UTF-8", "GB18030"}) {
        QStringDecoder decoder(encoding);
        const QString text = decoder.decode(head);
        if (!decoder.hasError() && !text.contains(QChar::ReplacementCharacter))
            return encoding;
    }
    return nullptr;
}

} // namespace

CsvTable::CsvTable(const QString &path)
    : m_path(path), m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("无法读取 %1：%2").arg(QDir::toNativeSeparators(path), m_file.errorString()));
    // peek does not consume, so the first fill() reads the file from its start, byte-order mark
    // included.
    const QByteArray head = m_file.peek(kChunkSize);
    if (head.isEmpty())
        throw Error(QStringLiteral("%1 是空文件，没有可导入的内容").arg(QDir::toNativeSeparators(path)));
    const char *encoding = detectEncoding(head);
    if (!encoding)
        unknownEncoding();
    // The decoder is stateful: a character split across two chunks is completed by the next
    // decode.
    m_decoder = QStringDecoder(encoding);

    // The separator the header line uses most, outside quotes.
    fill();
    int commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < m_buffer.size(); ++i) {
        const QChar c = m_buffer.at(i);
        if (c == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'\n')
            break;
        else if (c == u',')
            ++commas;
        else if (c == u';')
            ++semicolons;
        else if (c == u'\t')
            ++tabs;
    }
    // Commas win any tie with another separator, and semicolons win a tie with tabs. With "a;b;c",
    // semicolons = 2 > commas = 0 and 2 >= tabs = 0, so ';' is chosen. A line with no separator at
    // all keeps the comma.
    if (semicolons > commas && semicolons >= tabs)
        m_separator = u';';
    else if (tabs > commas && tabs > semicolons)
        m_separator = u'\t';

    std::vector<SourceCell> cells;
    qint64 line = 0;
    // The header goes through the same record reader, so quoted captions and the chosen separator
    // apply to it; the captions are then trimmed.
    if (!readRecord(cells, line))
        throw Error(QStringLiteral("%1 是空文件，没有可导入的内容").arg(QDir::toNativeSeparators(path)));
    for (const SourceCell &cell : cells)
        m_header << cell.text.trimmed();
}

// Raised both when detection fails and when a later chunk does not decode.
void CsvTable::unknownEncoding() const
{
    throw Error(QStringLiteral("无法识别 %1 的编码：CSV 文件应为 UTF-8 或 GB18030 编码的文本")
                    .arg(QDir::toNativeSeparators(m_path)));
}

bool CsvTable::fill()
{
    if (m_atEnd)
        return false;
    const QByteArray bytes = m_file.read(kChunkSize);
    // The file has no more bytes. Decoding an empty array gives out what the decoder still holds,
    // and an error reported at that point counts as an unknown encoding.
    if (bytes.isEmpty()) {
        m_atEnd = true;
        const QString rest = m_decoder.decode(QByteArray());
        if (m_decoder.hasError())
            unknownEncoding();
        // Text before m_pos has been parsed already. Removing it keeps the buffer to roughly the
        // unread part plus one chunk.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
        m_buffer += rest;
        // At the end, a fill succeeds only if the decoder gave out more text.
        return !rest.isEmpty();
    }
    m_buffer.remove(0, m_pos);
    m_pos = 0;
    m_buffer += m_decoder.decode(bytes);
    // A zero character that appears after decoding is refused as well.
    if (m_decoder.hasError() || m_buffer.contains(QChar(0)))
        unknownEncoding();
    return true;
}

bool CsvTable::readRecord(std::vector<SourceCell> &cells, qint64 &line)
{
    // Blank lines hold no record.
    for (;;) {
        // Reaching the end of the file while only blank lines remain means there is no record.
        if (m_pos >= m_buffer.size() && !fill()) {
            cells.clear();
            return false;
        }
        const QChar c = m_buffer.at(m_pos);
        if (c == u'\r') {
            ++m_pos;
        } else if (c == u'\n') {
            ++m_pos;
            ++m_line;
        } else if (c == QChar(0xFEFF) && m_line == 1 && m_pos == 0) {
            ++m_pos; // the byte-order mark
        } else {
            break;
        }
    }
    // The line the record starts on, after any blank lines skipped above.
    line = m_line;
    // The cells of the last row are reused: their texts keep their memory.
    size_t count = 0;
    for (;;) {
        // Cells beyond the previous row's count are added only when needed.
        if (count == cells.size())
            cells.emplace_back();
        SourceCell &cell = cells[count++];
        bool quoted = false;
        const bool more = readCell(cell.text, quoted);
        // This program's export (like others) marks a text that a spreadsheet
        // would run as a formula with an apostrophe inside the quotes.
        if (quoted && cell.text.size() > 1 && cell.text.at(0) == u'\''
            && QStringView(u"=+-@\t\r").contains(cell.text.at(1)))
            cell.text.remove(0, 1);
        // An unquoted empty cell is Empty, but "" is a Text cell holding an empty string.
        cell.kind = !cell.text.isEmpty() || quoted ? SourceCell::Kind::Text : SourceCell::Kind::Empty;
        if (!more)
            break;
    }
    // Drops the cells left over from a longer earlier row.
    cells.resize(count);
    return true;
}

bool CsvTable::readCell(QString &text, bool &quoted)
{
    // resize(0) keeps the string's capacity for the next cell.
    text.resize(0);
    quoted = false;
    if (m_pos >= m_buffer.size() && !fill())
        return false;
    // Only a quote that opens the cell quotes it; later ones are text.
    if (m_buffer.at(m_pos) == u'"') {
        quoted = true;
        ++m_pos;
        for (;;) {
            if (m_pos >= m_buffer.size() && !fill())
                return false; // the file ends inside the quotes
            const QChar *data = m_buffer.constData();
            const qsizetype size = m_buffer.size();
            qsizetype i = m_pos;
            // Scans up to the next quote, counting any newlines inside the quoted text.
            while (i < size && data[i] != u'"') {
                if (data[i] == u'\n')
                    ++m_line;
                ++i;
            }
            text.append(data + m_pos, i - m_pos);
            m_pos = i;
            // The chunk ended inside the quotes: the next pass fills the buffer again and goes on.
            if (i == size)
                continue;
            ++m_pos; // the quote
            // A quote at the end of a chunk needs the next chunk to tell whether it is a doubled
            // quote. fill() may move m_pos, so the check below reads the buffer again.
            if (m_pos >= m_buffer.size())
                fill();
            // A doubled quote "" inside the quotes stands for one quote character.
            if (m_pos < m_buffer.size() && m_buffer.at(m_pos) == u'"') {
                text += u'"';
                ++m_pos;
            } else {
                break;
            }
        }
    }
    // Unquoted cells, and any text after a closing quote, run to the separator or the newline. For
    // example, "ab"c gives abc.
    const char16_t separator = m_separator.unicode();
    for (;;) {
        const QChar *data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        qsizetype i = m_pos;
        while (i < size && data[i] != separator && data[i] != u'\n')
            ++i;
        text.append(data + m_pos, i - m_pos);
        m_pos = i;
        if (i < size) {
            ++m_pos;
            if (data[i] == separator)
                return true;
            ++m_line;
            // With CRLF line ends, the \r before the newline is dropped from the record's last
            // cell.
            if (text.endsWith(u'\r'))
                text.chop(1);
            return false;
        }
        // A file that does not end in a newline ends both its last cell and its last record here.
        if (!fill())
            return false;
    }
}

bool CsvTable::next(SourceRow &row)
{
    // row.cells is passed on so that its cells and their texts are reused from row to row.
    return readRecord(row.cells, row.line);
}

double CsvTable::progress() const
{
    // The position counts whole chunks read, so it can run up to one chunk ahead of the parsing.
    const qint64 size = m_file.size();
    return size > 0 ? double(m_file.pos()) / double(size) : 1.0;
}

} // namespace zarn
