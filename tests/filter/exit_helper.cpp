// A host that ends its process while worker threads are inside fltLoad. Run by the
// exit tests, which wait for it with a time limit: a module that takes a lock at
// process exit hangs here.
//
//   exit_helper exit|return
//
// On Windows the process ends through ExitProcess (or a return from main, which
// calls it), which kills the workers wherever they stand. Linux's exit() leaves other
// threads running, so the workers are first parked where they stand by a signal whose
// handler never returns, inside a lock of the module or not.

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

#include "toolkit/host/images.h"
#include "toolkit/host/module.h"

namespace {

FilterModule module;
std::atomic<int> loads{0};

void work() {
  host::MemoryFiles files;
  host::Image image;
  image.width = 64;
  image.height = 16;
  image.pixels.resize(64 * 16);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i / 3);
  host::saveImage(module, "w.cut", files.table(), image);
  for (;;) {
    host::Image loaded;
    host::loadImage(module, "w.cut", files.table(), loaded);
    ++loads;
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
  std::string error;
  if (!hostLoadModule(hostDefaultModulePath(), module, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
#if !defined(_WIN32)
  struct sigaction action {};
  action.sa_handler = park;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
#endif
  constexpr int kWorkers = 4;
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) workers.emplace_back(work);
  while (loads.load() < 100) std::this_thread::yield();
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
