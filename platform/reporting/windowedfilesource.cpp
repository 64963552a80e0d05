/*
 * Serves qpdf's reads from one window of the file held in memory. The logical position is kept in
 * m_position, apart from QFile's own, and every file access seeks first. Line scans and reads of
 * up to half the window go through the window, which is reloaded from the needed offset when it
 * does not cover it. Longer reads go straight to the file and leave the window as it was.
 */
#include "platform/reporting/windowedfilesource.h"

#include "platform/db/errors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zarn::pdf {

namespace {

bool isEol(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

// The window is at least one byte so that each load moves the line scan forward; an empty window
// would make it loop forever. Unbuffered keeps QFile from holding a second buffer beside the
// window.
WindowedFileSource::WindowedFileSource(const QString &path, qint64 window)
    : m_name(QFile::encodeName(path).toStdString()), m_file(path), m_windowSize(std::max<qint64>(window, 1))
{
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Error(QStringLiteral("无法读取 %1：%2").arg(path, m_file.errorString()));
    m_size = m_file.size();
}

// For ab followed by CR, LF and c, read from 0, it returns 2 and leaves the position at 4; a run
// of several line-end bytes is skipped at once.
qpdf_offset_t WindowedFileSource::findAndSkipNextEOL()
{
    // Where the next line end starts; the position goes past all of it.
    while (m_position < m_size) {
        load(m_position);
        const char *begin = m_window.data() + (m_position - m_windowStart);
        const char *end = m_window.data() + m_window.size();
        const char *eol = std::find_if(begin, end, isEol);
        m_position += eol - begin;
        if (eol == end)
            continue;
        const qpdf_offset_t result = m_position++;
        while (m_position < m_size && isEol(byteAt(m_position)))
            ++m_position;
        return result;
    }
    last_offset = m_position = m_size;
    return m_size;
}

void WindowedFileSource::seek(qpdf_offset_t offset, int whence)
{
    const qpdf_offset_t base = whence == SEEK_SET ? 0 : whence == SEEK_END ? m_size : m_position;
    if (base + offset < 0)
        throw Error(QStringLiteral("无法读取 %1：位置在文件开头之前").arg(QString::fromStdString(m_name)));
    m_position = base + offset;
}

size_t WindowedFileSource::read(char *buffer, size_t length)
{
    if (m_position >= m_size) {
        last_offset = m_size;
        return 0;
    }
    last_offset = m_position;
    length = size_t(std::min<qpdf_offset_t>(qpdf_offset_t(length), m_size - m_position));
    // With the default 256 KiB window, a 200 KiB read goes straight to the file and a 100 KiB read
    // goes through the window.
    if (qint64(length) > m_windowSize / 2) {
        // A stream's data: straight from the file.
        if (!m_file.seek(m_position) || m_file.read(buffer, qint64(length)) != qint64(length))
            throw Error(QStringLiteral("无法读取 %1：%2").arg(QString::fromStdString(m_name), m_file.errorString()));
    } else {
        if (m_position < m_windowStart || m_position + qpdf_offset_t(length) > windowEnd())
            loadFrom(m_position);
        std::memcpy(buffer, m_window.data() + (m_position - m_windowStart), length);
    }
    m_position += qpdf_offset_t(length);
    return length;
}

// The byte is not stored; stepping back makes the next read fetch it from the file again.
void WindowedFileSource::unreadCh(char)
{
    if (m_position > 0)
        --m_position;
}

void WindowedFileSource::load(qpdf_offset_t at)
{
    if (at < m_windowStart || at >= windowEnd())
        loadFrom(at);
}

void WindowedFileSource::loadFrom(qpdf_offset_t at)
{
    // Callers pass only offsets below m_size, so the size is positive; near the end of the file
    // the window is shorter than m_windowSize.
    m_window.resize(size_t(std::min<qpdf_offset_t>(m_windowSize, m_size - at)));
    if (!m_file.seek(at) || m_file.read(m_window.data(), qint64(m_window.size())) != qint64(m_window.size()))
        throw Error(QStringLiteral("无法读取 %1：%2").arg(QString::fromStdString(m_name), m_file.errorString()));
    m_windowStart = at;
}

char WindowedFileSource::byteAt(qpdf_offset_t at)
{
    load(at);
    return m_window[size_t(at - m_windowStart)];
}

} // namespace zarn::pdf
