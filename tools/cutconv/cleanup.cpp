#include "tools/cutconv/cleanup.h"

#include <set>

#include "tools/cutconv/system.h"

namespace cutconv {

namespace {

std::mutex& cleanupMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::set<std::string>& temporaries() {
  static auto* paths = new std::set<std::string>;
  return *paths;
}

void removeTemporaries() {
  // Locked for good: the process ends next, and nothing may list or rename meanwhile.
  holdCleanup().release();
  for (const std::string& path : temporaries()) sys::removeFile(path);
}

}  // namespace

void startSignalCleanup() { sys::watchInterrupts(removeTemporaries); }

std::unique_lock<std::mutex> holdCleanup() { return std::unique_lock<std::mutex>(cleanupMutex()); }

void listTemporary(const std::string& path) { temporaries().insert(path); }

void unlistTemporary(const std::string& path) { temporaries().erase(path); }

}  // namespace cutconv
