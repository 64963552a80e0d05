#pragma once

#include "platform/system/system.h"

#include <QString>

namespace zarn {

// A file built under a temporary name beside its target and put in place
// only when it is complete and on the disk, so that an interrupted or failed
// run leaves the target as it was and no half-made file under its name.
// Until committed, the temporary file (and a database journal beside it) is
// removed when the object goes; one left by a killed run is removed by the
// next pending file in that folder.
class PendingFile final
{
public:
    // Reserves an empty temporary file in the target's folder; raises when
    // the folder cannot take one.
    explicit PendingFile(const QString &target);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    const QString &target() const { return m_target; }
    // Where to write meanwhile.
    const QString &path() const { return m_path; }

    // The finished file gets the permissions of `file` (a copy of a private
    // ledger stays private) instead of those a new file gets.
    void takePermissionsOf(const QString &file) { m_permissionsOf = file; }

    // Puts the file in place, replacing what has the name in one step: a
    // file keeps its permissions, a link is replaced itself.
    void commitReplacing();
    // Puts the file in place only if nothing (not even a link) has taken the
    // name meanwhile; raises otherwise, leaving what is there untouched.
    void commitNew();

private:
    void finish(bool replacing);
    void settle(std::error_code error);

    QString m_target;
    QString m_path;
    QString m_permissionsOf;
    os::HeldFile m_file;
    bool m_committed = false;
};

// A folder in the system's temporary folder for one run's own files, removed
// with everything in it when the object goes; one left by a killed run is
// removed by the next made with the same prefix.
class TemporaryFolder final
{
public:
    explicit TemporaryFolder(const QString &prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const;

private:
    QString m_path;
    os::HeldFile m_mark;
};

// Raises when `target` is another name of the ledger file at `ledger` (the
// store location a program opened), however either is spelled: an output
// never goes over the ledger. A server's location is no file and refuses
// nothing.
void refuseLedgerAsTarget(const QString &target, const QString &ledger);
// The ledgers this process has open, as their connections note them, so
// that an output chosen in a window (a page file, a print to a file) is
// checked against them too.
void noteOpenLedger(const QString &ledger);
void forgetOpenLedger(const QString &ledger);
void refuseOpenLedgersAsTarget(const QString &target);

// Whether anything has the name `path`: a file, a folder or a link, even one
// that leads nowhere.
bool nameTaken(const QString &path);

} // namespace zarn
