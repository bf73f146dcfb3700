#pragma once

// Deliberate faults for the guard's tests. They fault through a small address rather
// than null, and are kept out of UBSan's view, so that the sanitizer builds see the
// same hardware fault as the plain ones.

#include <cstdint>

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

}  // namespace test
