#include "data/sheetrowspacker.h"

#include "platform/db/errorhandler.h"
#include "platform/db/errors.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string_view>
#include <unistd.h>
#include <xlsxwriter.h>

namespace zarn {

namespace {

// The rows are handed over and packed in pieces of this size; at most
// kWaitingChunks wait to be packed, so memory stays flat however long the
// sheet is.
constexpr size_t kChunkSize = 1 << 20;
constexpr size_t kWaitingChunks = 2;
// What libxlsxwriter writes into the sheet's entry around the rows: a few
// kilobytes of settings. Far more means the rows came this way after all.
constexpr size_t kMostEntryText = 16 << 20;
constexpr int kDefaultMemLevel = 8;
constexpr int kZipOk = 0;
constexpr int kZipInternalError = -104;
constexpr char kSheetEntry[] = "xl/worksheets/sheet1.xml";

// The packer closing its workbook on this thread, if any.
thread_local SheetRowsPacker *t_closing = nullptr;

template<typename Function>
Function minizip(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenEntry = int (*)(void *, const char *, const void *, const void *, unsigned, const void *, unsigned,
                          const char *, int, int, int, int, int, int, const char *, unsigned long, unsigned long,
                          unsigned long, int);
using WriteEntry = int (*)(void *, const void *, unsigned);
using CloseEntry = int (*)(void *);
using CloseRawEntry = int (*)(void *, quint64, unsigned long);

[[noreturn]] void packingFailed(const QString &what)
{
    throw Error(QStringLiteral("无法写入 Excel 工作表：%1").arg(what));
}

// Raw deflate of `text` at the fastest level, ending at a byte boundary
// (more of the stream follows) or, when `last`, finished.
std::string deflateText(std::string_view text, bool last, uLong &crc)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, kDefaultMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        packingFailed(QStringLiteral("zlib"));
    const auto end = qScopeGuard([&stream] { deflateEnd(&stream); });
    // The bound holds for a finished stream; a flush adds a few bytes.
    std::string out(deflateBound(&stream, uLong(text.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    if ((last && result != Z_STREAM_END) || (!last && result != Z_OK) || stream.avail_in != 0)
        packingFailed(QStringLiteral("zlib"));
    out.resize(stream.total_out);
    crc = crc32(0, reinterpret_cast<const Bytef *>(text.data()), uInt(text.size()));
    return out;
}

} // namespace

// The sheet's entry while libxlsxwriter writes it: opened raw, its text kept.
struct SheetRowsPacker::Entry
{
    void *zip = nullptr; // the zip whose sheet entry is open
    bool written = false;
    std::string text;
    QString error;

    // The entry of the packer closing its workbook on this thread.
    static Entry *closing() { return t_closing ? t_closing->m_entry.get() : nullptr; }
    static Entry *open(void *zip)
    {
        Entry *entry = closing();
        return entry && zip && entry->zip == zip ? entry : nullptr;
    }
    static int close() { return t_closing->closeEntry(); }
};

SheetRowsPacker::SheetRowsPacker(lxw_worksheet *sheet, const QString &folder)
    : m_entry(std::make_unique<Entry>())
{
    FILE *rows = sheet->optimize_tmpfile;
    if (!rows || sheet->file != rows)
        return; // not writing rows as it goes: nothing to take over

    const QByteArray pattern = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".zarn-rows.XXXXXX")));
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    ::unlink(name.data()); // gone when closed, whatever happens
    m_packed.reset(fdopen(descriptor, "w+b"));
    if (!m_packed.get()) {
        ::close(descriptor);
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (deflateInit2(&m_zlib, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, kDefaultMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        fail(QStringLiteral("zlib"));
    m_zlibReady = true;
    m_streamBuffer = std::make_unique<char[]>(kChunkSize);
    m_stream = fopencookie(this, "w+", cookie_io_functions_t{&streamRead, &streamWrite, &streamSeek, &streamClose});
    if (!m_stream) {
        deflateEnd(&m_zlib);
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    std::setvbuf(m_stream, m_streamBuffer.get(), _IOFBF, kChunkSize);
    m_thread = std::thread([this] { pack(); });
    sheet->optimize_tmpfile = m_stream;
    sheet->file = m_stream;
    std::fclose(rows);
}

SheetRowsPacker::~SheetRowsPacker()
{
    if (m_stream && !m_streamClosed)
        std::fclose(m_stream); // the workbook was given up before it closed its row stream
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_chunks.clear();
            m_last = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    if (m_zlibReady)
        deflateEnd(&m_zlib);
}

void SheetRowsPacker::fail(const QString &what) const
{
    packingFailed(what);
}

ssize_t SheetRowsPacker::streamWrite(void *cookie, const char *data, size_t size)
{
    auto *packer = static_cast<SheetRowsPacker *>(cookie);
    packer->submit(std::vector<char>(data, data + size));
    return ssize_t(size);
}

ssize_t SheetRowsPacker::streamRead(void *cookie, char *, size_t)
{
    // The close copies the rows into the sheet's XML: they are all here, and
    // go into the zip packed instead.
    static_cast<SheetRowsPacker *>(cookie)->m_rowsTaken = true;
    return 0;
}

int SheetRowsPacker::streamSeek(void *, off64_t *position, int whence)
{
    if (whence != SEEK_SET || *position != 0)
        return -1;
    return 0; // the close rewinds before it copies
}

int SheetRowsPacker::streamClose(void *cookie)
{
    static_cast<SheetRowsPacker *>(cookie)->m_streamClosed = true;
    return 0;
}

void SheetRowsPacker::submit(std::vector<char> chunk)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_chunks.size() < kWaitingChunks; });
    m_chunks.push_back(std::move(chunk));
    m_changed.notify_all();
}

void SheetRowsPacker::pack()
{
    std::vector<unsigned char> out(kChunkSize);
    auto deflateInto = [&](int flush) {
        do {
            m_zlib.next_out = out.data();
            m_zlib.avail_out = uInt(out.size());
            if (deflate(&m_zlib, flush) == Z_STREAM_ERROR) {
                m_error = "zlib";
                return;
            }
            const size_t produced = out.size() - m_zlib.avail_out;
            if (std::fwrite(out.data(), 1, produced, m_packed.get()) != produced) {
                m_error = std::strerror(errno);
                return;
            }
        } while (m_zlib.avail_out == 0);
    };
    for (;;) {
        std::vector<char> chunk;
        bool last = false;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_chunks.empty() || m_last; });
            if (!m_chunks.empty()) {
                chunk = std::move(m_chunks.front());
                m_chunks.pop_front();
            } else {
                last = true;
            }
        }
        m_changed.notify_all();
        if (!m_error.empty())
            continue; // drained unpacked: the close reports the error
        if (last) {
            deflateInto(Z_SYNC_FLUSH);
            if (m_error.empty() && std::fflush(m_packed.get()) != 0)
                m_error = std::strerror(errno);
            return;
        }
        m_crc = crc32(m_crc, reinterpret_cast<const Bytef *>(chunk.data()), uInt(chunk.size()));
        m_size += chunk.size();
        m_zlib.next_in = reinterpret_cast<Bytef *>(chunk.data());
        m_zlib.avail_in = uInt(chunk.size());
        deflateInto(Z_NO_FLUSH);
    }
}

void SheetRowsPacker::finishPacking()
{
    // A closed stream flushed what it held when it closed.
    if (!m_streamClosed && std::fflush(m_stream) != 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    {
        std::lock_guard lock(m_mutex);
        m_last = true;
    }
    m_changed.notify_all();
    m_thread.join();
    if (!m_error.empty())
        fail(QString::fromLocal8Bit(m_error.c_str()));
}

void SheetRowsPacker::beginClose()
{
    if (m_stream)
        t_closing = this;
}

void SheetRowsPacker::endClose()
{
    if (t_closing != this)
        return;
    t_closing = nullptr;
    if (!m_entry->error.isEmpty())
        throw Error(m_entry->error);
    if (!m_entry->written)
        fail(QStringLiteral("工作表的数据没有写入"));
}

int SheetRowsPacker::closeEntry()
{
    static const auto write = minizip<WriteEntry>("zipWriteInFileInZip");
    static const auto closeRaw = minizip<CloseRawEntry>("zipCloseFileInZipRaw64");
    Entry &entry = *m_entry;
    void *zip = entry.zip;
    entry.zip = nullptr;
    try {
        if (!write || !closeRaw)
            fail(QStringLiteral("minizip"));
        finishPacking();
        if (!m_rowsTaken && m_size != 0)
            fail(QStringLiteral("工作表的数据没有交给打包"));
        // The rows go between the start and end tags of <sheetData>, which
        // the close's copy left empty.
        constexpr std::string_view start = "<sheetData>", empty = "<sheetData></sheetData>";
        const std::string_view text = entry.text;
        size_t split = text.size();
        const size_t at = text.find(empty);
        if (at != std::string_view::npos && text.find("<sheetData", at + 1) == std::string_view::npos)
            split = at + start.size();
        else if (m_size != 0)
            fail(QStringLiteral("工作表的内容与预期不同"));
        auto put = [&](const void *data, size_t size) {
            if (size > 0 && write(zip, data, unsigned(size)) != kZipOk)
                fail(QStringLiteral("zip"));
        };
        uLong headCrc = 0, tailCrc = 0;
        const std::string head = deflateText(text.substr(0, split), false, headCrc);
        put(head.data(), head.size());
        if (std::fseek(m_packed.get(), 0, SEEK_SET) != 0)
            fail(QString::fromLocal8Bit(std::strerror(errno)));
        std::vector<char> buffer(kChunkSize);
        while (const size_t read = std::fread(buffer.data(), 1, buffer.size(), m_packed.get()))
            put(buffer.data(), read);
        if (std::ferror(m_packed.get()))
            fail(QString::fromLocal8Bit(std::strerror(errno)));
        const std::string tail = deflateText(text.substr(split), true, tailCrc);
        put(tail.data(), tail.size());
        const quint64 tailSize = text.size() - split;
        const uLong crc = crc32_combine(crc32_combine(headCrc, m_crc, z_off_t(m_size)), tailCrc, z_off_t(tailSize));
        const int result = closeRaw(zip, split + m_size + tailSize, crc);
        entry.written = result == kZipOk;
        return result;
    } catch (const Error &error) {
        entry.error = messageOf(error);
        return kZipInternalError; // the workbook's close fails with it
    }
}

} // namespace zarn

using zarn::SheetRowsPacker;

// libxlsxwriter packs the workbook through minizip; these definitions take
// the place of minizip's own (the dynamic linker binds the library's calls to
// the program's definitions first; the zarn_data target exports them) and
// hand each call on to minizip, but for the sheet's entry while a packer is
// closing its workbook on this thread. libxlsxwriter also packs at zlib's
// default level with no setting to change it; the fastest level packs a
// sheet's XML about three times as fast into a file about a third larger.
extern "C" int zipOpenNewFileInZip4_64(void *file, const char *filename, const void *fileInfo,
                                       const void *localExtra, unsigned localExtraSize, const void *globalExtra,
                                       unsigned globalExtraSize, const char *comment, int method, int level,
                                       int raw, int windowBits, int memLevel, int strategy, const char *password,
                                       unsigned long crcForCrypting, unsigned long versionMadeBy,
                                       unsigned long flagBase, int zip64)
{
    static const auto open = zarn::minizip<zarn::OpenEntry>("zipOpenNewFileInZip4_64");
    if (!open)
        return zarn::kZipInternalError;
    SheetRowsPacker::Entry *closing = SheetRowsPacker::Entry::closing();
    if (closing && filename && std::strcmp(filename, zarn::kSheetEntry) == 0) {
        SheetRowsPacker::Entry &entry = *closing;
        if (entry.zip || entry.written) {
            entry.error = QStringLiteral("工作表写入了两次");
            return zarn::kZipInternalError;
        }
        // Raw: what is written is already packed; the close gives the size and checksum.
        const int result = open(file, filename, fileInfo, localExtra, localExtraSize, globalExtra, globalExtraSize,
                                comment, Z_DEFLATED, Z_BEST_SPEED, 1, windowBits, memLevel, strategy, password,
                                crcForCrypting, versionMadeBy, flagBase, zip64);
        if (result == zarn::kZipOk)
            entry.zip = file;
        return result;
    }
    return open(file, filename, fileInfo, localExtra, localExtraSize, globalExtra, globalExtraSize, comment, method,
                level == Z_DEFAULT_COMPRESSION ? Z_BEST_SPEED : level, raw, windowBits, memLevel, strategy, password,
                crcForCrypting, versionMadeBy, flagBase, zip64);
}

extern "C" int zipWriteInFileInZip(void *file, const void *data, unsigned size)
{
    static const auto write = zarn::minizip<zarn::WriteEntry>("zipWriteInFileInZip");
    if (!write)
        return zarn::kZipInternalError;
    if (SheetRowsPacker::Entry *entry = SheetRowsPacker::Entry::open(file)) {
        if (entry->text.size() + size > zarn::kMostEntryText) {
            entry->error = QStringLiteral("工作表的数据没有经过打包");
            return zarn::kZipInternalError;
        }
        entry->text.append(static_cast<const char *>(data), size);
        return zarn::kZipOk;
    }
    return write(file, data, size);
}

extern "C" int zipCloseFileInZip(void *file)
{
    static const auto close = zarn::minizip<zarn::CloseEntry>("zipCloseFileInZip");
    if (!close)
        return zarn::kZipInternalError;
    if (SheetRowsPacker::Entry::open(file))
        return SheetRowsPacker::Entry::close();
    return close(file);
}
