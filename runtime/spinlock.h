// SPDX-License-Identifier: MIT
#pragma once

// A busy-wait lock over one interlocked counter, 0 when free: an increment that gives
// 1 holds it; any other result is taken back at once. Not re-entrant, and it records
// no holder: a path must never take a lock it already holds.
//
// A contender that lost waits for the counter to read 0 before it increments again.
// Retrying the increment straight away livelocks under contention: with more threads
// than cores incrementing and decrementing, the counter rarely passes through 0, and
// no one ever sees 1.

#include "platform/platform.h"

struct SpinLock {
  volatile int32_t counter = 0;
};

inline void spinAcquire(SpinLock& lock) {
  while (platformInterlockedIncrement(&lock.counter) != 1) {
    platformInterlockedDecrement(&lock.counter);
    while (__atomic_load_n(&lock.counter, __ATOMIC_RELAXED) != 0) {
      __asm__ __volatile__("pause");
    }
  }
}

inline void spinRelease(SpinLock& lock) { platformInterlockedDecrement(&lock.counter); }

class SpinGuard {
 public:
  explicit SpinGuard(SpinLock& lock) : lock_(lock) { spinAcquire(lock_); }
  ~SpinGuard() { spinRelease(lock_); }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;

 private:
  SpinLock& lock_;
};
