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

// Wraps a table; its read number faultAt (1-based) faults instead of reading.
class FaultingReads {
 public:
  FaultingReads(const host::IoTable& inner, int faultAt) : inner_(inner), faultAt_(faultAt) {}
  host::IoTable table() {
    uint32_t me = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
    return host::IoTable{open, read, write, seek, close, me, me, me, me, me};
  }

 private:
  host::IoTable inner_;
  int reads_ = 0;
  int faultAt_;
  static FaultingReads* of(uint32_t user) {
    return reinterpret_cast<FaultingReads*>(static_cast<uintptr_t>(user));
  }
  static int32_t CUT_STDCALL open(const char* n, uint32_t f, uint32_t m, uint32_t u) {
    return of(u)->inner_.open(n, f, m, of(u)->inner_.openUser);
  }
  static int32_t CUT_STDCALL read(int32_t h, void* b, uint32_t c, uint32_t u) {
    if (++of(u)->reads_ == of(u)->faultAt_) return readLowAddress();
    return of(u)->inner_.read(h, b, c, of(u)->inner_.readUser);
  }
  static int32_t CUT_STDCALL write(int32_t h, const void* b, uint32_t c, uint32_t u) {
    return of(u)->inner_.write(h, b, c, of(u)->inner_.writeUser);
  }
  static int32_t CUT_STDCALL seek(int32_t h, int32_t o, uint32_t w, uint32_t u) {
    return of(u)->inner_.seek(h, o, w, of(u)->inner_.seekUser);
  }
  static int32_t CUT_STDCALL close(int32_t h, uint32_t u) {
    return of(u)->inner_.close(h, of(u)->inner_.closeUser);
  }
};

}  // namespace test
