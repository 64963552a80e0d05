#pragma once

// What the program needs from the operating system, in one place: one
// implementation for POSIX systems and one for Windows, chosen when the
// program is built. Only the C++ standard library in the interface, so that
// the unit builds and is tested on its own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace zarn::os {

using Path = std::filesystem::path;

// A file's identity: the same for every name it has (spellings of the path,
// symbolic links to it, hard links), different for any other file.
struct FileId
{
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId &) const = default;
};

// The identity of the file `path` names, through links; none when missing.
std::optional<FileId> fileId(const Path &path);

// A new file that this process holds while the object lives. Held, it is
// left alone by removeIfAbandoned in any process; once the holder is gone
// (ended, killed or crashed), the file counts as abandoned.
class HeldFile final
{
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(HeldFile &&other) noexcept;
    HeldFile &operator=(HeldFile &&other) noexcept;
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    // Creates a file `prefix` + six random letters and digits + `suffix` in
    // `folder`, never opening one that exists; readable and writable by its
    // owner only.
    static HeldFile createUnique(const Path &folder, const Path &prefix, const Path &suffix,
                                 std::error_code &error);

    bool isHeld() const;
    const Path &path() const { return m_path; }
    // Lets go of the file, which stays where it is.
    void release();

private:
    Path m_path;
    std::intptr_t m_handle = -1;
};

// Removes the file `path` unless a HeldFile holds it; true when removed.
bool removeIfAbandoned(const Path &path);

// Creates a new file, failing when anything (even a dangling link) has the
// name.
std::error_code createNew(const Path &path);

// Gives `from` the name `to`, failing when anything (even a dangling link)
// has that name already.
std::error_code renameNoReplace(const Path &from, const Path &to);
// Gives `from` the name `to` in one step, replacing what has that name: a
// link at `to` is replaced itself, never written through.
std::error_code renameReplacing(const Path &from, const Path &to);

// Writes the file's data through to the disk.
std::error_code flushFile(const Path &path);
// Writes the folder's entries (a rename into it) through to the disk.
std::error_code flushFolder(const Path &folder);

// Whether this process may create files in `folder`, as the system decides
// when it tries (the effective user on POSIX systems); false when missing.
bool folderWritable(const Path &folder);

// Gives `to` the permissions of `from` (link not followed).
std::error_code copyPermissions(const Path &from, const Path &to);
// Gives `path` the permissions a file the user creates gets by default.
std::error_code setDefaultPermissions(const Path &path);

// Makes the processes this process starts end when it ends, even when it is
// killed. Call endChildrenWithThisProcess once in the parent before starting
// them (Windows ties them to a job of its own) and, on POSIX systems,
// endWithParent in each child between fork and exec (the child asks to be
// ended, and ends at once if its parent is already gone).
void endChildrenWithThisProcess();
void endWithParent();

// Whether standard input is a terminal (on Windows a console, never the null
// device or a file).
bool inputIsTerminal();
// Switches the echo of what is typed on standard input; false when it
// cannot (not a terminal).
bool setInputEcho(bool on);

// Keeps memory that is freed in the process for reuse, for a program that
// grows and frees large buffers over and over.
void keepFreedMemory();

} // namespace zarn::os
