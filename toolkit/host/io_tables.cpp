// SPDX-License-Identifier: MIT
#include "toolkit/host/io_tables.h"

#include <algorithm>
#include <cstring>

#include "kernel/kernel.h"

namespace host {

// Supplies the file operations a host gives the module, and the settings record that carries them.
// MemoryFiles keeps contents by name and a separate position per open slot, while CountingIo logs
// each call and forwards it to an inner table unless a failure is injected. Seeks in memory go
// through seekTarget: from position 10, offset -4 with origin 1 lands on 6, and offset -11 gives
// -1.
int64_t seekTarget(int64_t position, int32_t offset, uint32_t origin) {
  if (origin > 1) return -1;
  int64_t target = (origin == 0 ? 0 : position) + offset;
  return target < 0 || target > INT32_MAX ? -1 : target;
}

IoTable kernelFiles() {
  IoTable table{};
  table.open = kernelFileOpen;
  table.read = kernelFileRead;
  table.write = kernelFileWrite;
  table.seek = kernelFileSeek;
  table.close = kernelFileClose;
  return table;
}

ThreadContext makeSettings(const IoTable& table) {
  ThreadContext settings{};
  settings.io = table;
  const CutInt32 defaults[9] = CUT_DEFAULT_SETTINGS;
  std::memcpy(settings.settings, defaults, sizeof(defaults));
  return settings;
}

// ---- MemoryFiles

int MemoryFiles::openCount() const {
  return static_cast<int>(
      std::count_if(open_.begin(), open_.end(), [](const Open& o) { return o.live; }));
}

// Handle 1 is slot 0. Zero, negative, unknown and closed handles give null. A later open can grow
// open_ and leave the returned pointer dangling.
MemoryFiles::Open* MemoryFiles::find(int32_t handle) {
  if (handle <= 0 || static_cast<size_t>(handle) > open_.size()) return nullptr;
  Open& o = open_[handle - 1];
  return o.live ? &o : nullptr;
}

int32_t MemoryFiles::open(const char* name, uint32_t flags, uint32_t) {
  if (name == nullptr) return -1;
  // A missing file is created empty only with the create flag; an existing one keeps its contents
  // even with it.
  if (files.count(name) == 0) {
    if (!(flags & CUT_OPEN_CREATE)) return -1;
    files[name];
  }
  // Handles of closed files are given out again, as a real file table does.
  Open opened{name, 0, (flags & CUT_OPEN_READ_WRITE) != 0, true};
  // The first closed slot is reused: with 1, 2 and 3 open, closing 2 makes the next open return 2.
  for (size_t i = 0; i < open_.size(); ++i) {
    if (!open_[i].live) {
      open_[i] = opened;
      return static_cast<int32_t>(i + 1);
    }
  }
  open_.push_back(opened);
  return static_cast<int32_t>(open_.size());
}

int32_t MemoryFiles::read(int32_t handle, void* buffer, uint32_t count) {
  Open* o = find(handle);
  if (o == nullptr) return 0;
  const std::vector<uint8_t>& bytes = files[o->name];
  // A seek may have gone past the end, so this must come before the unsigned subtraction below,
  // which would wrap.
  if (o->position >= bytes.size()) return 0;
  // With 10 bytes, position 8 and count 5, this reads 2.
  uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(bytes.size()) - o->position);
  std::memcpy(buffer, bytes.data() + o->position, n);
  o->position += n;
  return static_cast<int32_t>(n);
}

int32_t MemoryFiles::write(int32_t handle, const void* buffer, uint32_t count) {
  Open* o = find(handle);
  if (o == nullptr || !o->writable) return 0;
  std::vector<uint8_t>& bytes = files[o->name];
  // Writing past the end fills the gap with zeros: 3 bytes, position 5 and count 2 give 7 bytes,
  // with 3 and 4 zero.
  if (bytes.size() < o->position + count) bytes.resize(o->position + count);
  std::memcpy(bytes.data() + o->position, buffer, count);
  o->position += count;
  return static_cast<int32_t>(count);
}

int32_t MemoryFiles::seek(int32_t handle, int32_t offset, uint32_t origin) {
  Open* o = find(handle);
  if (o == nullptr) return -1;
  int64_t target = seekTarget(o->position, offset, origin);
  // A refused seek leaves the position where it was.
  if (target < 0) return -1;
  o->position = static_cast<uint32_t>(target);
  return static_cast<int32_t>(target);
}

int32_t MemoryFiles::close(int32_t handle) {
  Open* o = find(handle);
  if (o == nullptr) return 0;
  o->live = false;
  return 1;
}

// ---- CountingIo

int32_t CountingIo::open(const char* name, uint32_t flags, uint32_t mode) {
  ++opens;
  int32_t handle = -1;
  // opens was raised first, so numbering starts at 1 and a failOpenNumber of 0 matches no open.
  if (failOpenNumber != opens) {
    handle = inner_.open(name, flags, mode, inner_.openUser);
  }
  if (handle == -1) ++failedOpens;
  calls.push_back(Call{'o', handle, flags, mode, name != nullptr ? name : ""});
  return handle;
}

int32_t CountingIo::read(int32_t handle, void* buffer, uint32_t count) {
  ++reads;
  uint32_t asked = count;
  // With a budget of 10, two reads of 8 return at most 8 and 2; a third returns 0 without reaching
  // the inner table.
  if (readBudget >= 0 && count > readBudget) count = static_cast<uint32_t>(readBudget);
  int32_t got = count == 0 ? 0 : inner_.read(handle, buffer, count, inner_.readUser);
  // Charged by bytes received, not asked for, so a short read at the end of a file costs only what
  // it gave.
  if (readBudget >= 0 && got > 0) readBudget -= got;
  calls.push_back(Call{'r', handle, asked, got, ""});
  return got;
}

int32_t CountingIo::write(int32_t handle, const void* buffer, uint32_t count) {
  ++writes;
  // Like a disk that fills: the write that reaches the end puts what fits, later ones fail.
  if ((writeBudget == 0 && count > 0) || writes == failWriteNumber) {
    calls.push_back(Call{'w', handle, count, -1, ""});
    return -1;
  }
  uint32_t asked = count;
  if (writeBudget >= 0 && count > writeBudget) count = static_cast<uint32_t>(writeBudget);
  int32_t put = inner_.write(handle, buffer, count, inner_.writeUser);
  if (writeBudget >= 0 && put > 0) writeBudget -= put;
  // The log keeps the size the caller asked for, not the shortened one.
  count = asked;
  calls.push_back(Call{'w', handle, count, put, ""});
  return put;
}

int32_t CountingIo::seek(int32_t handle, int32_t offset, uint32_t origin) {
  ++seeks;
  int32_t position = inner_.seek(handle, offset, origin, inner_.seekUser);
  calls.push_back(Call{'s', handle, offset, origin, ""});
  return position;
}

int32_t CountingIo::close(int32_t handle) {
  ++closes;
  // Noted before the inner close and whatever its result, so a handle closed twice appears twice.
  closedHandles.push_back(handle);
  calls.push_back(Call{'c', handle, 0, 0, ""});
  return inner_.close(handle, inner_.closeUser);
}

}  // namespace host
