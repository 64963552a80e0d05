// The POSIX half of the system layer (Linux first; other systems lack the
// death signal and the rename that refuses a taken name, and fall back).
#include "platform/system/system.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zarn::os {

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

std::error_code result(int returned)
{
    return returned == 0 ? std::error_code() : lastError();
}

// Closes a descriptor when it goes, keeping errno as it was.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
        }
    }
};

std::string randomLetters()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^ std::uint64_t(::getpid()) << 32};
    std::string letters(6, ' ');
    for (char &c : letters)
        c = kLetters[random() % (sizeof kLetters - 1)];
    return letters;
}

} // namespace

std::optional<FileId> fileId(const Path &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileId{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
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

// The holder's shared lock on the whole file marks it; a remover takes the
// lock exclusively first. Locks of this kind are apart from the record locks
// a database engine takes on the same file.
HeldFile HeldFile::createUnique(const Path &folder, const Path &prefix, const Path &suffix,
                                std::error_code &error)
{
    error.clear();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        Path::string_type name = prefix.native();
        name += Path(randomLetters()).native();
        name += suffix.native();
        const Path path = folder / name;
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error = lastError();
            return {};
        }
        HeldFile file;
        file.m_path = path;
        file.m_handle = fd;
        if (::flock(fd, LOCK_SH) != 0) {
            error = lastError();
            ::unlink(path.c_str());
            return {};
        }
        // A remover may have taken it between its creation and the lock.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_nlink > 0)
            return file;
    }
    error = std::make_error_code(std::errc::file_exists);
    return {};
}

bool HeldFile::isHeld() const
{
    return m_handle >= 0;
}

void HeldFile::release()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
    m_handle = -1;
}

bool removeIfAbandoned(const Path &path)
{
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat opened {};
    if (file.fd < 0 || ::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode))
        return false;
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    // Only the file examined, should the name have moved meanwhile.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return false;
    return ::unlink(path.c_str()) == 0;
}

std::error_code createNew(const Path &path)
{
    Descriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    return file.fd >= 0 ? std::error_code() : lastError();
}

std::error_code renameNoReplace(const Path &from, const Path &to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return lastError();
#endif
    // Where the file system cannot refuse in the rename itself: a hard link,
    // which never replaces; where links are missing too, a rename after a look.
    if (::link(from.c_str(), to.c_str()) == 0)
        return result(::unlink(from.c_str()));
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return lastError();
    struct stat taken {};
    if (::lstat(to.c_str(), &taken) == 0)
        return std::make_error_code(std::errc::file_exists);
    return result(::rename(from.c_str(), to.c_str()));
}

std::error_code renameReplacing(const Path &from, const Path &to)
{
    return result(::rename(from.c_str(), to.c_str()));
}

std::error_code flushFile(const Path &path)
{
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return lastError();
    return result(::fsync(file.fd));
}

std::error_code flushFolder(const Path &folder)
{
    Descriptor file{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (file.fd < 0)
        return lastError();
    // Some file systems cannot flush a folder and say so; nothing is lost then.
    if (::fsync(file.fd) != 0 && errno != EINVAL && errno != EROFS)
        return lastError();
    return {};
}

std::error_code copyPermissions(const Path &from, const Path &to)
{
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0)
        return lastError();
    return result(::chmod(to.c_str(), info.st_mode & 0777));
}

std::error_code setDefaultPermissions(const Path &path)
{
    // The mask can only be read by setting it; no thread of this program
    // creates files meanwhile.
    const mode_t mask = ::umask(0077);
    ::umask(mask);
    return result(::chmod(path.c_str(), 0666 & ~mask));
}

bool folderWritable(const Path &folder)
{
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
}

namespace {
// The parent's id, kept before the children are started: a child whose parent
// died before it asked to end with it sees another parent.
pid_t startingParent = 0;
} // namespace

void endChildrenWithThisProcess()
{
    startingParent = ::getpid();
}

void endWithParent()
{
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (startingParent != 0 && ::getppid() != startingParent)
        ::raise(SIGKILL);
#endif
}

bool inputIsTerminal()
{
    return ::isatty(STDIN_FILENO) != 0;
}

bool setInputEcho(bool on)
{
    termios settings{};
    if (::tcgetattr(STDIN_FILENO, &settings) != 0)
        return false;
    if (on)
        settings.c_lflag |= ECHO;
    else
        settings.c_lflag &= ~tcflag_t(ECHO);
    // Going quiet drops what was typed ahead, which was typed before the question.
    return ::tcsetattr(STDIN_FILENO, on ? TCSANOW : TCSAFLUSH, &settings) == 0;
}

void keepFreedMemory()
{
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
#endif
}

} // namespace zarn::os
