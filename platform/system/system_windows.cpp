// The Windows half of the system layer.
#include "platform/system/system.h"

#include <random>
#include <windows.h>

namespace zarn::os {

namespace {

std::error_code lastError()
{
    return {int(::GetLastError()), std::system_category()};
}

std::error_code result(BOOL done)
{
    return done ? std::error_code() : lastError();
}

// Closes a handle when it goes, keeping the last error as it was.
struct Handle
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Handle()
    {
        if (handle != INVALID_HANDLE_VALUE) {
            const DWORD saved = ::GetLastError();
            ::CloseHandle(handle);
            ::SetLastError(saved);
        }
    }
    bool valid() const { return handle != INVALID_HANDLE_VALUE; }
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The byte a holder locks, far beyond any data: Windows' locks are binding
// on reads and writes, and nothing ever reads there.
constexpr DWORD kHoldOffsetHigh = 0x40000000;

bool lockHold(HANDLE handle, bool wait)
{
    OVERLAPPED at{};
    at.OffsetHigh = kHoldOffsetHigh;
    return ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0, 1, 0, &at);
}

std::string randomLetters()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^ std::uint64_t(::GetCurrentProcessId()) << 32};
    std::string letters(6, ' ');
    for (char &c : letters)
        c = kLetters[random() % (sizeof kLetters - 1)];
    return letters;
}

} // namespace

std::optional<FileId> fileId(const Path &path)
{
    // Folders open only with backup semantics.
    Handle file{::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !::GetFileInformationByHandle(file.handle, &info))
        return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

HeldFile::~HeldFile()
{
    release();
}

HeldFile::HeldFile(HeldFile &&other) noexcept
    : m_path(std::move(other.m_path)), m_handle(other.m_handle)
{
    other.m_handle = -1;
}

HeldFile &HeldFile::operator=(HeldFile &&other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

// The holder's lock on one byte marks the file; it is shared for deleting, so
// that the holder can still rename it into place while holding it.
HeldFile HeldFile::createUnique(const Path &folder, const Path &prefix, const Path &suffix,
                                std::error_code &error)
{
    error.clear();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        Path::string_type name = prefix.native();
        name += Path(randomLetters()).native();
        name += suffix.native();
        const Path path = folder / name;
        const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            error = lastError();
            return {};
        }
        HeldFile file;
        file.m_path = path;
        file.m_handle = reinterpret_cast<std::intptr_t>(handle);
        if (!lockHold(handle, true)) {
            error = lastError();
            file.release();
            ::DeleteFileW(path.c_str());
            return {};
        }
        // A remover may have taken it between its creation and the lock.
        FILE_STANDARD_INFO info{};
        if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) && !info.DeletePending)
            return file;
    }
    error = std::make_error_code(std::errc::file_exists);
    return {};
}

bool HeldFile::isHeld() const
{
    return m_handle != -1;
}

void HeldFile::release()
{
    if (m_handle != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = -1;
}

bool removeIfAbandoned(const Path &path)
{
    Handle file{::CreateFileW(path.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (!file.valid() || ::GetFileType(file.handle) != FILE_TYPE_DISK || !lockHold(file.handle, false))
        return false;
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file.handle, FileDispositionInfo, &remove, sizeof remove);
}

std::error_code createNew(const Path &path)
{
    Handle file{::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr)};
    return file.valid() ? std::error_code() : lastError();
}

std::error_code renameNoReplace(const Path &from, const Path &to)
{
    return result(::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH));
}

std::error_code renameReplacing(const Path &from, const Path &to)
{
    // A file in the way is replaced keeping its attributes and access rights;
    // a link in the way is replaced itself.
    const DWORD attributes = ::GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        && !(attributes & FILE_ATTRIBUTE_DIRECTORY)
        && ::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return {};
    return result(::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

std::error_code flushFile(const Path &path)
{
    Handle file{::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file.valid())
        return lastError();
    return result(::FlushFileBuffers(file.handle));
}

std::error_code flushFolder(const Path &)
{
    // Renames are written through when they are made (MOVEFILE_WRITE_THROUGH).
    return {};
}

bool folderWritable(const Path &folder)
{
    // Windows decides by access rights, not the folder's read-only mark: a
    // file made and gone again is the one honest answer.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Path probe = folder / (".zarn-write-test." + randomLetters());
        Handle file{::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                  nullptr)};
        if (file.valid())
            return true;
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

std::error_code copyPermissions(const Path &from, const Path &to)
{
    // New files take the folder's access rights; what a copy carries over is
    // being read-only.
    const DWORD source = ::GetFileAttributesW(from.c_str());
    const DWORD target = ::GetFileAttributesW(to.c_str());
    if (source == INVALID_FILE_ATTRIBUTES || target == INVALID_FILE_ATTRIBUTES)
        return lastError();
    return result(::SetFileAttributesW(
        to.c_str(), (target & ~DWORD(FILE_ATTRIBUTE_READONLY)) | (source & FILE_ATTRIBUTE_READONLY)));
}

std::error_code setDefaultPermissions(const Path &)
{
    return {}; // a new file has the folder's access rights already
}

void endChildrenWithThisProcess()
{
    // The job's one handle is this process's; when the process ends, however
    // it ends, the handle closes and the job ends every process in it.
    static const HANDLE job = [] {
        const HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
        if (!created)
            return created;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        ::AssignProcessToJobObject(created, ::GetCurrentProcess());
        return created;
    }();
    (void)job;
}

void endWithParent()
{
}

bool inputIsTerminal()
{
    // Only a console has a console mode; the null device and files do not.
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool setInputEcho(bool on)
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(input, &mode))
        return false;
    mode = on ? (mode | ENABLE_ECHO_INPUT) : (mode & ~DWORD(ENABLE_ECHO_INPUT));
    return ::SetConsoleMode(input, mode) != 0;
}

void keepFreedMemory()
{
}

} // namespace zarn::os
