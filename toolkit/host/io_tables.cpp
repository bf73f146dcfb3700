#include "toolkit/host/io_tables.h"

#include <algorithm>
#include <cstring>

#include "kernel/kernel.h"

namespace host {

namespace {
template <typename T>
T* self(uint32_t user) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(user));
}
uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

IoTable kernelFiles() {
  return IoTable{kernelFileOpen, kernelFileRead, kernelFileWrite, kernelFileSeek, kernelFileClose};
}

Record makeSettings(const IoTable& table) {
  Record settings(kSettingsSize);
  const uint32_t words[10] = {word(reinterpret_cast<const void*>(table.open)),
                              word(reinterpret_cast<const void*>(table.read)),
                              word(reinterpret_cast<const void*>(table.write)),
                              word(reinterpret_cast<const void*>(table.seek)),
                              word(reinterpret_cast<const void*>(table.close)),
                              table.openUser,
                              table.readUser,
                              table.writeUser,
                              table.seekUser,
                              table.closeUser};
  for (uint32_t i = 0; i < 10; ++i) settings.set32(kSettingsOpen + 4 * i, words[i]);
  for (uint32_t i = 0; i < 9; ++i) {
    settings.set32(kSettingsWords + 4 * i, static_cast<uint32_t>(kContextDefaultSettings[i]));
  }
  return settings;
}

// ---- MemoryFiles

IoTable MemoryFiles::table() {
  uint32_t me = word(this);
  return IoTable{doOpen, doRead, doWrite, doSeek, doClose, me, me, me, me, me};
}

int MemoryFiles::openCount() const {
  return static_cast<int>(
      std::count_if(open_.begin(), open_.end(), [](const Open& o) { return o.live; }));
}

MemoryFiles::Open* MemoryFiles::find(int32_t handle) {
  if (handle <= 0 || static_cast<size_t>(handle) > open_.size()) return nullptr;
  Open& o = open_[handle - 1];
  return o.live ? &o : nullptr;
}

int32_t CUT_STDCALL MemoryFiles::doOpen(const char* name, uint32_t flags, uint32_t, uint32_t user) {
  auto* me = self<MemoryFiles>(user);
  if (name == nullptr) return -1;
  if (me->files.count(name) == 0) {
    if (!(flags & 0x100)) return -1;
    me->files[name];
  }
  // Handles of closed files are given out again, as a real file table does.
  Open opened{name, 0, (flags & 0x2) != 0, true};
  for (size_t i = 0; i < me->open_.size(); ++i) {
    if (!me->open_[i].live) {
      me->open_[i] = opened;
      return static_cast<int32_t>(i + 1);
    }
  }
  me->open_.push_back(opened);
  return static_cast<int32_t>(me->open_.size());
}

int32_t CUT_STDCALL MemoryFiles::doRead(int32_t handle, void* buffer, uint32_t count,
                                        uint32_t user) {
  auto* me = self<MemoryFiles>(user);
  Open* o = me->find(handle);
  if (o == nullptr) return 0;
  const std::vector<uint8_t>& bytes = me->files[o->name];
  if (o->position >= bytes.size()) return 0;
  uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(bytes.size()) - o->position);
  std::memcpy(buffer, bytes.data() + o->position, n);
  o->position += n;
  return static_cast<int32_t>(n);
}

int32_t CUT_STDCALL MemoryFiles::doWrite(int32_t handle, const void* buffer, uint32_t count,
                                         uint32_t user) {
  auto* me = self<MemoryFiles>(user);
  Open* o = me->find(handle);
  if (o == nullptr || !o->writable) return 0;
  std::vector<uint8_t>& bytes = me->files[o->name];
  if (bytes.size() < o->position + count) bytes.resize(o->position + count);
  std::memcpy(bytes.data() + o->position, buffer, count);
  o->position += count;
  return static_cast<int32_t>(count);
}

int32_t CUT_STDCALL MemoryFiles::doSeek(int32_t handle, int32_t offset, uint32_t origin,
                                        uint32_t user) {
  Open* o = self<MemoryFiles>(user)->find(handle);
  if (o == nullptr || origin > 1) return -1;
  int64_t target = (origin == 0 ? 0 : static_cast<int64_t>(o->position)) + offset;
  if (target < 0 || target > INT32_MAX) return -1;
  o->position = static_cast<uint32_t>(target);
  return static_cast<int32_t>(target);
}

int32_t CUT_STDCALL MemoryFiles::doClose(int32_t handle, uint32_t user) {
  Open* o = self<MemoryFiles>(user)->find(handle);
  if (o == nullptr) return 0;
  o->live = false;
  return 1;
}

// ---- CountingIo

IoTable CountingIo::table() {
  uint32_t me = word(this);
  return IoTable{doOpen, doRead, doWrite, doSeek, doClose, me, me, me, me, me};
}

int32_t CUT_STDCALL CountingIo::doOpen(const char* name, uint32_t flags, uint32_t mode,
                                       uint32_t user) {
  auto* me = self<CountingIo>(user);
  ++me->opens;
  int32_t handle = -1;
  if (me->failOpenNumber != me->opens) {
    handle = me->inner_.open(name, flags, mode, me->inner_.openUser);
  }
  if (handle == -1) ++me->failedOpens;
  me->calls.push_back(Call{'o', handle, flags, mode, name != nullptr ? name : ""});
  return handle;
}

int32_t CUT_STDCALL CountingIo::doRead(int32_t handle, void* buffer, uint32_t count,
                                       uint32_t user) {
  auto* me = self<CountingIo>(user);
  ++me->reads;
  uint32_t asked = count;
  if (me->readBudget >= 0 && count > me->readBudget) count = static_cast<uint32_t>(me->readBudget);
  int32_t got = count == 0 ? 0 : me->inner_.read(handle, buffer, count, me->inner_.readUser);
  if (me->readBudget >= 0 && got > 0) me->readBudget -= got;
  me->calls.push_back(Call{'r', handle, asked, got, ""});
  return got;
}

int32_t CUT_STDCALL CountingIo::doWrite(int32_t handle, const void* buffer, uint32_t count,
                                        uint32_t user) {
  auto* me = self<CountingIo>(user);
  ++me->writes;
  // Like a disk that fills: the write that reaches the end puts what fits, later ones fail.
  if ((me->writeBudget == 0 && count > 0) || me->writes == me->failWriteNumber) {
    me->calls.push_back(Call{'w', handle, count, -1, ""});
    return -1;
  }
  uint32_t asked = count;
  if (me->writeBudget >= 0 && count > me->writeBudget)
    count = static_cast<uint32_t>(me->writeBudget);
  int32_t put = me->inner_.write(handle, buffer, count, me->inner_.writeUser);
  if (me->writeBudget >= 0 && put > 0) me->writeBudget -= put;
  count = asked;
  me->calls.push_back(Call{'w', handle, count, put, ""});
  return put;
}

int32_t CUT_STDCALL CountingIo::doSeek(int32_t handle, int32_t offset, uint32_t origin,
                                       uint32_t user) {
  auto* me = self<CountingIo>(user);
  ++me->seeks;
  int32_t position = me->inner_.seek(handle, offset, origin, me->inner_.seekUser);
  me->calls.push_back(Call{'s', handle, offset, origin, ""});
  return position;
}

int32_t CUT_STDCALL CountingIo::doClose(int32_t handle, uint32_t user) {
  auto* me = self<CountingIo>(user);
  ++me->closes;
  me->closedHandles.push_back(handle);
  me->calls.push_back(Call{'c', handle, 0, 0, ""});
  return me->inner_.close(handle, me->inner_.closeUser);
}

}  // namespace host
