// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "tools/cutconv/system.h"

namespace cutconv::sys {

const char kSeparators[] = "/";

namespace {
int fd(File file) { return static_cast<int>(file); }
}  // namespace

File openForReading(const std::string& path) {
  int f;
  do {
    f = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (f < 0 && errno == EINTR);
  return f < 0 ? kNoFile : f;
}

File createNew(const std::string& path, const PathInfo* replacing) {
  // Never readable by more users than the file it replaces, not even for a moment: the
  // umask can only take bits away, and fchmod then gives the exact ones.
  const mode_t mode = replacing != nullptr ? replacing->mode & 0777 : 0666;
  int f = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (f < 0) return kNoFile;
  if (replacing == nullptr) return f;
  // The owner before the mode: a change of owner clears the set-ID bits. Only root gives
  // a file to another user; anyone else may still give it a group they are in.
  if (fchown(f, replacing->owner, replacing->group) != 0 &&
      fchown(f, static_cast<uid_t>(-1), replacing->group) != 0) {
    // Neither is allowed: the file stays this user's, as every file it makes.
  }
  fchmod(f, replacing->mode);
  return f;
}

File openInPlace(const std::string& path) {
  int f;
  do {
    f = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (f < 0 && errno == EINTR);
  return f < 0 ? kNoFile : f;
}

File standardInput() { return 0; }
File standardOutput() { return 1; }
File standardError() { return 2; }

void writeText(std::FILE* stream, const std::string& text) { std::fputs(text.c_str(), stream); }

long readSome(File file, void* buffer, size_t count) {
  ssize_t n;
  do {
    n = read(fd(file), buffer, count);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

bool writeAll(File file, const void* bytes, size_t count) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    ssize_t n = write(fd(file), at, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    at += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool seekTo(File file, int64_t offset) { return lseek(fd(file), offset, SEEK_SET) == offset; }

bool syncToDisk(File file) { return fsync(fd(file)) == 0; }

bool closeFile(File file) { return close(fd(file)) == 0; }

// Some file systems cannot sync a folder; the data is in place either way.
void syncFolder(const std::string& folder) {
  int f = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (f < 0) return;
  fsync(f);
  close(f);
}

bool isTerminal(File file) { return isatty(fd(file)) == 1; }

bool isTerminalDevice(File file, const std::string&) { return isTerminal(file); }

PathInfo pathInfo(const std::string& path, bool followLinks) {
  struct stat st;
  PathInfo info;
  if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return info;
  info.exists = true;
  info.isFolder = S_ISDIR(st.st_mode);
  info.isLink = S_ISLNK(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.mode = st.st_mode & 07777;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.size = static_cast<uint64_t>(st.st_size);
  return info;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

bool hardLink(const std::string& existing, const std::string& name) {
  return link(existing.c_str(), name.c_str()) == 0;
}

bool linkTarget(const std::string& path, std::string& target) {
  std::vector<char> text(256);
  for (;;) {
    ssize_t n = readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < text.size()) {
      target.assign(text.data(), static_cast<size_t>(n));
      return true;
    }
    text.resize(text.size() * 2);
  }
}

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::FILE* openStream(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

std::filesystem::path fsPath(const std::string& path) { return path; }

std::string fromFsPath(const std::filesystem::path& path) { return path.string(); }

// A path the system cannot resolve is its own key, so that two of them never look alike.
std::string fileKey(const std::string& path) {
  std::error_code error;
  std::filesystem::path resolved =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  return error || resolved.empty() ? path : resolved.string();
}

std::string fileIdentity(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

unsigned processId() { return static_cast<unsigned>(getpid()); }

uint64_t addressSpaceLeft() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  // The first number of statm is the size of the address space in use, in pages.
  unsigned long long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const uint64_t used = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const auto total = static_cast<uint64_t>(limit.rlim_cur);
  return used < total ? total - used : 0;
}

namespace {

// Signals sent to the process (a key, kill, a closed terminal): taken by the watcher.
constexpr int kSentSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Signals the system raises in the thread whose write went too far (past the file
// size limit, into a pipe nobody reads): that thread passes them on to the watcher.
constexpr int kRaisedSignals[] = {SIGXFSZ, SIGPIPE};

pthread_t watcher;
std::atomic<bool> passedOn{false};

void passOn(int signal) {
  passedOn = true;
  pthread_kill(watcher, signal);
}

// A signal ignored when the program started (nohup, a shell's background job, a parent
// that wants EFBIG rather than SIGXFSZ) stays ignored.
bool ignoredAtStart(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void watchInterrupts(void (*onInterrupt)()) {
  sigset_t sent, raised, all;
  sigemptyset(&sent);
  sigemptyset(&raised);
  for (int signal : kSentSignals) {
    if (!ignoredAtStart(signal)) sigaddset(&sent, signal);
  }
  for (int signal : kRaisedSignals) {
    if (!ignoredAtStart(signal)) sigaddset(&raised, signal);
  }
  sigemptyset(&all);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&sent, signal) == 1 || sigismember(&raised, signal) == 1)
      sigaddset(&all, signal);
  }
  // The watcher is started with every one of them blocked; the other threads, this one
  // and every thread started after it, block only the sent ones, so that a raised one
  // reaches the handler in the thread that caused it.
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::thread thread([all, onInterrupt] {
    int signal = 0;
    while (sigwait(&all, &signal) != 0) {
    }
    onInterrupt();
    if (signal == SIGXFSZ) {
      static const char kWhy[] = "cutconv: file size limit exceeded; unfinished outputs removed\n";
      ssize_t ignored = write(2, kWhy, sizeof(kWhy) - 1);
      (void)ignored;
    }
    _exit(128 + signal);
  });
  watcher = thread.native_handle();
  thread.detach();
  struct sigaction action {};
  action.sa_handler = passOn;
  sigemptyset(&action.sa_mask);
  for (int signal : kRaisedSignals) {
    if (sigismember(&raised, signal) == 1) sigaction(signal, &action, nullptr);
  }
  pthread_sigmask(SIG_UNBLOCK, &raised, nullptr);
}

void awaitSignalledEnd() {
  if (!passedOn) return;
  for (;;) pause();
}

bool utf8Arguments(int&, char**&) { return true; }

}  // namespace cutconv::sys
