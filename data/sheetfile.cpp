/*
 * Writes a sheet through a C FILE while keeping the first errno of a failed call instead of
 * raising. Once a failure is kept, write, seek and tell refuse to act. close always releases the
 * handle, and fail turns the kept code, or EIO when there is none, into one raised message naming
 * the shown file.
 */
#include "data/sheetfile.h"

#include "platform/db/errors.h"
#include "platform/db/fileerrortext.h"

#include <QDir>
#include <QFile>
#include <cerrno>

namespace zarn {

SheetFile::SheetFile(const QString &path, const QString &shownName)
    : m_shownName(shownName)
{
    // errno is cleared so that a stale value is not taken for this open's failure.
    errno = 0;
    m_file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!m_file) {
        m_error = errno != 0 ? errno : EIO;
        fail();
    }
}

SheetFile::~SheetFile()
{
    if (m_file)
        std::fclose(m_file);
}

bool SheetFile::keep(bool ok)
{
    // Only the first failure is kept; later ones leave m_error unchanged.
    if (!ok && m_error == 0)
        m_error = errno != 0 ? errno : EIO;
    return ok;
}

bool SheetFile::write(const void *data, size_t size)
{
    if (m_error != 0 || !m_file)
        return false; // nothing more after a failure: the file is given up
    errno = 0;
    return keep(std::fwrite(data, 1, size, m_file) == size);
}

bool SheetFile::seek(long long offset, int origin)
{
    if (m_error != 0 || !m_file)
        return false;
    errno = 0;
    return keep(std::fseek(m_file, long(offset), origin) == 0);
}

long long SheetFile::tell()
{
    if (m_error != 0 || !m_file)
        return -1;
    errno = 0;
    const long position = std::ftell(m_file);
    keep(position >= 0);
    return position;
}

bool SheetFile::close()
{
    if (!m_file)
        return m_error == 0;
    std::FILE *file = m_file;
    // The handle is cleared before fclose, so the destructor never closes it a second time, even
    // when this close fails.
    m_file = nullptr;
    errno = 0;
    return keep(std::fclose(file) == 0) && m_error == 0;
}

void SheetFile::fail(const QString &otherwise) const
{
    // `otherwise` is used only when no failure was kept and it is not empty.
    const QString reason = m_error != 0 || otherwise.isEmpty() ? fileErrorText(m_error != 0 ? m_error : EIO)
                                                                 : otherwise;
    throw Error(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(m_shownName), reason));
}

} // namespace zarn
