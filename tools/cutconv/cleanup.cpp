// SPDX-License-Identifier: MIT
#include "tools/cutconv/cleanup.h"

#include <mutex>
#include <set>

#include "tools/cutconv/system.h"

namespace cutconv {

namespace {

std::shared_mutex& cleanupMutex() {
  static auto* mutex = new std::shared_mutex;
  return *mutex;
}

// The list itself, for holders that add and remove at once.
std::mutex& listMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::set<std::string>& temporaries() {
  static auto* paths = new std::set<std::string>;
  return *paths;
}

void removeTemporaries() {
  // Locked for good: the process ends next, and nothing may list or rename meanwhile.
  std::unique_lock<std::shared_mutex>(cleanupMutex()).release();
  for (const std::string& path : temporaries()) sys::removeFile(path);
}

}  // namespace

void startSignalCleanup() { sys::watchInterrupts(removeTemporaries); }

CleanupHold holdCleanup() { return CleanupHold(cleanupMutex()); }

void listTemporary(const std::string& path) {
  std::lock_guard<std::mutex> lock(listMutex());
  temporaries().insert(path);
}

void unlistTemporary(const std::string& path) {
  std::lock_guard<std::mutex> lock(listMutex());
  temporaries().erase(path);
}

}  // namespace cutconv
