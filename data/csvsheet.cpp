#include "data/csvsheet.h"

#include "platform/db/errors.h"
#include "platform/db/fieldtext.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace zarn {

namespace {

constexpr size_t kFlushSize = 1 << 20;
constexpr qint64 kMsPerDay = 86400000;

void appendNumber(std::string &out, qint64 value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendTwoDigits(std::string &out, int value)
{
    out += char('0' + value / 10);
    out += char('0' + value % 10);
}

} // namespace

CsvSheet::CsvSheet(const QString &path)
    : m_path(path)
{
    m_file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!m_file)
        fail();
    m_buffer.reserve(kFlushSize + 4096);
    m_buffer = "\xEF\xBB\xBF";
}

CsvSheet::~CsvSheet()
{
    if (m_file)
        std::fclose(m_file);
}

void CsvSheet::fail() const
{
    throw Error(QStringLiteral("无法写入 %1：%2")
                    .arg(QDir::toNativeSeparators(m_path), QString::fromLocal8Bit(std::strerror(errno))));
}

void CsvSheet::flush()
{
    if (!m_buffer.empty() && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size())
        fail();
    m_buffer.clear();
}

void CsvSheet::writeHeader(const std::vector<ExportColumn> &columns)
{
    beginRow();
    for (int i = 0; i < int(columns.size()); ++i) {
        const QByteArray caption = columns[size_t(i)].caption.toUtf8();
        writeText(i, caption.constData(), int(caption.size()));
    }
    endRow();
}

void CsvSheet::beginRow()
{
}

void CsvSheet::separate(int column)
{
    if (column > 0)
        m_buffer += ',';
}

void CsvSheet::writeNull(int column)
{
    separate(column);
}

void CsvSheet::writeText(int column, const char *utf8, int size)
{
    separate(column);
    // Spreadsheet programs run a cell that starts like this as a formula
    // (or turn the tab or carriage return into one); the apostrophe makes
    // it plain text, and the quotes keep the cell in one piece.
    const bool formulaLike = size > 0
        && (utf8[0] == '=' || utf8[0] == '+' || utf8[0] == '-' || utf8[0] == '@' || utf8[0] == '\t'
            || utf8[0] == '\r');
    bool quote = formulaLike;
    for (int i = 0; i < size && !quote; ++i) {
        const char c = utf8[i];
        quote = c == ',' || c == '"' || c == '\n' || c == '\r';
    }
    if (!quote) {
        m_buffer.append(utf8, size_t(size));
        return;
    }
    m_buffer += '"';
    if (formulaLike)
        m_buffer += '\'';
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
    const bool negative = scaled < 0;
    const quint64 magnitude = negative ? 0 - quint64(scaled) : quint64(scaled);
    if (negative)
        m_buffer += '-';
    appendNumber(m_buffer, qint64(magnitude / quint64(fieldtext::kDecimalScale)));
    quint64 fraction = magnitude % quint64(fieldtext::kDecimalScale);
    if (fraction == 0)
        return;
    char places[4];
    for (int i = 3; i >= 0; --i) {
        places[i] = char('0' + fraction % 10);
        fraction /= 10;
    }
    int count = 4;
    while (places[count - 1] == '0')
        --count;
    m_buffer += '.';
    m_buffer.append(places, size_t(count));
}

void CsvSheet::writeAmount(int column, double value)
{
    separate(column);
    char digits[400];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, kExportAmountDecimals);
    m_buffer.append(digits, result.ptr);
}

void CsvSheet::writeDate(int column, qint64 dateKey)
{
    separate(column);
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
    if (ms == 0)
        return;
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
    std::FILE *file = m_file;
    m_file = nullptr;
    if (std::fclose(file) != 0)
        fail();
}

} // namespace zarn
