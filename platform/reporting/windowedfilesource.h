#pragma once

#include <QFile>
#include <QString>

#include <qpdf/InputSource.hh>

#include <string>
#include <vector>

namespace zarn::pdf {

// A file as qpdf reads it, through a window of it kept in memory. qpdf
// seeks before every object it parses; through a stdio stream each seek
// throws the buffer away and costs two system calls, which made reading the
// pages of a long report take longer than writing them. Page objects lie in
// the order they are read, so most seeks land in the window. Nothing is
// mapped: memory stays flat however long the file is. Reads and seeks
// behave as those of qpdf's own sources; a file that cannot be opened or
// read raises Error.
class WindowedFileSource final : public InputSource
{
public:
    static constexpr qint64 kDefaultWindow = 256 * 1024;

    explicit WindowedFileSource(const QString &path, qint64 window = kDefaultWindow);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const &getName() const override { return m_name; }
    qpdf_offset_t tell() override { return m_position; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { m_position = 0; }
    size_t read(char *buffer, size_t length) override;
    void unreadCh(char) override;

private:
    void load(qpdf_offset_t at);
    void loadFrom(qpdf_offset_t at);
    char byteAt(qpdf_offset_t at);
    qpdf_offset_t windowEnd() const { return m_windowStart + qpdf_offset_t(m_window.size()); }

    std::string m_name;
    QFile m_file;
    qint64 m_windowSize;
    qpdf_offset_t m_size = 0;
    qpdf_offset_t m_position = 0;
    qpdf_offset_t m_windowStart = 0;
    std::vector<char> m_window;
};

} // namespace zarn::pdf
