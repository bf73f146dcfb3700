// SPDX-License-Identifier: MIT
#include "tests/support/guarded_bytes.h"

#include <cstring>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace test {

namespace {

// Maps whole pages plus one inaccessible page, then places the bytes so that the last one touches
// it. The constructor throws if either step fails, and the destructor releases the whole mapping.
size_t pageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

GuardedBytes::GuardedBytes(const std::vector<uint8_t>& bytes) : size_(bytes.size()) {
  const size_t page = pageSize();
  // Rounds up to whole pages: with 4096-byte pages, 5000 bytes give 8192 usable and 12288 mapped,
  // and the data starts at 3192. With no bytes, only the guard page is mapped and data_ points at
  // it.
  const size_t usable = (size_ + page - 1) / page * page;
  mapped_ = usable + page;
#if defined(_WIN32)
  mapping_ = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (mapping_ == nullptr) throw std::runtime_error("cannot map guarded bytes");
  DWORD old;
  // The destructor does not run when a constructor throws, so the mapping is released here.
  if (!VirtualProtect(mapping_ + usable, page, PAGE_NOACCESS, &old)) {
    VirtualFree(mapping_, 0, MEM_RELEASE);
    throw std::runtime_error("cannot guard the bytes");
  }
#else
  void* mapping =
      mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::runtime_error("cannot map guarded bytes");
  mapping_ = static_cast<uint8_t*>(mapping);
  if (mprotect(mapping_ + usable, page, PROT_NONE) != 0) {
    munmap(mapping_, mapped_);
    throw std::runtime_error("cannot guard the bytes");
  }
#endif
  data_ = mapping_ + usable - size_;
  if (size_ != 0) std::memcpy(data_, bytes.data(), size_);
}

GuardedBytes::~GuardedBytes() {
#if defined(_WIN32)
  VirtualFree(mapping_, 0, MEM_RELEASE);
#else
  munmap(mapping_, mapped_);
#endif
}

}  // namespace test
