#pragma once

#include <QSaveFile>
#include <QString>

namespace zarn {

// The user's words for a system error met on a file: Chinese for what a
// user can meet (a full disk, no permission, a read-only disk, a missing
// folder); 0 (the code was not kept) says the file could not be written.
QString fileErrorText(int code);

// A file written beside its target and put in place only when complete
// (QSaveFile), which keeps the system's error code of its first failed
// write, so that the message names the target and the reason in Chinese.
class CheckedSaveFile final : public QSaveFile
{
public:
    explicit CheckedSaveFile(const QString &target) : QSaveFile(target) {}

    // Opens for writing; raises Error naming the target.
    void openOrThrow();
    // Writes what is held back, puts the file in place; raises Error naming
    // the target, the target then left as it was.
    void commitOrThrow();
    // Error naming the target with the reason of the first failure.
    [[noreturn]] void fail();
    // Whether a write has failed (also one that wrote only a part).
    bool writeFailed() const { return m_failed || error() != QFileDevice::NoError; }
    // That reason alone, in the user's words.
    QString reason() const { return fileErrorText(m_code); }

protected:
    qint64 writeData(const char *data, qint64 length) override;

private:
    void noteFailure(int code);

    int m_code = 0;
    // QSaveFile takes a write that stored only a part for a success.
    bool m_failed = false;
};

} // namespace zarn
