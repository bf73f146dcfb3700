// SPDX-License-Identifier: MIT
#pragma once

// Per-thread contexts: made on a thread's first request, found again by its later ones.

#include <cstdint>

#include "runtime/context_layout.h"

// The registry owner of all contexts (kNoOwner when none is alive), and how many are.
uint32_t ctxOwner();
int32_t ctxLiveCount();

// The calling thread's context, made on first use; null when none can be had.
uint8_t* ctxCurrent();
// The calling thread's context if it has one; never creates.
uint8_t* ctxFind();
// 1 when a new context now belongs to the calling thread.
int32_t ctxCreate();

// A request's settings for as long as the request runs. The outermost request's
// settings stay in the context after it, for later requests without settings; a
// request made from inside another on the same thread (a row callback or a save hook
// calling the module again) gives the outer request's table and kernel value back when
// it ends. The host's record is copied before any lock is taken, under a guard of its
// own. On a thread past its exit notification, the context goes when its outermost
// request ends.
class RequestSettings {
 public:
  explicit RequestSettings(const uint8_t* settings);
  ~RequestSettings();
  RequestSettings(const RequestSettings&) = delete;
  RequestSettings& operator=(const RequestSettings&) = delete;
  // false: settings were given and no context could be had, or they could not be read.
  bool applied() const { return applied_; }
  // true: reading the settings record faulted; nothing was applied or is held.
  bool unreadable() const { return unreadable_; }
  // Ends the request's count and gives the outer request its table back; once.
  void restore();

 private:
  static constexpr uint32_t kCopiedSize =
      layout::ThreadContext::kCopiedEnd - layout::ThreadContext::kCopiedFirst;
  // What a request takes from the host's record.
  struct Copied {
    uint8_t words[kCopiedSize];
    uint32_t kernelValue;
  };
  struct CopyJob;
  static int32_t copy(void* job);
  bool apply(const uint8_t* settings);
  // Counts the request; copied is null when there is nothing to apply.
  void applyLocked(uint8_t* context, const Copied* copied);
  void releaseIfEnding();
  uint8_t* context_ = nullptr;  // the context counting this request
  uint32_t serial_ = 0;
  bool restore_ = false;
  uint8_t previous_[kCopiedSize];
  uint32_t previousKernelValue_ = 0;
  bool unreadable_ = false;
  bool applied_;
};
// The context owner's destructor; only the registry calls it.
void ctxDestroy(uint32_t context);

// Where a test may stop a thread inside ctxCreate: while an attempt holds the context
// lock, and when a waiter is about to look at the owner and its generation again.
// Null outside the tests of these races.
enum class CtxPause { kAttemptLocked, kWaiterLooks };
extern void (*ctxTestPause)(CtxPause where);
