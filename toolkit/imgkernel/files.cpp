// SPDX-License-Identifier: MIT
// The default file operations: real files behind small positive handles, buffered so
// that the module's many small reads and writes (729 writes for one palette) cost a
// few system calls, not one each.
//
// Files are never truncated. As on Windows, every file an open creates is readable;
// CUT_MODE_WRITE adds write permission (before the umask).

#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "toolkit/imgkernel/imgkernel.h"

namespace {

#if defined(_WIN32)
int osOpen(const char* name, int flags, int mode) { return _open(name, flags | _O_BINARY, mode); }
int64_t osRead(int fd, void* buffer, uint32_t count) { return _read(fd, buffer, count); }
int64_t osWrite(int fd, const void* buffer, uint32_t count) { return _write(fd, buffer, count); }
bool osSeek(int fd, int64_t position) { return _lseeki64(fd, position, SEEK_SET) >= 0; }
void osClose(int fd) { _close(fd); }
constexpr int kReadOnly = _O_RDONLY, kReadWrite = _O_RDWR, kCreate = _O_CREAT;
constexpr int kPermRead = _S_IREAD, kPermWrite = _S_IWRITE;
#else
int osOpen(const char* name, int flags, int mode) { return ::open(name, flags, mode); }
int64_t osRead(int fd, void* buffer, uint32_t count) { return ::read(fd, buffer, count); }
int64_t osWrite(int fd, const void* buffer, uint32_t count) { return ::write(fd, buffer, count); }
bool osSeek(int fd, int64_t position) { return ::lseek(fd, position, SEEK_SET) >= 0; }
void osClose(int fd) { ::close(fd); }
constexpr int kReadOnly = O_RDONLY, kReadWrite = O_RDWR, kCreate = O_CREAT;
constexpr int kPermRead = S_IRUSR | S_IRGRP | S_IROTH, kPermWrite = S_IWUSR | S_IWGRP | S_IWOTH;
#endif

std::atomic<int32_t> systemCalls{0};

constexpr uint32_t kBufferSize = 64 * 1024;

// One open file. Either the read cache or the write buffer holds bytes, never both.
struct OpenFile {
  int fd = -1;
  bool writable = false;
  int64_t position = 0;        // where the next read or write starts
  int64_t cacheStart = 0;      // file offset of cache[0]
  uint32_t cacheLength = 0;    // valid bytes in cache, for reading
  int64_t pendingStart = 0;    // file offset of pending[0]
  uint32_t pendingLength = 0;  // bytes waiting to be written
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferSize);

  bool flush() {
    if (pendingLength == 0) return true;
    systemCalls += 2;
    bool ok = osSeek(fd, pendingStart);
    uint32_t done = 0;
    while (ok && done < pendingLength) {
      int64_t n = osWrite(fd, buffer.data() + done, pendingLength - done);
      if (n <= 0)
        ok = false;
      else
        done += static_cast<uint32_t>(n);
    }
    pendingLength = 0;
    return ok;
  }

  int32_t read(uint8_t* out, uint32_t count) {
    if (!flush()) return 0;
    uint32_t done = 0;
    while (done < count) {
      if (position >= cacheStart && position < cacheStart + cacheLength) {
        uint32_t offset = static_cast<uint32_t>(position - cacheStart);
        uint32_t n = std::min(count - done, cacheLength - offset);
        std::memcpy(out + done, buffer.data() + offset, n);
        done += n;
        position += n;
        continue;
      }
      cacheLength = 0;
      systemCalls += 2;
      if (!osSeek(fd, position)) break;
      if (count - done >= kBufferSize) {
        int64_t n = osRead(fd, out + done, count - done);
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
        position += n;
        continue;
      }
      int64_t n = osRead(fd, buffer.data(), kBufferSize);
      if (n <= 0) break;
      cacheStart = position;
      cacheLength = static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(done);
  }

  int32_t write(const uint8_t* in, uint32_t count) {
    if (!writable) return 0;
    cacheLength = 0;
    if (pendingLength > 0 &&
        (position != pendingStart + pendingLength || pendingLength + count > kBufferSize)) {
      if (!flush()) return 0;
    }
    if (count >= kBufferSize) {
      systemCalls += 2;
      if (!osSeek(fd, position)) return 0;
      uint32_t done = 0;
      while (done < count) {
        int64_t n = osWrite(fd, in + done, count - done);
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
      }
      position += done;
      return static_cast<int32_t>(done);
    }
    if (pendingLength == 0) pendingStart = position;
    std::memcpy(buffer.data() + pendingLength, in, count);
    pendingLength += count;
    position += count;
    return static_cast<int32_t>(count);
  }
};

constexpr int32_t kMaxFiles = 512;

struct FileTable {
  std::mutex mutex;
  std::unique_ptr<OpenFile> files[kMaxFiles + 1];  // handle = index; 0 is never used
};

FileTable& table() {
  static auto* instance = new FileTable;
  return *instance;
}

OpenFile* lookup(int32_t handle) {
  if (handle <= 0 || handle > kMaxFiles) return nullptr;
  return table().files[handle].get();
}

}  // namespace

extern "C" {

int32_t CUT_STDCALL kernelFileOpen(const char* name, uint32_t flags, uint32_t mode, uint32_t) {
  if (name == nullptr) return -1;
  int osFlags = (flags & CUT_OPEN_READ_WRITE) ? kReadWrite : kReadOnly;
  if (flags & CUT_OPEN_CREATE) osFlags |= kCreate;
  int osMode = kPermRead | ((mode & CUT_MODE_WRITE) ? kPermWrite : 0);
  FileTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  int32_t handle = 1;
  while (handle <= kMaxFiles && t.files[handle]) ++handle;
  if (handle > kMaxFiles) return -1;
  systemCalls += 1;
  int fd = osOpen(name, osFlags, osMode);
  if (fd < 0) return -1;
  auto file = std::make_unique<OpenFile>();
  file->fd = fd;
  file->writable = (flags & CUT_OPEN_READ_WRITE) != 0;
  t.files[handle] = std::move(file);
  return handle;
}

int32_t CUT_STDCALL kernelFileRead(int32_t handle, void* buffer, uint32_t count, uint32_t) {
  OpenFile* file = lookup(handle);
  if (file == nullptr || buffer == nullptr) return 0;
  return file->read(static_cast<uint8_t*>(buffer), count);
}

int32_t CUT_STDCALL kernelFileWrite(int32_t handle, const void* buffer, uint32_t count, uint32_t) {
  OpenFile* file = lookup(handle);
  if (file == nullptr || buffer == nullptr) return 0;
  return file->write(static_cast<const uint8_t*>(buffer), count);
}

int32_t CUT_STDCALL kernelFileSeek(int32_t handle, int32_t offset, uint32_t origin, uint32_t) {
  OpenFile* file = lookup(handle);
  if (file == nullptr || origin > 1) return -1;
  int64_t target = (origin == 0 ? 0 : file->position) + offset;
  if (target < 0) return -1;
  file->position = target;
  // Past 2 GiB the position stays exact here and the 32-bit result says only that the
  // seek worked: a CUT of up to 4 GiB is walked by seeks from the current position.
  return static_cast<int32_t>(std::min<int64_t>(target, INT32_MAX));
}

int32_t CUT_STDCALL kernelFileClose(int32_t handle, uint32_t) {
  FileTable& t = table();
  std::unique_ptr<OpenFile> file;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    if (lookup(handle) == nullptr) return 0;
    file = std::move(t.files[handle]);
  }
  bool ok = file->flush();
  systemCalls += 1;
  osClose(file->fd);
  return ok ? 1 : 0;
}

int32_t CUT_STDCALL kernelTestSystemCalls() { return systemCalls.load(); }
}
