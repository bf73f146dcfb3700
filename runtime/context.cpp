// Thread contexts and their lifetime. contextLock may be held while the registry lock
// is taken, never the reverse; the registry runs ctxDestroy with its lock released.

#include "runtime/context.h"

#include <cstring>

#include "filter/records.h"
#include "kernel/kernel.h"
#include "platform/platform.h"
#include "runtime/hotkey.h"
#include "runtime/registry.h"

SpinLock contextLock;
uint32_t contextOwner = kNoOwner;
int32_t liveContexts = 0;

namespace {

uint8_t* contextOf(uint32_t word) {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(word));
}

void storeFunction(uint8_t* context, uint32_t offset, const void* function) {
  store32(context, offset, pointerWord(function));
}

void fill(uint8_t* context) {
  storeFunction(context, kCtxOpen, reinterpret_cast<const void*>(&kernelFileOpen));
  storeFunction(context, kCtxRead, reinterpret_cast<const void*>(&kernelFileRead));
  storeFunction(context, kCtxWrite, reinterpret_cast<const void*>(&kernelFileWrite));
  storeFunction(context, kCtxSeek, reinterpret_cast<const void*>(&kernelFileSeek));
  storeFunction(context, kCtxClose, reinterpret_cast<const void*>(&kernelFileClose));
  constexpr int32_t kSettings[] = {7, 150, 150, 1, 0x7FFFFFFF, 0, 0, -100, 1};
  for (uint32_t i = 0; i < sizeof(kSettings) / sizeof(kSettings[0]); ++i) {
    store32(context, kCtxSettingsWords + 4 * i, static_cast<uint32_t>(kSettings[i]));
  }
  platformTempPath(reinterpret_cast<char*>(context + kCtxTempDir), kCtxTempDirSize);
}

// Creates the context under contextLock. Returns 1 on success, 0 on failure, and -1
// when the owner is stale: a concurrent release removed its last slot and has not
// yet run the destructor that returns contextOwner to -1.
int32_t tryCreate() {
  SpinGuard guard(contextLock);
  if (liveContexts == 0) {
    kernelStartup();
    hotkeyRegisterClass();
  }
  bool madeOwner = false;
  if (contextOwner == kNoOwner) {
    __atomic_store_n(&contextOwner, regCreateOwner(ctxDestroy), __ATOMIC_RELEASE);
    if (contextOwner == kNoOwner) return 0;
    madeOwner = true;
  }
  auto* context = static_cast<uint8_t*>(kernelAllocZeroed(kThreadContextSize, 1));
  if (context != nullptr && regSetValue(contextOwner, pointerWord(context)) == 1) {
    fill(context);
    store32(context, kCtxKernelValue, kernelGetThreadValue());
    ++liveContexts;
    return 1;
  }
  // A context the thread could not find again is no context: give it back.
  if (context != nullptr) kernelFree(context);
  if (madeOwner) {
    regDestroyOwner(contextOwner);
    __atomic_store_n(&contextOwner, kNoOwner, __ATOMIC_RELEASE);
    return 0;
  }
  return regOwnerListed(contextOwner) ? 0 : -1;
}

// The calling thread's context; the caller holds contextLock.
uint8_t* lockedLookup() {
  return contextOwner == kNoOwner ? nullptr : contextOf(regGetValue(contextOwner));
}

}  // namespace

int32_t ctxCreate() {
  int32_t result;
  while ((result = tryCreate()) < 0) {
    // The pending destructor needs contextLock, which tryCreate has released.
  }
  return result;
}

// Takes no context lock: the hot-key window procedure runs this while ctxDestroy
// holds it. A stale owner handle is answered with 0 by the registry.
uint8_t* ctxFind() {
  return contextOf(regGetValue(__atomic_load_n(&contextOwner, __ATOMIC_ACQUIRE)));
}

uint8_t* ctxCurrent() {
  if (uint8_t* context = ctxFind()) return context;
  if (ctxCreate() != 1) return nullptr;
  return ctxFind();
}

void ctxApplySettings(const uint8_t* settings) {
  if (settings == nullptr) return;
  spinAcquire(contextLock);
  uint8_t* context = lockedLookup();
  if (context == settings) {
    spinRelease(contextLock);
    return;
  }
  if (context == nullptr) {
    spinRelease(contextLock);
    if (ctxCreate() != 1) return;
    spinAcquire(contextLock);
    context = lockedLookup();
    if (context == nullptr) {
      spinRelease(contextLock);
      return;
    }
  }
  std::memcpy(context + kCtxCopiedFirst, settings + kCtxCopiedFirst,
              kCtxCopiedEnd - kCtxCopiedFirst);
  kernelSetThreadValue(load32(settings, kCtxKernelValue));
  spinRelease(contextLock);
}

void ctxDestroy(uint32_t contextWord) {
  SpinGuard guard(contextLock);
  uint8_t* context = contextOf(contextWord);
  if (context != nullptr) {
    if (load32(context, kCtxHotkeyWindow) != 0) hotkeyRemove(context);
    kernelFree(context);
  }
  if (--liveContexts == 0) {
    __atomic_store_n(&contextOwner, kNoOwner, __ATOMIC_RELEASE);
    hotkeyUnregisterClass();
  }
}
