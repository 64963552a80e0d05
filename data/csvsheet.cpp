/*
 * Writes export rows as CSV text into an in-memory buffer that begins with the UTF-8 byte-order
 * mark. The buffer is handed to a SheetFile when a row ends with at least 1 MiB gathered, and once
 * more in finish. Every write call puts a comma before any column but column 0, so callers pass
 * columns from 0 upward, in order, between beginRow and endRow. A failed write or close is passed
 * on to the file's fail().
 */
#include "data/csvsheet.h"

#include "data/sheetfile.h"
#include "data/sheettext.h"

#include <QDate>
#include <charconv>

namespace zarn {

namespace {

// The size is checked only at row ends, so the buffer can pass it by one row; the constructor
// reserves 4 KiB beyond it for that.
constexpr size_t kFlushSize = 1 << 20;
// Milliseconds in one day, used to split a date key into a day number and a time of day.
constexpr qint64 kMsPerDay = 86400000;

void appendNumber(std::string &out, qint64 value)
{
    // Any qint64 in decimal, sign included, takes at most 20 characters.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendTwoDigits(std::string &out, int value)
{
    // Expects 0 to 99 and pads with a zero, so 5 is written as 05.
    out += char('0' + value / 10);
    out += char('0' + value % 10);
}

} // namespace

CsvSheet::CsvSheet(const QString &path, const QString &shownName)
    : m_file(std::make_unique<SheetFile>(path, shownName))
{
    m_buffer.reserve(kFlushSize + 4096);
    m_buffer = "\xEF\xBB\xBF";
}

CsvSheet::~CsvSheet() = default;

void CsvSheet::flush()
{
    // An empty buffer writes nothing; the buffer is cleared even after a failed write.
    if (!m_buffer.empty() && !m_file->write(m_buffer.data(), m_buffer.size()))
        m_file->fail();
    m_buffer.clear();
}

void CsvSheet::writeHeader(const std::vector<ExportColumn> &columns)
{
    beginRow();
    for (int i = 0; i < int(columns.size()); ++i) {
        const QByteArray caption = columns[size_t(i)].caption.toUtf8();
        writeText(i, std::string_view(caption.constData(), size_t(caption.size())));
    }
    endRow();
}

void CsvSheet::beginRow()
{
}

void CsvSheet::separate(int column)
{
    // Column 0 gets no comma, so a null cell is just an empty field between commas.
    if (column > 0)
        m_buffer += ',';
}

void CsvSheet::writeNull(int column)
{
    separate(column);
}

void CsvSheet::writeText(int column, std::string_view text)
{
    separate(column);
    text = validUtf8(text, m_scratch);
    const char *utf8 = text.data();
    const int size = int(text.size());
    // Spreadsheet programs run a cell that starts like this as a formula
    // (or turn the tab or carriage return into one); the apostrophe makes
    // it plain text, and the quotes keep the cell in one piece.
    const bool formulaLike = size > 0
        && (utf8[0] == '=' || utf8[0] == '+' || utf8[0] == '-' || utf8[0] == '@' || utf8[0] == '\t'
            || utf8[0] == '\r');
    bool quote = formulaLike;
    // A comma, quote or line break forces quotes, so a,b becomes "a,b".
    for (int i = 0; i < size && !quote; ++i) {
        const char c = utf8[i];
        quote = c == ',' || c == '"' || c == '\n' || c == '\r';
    }
    if (!quote) {
        m_buffer.append(utf8, size_t(size));
        return;
    }
    m_buffer += '"';
    // For example, =1+2 is written as "'=1+2".
    if (formulaLike)
        m_buffer += '\'';
    // Each inner quote is doubled, so say "hi" becomes "say ""hi""".
    for (int i = 0; i < size; ++i) {
        if (utf8[i] == '"')
            m_buffer += '"';
        m_buffer += utf8[i];
    }
    m_buffer += '"';
}

void CsvSheet::writeInteger(int column, qint64 value)
{
    separate(column);
    appendNumber(m_buffer, value);
}

void CsvSheet::writeDecimal(int column, qint64 scaled)
{
    separate(column);
    // Exact, with as many places as the value needs.
    appendDecimalText(m_buffer, scaled);
}

void CsvSheet::writeAmount(int column, std::string_view value)
{
    separate(column);
    m_buffer += value;
}

void CsvSheet::writeDate(int column, qint64 dateKey)
{
    separate(column);
    // The day part is a Julian day number; the adjustment below floors a negative key, so -1 gives
    // day -1 at 86399999 ms.
    qint64 day = dateKey / kMsPerDay;
    qint64 ms = dateKey % kMsPerDay;
    if (ms < 0) {
        ms += kMsPerDay;
        --day;
    }
    int year = 0, month = 0, dayOfMonth = 0;
    QDate::fromJulianDay(day).getDate(&year, &month, &dayOfMonth);
    appendNumber(m_buffer, year);
    m_buffer += '/';
    appendNumber(m_buffer, month);
    m_buffer += '/';
    appendNumber(m_buffer, dayOfMonth);
    // A key at exact midnight writes the date alone, with month and day unpadded.
    if (ms == 0)
        return;
    // Milliseconds under a second are dropped; hours stay unpadded, so 3725000 ms gives 1:02:05.
    const int seconds = int(ms / 1000);
    m_buffer += ' ';
    appendNumber(m_buffer, seconds / 3600);
    m_buffer += ':';
    appendTwoDigits(m_buffer, seconds / 60 % 60);
    m_buffer += ':';
    appendTwoDigits(m_buffer, seconds % 60);
}

void CsvSheet::endRow()
{
    m_buffer += "\r\n";
    if (m_buffer.size() >= kFlushSize)
        flush();
}

void CsvSheet::finish()
{
    flush();
    // Flushes what is left before closing, so the last rows reach the file.
    if (!m_file->close())
        m_file->fail();
}

} // namespace zarn
