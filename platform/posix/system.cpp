// SPDX-License-Identifier: MIT
// Threads, code page, temporary directory and library entry wiring of the Linux
// stand-in.

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix/control.h"
#include "platform/posix/lifetime.h"

namespace {

std::atomic<uint32_t> ansiCodePage{65001};

// Every module bound in this process (a test may hold the module's code both linked
// in and loaded), in binding order. Entries are called with the loader lock held, as
// the Windows loader does: an unbind then waits for a thread-exit notification that is
// still walking the list, instead of leaving it to call into an unmapped library.
struct BoundEntry {
  ModuleEntry entry;
  void* module;
};
constexpr int kMaxBound = 8;
std::recursive_mutex loaderLock;
BoundEntry bound[kMaxBound];
int boundCount = 0;

pthread_key_t exitKey;
pthread_once_t exitKeyOnce = PTHREAD_ONCE_INIT;
bool exitKeyMade = false;

void notifyAll(uint32_t reason) {
  std::lock_guard<std::recursive_mutex> lock(loaderLock);
  for (int i = 0; i < boundCount; ++i) bound[i].entry(bound[i].module, reason, nullptr);
}

void onThreadExit(void*) { notifyAll(3); }

void makeExitKey() { exitKeyMade = pthread_key_create(&exitKey, onThreadExit) == 0; }

// An unload unmaps onThreadExit: with the key gone, no thread that exits afterwards
// calls it. The loader lock waits out a notification that is already walking the list.
__attribute__((destructor)) void stopWatchingThreadsOnUnload() {
  if (posixProcessExiting() || !exitKeyMade) return;
  std::lock_guard<std::recursive_mutex> lock(loaderLock);
  pthread_key_delete(exitKey);
}

// Marks the calling thread so that its exit reaches the module entry.
void watchThread() {
  pthread_once(&exitKeyOnce, makeExitKey);
  if (pthread_getspecific(exitKey) == nullptr) pthread_setspecific(exitKey, &exitKey);
}

}  // namespace

int32_t platformInterlockedIncrement(volatile int32_t* counter) {
  return __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
}

int32_t platformInterlockedDecrement(volatile int32_t* counter) {
  return __atomic_sub_fetch(counter, 1, __ATOMIC_SEQ_CST);
}

namespace {
thread_local uint32_t threadId = 0;
}  // namespace

uint32_t platformCurrentThreadId() {
  if (threadId == 0) {
    threadId = static_cast<uint32_t>(syscall(SYS_gettid));
    watchThread();
  }
  return threadId;
}

void posixTakeThreadId(uint32_t id) {
  platformCurrentThreadId();
  threadId = id;
}

uint32_t platformCurrentThread() { return 0xFFFFFFFEu; }

namespace {
std::atomic<uint32_t> lastThreadSerial{0};
thread_local uint32_t threadSerial = 0;
thread_local bool threadEnding = false;
}  // namespace

uint32_t platformThreadSerial() {
  while (threadSerial == 0) threadSerial = lastThreadSerial.fetch_add(1) + 1;
  return threadSerial;
}

void platformMarkThreadEnding() { threadEnding = true; }
bool platformThreadEnding() { return threadEnding; }

uint32_t platformTempPath(char* buffer, uint32_t size) {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || dir[0] == '\0') dir = "/tmp";
  size_t length = std::strlen(dir);
  bool slash = dir[length - 1] == '/';
  size_t total = length + (slash ? 0 : 1);
  if (total + 1 > size) return 0;
  std::memcpy(buffer, dir, length);
  if (!slash) buffer[length] = '/';
  buffer[total] = '\0';
  return static_cast<uint32_t>(total);
}

bool platformIsLeadByte(uint8_t byte) {
  if (ansiCodePage.load() == 932) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  }
  return false;
}

bool platformSameFileName(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

void posixSetAnsiCodePage(uint32_t codePage) { ansiCodePage.store(codePage); }

void platformBindModuleEntry(ModuleEntry entry) {
  Dl_info info{};
  void* module = dladdr(reinterpret_cast<void*>(entry), &info) ? info.dli_fbase : nullptr;
  std::lock_guard<std::recursive_mutex> lock(loaderLock);
  if (boundCount == kMaxBound) return;
  bound[boundCount++] = BoundEntry{entry, module};
  entry(module, 1, nullptr);
}

void platformUnbindModuleEntry(ModuleEntry entry) {
  // As at ExitProcess, a process that is ending passes a reserved pointer, and does not
  // wait for the lock: the other threads may stand anywhere, inside an entry too.
  bool exiting = posixProcessExiting();
  std::unique_lock<std::recursive_mutex> lock(loaderLock, std::defer_lock);
  if (exiting) {
    (void)lock.try_lock();
  } else {
    lock.lock();
  }
  for (int i = 0; i < boundCount; ++i) {
    if (bound[i].entry != entry) continue;
    BoundEntry found = bound[i];
    for (int j = i + 1; j < boundCount; ++j) bound[j - 1] = bound[j];
    --boundCount;
    static int processEnds;
    found.entry(found.module, 0, exiting ? &processEnds : nullptr);
    return;
  }
}

void posixThreadAttach() {
  watchThread();
  notifyAll(2);
}
