#include "platform/db/pendingfile.h"

#include "platform/db/errors.h"
#include "platform/db/fileerrortext.h"
#include "platform/db/storelocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>

namespace zarn {

namespace {

constexpr QStringView kCannotWrite = u"无法写入 %1：%2";
// What a database engine may keep beside the file it writes.
const QStringList kCompanions{QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};

os::Path fsPath(const QString &path)
{
    return QFileInfo(path).filesystemAbsoluteFilePath();
}

QString qtPath(const os::Path &path)
{
    return QString::fromStdU16String(path.u16string());
}

// The system's reason in the user's words.
QString systemText(std::error_code error)
{
    // Compared as the portable condition: on Windows the code is the system's own.
    return fileErrorText(error.default_error_condition().value());
}

void removeWithCompanions(const QString &path)
{
    for (const QString &companion : kCompanions)
        QFile::remove(path + companion);
    QFile::remove(path);
}

// Removes the temporary files that killed runs left in `folder`: those no
// live process holds, with their journals.
void removeAbandonedParts(const QString &folder)
{
    static const QRegularExpression part(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}\\.part$"));
    static const QRegularExpression companion(QStringLiteral("^(\\..+\\.[A-Za-z0-9]{6}\\.part)-(journal|wal|shm)$"));
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral(".*.part*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        if (part.match(name).hasMatch() && os::removeIfAbandoned(fsPath(dir.filePath(name))))
            removeWithCompanions(dir.filePath(name));
    // A journal outlives its file only when the run that made both was
    // killed: a pending file removes its journal before itself.
    for (const QString &name : names) {
        const QRegularExpressionMatch match = companion.match(name);
        if (match.hasMatch() && !QFileInfo::exists(dir.filePath(match.captured(1))))
            QFile::remove(dir.filePath(name));
    }
}

} // namespace

PendingFile::PendingFile(const QString &target)
    : m_target(target)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    removeAbandonedParts(folder);
    // Beside the target, so that the final rename stays on one file system;
    // hidden and marked, so that a leftover of a killed run is recognisable.
    std::error_code error;
    m_file = os::HeldFile::createUnique(fsPath(folder), QStringLiteral(".%1.").arg(info.fileName()).toStdU16String(),
                                        ".part", error);
    if (error)
        throw Error(QStringLiteral("无法在 %1 中创建临时文件：%2")
                        .arg(QDir::toNativeSeparators(folder), systemText(error)));
    m_path = qtPath(m_file.path());
}

PendingFile::~PendingFile()
{
    if (!m_committed)
        removeWithCompanions(m_path);
}

void PendingFile::settle(std::error_code error)
{
    if (error)
        throw Error(kCannotWrite.arg(QDir::toNativeSeparators(m_target), systemText(error)));
}

// On the disk before it takes the name, with the permissions it will keep.
void PendingFile::finish(bool replacing)
{
    const os::Path path = fsPath(m_path);
    settle(os::flushFile(path));
    const QFileInfo existing(m_target);
    if (replacing && existing.exists() && !existing.isSymLink() && existing.isFile())
        settle(os::copyPermissions(fsPath(m_target), path));
    else if (!m_permissionsOf.isEmpty())
        settle(os::copyPermissions(fsPath(m_permissionsOf), path));
    else
        settle(os::setDefaultPermissions(path));
}

void PendingFile::commitReplacing()
{
    finish(true);
    settle(os::renameReplacing(fsPath(m_path), fsPath(m_target)));
    m_committed = true;
    m_file.release();
    settle(os::flushFolder(fsPath(QFileInfo(m_target).absolutePath())));
}

void PendingFile::commitNew()
{
    finish(false);
    const std::error_code error = os::renameNoReplace(fsPath(m_path), fsPath(m_target));
    if (error == std::errc::file_exists)
        throw Error(QStringLiteral("%1 已存在，不会覆盖").arg(m_target));
    settle(error);
    m_committed = true;
    m_file.release();
    settle(os::flushFolder(fsPath(QFileInfo(m_target).absolutePath())));
}

TemporaryFolder::TemporaryFolder(const QString &prefix)
{
    // Each folder's mark beside it: "PREFIX-XXXXXX.lock", held while the
    // folder "PREFIX-XXXXXX" is in use. The mark is made before the folder
    // and removed after it, so a folder without its mark is left over.
    const QDir temp(QDir::tempPath());
    static const QRegularExpression letters(QStringLiteral("^[A-Za-z0-9]{6}$"));
    const auto ours = [&](const QString &name, qsizetype tail) {
        return name.startsWith(prefix + u'-')
            && letters.match(name.mid(prefix.size() + 1, name.size() - prefix.size() - 1 - tail)).hasMatch();
    };
    for (const QString &name : temp.entryList({prefix + QStringLiteral("-*.lock")}, QDir::Files | QDir::Hidden))
        if (ours(name, 5) && os::removeIfAbandoned(fsPath(temp.filePath(name))))
            QDir(temp.filePath(name.chopped(5))).removeRecursively();
    for (const QString &name : temp.entryList({prefix + QStringLiteral("-*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        if (ours(name, 0) && !QFileInfo::exists(temp.filePath(name + QStringLiteral(".lock"))))
            QDir(temp.filePath(name)).removeRecursively();

    std::error_code error;
    m_mark = os::HeldFile::createUnique(fsPath(temp.path()), (prefix + u'-').toStdU16String(), ".lock", error);
    if (!error) {
        m_path = qtPath(m_mark.path()).chopped(5);
        if (!temp.mkdir(m_path))
            error = std::make_error_code(std::errc::io_error);
    }
    if (error) {
        if (m_mark.isHeld())
            QFile::remove(qtPath(m_mark.path()));
        throw Error(QStringLiteral("无法在 %1 中创建临时文件夹：%2")
                        .arg(QDir::toNativeSeparators(temp.path()), systemText(error)));
    }
}

TemporaryFolder::~TemporaryFolder()
{
    QDir(m_path).removeRecursively();
    const QString mark = qtPath(m_mark.path());
    m_mark.release();
    QFile::remove(mark);
}

QString TemporaryFolder::filePath(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

void refuseLedgerAsTarget(const QString &target, const QString &ledger)
{
    if (ledger.isEmpty() || isServerLocation(ledger))
        return;
    const std::optional<os::FileId> ledgerId = os::fileId(fsPath(ledger));
    if (ledgerId && os::fileId(fsPath(target)) == ledgerId)
        throw Error(QStringLiteral("%1 就是正在使用的账簿 %2，不能写到它上面")
                        .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(ledger).absoluteFilePath()))));
}

namespace {

QStringList &openLedgers()
{
    static QStringList ledgers;
    return ledgers;
}

} // namespace

void noteOpenLedger(const QString &ledger)
{
    openLedgers().append(ledger);
}

void forgetOpenLedger(const QString &ledger)
{
    openLedgers().removeOne(ledger);
}

void refuseOpenLedgersAsTarget(const QString &target)
{
    for (const QString &ledger : std::as_const(openLedgers()))
        refuseLedgerAsTarget(target, ledger);
}

bool nameTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace zarn
