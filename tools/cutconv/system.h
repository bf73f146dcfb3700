// SPDX-License-Identifier: MIT
#pragma once

// What cutconv needs of the operating system, once for POSIX and once for Windows.
// Paths are UTF-8 everywhere (on Windows they are turned into wide names at each call,
// so any name the file system can hold works). Failures leave an errno value in errno,
// Windows' own codes mapped to their errno equivalents, so that messages read the same
// on both systems.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace cutconv::sys {

// An open file; kNoFile when there is none.
using File = intptr_t;
constexpr File kNoFile = -1;

// Characters that end a folder in a path; the first is the one cutconv writes.
extern const char kSeparators[];

struct PathInfo;

File openForReading(const std::string& path);
// Creates path for writing; fails if anything is there. A file that replaces another
// (replacing) has its permission bits from the start, and its owner and group where
// the system lets this process give them (on Windows the folder's permissions apply).
File createNew(const std::string& path, const PathInfo* replacing = nullptr);
// Opens what path names for writing as it is, created and truncated never: a device,
// pipe or terminal.
File openInPlace(const std::string& path);
File standardInput();
File standardOutput();
File standardError();
// Text for stdout or stderr: UTF-8 into a pipe or a file; on a Windows console, as
// UTF-16, so that any name shows whatever the console's code page.
void writeText(std::FILE* stream, const std::string& text);
#if defined(_WIN32)
// The form in which Windows' wide file calls take a path of any length: absolute, with
// the \\?\ prefix (\\?\UNC\ for a share); a path already in that form stays as it is.
std::wstring extendedPath(const std::string& path);
#endif
// Bytes read, 0 at the end, -1 on failure.
long readSome(File file, void* buffer, size_t count);
bool writeAll(File file, const void* bytes, size_t count);
bool seekTo(File file, int64_t offset);
// Pushes what was written to the disk.
bool syncToDisk(File file);
bool closeFile(File file);
// The rename into a folder is only lasting once the folder is on the disk; on systems
// that keep that themselves this does nothing.
void syncFolder(const std::string& folder);
bool isTerminal(File file);
// A terminal, or on Windows the console (CON) even where there is none and file is
// kNoFile: it takes text, and changes the bytes (line ends, a code page), so no picture
// goes there whole.
bool isTerminalDevice(File file, const std::string& path);

struct PathInfo {
  bool exists = false;
  bool isFolder = false;
  bool isLink = false;
  bool isRegular = false;         // a file, not a folder, pipe or device
  uint32_t mode = 0;              // POSIX permission bits
  uint32_t owner = 0, group = 0;  // POSIX user and group IDs
  uint64_t size = 0;
};
// What path names; a symbolic link is followed unless followLinks is false. When
// nothing can be found there, errno says why. On Windows a device's name (NUL, CON,
// nul.png) is a device that exists.
PathInfo pathInfo(const std::string& path, bool followLinks);
// Renames from over to, replacing what to names, written through to the disk.
bool replaceFile(const std::string& from, const std::string& to);
bool hardLink(const std::string& existing, const std::string& name);
// What the symbolic link at path names: its text, relative to the link's folder unless
// absolute (on Windows the final path of the file it leads to, which must exist).
bool linkTarget(const std::string& path, std::string& target);
bool removeFile(const std::string& path);
std::FILE* openStream(const std::string& path, const char* mode);
// A std::filesystem path for a UTF-8 name, and back.
std::filesystem::path fsPath(const std::string& path);
std::string fromFsPath(const std::filesystem::path& path);
// Two paths that name one file have one key.
std::string fileKey(const std::string& path);
// Which file path names now, links followed: its device and number (on Windows its
// volume and file index), so hard links and any spelling agree. Empty when nothing is
// there.
std::string fileIdentity(const std::string& path);
unsigned processId();
// Bytes a limit on the address space (ulimit -v) leaves beside what the process maps
// now; UINT64_MAX when no limit is set.
uint64_t addressSpaceLeft();

// Runs onInterrupt on a thread of its own when a signal would end the program (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, and SIGXFSZ and SIGPIPE, which a write past the file size
// limit or into a pipe nobody reads raises; on Windows Ctrl+C, Ctrl+Break, a closed
// console, logoff and shutdown), then ends the process at once with 128 + the signal's
// number (Ctrl+C is SIGINT's 2, Ctrl+Break, logoff and shutdown SIGTERM's 15, a closed
// console SIGHUP's 1), saying why where that is news (the file size limit). A signal
// ignored when the program started stays ignored. Call first in main, before any other
// thread exists.
void watchInterrupts(void (*onInterrupt)());
// When a write raised one of those signals, the watcher is ending the process: waits
// for it, so that the program does not end first with a status of its own.
void awaitSignalledEnd();
// The program's arguments as UTF-8 (on Windows, from the wide command line).
bool utf8Arguments(int& argc, char**& argv);

}  // namespace cutconv::sys
