/*
 * Wraps minizip's zip writer around a SheetFile. The constructor gives minizip a table of file
 * callbacks whose opaque pointer is the SheetFile, so every byte minizip writes, seeks or tells
 * goes through that object. An entry is written by beginEntry, any number of write calls, then
 * endEntry, and addEntry does all three at once. Each minizip result passes through check, which
 * calls the file's fail on a non-OK code or on a file that has already failed. close writes the
 * archive's directory and gives up minizip's handle.
 */
#include "data/ziparchive.h"

#include "data/sheetfile.h"

#include <QDateTime>
#include <cstdio>
#include <zlib.h>
#include <minizip/zip.h>

namespace zarn {

namespace {

// minizip's file calls, routed to the SheetFile that is its opaque pointer.
voidpf openFile(voidpf opaque, const void *, int)
{
    // The SheetFile given as opaque becomes the stream that every other callback receives; the
    // name minizip passes is ignored because the SheetFile already holds its path.
    return opaque;
}

uLong readFile(voidpf, voidpf, void *, uLong)
{
    return 0; // an archive being created is never read
}

uLong writeFile(voidpf, voidpf stream, const void *data, uLong size)
{
    // minizip takes anything short of the full size as a failed write, so a failed SheetFile write
    // reports 0.
    return static_cast<SheetFile *>(stream)->write(data, size) ? size : 0;
}

ZPOS64_T tellFile(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<SheetFile *>(stream)->tell());
}

long seekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    // minizip's origin codes are mapped to stdio's, and any code other than SET or END counts as
    // relative to the current position.
    const int whence = origin == ZLIB_FILEFUNC_SEEK_SET ? SEEK_SET
        : origin == ZLIB_FILEFUNC_SEEK_END               ? SEEK_END
                                                         : SEEK_CUR;
    return static_cast<SheetFile *>(stream)->seek((long long)offset, whence) ? 0 : -1;
}

int closeFile(voidpf, voidpf stream)
{
    return static_cast<SheetFile *>(stream)->close() ? 0 : -1;
}

int fileError(voidpf, voidpf stream)
{
    // A nonzero result tells minizip that the stream is in error.
    return static_cast<SheetFile *>(stream)->failed() ? 1 : 0;
}

zip_fileinfo entryInfo()
{
    // Each entry is stamped with the local time at which it is opened.
    const QDateTime now = QDateTime::currentDateTime();
    zip_fileinfo info{};
    info.tmz_date.tm_year = uInt(now.date().year());
    // tm_mon counts from 0, so a June date (month 6) is stored as 5.
    info.tmz_date.tm_mon = uInt(now.date().month() - 1);
    info.tmz_date.tm_mday = uInt(now.date().day());
    info.tmz_date.tm_hour = uInt(now.time().hour());
    info.tmz_date.tm_min = uInt(now.time().minute());
    info.tmz_date.tm_sec = uInt(now.time().second());
    return info;
}

} // namespace

ZipArchive::ZipArchive(const QString &path, const QString &shownName)
    : m_file(std::make_unique<SheetFile>(path, shownName))
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &openFile;
    functions.zread_file = &readFile;
    functions.zwrite_file = &writeFile;
    functions.ztell64_file = &tellFile;
    functions.zseek64_file = &seekFile;
    functions.zclose_file = &closeFile;
    functions.zerror_file = &fileError;
    // minizip hands this pointer to openFile, which returns it as the stream for the other
    // callbacks.
    functions.opaque = m_file.get();
    // A null name is enough because openFile never reads it; APPEND_STATUS_CREATE starts a new
    // archive.
    m_zip = zipOpen2_64(nullptr, APPEND_STATUS_CREATE, nullptr, &functions);
    if (!m_zip)
        m_file->fail(QStringLiteral("无法创建压缩文件"));
}

ZipArchive::~ZipArchive()
{
    // minizip frees its state only when it closes: the directory goes into
    // a file that is given up anyway.
    if (m_zip)
        zipClose(m_zip, nullptr);
}

void ZipArchive::check(int result) const
{
    // A file that failed inside a callback is reported even when minizip returned ZIP_OK.
    if (result != ZIP_OK || m_file->failed())
        m_file->fail(QStringLiteral("压缩出错（%1）").arg(result));
}

void ZipArchive::beginEntry(const char *name, int level)
{
    const zip_fileinfo info = entryInfo();
    // No zip64 records, which an archive below 4 GB does not need: the sheet
    // is kept below that.
    check(zipOpenNewFileInZip3_64(m_zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level, 0,
                                  -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0));
}

void ZipArchive::write(std::string_view data)
{
    // An empty piece makes no minizip call.
    if (!data.empty())
        check(zipWriteInFileInZip(m_zip, data.data(), unsigned(data.size())));
}

void ZipArchive::endEntry()
{
    check(zipCloseFileInZip(m_zip));
}

void ZipArchive::addEntry(const char *name, std::string_view content)
{
    // Z_DEFAULT_COMPRESSION (-1) leaves the level to zlib's default.
    beginEntry(name, Z_DEFAULT_COMPRESSION);
    write(content);
    endEntry();
}

void ZipArchive::close()
{
    // m_zip is cleared before zipClose, so the destructor never closes the same handle again, even
    // when check fails.
    void *zip = m_zip;
    m_zip = nullptr;
    check(zipClose(zip, nullptr));
}

} // namespace zarn
