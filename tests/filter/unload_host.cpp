// SPDX-License-Identifier: MIT
// A C++ host that loads the module, uses it on three threads and unloads it, with the
// module's libraries really unmapped afterwards (a C++ host holds nothing else of
// them). Then a thread that used the module exits, and the host's own fault handler
// takes the host's own fault: neither may reach the unloaded code.
//
// unload_host LIBRARY: exit status 0 when all of that holds.

#include <dlfcn.h>
#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "include/cutfilter.h"

namespace {

sigjmp_buf hostProbe;
std::atomic<int> hostFaults{0};

void hostHandler(int, siginfo_t*, void*) {
  ++hostFaults;
  siglongjmp(hostProbe, 1);
}

__attribute__((noinline, no_sanitize("undefined"))) int readLowAddress() {
  static volatile uintptr_t address = 16;
  return *reinterpret_cast<volatile int*>(address);
}

// The module and the platform stand-in it pulled in. (The imaging kernel is the
// toolkit's and stays: its C++ runtime symbols are unique ones, which glibc never
// unloads.)
bool anyMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  bool found = false;
  while (std::getline(maps, line)) {
    for (const char* name : {"libcutfilter.so", "libcutplatform.so"}) {
      if (line.find(name) != std::string::npos) {
        std::fprintf(stderr, "still mapped: %s\n", line.c_str());
        found = true;
      }
    }
  }
  return found;
}

int fail(const char* what) {
  std::fprintf(stderr, "unload_host: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: unload_host LIBRARY");
  struct sigaction action {};
  action.sa_sigaction = hostHandler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);

  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return fail(dlerror());
  auto info = reinterpret_cast<CutInfoFn>(dlsym(library, "fltInfo"));
  auto load = reinterpret_cast<CutLoadFn>(dlsym(library, "fltLoad"));
  if (info == nullptr || load == nullptr) return fail("exports missing");

  // A load installs the module's fault guard. Its thread ends before the unload.
  std::thread loader([&] {
    LoadRequest request{};
    request.name = "no such file.cut";
    if (load(&request) != CUT_ERROR_FILE_OPEN) std::fprintf(stderr, "unexpected load status\n");
  });
  loader.join();

  // This thread has made a request and ends only after the unload.
  std::atomic<bool> requested{false}, unloaded{false};
  std::thread late([&] {
    InfoRequest request{};
    FileInfo fileInfo{};
    request.fileInfo = &fileInfo;
    if (info(&request) != CUT_ERROR_FILE_FORMAT) std::fprintf(stderr, "unexpected info status\n");
    requested.store(true);
    while (!unloaded.load()) std::this_thread::yield();
  });
  while (!requested.load()) std::this_thread::yield();
  bool closed = dlclose(library) == 0;
  bool mapped = anyMapped();
  unloaded.store(true);
  late.join();
  if (!closed) return fail("dlclose failed");
  if (mapped) return fail("the module's libraries are still mapped after dlclose");

  if (sigsetjmp(hostProbe, 1) == 0) readLowAddress();
  if (hostFaults.load() != 1) return fail("the host's handler did not take its own fault");
  std::puts("unloaded: no library left mapped, the late thread exited, the host's handler ran");
  return 0;
}
