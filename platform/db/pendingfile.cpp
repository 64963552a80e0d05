#include "platform/db/pendingfile.h"

#include "platform/db/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn {

namespace {

constexpr QStringView kCannotWrite = u"无法写入 %1：%2";

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

PendingFile::PendingFile(const QString &target)
    : m_target(target)
{
    const QFileInfo info(target);
    // Beside the target, so that the final rename stays on one file system;
    // hidden and marked, so that a leftover of a killed run is recognisable.
    QTemporaryFile file(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(info.fileName())));
    file.setAutoRemove(false);
    if (!file.open())
        throw Error(QStringLiteral("无法在 %1 中创建临时文件：%2")
                        .arg(QDir::toNativeSeparators(info.absolutePath()), file.errorString()));
    m_path = file.fileName();
    // The file is made private; the finished one gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(m_path).constData(), 0666 & ~mask);
}

PendingFile::~PendingFile()
{
    if (!m_committed)
        QFile::remove(m_path);
}

void PendingFile::commitReplacing()
{
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_target).constData()) != 0)
        throw Error(kCannotWrite.arg(QDir::toNativeSeparators(m_target), systemText(errno)));
    m_committed = true;
}

void PendingFile::commitNew()
{
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(m_target);
    // A rename that refuses a taken name; where the file system lacks it, a
    // hard link (which never replaces); where that is missing too, a rename
    // after a look.
    int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        result = ::link(from.constData(), to.constData());
        if (result == 0) {
            QFile::remove(m_path);
        } else if (errno == EPERM || errno == ENOTSUP) {
            if (QFileInfo::exists(m_target))
                errno = EEXIST;
            else
                result = ::rename(from.constData(), to.constData());
        }
    }
    if (result != 0) {
        const int code = errno;
        if (code == EEXIST)
            throw Error(QStringLiteral("%1 已存在，不会覆盖").arg(m_target));
        throw Error(kCannotWrite.arg(QDir::toNativeSeparators(m_target), systemText(code)));
    }
    m_committed = true;
}

} // namespace zarn
