// SPDX-License-Identifier: MIT
// Thread contexts and their lifetime. contextLock may be held while the registry lock
// is taken, never the reverse; the registry runs ctxDestroy with its lock released.

#include "runtime/context.h"

#include <atomic>
#include <cstring>

#include "abi/records.h"
#include "kernel/kernel.h"
#include "platform/platform.h"
#include "runtime/hotkey.h"
#include "runtime/registry.h"
#include "runtime/spinlock.h"

namespace {

SpinLock contextLock;
// Changed under contextLock; read without it by ctxFind and by a waiting ctxCreate.
std::atomic<uint32_t> contextOwner{kNoOwner};
std::atomic<int32_t> liveContexts{0};
// Counts every store to contextOwner, so that a waiter can tell a new owner from the
// one it waits on when a freed node comes back at the same address.
std::atomic<uint32_t> ownerGeneration{0};
uint32_t contextSerial = 0;  // under contextLock

void pauseFor(CtxPause where) {
  if (ctxTestPause != nullptr) ctxTestPause(where);
}

void setContextOwner(uint32_t owner) {
  ownerGeneration.fetch_add(1, std::memory_order_release);
  contextOwner.store(owner, std::memory_order_release);
}

void storeFunction(uint8_t* context, uint32_t offset, const void* function) {
  store32(context, offset, pointerWord(function));
}

void fill(uint8_t* context) {
  storeFunction(context, layout::ThreadContext::kOpen,
                reinterpret_cast<const void*>(&kernelFileOpen));
  storeFunction(context, layout::ThreadContext::kRead,
                reinterpret_cast<const void*>(&kernelFileRead));
  storeFunction(context, layout::ThreadContext::kWrite,
                reinterpret_cast<const void*>(&kernelFileWrite));
  storeFunction(context, layout::ThreadContext::kSeek,
                reinterpret_cast<const void*>(&kernelFileSeek));
  storeFunction(context, layout::ThreadContext::kClose,
                reinterpret_cast<const void*>(&kernelFileClose));
  for (uint32_t i = 0; i < layout::ThreadContext::kSettingsCount; ++i) {
    store32(context, layout::ThreadContext::kSettingsWords + 4 * i,
            static_cast<uint32_t>(kContextDefaultSettings[i]));
  }
  platformTempPath(reinterpret_cast<char*>(context + layout::ThreadContext::kTempDir),
                   layout::ThreadContext::kTempDirSize);
}

enum class Attempt {
  kMade,
  kNoMemory,
  // The owner vanished under the attempt: either a concurrent thread exit dropped the
  // owner this attempt had just made (still empty, so any release removes it), or a
  // release removed the last slot of the owner found and has yet to run the destructor
  // that returns contextOwner to -1.
  kOwnerVanished,
};

// One attempt at creating the calling thread's context, under contextLock. When the
// owner vanished, its handle is in *vanished and the owner generation then in
// *generation.
Attempt tryCreate(uint32_t* vanished, uint32_t* generation) {
  SpinGuard guard(contextLock);
  pauseFor(CtxPause::kAttemptLocked);
  bool registeredClass = false;
  if (liveContexts == 0) {
    kernelStartup();
    registeredClass = hotkeyRegisterClass(ctxFind) == 1;
  }
  bool madeOwner = false;
  if (contextOwner == kNoOwner) {
    setContextOwner(regCreateOwner(ctxDestroy));
    if (contextOwner == kNoOwner) {
      if (registeredClass) hotkeyUnregisterClass();
      return Attempt::kNoMemory;
    }
    madeOwner = true;
  }
  auto* context = static_cast<uint8_t*>(kernelAllocZeroed(layout::ThreadContext::kSize, 1));
  if (context != nullptr && regSetValue(contextOwner, pointerWord(context)) == 1) {
    fill(context);
    store32(context, layout::ThreadContext::kKernelValue, kernelGetThreadValue());
    ++liveContexts;
    return Attempt::kMade;
  }
  // A context the thread could not find again is no context: give it back.
  if (context != nullptr) kernelFree(context);
  // No context is alive that this attempt did not find, so the class goes again.
  if (registeredClass) hotkeyUnregisterClass();
  bool listed = regOwnerListed(contextOwner);
  *vanished = contextOwner;
  *generation = ownerGeneration.load(std::memory_order_acquire);
  if (madeOwner) {
    // Nobody else can hold a slot of an owner made under this lock, so it is ours to
    // drop whether a release already freed it or not.
    if (listed) regDestroyOwner(contextOwner);
    setContextOwner(kNoOwner);
  }
  return listed ? Attempt::kNoMemory : Attempt::kOwnerVanished;
}

// The calling thread's context; the caller holds contextLock.
uint8_t* lockedLookup() {
  return contextOwner == kNoOwner ? nullptr : pointerFromWord<uint8_t*>(regGetValue(contextOwner));
}

bool ownerUnchanged(uint32_t vanished, uint32_t generation) {
  pauseFor(CtxPause::kWaiterLooks);
  return contextOwner.load(std::memory_order_acquire) == vanished &&
         ownerGeneration.load(std::memory_order_acquire) == generation;
}

}  // namespace

void (*ctxTestPause)(CtxPause where) = nullptr;

int32_t ctxCreate() {
  // A context that an ended thread of this identifier left is no one's.
  regReleaseEnded();
  Attempt result;
  uint32_t vanished, generation;
  while ((result = tryCreate(&vanished, &generation)) == Attempt::kOwnerVanished) {
    // A pending destructor needs contextLock: wait outside it, or the retries starve
    // it. Its store of -1 moves the generation on, so a new owner whose node took the
    // vanished one's address ends the wait as well.
    while (ownerUnchanged(vanished, generation)) __asm__ __volatile__("pause");
  }
  return result == Attempt::kMade ? 1 : 0;
}

// Takes no context lock: the hot-key window procedure runs this while ctxDestroy
// holds it. A stale owner handle is answered with 0 by the registry.
uint8_t* ctxFind() {
  return pointerFromWord<uint8_t*>(regGetValue(contextOwner.load(std::memory_order_acquire)));
}

uint8_t* ctxCurrent() {
  if (uint8_t* context = ctxFind()) return context;
  if (ctxCreate() != 1) return nullptr;
  return ctxFind();
}

// Counts the request with contextLock held and the thread's context in hand, and
// applies what was copied. A request nested in another one on this thread keeps the
// outer table to give back.
void RequestSettings::applyLocked(uint8_t* context, const Copied* copied) {
  uint32_t depth = load32(context, layout::ThreadContext::kRequestDepth);
  context_ = context;
  // Numbered by its first counted request: a new context is all zero there.
  if (load32(context, layout::ThreadContext::kSerial) == 0) {
    store32(context, layout::ThreadContext::kSerial, ++contextSerial);
  }
  serial_ = load32(context, layout::ThreadContext::kSerial);
  store32(context, layout::ThreadContext::kRequestDepth, depth + 1);
  if (copied == nullptr) return;
  if (depth > 0) {
    std::memcpy(previous_, context + layout::ThreadContext::kCopiedFirst, kCopiedSize);
    restore_ = true;
  }
  std::memcpy(context + layout::ThreadContext::kCopiedFirst, copied->words, kCopiedSize);
}

struct RequestSettings::CopyJob {
  const uint8_t* settings;
  Copied* copied;
};

int32_t RequestSettings::copy(void* job) {
  auto* j = static_cast<CopyJob*>(job);
  std::memcpy(j->copied->words, j->settings + layout::ThreadContext::kCopiedFirst, kCopiedSize);
  j->copied->kernelValue = load32(j->settings, layout::ThreadContext::kKernelValue);
  return 1;
}

bool RequestSettings::apply(const uint8_t* settings) {
  if (settings == nullptr) {
    // Nothing to apply and nothing to create; a context already there counts the request.
    if (ctxFind() != nullptr) {
      SpinGuard guard(contextLock);
      if (uint8_t* context = lockedLookup()) applyLocked(context, nullptr);
    }
    return true;
  }
  // The thread's own context as settings is nothing to copy. Any other record is the
  // host's memory, which may fault: read it while nothing is held.
  Copied copied;
  const bool own = settings == ctxFind();
  if (!own) {
    CopyJob job{settings, &copied};
    bool faulted = false;
    platformGuardedCall(copy, &job, &faulted);
    if (faulted) {
      unreadable_ = true;
      return false;
    }
  }
  for (bool created = false;; created = true) {
    {
      SpinGuard guard(contextLock);
      if (uint8_t* context = lockedLookup()) {
        applyLocked(context, own ? nullptr : &copied);
        break;
      }
    }
    // Only the thread's own release takes a context it just made.
    if (created || ctxCreate() != 1) return false;
  }
  if (!own) {
    if (restore_) previousKernelValue_ = kernelGetThreadValue();
    kernelSetThreadValue(copied.kernelValue);
  }
  return true;
}

RequestSettings::RequestSettings(const uint8_t* settings) : applied_(apply(settings)) {}

RequestSettings::~RequestSettings() { restore(); }

void RequestSettings::restore() {
  if (context_ != nullptr) {
    uint8_t* context = context_;
    context_ = nullptr;
    if (restore_) kernelSetThreadValue(previousKernelValue_);
    SpinGuard guard(contextLock);
    // A request that released its own thread's context has nothing to give back, also
    // when the thread's new context took the old one's address.
    if (lockedLookup() == context && load32(context, layout::ThreadContext::kSerial) == serial_) {
      if (restore_) {
        std::memcpy(context + layout::ThreadContext::kCopiedFirst, previous_, kCopiedSize);
      }
      store32(context, layout::ThreadContext::kRequestDepth,
              load32(context, layout::ThreadContext::kRequestDepth) - 1);
    }
  }
  releaseIfEnding();
}

// A thread past its exit notification gets no notification that would release what
// its requests make now: the last request to end releases it.
void RequestSettings::releaseIfEnding() {
  if (!platformThreadEnding()) return;
  bool idle;
  {
    SpinGuard guard(contextLock);
    uint8_t* context = lockedLookup();
    idle = context != nullptr && load32(context, layout::ThreadContext::kRequestDepth) == 0;
  }
  if (idle) regRelease(false);
}

void ctxDestroy(uint32_t contextWord) {
  SpinGuard guard(contextLock);
  uint8_t* context = pointerFromWord<uint8_t*>(contextWord);
  if (context != nullptr) {
    if (load32(context, layout::ThreadContext::kHotkeyWindow) != 0) hotkeyRemove(context);
    kernelFree(context);
  }
  if (--liveContexts == 0) {
    setContextOwner(kNoOwner);
    hotkeyUnregisterClass();
  }
}

uint32_t ctxOwner() { return contextOwner.load(); }
int32_t ctxLiveCount() { return liveContexts.load(); }
