// SPDX-License-Identifier: MIT
#pragma once

// I/O tables a host hands the module through a settings record: the kernel's real
// files, in-memory files, and a wrapper that counts and records calls and injects
// failures.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "include/cutfilter.h"

namespace host {

// The table of files, an object with the five operations as members of these
// signatures (without the user value, which is the object):
//   int32_t open(const char* name, uint32_t flags, uint32_t mode);
//   int32_t read(int32_t handle, void* buffer, uint32_t count);
//   int32_t write(int32_t handle, const void* buffer, uint32_t count);
//   int32_t seek(int32_t handle, int32_t offset, uint32_t origin);
//   int32_t close(int32_t handle);
template <typename Files>
IoTable tableOf(Files& files) {
  struct Calls {
    static Files& of(uint32_t user) {
      return *reinterpret_cast<Files*>(static_cast<uintptr_t>(user));
    }
    static int32_t CUTFILTER_CALL open(const char* name, uint32_t flags, uint32_t mode,
                                       uint32_t user) {
      return of(user).open(name, flags, mode);
    }
    static int32_t CUTFILTER_CALL read(int32_t handle, void* buffer, uint32_t count,
                                       uint32_t user) {
      return of(user).read(handle, buffer, count);
    }
    static int32_t CUTFILTER_CALL write(int32_t handle, const void* buffer, uint32_t count,
                                        uint32_t user) {
      return of(user).write(handle, buffer, count);
    }
    static int32_t CUTFILTER_CALL seek(int32_t handle, int32_t offset, uint32_t origin,
                                       uint32_t user) {
      return of(user).seek(handle, offset, origin);
    }
    static int32_t CUTFILTER_CALL close(int32_t handle, uint32_t user) {
      return of(user).close(handle);
    }
  };
  const auto user = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&files));
  return IoTable{Calls::open, Calls::read, Calls::write, Calls::seek, Calls::close,
                 user,        user,        user,         user,        user};
}

// Where a seek of offset from origin (0: the start, 1: position) lands, or -1 for an
// origin the module never asks for and a place before the start or past what the
// 32-bit result can say.
int64_t seekTarget(int64_t position, int32_t offset, uint32_t origin);

// The imaging kernel's default file operations.
IoTable kernelFiles();

// A settings record carrying table, with the other words as a new context has them.
ThreadContext makeSettings(const IoTable& table);

// Files held in memory, by name. Opens honour the read-only and create words;
// seeks may go past the end, as on a real file.
class MemoryFiles {
 public:
  IoTable table() { return tableOf(*this); }

  std::map<std::string, std::vector<uint8_t>> files;
  // Handles that are open now.
  int openCount() const;

  // The operations.
  int32_t open(const char* name, uint32_t flags, uint32_t mode);
  int32_t read(int32_t handle, void* buffer, uint32_t count);
  int32_t write(int32_t handle, const void* buffer, uint32_t count);
  int32_t seek(int32_t handle, int32_t offset, uint32_t origin);
  int32_t close(int32_t handle);

 private:
  struct Open {
    std::string name;
    uint32_t position = 0;
    bool writable = false;
    bool live = false;
  };
  std::vector<Open> open_;

  Open* find(int32_t handle);
};

// Wraps another table: counts every call, records its arguments, and on request
// fails an open or shortens reads.
class CountingIo {
 public:
  explicit CountingIo(const IoTable& inner) : inner_(inner) {}
  IoTable table() { return tableOf(*this); }

  struct Call {
    char op;  // 'o', 'r', 'w', 's', 'c'
    int32_t handle;
    int64_t a;  // read/write: count; seek: offset; open: flags
    int64_t b;  // read/write: result; seek: origin; open: mode
    std::string name;
  };
  std::vector<Call> calls;
  int opens = 0, reads = 0, writes = 0, seeks = 0, closes = 0;
  int failedOpens = 0;

  int failOpenNumber = 0;    // the n-th open (1-based) fails; 0: none
  int64_t readBudget = -1;   // bytes reads may still return; -1: unlimited
  int64_t writeBudget = -1;  // bytes writes may still put (then -1); -1: unlimited
  int failWriteNumber = 0;   // the n-th write (1-based) fails and puts nothing; 0: none
  std::vector<int32_t> closedHandles;

  // The operations: the inner table's, counted and recorded.
  int32_t open(const char* name, uint32_t flags, uint32_t mode);
  int32_t read(int32_t handle, void* buffer, uint32_t count);
  int32_t write(int32_t handle, const void* buffer, uint32_t count);
  int32_t seek(int32_t handle, int32_t offset, uint32_t origin);
  int32_t close(int32_t handle);

 private:
  IoTable inner_;
};

}  // namespace host
