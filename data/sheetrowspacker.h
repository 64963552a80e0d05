#pragma once

#include <QString>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

struct lxw_worksheet;

namespace zarn {

// Packs the rows of a workbook's sheet on a second thread while they are
// being written, so that a long export packs and formats at once.
//
// In its constant-memory mode libxlsxwriter writes each row's XML to a
// temporary file as it goes, copies that file into the sheet's XML when the
// workbook is closed, and only then packs the sheet into the zip: the rows
// pass through the disk three times and are packed on one thread after all
// the formatting is done. The packer takes the place of that temporary
// file: the rows it is handed are packed at once (raw deflate, flushed to a
// byte boundary at the end), the copy finds it empty, and when the sheet's
// entry is packed its <sheetData> gets the packed rows, joined to the packed
// text around them as one deflate stream with one checksum.
class SheetRowsPacker
{
public:
    // Takes over `sheet`'s row stream; the packed rows wait in a temporary
    // file in `folder`.
    SheetRowsPacker(lxw_worksheet *sheet, const QString &folder);
    ~SheetRowsPacker();
    SheetRowsPacker(const SheetRowsPacker &) = delete;
    SheetRowsPacker &operator=(const SheetRowsPacker &) = delete;

    // Around workbook_close() on this thread: the sheet's entry of the zip
    // takes the packed rows. endClose() raises Error when they did not go in
    // whole (nothing may then be kept of the workbook).
    void beginClose();
    void endClose();

    // The zip writer's calls for the entry being written on this thread
    // (see sheetrowspacker.cpp).
    struct Entry;

private:
    static ssize_t streamWrite(void *cookie, const char *data, size_t size);
    static ssize_t streamRead(void *cookie, char *data, size_t size);
    static int streamSeek(void *cookie, off64_t *position, int whence);
    static int streamClose(void *cookie);

    void submit(std::vector<char> chunk);
    void pack();
    void finishPacking();
    int closeEntry();
    [[noreturn]] void fail(const QString &what) const;

    std::unique_ptr<char[]> m_streamBuffer;
    FILE *m_stream = nullptr;
    bool m_streamClosed = false;
    bool m_rowsTaken = false; // the close read the stream: every row was handed over

    // Between the writing thread and the packing thread.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<char>> m_chunks;
    bool m_last = false;
    std::thread m_thread;

    // The packing thread's own until it is joined.
    z_stream m_zlib{};
    bool m_zlibReady = false;
    struct CloseFile
    {
        void operator()(FILE *file) const { std::fclose(file); }
    };
    std::unique_ptr<FILE, CloseFile> m_packed; // temporary, gone when closed
    uLong m_crc = 0;
    quint64 m_size = 0;
    std::string m_error;

    friend struct Entry;
    std::unique_ptr<Entry> m_entry;
};

} // namespace zarn
