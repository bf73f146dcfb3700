// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <vector>

#include "toolkit/host/wide_text.h"
#include "tools/cutconv/system.h"

namespace cutconv::sys {

// A drive's letter and colon end a folder too: "C:pic.cut" is pic.cut in drive C's
// current folder.
const char kSeparators[] = "\\/:";

namespace {

HANDLE handle(File file) { return reinterpret_cast<HANDLE>(file); }
File file(HANDLE h) {
  return h == INVALID_HANDLE_VALUE || h == nullptr ? kNoFile : reinterpret_cast<File>(h);
}

// Windows' codes as the errno values whose words mean the same.
int errnoFor(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return EPERM;
    default:
      return EIO;
  }
}

// Every failing call below ends here, so that errno holds the reason.
template <typename T>
T failed(T result) {
  errno = errnoFor(GetLastError());
  return result;
}

}  // namespace

std::wstring extendedPath(const std::string& path) {
  std::wstring name = host::wideFromUtf8(path);
  if (name.rfind(L"\\\\?\\", 0) == 0) return name;
  // Absolute, with . and .. resolved, / turned into \, and a drive-relative path put
  // on its drive's current folder, as the system itself would have read it.
  DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return name;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return name;
  full.resize(n);
  if (full.rfind(L"\\\\.\\", 0) == 0) return full;  // a device: NUL, CON, COM1
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

namespace {

void (*interruptHandler)() = nullptr;

// The console's events as the POSIX signals of the same intent: Ctrl+C SIGINT, a closed
// console SIGHUP, Ctrl+Break, logoff and shutdown SIGTERM.
BOOL WINAPI onConsoleEvent(DWORD event) {
  int signal = event == CTRL_C_EVENT ? 2 : event == CTRL_CLOSE_EVENT ? 1 : 15;
  interruptHandler();
  // As _exit: the other threads may hold any lock, so nothing else may run.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + signal));
  return TRUE;
}

}  // namespace

File openForReading(const std::string& path) {
  HANDLE h = CreateFileW(extendedPath(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return h == INVALID_HANDLE_VALUE ? failed(kNoFile) : file(h);
}

File createNew(const std::string& path, const PathInfo*) {
  // Shared for deletion, so that an interrupt can remove it while it is being written.
  HANDLE h =
      CreateFileW(extendedPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? failed(kNoFile) : file(h);
}

// The C library's streams are switched too, so that nothing reading or writing them
// turns line ends.
File openInPlace(const std::string& path) {
  HANDLE h = CreateFileW(extendedPath(path).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? failed(kNoFile) : file(h);
}

File standardInput() {
  _setmode(_fileno(stdin), _O_BINARY);
  return file(GetStdHandle(STD_INPUT_HANDLE));
}

File standardOutput() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
  return file(GetStdHandle(STD_OUTPUT_HANDLE));
}

File standardError() { return file(GetStdHandle(STD_ERROR_HANDLE)); }

void writeText(std::FILE* stream, const std::string& text) {
  HANDLE h = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if ((stream != stdout && stream != stderr) || !GetConsoleMode(h, &mode)) {
    std::fputs(text.c_str(), stream);
    return;
  }
  // A console shows its code page's characters: names in any script go to it as
  // UTF-16, and its settings stay as they are.
  std::fflush(stream);
  std::wstring line = host::wideFromUtf8(text);
  DWORD written = 0;
  // A console that refuses wide text still gets the bytes.
  if (!WriteConsoleW(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
    std::fputs(text.c_str(), stream);
}

long readSome(File f, void* buffer, size_t count) {
  DWORD n = 0;
  if (ReadFile(handle(f), buffer, static_cast<DWORD>(count), &n, nullptr))
    return static_cast<long>(n);
  // A pipe whose writer has gone has simply ended.
  if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
  return failed(-1L);
}

bool writeAll(File f, const void* bytes, size_t count) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    DWORD n = 0;
    if (!WriteFile(handle(f), at, static_cast<DWORD>(count), &n, nullptr)) return failed(false);
    if (n == 0) {
      errno = EIO;
      return false;
    }
    at += n;
    count -= n;
  }
  return true;
}

bool seekTo(File f, int64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = offset;
  return SetFilePointerEx(handle(f), to, nullptr, FILE_BEGIN) ? true : failed(false);
}

bool syncToDisk(File f) { return FlushFileBuffers(handle(f)) ? true : failed(false); }

bool closeFile(File f) { return CloseHandle(handle(f)) ? true : failed(false); }

// MoveFileEx writes the rename through itself.
void syncFolder(const std::string&) {}

// A console that can draw the progress line in place (Windows 10 and later, Wine).
bool isTerminal(File f) {
  DWORD mode = 0;
  if (!GetConsoleMode(handle(f), &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(handle(f), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool isTerminalDevice(File f, const std::string& path) {
  DWORD mode = 0;
  if (f != kNoFile && GetConsoleMode(handle(f), &mode)) return true;
  std::wstring name = extendedPath(path);
  CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  return name == L"\\\\.\\CON";
}

PathInfo pathInfo(const std::string& path, bool followLinks) {
  PathInfo info;
  const std::wstring name = extendedPath(path);
  // The system's own names for its devices (NUL, CON, COM1, nul.png) come out in the
  // device namespace: no file, whatever folder they stand in.
  if (name.rfind(L"\\\\.\\", 0) == 0) {
    info.exists = true;
    return info;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) return failed(info);
  DWORD attributes = data.dwFileAttributes;
  uint64_t size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  info.isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (followLinks && info.isLink) {
    // What the link names: open it (a folder too) and ask the file itself.
    HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION target;
    bool found = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &target);
    if (!found) errno = errnoFor(GetLastError());  // before the close can change it
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!found) return PathInfo{};
    attributes = target.dwFileAttributes;
    size = static_cast<uint64_t>(target.nFileSizeHigh) << 32 | target.nFileSizeLow;
    info.isLink = false;
  }
  info.exists = true;
  info.isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.isRegular = !info.isFolder;
  info.size = info.isFolder ? 0 : size;
  return info;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return MoveFileExW(extendedPath(from).c_str(), extendedPath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? true
             : failed(false);
}

bool hardLink(const std::string& existing, const std::string& name) {
  return CreateHardLinkW(extendedPath(name).c_str(), extendedPath(existing).c_str(), nullptr)
             ? true
             : failed(false);
}

bool linkTarget(const std::string& path, std::string& target) {
  HANDLE h = CreateFileW(extendedPath(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed(false);
  std::wstring name(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), 0);
  if (n == 0 || n >= name.size()) {
    errno = errnoFor(GetLastError());
    CloseHandle(h);
    return false;
  }
  CloseHandle(h);
  name.resize(n);
  // The final path comes in the \\?\ form; UNC paths as \\?\UNC\server\share.
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    name = L"\\\\" + name.substr(8);
  } else if (name.rfind(L"\\\\?\\", 0) == 0) {
    name = name.substr(4);
  }
  target = host::utf8FromWide(name);
  return true;
}

bool removeFile(const std::string& path) {
  return DeleteFileW(extendedPath(path).c_str()) ? true : failed(false);
}

std::FILE* openStream(const std::string& path, const char* mode) {
  return _wfopen(extendedPath(path).c_str(), host::wideFromUtf8(mode).c_str());
}

std::filesystem::path fsPath(const std::string& path) {
  return std::filesystem::path(host::wideFromUtf8(path));
}

std::string fromFsPath(const std::filesystem::path& path) {
  return host::utf8FromWide(path.wstring());
}

// Windows' file names are the same in any case and with either slash. A path the system
// cannot resolve is its own key, so that two of them never look alike.
std::string fileKey(const std::string& path) {
  std::error_code error;
  std::filesystem::path resolved =
      std::filesystem::weakly_canonical(std::filesystem::absolute(fsPath(path), error), error);
  std::wstring key =
      error || resolved.empty() ? host::wideFromUtf8(path) : resolved.make_preferred().wstring();
  if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return host::utf8FromWide(key);
}

std::string fileIdentity(const std::string& path) {
  HANDLE h = CreateFileW(extendedPath(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  BY_HANDLE_FILE_INFORMATION file;
  bool found = GetFileInformationByHandle(h, &file);
  CloseHandle(h);
  if (!found) return "";
  return std::to_string(file.dwVolumeSerialNumber) + ":" +
         std::to_string(static_cast<uint64_t>(file.nFileIndexHigh) << 32 | file.nFileIndexLow);
}

unsigned processId() { return static_cast<unsigned>(GetCurrentProcessId()); }

// Windows has no limit of the kind; the address space itself is the budget's bound.
uint64_t addressSpaceLeft() { return UINT64_MAX; }

void watchInterrupts(void (*onInterrupt)()) {
  interruptHandler = onInterrupt;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

// The console's events come on a thread of their own, which ends the process itself.
void awaitSignalledEnd() {}

bool utf8Arguments(int& argc, char**& argv) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return false;
  // Kept for the whole run, as the C library's own argv is.
  static std::vector<std::string> strings;
  static std::vector<char*> pointers;
  for (int i = 0; i < count; ++i) strings.push_back(host::utf8FromWide(words[i]));
  LocalFree(words);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
  return true;
}

}  // namespace cutconv::sys
