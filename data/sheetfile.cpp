#include "data/sheetfile.h"

#include "platform/db/errors.h"

#include <QDir>
#include <QFile>
#include <cerrno>

namespace zarn {

QString systemErrorText(int code)
{
    switch (code) {
    case ENOSPC:
        return QStringLiteral("磁盘空间已满");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("磁盘配额已用完");
#endif
    case EFBIG:
        return QStringLiteral("文件超过了系统允许的大小");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case ENOENT:
        return QStringLiteral("文件夹不存在");
    case EISDIR:
        return QStringLiteral("同名的文件夹已存在");
    case EIO:
        return QStringLiteral("磁盘读写错误");
    default:
        return QStringLiteral("系统错误 %1").arg(code);
    }
}

SheetFile::SheetFile(const QString &path, const QString &shownName)
    : m_shownName(shownName)
{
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
    m_file = nullptr;
    errno = 0;
    return keep(std::fclose(file) == 0) && m_error == 0;
}

void SheetFile::fail(const QString &otherwise) const
{
    const QString reason = m_error != 0 || otherwise.isEmpty() ? systemErrorText(m_error != 0 ? m_error : EIO)
                                                                 : otherwise;
    throw Error(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(m_shownName), reason));
}

} // namespace zarn
