// The system layer on its own, without Qt: built and run natively, and for
// Windows with a cross compiler under Wine (scripts/windows-check.sh).
//   tst_system              runs every check in a fresh temporary folder
//   tst_system middle FILE  (for the child check) starts a sleeper, writes its id to FILE, ends
//   tst_system sleep        sleeps a minute
//   tst_system terminal     exits 0 when its input reports as no terminal and refuses to go quiet
#include "platform/system/system.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

namespace fs = std::filesystem;
using namespace zarn::os;

namespace {

int failures = 0;

#define CHECK(condition)                                                                                           \
    do {                                                                                                           \
        if (!(condition)) {                                                                                        \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);                          \
            ++failures;                                                                                            \
        }                                                                                                          \
    } while (false)

void write(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void createNewRefusesATakenName(const fs::path &dir)
{
    const fs::path file = dir / "new.txt";
    CHECK(!createNew(file));
    CHECK(fs::is_regular_file(file));
    write(file, "kept");
    CHECK(createNew(file) == std::errc::file_exists);
    CHECK(read(file) == "kept");
}

void renamesRefuseOrReplace(const fs::path &dir)
{
    write(dir / "a", "first");
    write(dir / "b", "second");
    CHECK(renameNoReplace(dir / "a", dir / "b"));
    CHECK(read(dir / "a") == "first" && read(dir / "b") == "second");
    CHECK(!renameNoReplace(dir / "a", dir / "c"));
    CHECK(!fs::exists(dir / "a") && read(dir / "c") == "first");
    CHECK(!renameReplacing(dir / "c", dir / "b"));
    CHECK(!fs::exists(dir / "c") && read(dir / "b") == "first");
    CHECK(!flushFile(dir / "b"));
    CHECK(!flushFolder(dir));
    CHECK(flushFile(dir / "missing"));
}

void identityFollowsTheFileNotTheName(const fs::path &dir)
{
    write(dir / "ledger", "x");
    write(dir / "other", "x");
    fs::create_directory(dir / "sub");
    fs::create_hard_link(dir / "ledger", dir / "hard");
    CHECK(fileId(dir / "ledger").has_value());
    CHECK(fileId(dir / "ledger") == fileId(dir / "hard"));
    CHECK(fileId(dir / "ledger") == fileId(dir / "sub" / ".." / "ledger"));
    CHECK(fileId(dir / "ledger") != fileId(dir / "other"));
    CHECK(!fileId(dir / "missing").has_value());
}

void heldFilesAreLeftAlone(const fs::path &dir)
{
    std::error_code error;
    HeldFile held = HeldFile::createUnique(dir, ".target.", ".part", error);
    CHECK(!error && held.isHeld());
    const std::string name = held.path().filename().string();
    CHECK(name.size() == std::string(".target.XXXXXX.part").size() && name.rfind(".target.", 0) == 0);
    write(held.path(), "being written");
    CHECK(!removeIfAbandoned(held.path()));
    CHECK(read(held.path()) == "being written");
    // Renamed into place while held, as a finished file is.
    CHECK(!renameNoReplace(held.path(), dir / "target"));
    CHECK(!removeIfAbandoned(dir / "target"));
    held.release();
    CHECK(removeIfAbandoned(dir / "target"));
    CHECK(!fs::exists(dir / "target"));
    CHECK(!removeIfAbandoned(dir / "target"));

    // Names in the user's language, whatever the system's code page.
    HeldFile named = HeldFile::createUnique(dir, fs::path(u8".账簿.mdb."), ".part", error);
    CHECK(!error && named.path().filename().u8string().rfind(u8".账簿.mdb.", 0) == 0);
    CHECK(fs::is_regular_file(named.path()));

    HeldFile second = HeldFile::createUnique(dir, ".target.", ".part", error);
    const fs::path path = second.path();
    second.release();
    CHECK(removeIfAbandoned(path));
    CHECK(!fs::exists(path));
}

void permissionsAreCopied(const fs::path &dir)
{
    write(dir / "private", "p");
    write(dir / "copy", "c");
#ifdef _WIN32
    CHECK(SetFileAttributesW((dir / "private").c_str(), FILE_ATTRIBUTE_READONLY));
    CHECK(!copyPermissions(dir / "private", dir / "copy"));
    CHECK(GetFileAttributesW((dir / "copy").c_str()) & FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW((dir / "private").c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW((dir / "copy").c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    fs::permissions(dir / "private", fs::perms::owner_read | fs::perms::owner_write);
    CHECK(!copyPermissions(dir / "private", dir / "copy"));
    CHECK(fs::status(dir / "copy").permissions() == (fs::perms::owner_read | fs::perms::owner_write));
    const mode_t mask = ::umask(022);
    CHECK(!setDefaultPermissions(dir / "copy"));
    ::umask(mask);
    CHECK((fs::status(dir / "copy").permissions() & fs::perms::all) == fs::perms(0644));
#endif
}

void writableFoldersAreTold(const fs::path &dir)
{
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);
    CHECK(folderWritable(folder));
    // Asked without leaving anything behind.
    CHECK(fs::is_empty(folder));
    CHECK(!folderWritable(folder / "missing"));
    const fs::path named = dir / fs::path(u8"账簿");
    fs::create_directory(named);
    CHECK(folderWritable(named) && fs::is_empty(named));
#ifndef _WIN32
    // The owner of every file writes anywhere.
    if (::geteuid() != 0) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        CHECK(!folderWritable(folder));
        fs::permissions(folder, fs::perms::owner_all);
    }
#endif
}

// Runs this program's terminal check with standard input read from `input`.
int runWithInput(const char *self, const fs::path &input)
{
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE file = CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    std::wstring command = L"\"" + fs::path(self).wstring() + L"\" terminal";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = file;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &child);
    CloseHandle(file);
    if (!started)
        return -1;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return int(code);
#else
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(input.c_str(), O_RDONLY);
        if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0)
            ::_exit(126);
        ::execl(self, self, "terminal", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// Input from a file or the null device is no terminal, and echo cannot be
// switched off for it (the password prompt then refuses to ask).
void filesAreNoTerminal(const fs::path &dir, const char *self)
{
    write(dir / "input", "secret\n");
#ifdef _WIN32
    const fs::path nullDevice = L"NUL";
#else
    const fs::path nullDevice = "/dev/null";
#endif
    for (const fs::path &input : {dir / "input", nullDevice}) {
        const int code = runWithInput(self, input);
        if (code != 0)
            std::fprintf(stderr, "input %s: terminal check gave %d\n", input.string().c_str(), code);
        CHECK(code == 0);
    }
}

int terminalCheck()
{
    return (inputIsTerminal() ? 1 : 0) | (setInputEcho(false) ? 2 : 0) | (setInputEcho(true) ? 4 : 0);
}

// A child started by a process that then dies ends with it.
void childrenEndWithTheirParent(const fs::path &dir, const char *self)
{
    const fs::path pidFile = dir / "sleeper";
#ifdef _WIN32
    std::wstring command = L"\"" + fs::path(self).wstring() + L"\" middle \"" + pidFile.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION middle{};
    CHECK(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &middle));
    WaitForSingleObject(middle.hProcess, INFINITE);
    CloseHandle(middle.hThread);
    CloseHandle(middle.hProcess);
    const DWORD pid = DWORD(std::stoul(read(pidFile)));
    HANDLE sleeper = OpenProcess(SYNCHRONIZE, FALSE, pid);
    // Already ended and gone, or ending now; a sleeper left alive sleeps a minute.
    CHECK(!sleeper || WaitForSingleObject(sleeper, 30000) == WAIT_OBJECT_0);
    if (sleeper)
        CloseHandle(sleeper);
#elif defined(__linux__)
    // The sleeper comes back to this process when its parent dies, so that
    // its end can be waited for here.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::execl(self, self, "middle", pidFile.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(middle, &status, 0);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const pid_t sleeper = pid_t(std::stol(read(pidFile)));
    CHECK(::waitpid(sleeper, &status, 0) == sleeper);
    CHECK(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
#else
    (void)self;
    (void)pidFile;
#endif
}

int middle(const char *self, const char *pidFile)
{
    endChildrenWithThisProcess();
#ifdef _WIN32
    std::wstring command = L"\"" + fs::path(self).wstring() + L"\" sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION sleeper{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &sleeper))
        return 1;
    write(pidFile, std::to_string(sleeper.dwProcessId));
    // Ends as a killed process does, without cleaning up.
    TerminateProcess(GetCurrentProcess(), 0);
#else
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        endWithParent();
        ::execl(self, self, "sleep", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    write(pidFile, std::to_string(sleeper));
    ::_exit(0);
#endif
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "middle")
        return middle(argv[0], argv[2]);
    if (argc == 2 && std::string(argv[1]) == "terminal")
        return terminalCheck();
    if (argc == 2 && std::string(argv[1]) == "sleep") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    const fs::path dir = fs::temp_directory_path() / ("zarn-system-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    createNewRefusesATakenName(dir);
    renamesRefuseOrReplace(dir);
    identityFollowsTheFileNotTheName(dir);
    heldFilesAreLeftAlone(dir);
    permissionsAreCopied(dir);
    writableFoldersAreTold(dir);
    filesAreNoTerminal(dir, argv[0]);
    childrenEndWithTheirParent(dir, argv[0]);
    keepFreedMemory();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    std::fprintf(stderr, failures == 0 ? "system layer: all checks passed\n" : "system layer: %d checks failed\n",
                 failures);
    return failures == 0 ? 0 : 1;
}
