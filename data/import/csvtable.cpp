#include "data/import/csvtable.h"

#include "platform/db/errors.h"

#include <QDir>

namespace zarn {

namespace {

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
    if (head.contains('\0'))
        return nullptr;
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
    const QByteArray head = m_file.peek(kChunkSize);
    if (head.isEmpty())
        throw Error(QStringLiteral("%1 是空文件，没有可导入的内容").arg(QDir::toNativeSeparators(path)));
    const char *encoding = detectEncoding(head);
    if (!encoding)
        unknownEncoding();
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
    if (semicolons > commas && semicolons >= tabs)
        m_separator = u';';
    else if (tabs > commas && tabs > semicolons)
        m_separator = u'\t';

    std::vector<SourceCell> cells;
    qint64 line = 0;
    if (!readRecord(cells, line))
        throw Error(QStringLiteral("%1 是空文件，没有可导入的内容").arg(QDir::toNativeSeparators(path)));
    for (const SourceCell &cell : cells)
        m_header << cell.text.trimmed();
}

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
    if (bytes.isEmpty()) {
        m_atEnd = true;
        const QString rest = m_decoder.decode(QByteArray());
        if (m_decoder.hasError())
            unknownEncoding();
        m_buffer.remove(0, m_pos);
        m_pos = 0;
        m_buffer += rest;
        return !rest.isEmpty();
    }
    m_buffer.remove(0, m_pos);
    m_pos = 0;
    m_buffer += m_decoder.decode(bytes);
    if (m_decoder.hasError() || m_buffer.contains(QChar(0)))
        unknownEncoding();
    return true;
}

bool CsvTable::readRecord(std::vector<SourceCell> &cells, qint64 &line)
{
    cells.clear();
    // Blank lines hold no record.
    for (;;) {
        if (m_pos >= m_buffer.size() && !fill())
            return false;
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
    line = m_line;
    QString cell;
    bool quotedCell = false;
    bool inQuotes = false;
    auto endCell = [&] {
        SourceCell out;
        // This program's export (like others) marks a text that a spreadsheet
        // would run as a formula with an apostrophe inside the quotes.
        if (quotedCell && cell.size() > 1 && cell.at(0) == u'\''
            && QStringView(u"=+-@\t\r").contains(cell.at(1)))
            cell.remove(0, 1);
        if (!cell.isEmpty() || quotedCell) {
            out.kind = SourceCell::Kind::Text;
            out.text = cell;
        }
        cells.push_back(std::move(out));
        cell.clear();
        quotedCell = false;
    };
    for (;;) {
        if (m_pos >= m_buffer.size() && !fill()) {
            endCell();
            return true;
        }
        const QChar c = m_buffer.at(m_pos++);
        if (inQuotes) {
            if (c == u'"') {
                if (m_pos >= m_buffer.size())
                    fill();
                if (m_pos < m_buffer.size() && m_buffer.at(m_pos) == u'"') {
                    cell += u'"';
                    ++m_pos;
                } else {
                    inQuotes = false;
                }
            } else {
                if (c == u'\n')
                    ++m_line;
                cell += c;
            }
        } else if (c == u'"' && cell.isEmpty() && !quotedCell) {
            inQuotes = true;
            quotedCell = true;
        } else if (c == m_separator) {
            endCell();
        } else if (c == u'\n') {
            ++m_line;
            if (cell.endsWith(u'\r'))
                cell.chop(1);
            endCell();
            return true;
        } else {
            cell += c;
        }
    }
}

bool CsvTable::next(SourceRow &row)
{
    return readRecord(row.cells, row.line);
}

double CsvTable::progress() const
{
    const qint64 size = m_file.size();
    return size > 0 ? double(m_file.pos()) / double(size) : 1.0;
}

} // namespace zarn
