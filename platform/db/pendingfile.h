#pragma once

#include <QString>

namespace zarn {

// A file built under a temporary name beside its target and put in place
// only when it is complete, so that an interrupted or failed run leaves the
// target as it was and no half-made file under its name. Until committed,
// the temporary file is removed when the object goes.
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

    // Puts the file in place, replacing a file of that name in one step.
    void commitReplacing();
    // Puts the file in place only if nothing has taken the name meanwhile;
    // raises otherwise, leaving what is there untouched.
    void commitNew();

private:
    QString m_target;
    QString m_path;
    bool m_committed = false;
};

} // namespace zarn
