#pragma once

#include <QString>
#include <cstdio>

namespace zarn {

// The file a sheet is written to. Failures are kept rather than raised, so
// that a C library writing through it can be handed them as error returns;
// fail() then raises one message that names the file the user chose.
class SheetFile final
{
public:
    // Opens `path` for writing; messages name `shownName`. Raises when the
    // file cannot be opened.
    SheetFile(const QString &path, const QString &shownName);
    ~SheetFile();
    SheetFile(const SheetFile &) = delete;
    SheetFile &operator=(const SheetFile &) = delete;

    bool write(const void *data, size_t size);
    bool seek(long long offset, int origin); // origin as std::fseek's
    long long tell();
    // Writes what is buffered and closes the file.
    bool close();
    bool failed() const { return m_error != 0; }

    // Raises the first failure met, or `otherwise` when none was kept.
    [[noreturn]] void fail(const QString &otherwise = {}) const;

private:
    bool keep(bool ok);

    QString m_shownName;
    std::FILE *m_file = nullptr;
    int m_error = 0;
};

} // namespace zarn
