/*
 * Turns a system error code into a Chinese message and makes a QSaveFile raise Error when writing
 * fails. The writeData override and noteFailure keep the errno of the first failure; commitOrThrow
 * flushes, drops the written file if any write failed and otherwise commits; fail builds the
 * message from the target's name and that kept code.
 */
#include "platform/db/fileerrortext.h"

#include "platform/db/errors.h"

#include <QDir>
#include <cerrno>
#include <cstring>

namespace zarn {

QString fileErrorText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("磁盘已满或无法写入");
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("磁盘已满");
    case EFBIG:
        return QStringLiteral("磁盘已满或文件超过允许的大小");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限");
    case EROFS:
        return QStringLiteral("磁盘为只读");
    case ENOENT:
        return QStringLiteral("文件夹不存在");
    case EISDIR:
        return QStringLiteral("这是一个文件夹");
    case ENOTDIR:
        return QStringLiteral("路径中有一项不是文件夹");
    case EIO:
        return QStringLiteral("磁盘读写错误");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    default:
        return QString::fromLocal8Bit(std::strerror(code));
    }
}

qint64 CheckedSaveFile::writeData(const char *data, qint64 length)
{
    errno = 0;
    const qint64 written = QSaveFile::writeData(data, length);
    // A write that stored only part of the data also counts as failed, with the errno left by that
    // write.
    if (written != length)
        noteFailure(errno);
    return written;
}

void CheckedSaveFile::openOrThrow()
{
    errno = 0;
    if (!open(QIODevice::WriteOnly)) {
        noteFailure(errno);
        fail();
    }
}

void CheckedSaveFile::commitOrThrow()
{
    // What the file holds back goes now, while the system's reason for a
    // refusal can still be told.
    errno = 0;
    if (!m_failed && !flush())
        noteFailure(errno);
    if (writeFailed()) {
        // After cancelWriting, commit discards the temporary file and leaves the target as it was.
        cancelWriting();
        commit(); // removes what was written
        fail();
    }
    errno = 0;
    if (!commit()) {
        noteFailure(errno);
        fail();
    }
}

void CheckedSaveFile::noteFailure(int code)
{
    // Only the first failure's code is kept, so the message gives the earliest reason.
    if (!m_failed)
        m_code = code;
    m_failed = true;
}

void CheckedSaveFile::fail()
{
    throw Error(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(fileName()), fileErrorText(m_code)));
}

} // namespace zarn
