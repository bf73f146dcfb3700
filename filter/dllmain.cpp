// SPDX-License-Identifier: MIT
// The library entry: contexts are made lazily, so only the detach reasons do work.

#include "filter/exports.h"
#include "platform/platform.h"
#include "runtime/registry.h"

namespace {
constexpr uint32_t kProcessDetach = 0;
constexpr uint32_t kThreadDetach = 3;
}  // namespace

extern "C" int32_t CUT_STDCALL DllMain(void*, uint32_t reason, void* reserved) {
  // A reserved pointer at process detach means the process is ending: its other
  // threads are gone, maybe inside a lock of ours, and the memory goes with it. Only
  // an unload (null) releases.
  if (reason == kProcessDetach && reserved == nullptr) regRelease(true);
  if (reason == kThreadDetach) regThreadEnds();
  return 1;
}

#if !defined(_WIN32)
namespace {
__attribute__((constructor)) void bindEntry() { platformBindModuleEntry(DllMain); }
__attribute__((destructor)) void unbindEntry() { platformUnbindModuleEntry(DllMain); }
}  // namespace
#endif
