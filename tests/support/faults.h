// SPDX-License-Identifier: MIT
#pragma once

// Deliberate faults for the guard's tests. They fault through a small address rather
// than null, and are kept out of UBSan's view, so that the sanitizer builds see the
// same hardware fault as the plain ones.

#include <cstdint>

#include "toolkit/host/io_tables.h"

namespace test {

__attribute__((noinline, no_sanitize("undefined"))) inline int readLowAddress() {
  static volatile uintptr_t address = 16;
  return *reinterpret_cast<volatile int*>(address);
}

__attribute__((noinline, no_sanitize("undefined"))) inline int divideByZero() {
  volatile int zero = 0;
  volatile int one = 1;
  return one / zero;
}

// Recurses until the stack is gone. The depth it would stop at is never reached.
__attribute__((noinline, no_sanitize("undefined"))) inline int exhaustStack(int depth) {
  static volatile int never = -1;
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (depth == never) return 0;
  return exhaustStack(depth + 1) + frame[0];
}

#if defined(_WIN32)
// The head of the thread's exception handler chain (fs:[0]), which every guarded or
// unwinding call must leave as it found it, however it ends.
inline void* handlerChainHead() {
  void* head;
  __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head));
  return head;
}
#endif

// Wraps a table; its read number faultAt (1-based) faults instead of reading.
class FaultingReads {
 public:
  FaultingReads(const IoTable& inner, int faultAt) : inner_(inner), faultAt_(faultAt) {}
  IoTable table() { return host::tableOf(*this); }

  int32_t open(const char* name, uint32_t flags, uint32_t mode) {
    return inner_.open(name, flags, mode, inner_.openUser);
  }
  int32_t read(int32_t handle, void* buffer, uint32_t count) {
    if (++reads_ == faultAt_) return readLowAddress();
    return inner_.read(handle, buffer, count, inner_.readUser);
  }
  int32_t write(int32_t handle, const void* buffer, uint32_t count) {
    return inner_.write(handle, buffer, count, inner_.writeUser);
  }
  int32_t seek(int32_t handle, int32_t offset, uint32_t origin) {
    return inner_.seek(handle, offset, origin, inner_.seekUser);
  }
  int32_t close(int32_t handle) { return inner_.close(handle, inner_.closeUser); }

 private:
  IoTable inner_;
  int reads_ = 0;
  int faultAt_;
};

}  // namespace test
