#include "platform/db/pendingfile.h"

#include "platform/db/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn {

namespace {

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
        throw Error(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(m_target), systemText(errno)));
    m_committed = true;
}

void PendingFile::commitNew()
{
    // A hard link fails when the name is taken, where a rename would replace.
    if (::link(QFile::encodeName(m_path).constData(), QFile::encodeName(m_target).constData()) != 0) {
        const int code = errno;
        if (code == EEXIST)
            throw Error(QStringLiteral("%1 已存在，不会覆盖").arg(m_target));
        throw Error(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(m_target), systemText(code)));
    }
    QFile::remove(m_path);
    m_committed = true;
}

} // namespace zarn
