// SPDX-License-Identifier: MIT
// Start-up and the per-thread value. The values are kept in a table keyed by the
// system's thread identifier rather than in compiler TLS, which is emulated on MinGW.
// A thread's entry goes when the thread ends (the kernel's own thread detach on
// Windows, a thread-exit key on POSIX), so the table does not grow with every thread
// that ever lived, and a new thread that gets an old identifier reads 0.

#include <atomic>
#include <map>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>

#include <mutex>
#endif

#include "toolkit/imgkernel/imgkernel.h"
#include "toolkit/imgkernel/memory.h"

namespace {

std::atomic<int32_t> startups{0};

#if defined(_WIN32)
// A slim lock needs nothing of the C runtime, so the loader's thread detach may take it.
SRWLOCK valuesLock = SRWLOCK_INIT;
struct ValuesGuard {
  ValuesGuard() { AcquireSRWLockExclusive(&valuesLock); }
  ~ValuesGuard() { ReleaseSRWLockExclusive(&valuesLock); }
};
uint32_t currentThread() { return GetCurrentThreadId(); }
void watchThread() {}
#else
std::mutex valuesMutex;
struct ValuesGuard {
  std::lock_guard<std::mutex> lock{valuesMutex};
};
uint32_t currentThread() { return static_cast<uint32_t>(pthread_self()); }
#endif

// Never destroyed: a thread may end while the process exits.
std::map<uint32_t, uint32_t>& values() {
  static auto* table = new std::map<uint32_t, uint32_t>;
  return *table;
}

void forgetThread(uint32_t thread) {
  ValuesGuard guard;
  values().erase(thread);
}

#if !defined(_WIN32)
pthread_key_t exitKey;
pthread_once_t exitKeyOnce = PTHREAD_ONCE_INIT;

void onThreadExit(void* thread) {
  forgetThread(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(thread)));
}

void makeExitKey() { pthread_key_create(&exitKey, onThreadExit); }

// The key's value is the thread's identifier; it is never null for a thread of ours.
void watchThread() {
  pthread_once(&exitKeyOnce, makeExitKey);
  if (pthread_getspecific(exitKey) == nullptr) {
    pthread_setspecific(exitKey, reinterpret_cast<void*>(static_cast<uintptr_t>(currentThread())));
  }
}
#endif

}  // namespace

extern "C" {

int32_t CUT_STDCALL kernelStartup() {
  startups.fetch_add(1);
  return 1;
}

int32_t CUT_STDCALL kernelTestStartupCount() { return startups.load(); }

uint32_t CUT_STDCALL kernelGetThreadValue() {
  ValuesGuard guard;
  auto found = values().find(currentThread());
  return found == values().end() ? 0 : found->second;
}

int32_t CUT_STDCALL kernelSetThreadValue(uint32_t value) {
  watchThread();
  ValuesGuard guard;
  values()[currentThread()] = value;
  return 1;
}

int32_t CUT_STDCALL kernelTestThreadValues() {
  ValuesGuard guard;
  return static_cast<int32_t>(values().size());
}

#if defined(_WIN32)
// At process end the spare blocks stay: another thread may have died holding the
// heap's lock, and the system takes the memory back anyway.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_THREAD_DETACH) forgetThread(GetCurrentThreadId());
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) kernelReleaseSpareBlocks();
  return TRUE;
}
#endif
}
