// SPDX-License-Identifier: MIT
// A host that ends its process while worker threads are inside the module. Run by the
// exit tests, which wait for it with a time limit: a module that takes a lock at
// process exit hangs here.
//
//   exit_helper exit|return        loads the module as a toolkit does (or finds it
//                                  preloaded)
//   exit_helper_linked exit|return the same, linked against the module
//
// On Windows the process ends through ExitProcess (or a return from main, which
// calls it), which kills the workers wherever they stand. Linux's exit() leaves other
// threads running, so the workers are first parked where they stand by a signal whose
// handler never returns, inside a lock of the module or not.
//
// The workers ask fltInfo over and over through an I/O table that allocates nothing,
// and are stopped only once each has made many requests: past its first, which
// allocates its context, and past the first use of each thread-local variable, which
// the dynamic loader allocates. A thread stopped inside the C runtime's heap or the
// loader can hang a process's exit by itself, module or not (a MinGW program under
// Wine, glibc's exit), and would hide what this program looks for.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "toolkit/host/io_tables.h"
#include "toolkit/host/module.h"

namespace {

FilterModule module;
constexpr int kWorkers = 4;
std::atomic<int> requests[kWorkers];

// One small CUT file, three rows of two pixels, read through a position of the
// worker's own.
const uint8_t kFile[] = {2, 0, 3, 0, 0, 0, 3, 0, 0x82, 7, 0, 3, 0, 0x82, 8, 0, 3, 0, 0x82, 9, 0};

uint32_t& positionOf(uint32_t user) {
  return *reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(user));
}

int32_t CUTFILTER_CALL fileOpen(const char*, uint32_t, uint32_t, uint32_t) { return 1; }
int32_t CUTFILTER_CALL fileRead(int32_t, void* buffer, uint32_t count, uint32_t user) {
  uint32_t& at = positionOf(user);
  uint32_t left = sizeof(kFile) - std::min<uint32_t>(at, sizeof(kFile));
  uint32_t n = std::min(count, left);
  std::memcpy(buffer, kFile + at, n);
  at += n;
  return static_cast<int32_t>(n);
}
int32_t CUTFILTER_CALL fileWrite(int32_t, const void*, uint32_t count, uint32_t) {
  return static_cast<int32_t>(count);
}
int32_t CUTFILTER_CALL fileSeek(int32_t, int32_t offset, uint32_t origin, uint32_t user) {
  uint32_t& at = positionOf(user);
  at = origin == 0 ? static_cast<uint32_t>(offset) : at + static_cast<uint32_t>(offset);
  return static_cast<int32_t>(at);
}
int32_t CUTFILTER_CALL fileClose(int32_t, uint32_t) { return 1; }

void work(int worker) {
  uint32_t position = 0;
  auto user = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&position));
  ThreadContext settings = host::makeSettings(
      IoTable{fileOpen, fileRead, fileWrite, fileSeek, fileClose, user, user, user, user, user});
  FileInfo info{};
  InfoRequest request{};
  request.handle = 1;
  request.fileInfo = &info;
  request.settings = &settings;
  for (;;) {
    position = 0;
    module.info(&request);
    ++requests[worker];
  }
}

#if !defined(_WIN32)
std::atomic<int> parked{0};

void park(int) {
  ++parked;
  sigset_t none;
  sigemptyset(&none);
  for (;;) sigsuspend(&none);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  bool viaReturn = argc > 1 && std::strcmp(argv[1], "return") == 0;
#if defined(CUT_EXIT_HELPER_LINKED)
  module.info = fltInfo;
#else
  std::string error;
  if (!hostLoadModule(hostDefaultModulePath(), module, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
#endif
#if !defined(_WIN32)
  struct sigaction action {};
  action.sa_handler = park;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
#endif
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) workers.emplace_back(work, i);
  for (int i = 0; i < kWorkers; ++i) {
    while (requests[i].load() < 200) std::this_thread::yield();
  }
  std::mt19937 random(static_cast<unsigned>(std::random_device{}()));
  std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
#if !defined(_WIN32)
  for (auto& t : workers) pthread_kill(t.native_handle(), SIGUSR1);
  while (parked.load() < kWorkers) std::this_thread::yield();
#endif
  // The workers never end: the process must, without joining them.
  for (auto& t : workers) t.detach();
  if (viaReturn) return 0;
  std::exit(0);
}
