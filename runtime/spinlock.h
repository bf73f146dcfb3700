#pragma once

// A busy-wait lock over one interlocked counter, 0 when free. Not re-entrant, and it
// records no holder: a path must never take a lock it already holds.

#include "platform/platform.h"

struct SpinLock {
  volatile int32_t counter = 0;
};

inline void spinAcquire(SpinLock& lock) {
  while (platformInterlockedIncrement(&lock.counter) != 1) {
    platformInterlockedDecrement(&lock.counter);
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
