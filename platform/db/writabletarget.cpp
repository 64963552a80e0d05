#include "platform/db/writabletarget.h"

#include "platform/db/fileerrortext.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>

namespace zarn {

QString unwritableTarget(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo target(path);
    if (target.fileName().isEmpty() || target.isDir())
        return QStringLiteral("无法写入 %1：这是一个文件夹，不是文件名").arg(shown);
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists())
        return QStringLiteral("无法写入 %1：文件夹 %2 不存在").arg(shown, QDir::toNativeSeparators(folder.filePath()));
    if (!folder.isDir())
        return QStringLiteral("无法写入 %1：%2 不是文件夹").arg(shown, QDir::toNativeSeparators(folder.filePath()));
    // Whether the folder takes a new file is known only by trying: a
    // read-only disk or an access list says no where the mode says yes.
    QTemporaryFile probe(QDir(folder.filePath()).filePath(QStringLiteral(".zarn-probe-XXXXXX")));
    errno = 0;
    if (!probe.open()) {
        const int code = errno;
        return QStringLiteral("无法写入 %1：%2").arg(shown, fileErrorText(code == 0 ? EACCES : code));
    }
    return {};
}

} // namespace zarn
