#pragma once

#include <QString>
#include <memory>
#include <string_view>

namespace zarn {

class SheetFile;

// A zip archive written entry by entry through minizip, into a file of our
// own so that a failed write is told in the user's language and naming
// the file the user chose. Write failures raise; an archive destroyed
// before close() leaves an incomplete file.
class ZipArchive final
{
public:
    ZipArchive(const QString &path, const QString &shownName);
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // Starts an entry packed at a deflate level (1 fastest … 9 smallest).
    void beginEntry(const char *name, int level);
    void write(std::string_view data);
    void endEntry();
    // A whole entry at once, at the default level.
    void addEntry(const char *name, std::string_view content);

    // Writes the archive's directory and closes the file.
    void close();

private:
    void check(int result) const;

    std::unique_ptr<SheetFile> m_file;
    void *m_zip = nullptr;
};

} // namespace zarn
