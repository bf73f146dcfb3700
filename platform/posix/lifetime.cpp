// SPDX-License-Identifier: MIT
// The stand-in's one test for process exit: exit among the calling thread's frames.

#include "platform/posix/lifetime.h"

#include <dlfcn.h>
#include <link.h>
#include <unwind.h>

#include <cstdint>

namespace {

struct Search {
  const void* exitStart;
  const void* exitEnd;
  int framesLeft;
  bool found;
};

_Unwind_Reason_Code visit(_Unwind_Context* context, void* arg) {
  auto* search = static_cast<Search*>(arg);
  int beforeInstruction = 0;
  uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
  // A return address points past the call, which is exit's last instruction: it never
  // returns.
  auto* at = reinterpret_cast<const char*>(ip - (beforeInstruction ? 0 : 1));
  if (at >= search->exitStart && at < search->exitEnd) {
    search->found = true;
    return _URC_END_OF_STACK;
  }
  return --search->framesLeft > 0 ? _URC_NO_REASON : _URC_END_OF_STACK;
}

// Where the C library's exit lies. The program's own address for exit can be a stub of
// its own, and the C library can come before this library in the search order, so the
// symbol is asked of the C library itself.
bool findExit(const char*& start, const char*& end) {
  void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (libc == nullptr) return false;
  void* code = dlsym(libc, "exit");
  dlclose(libc);
  Dl_info info{};
  void* entry = nullptr;
  if (code == nullptr || dladdr1(code, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr ||
      info.dli_saddr != code) {
    return false;
  }
  start = static_cast<const char*>(code);
  end = start + static_cast<const ElfW(Sym)*>(entry)->st_size;
  return true;
}

}  // namespace

bool posixProcessExiting() {
  const char* start = nullptr;
  const char* end = nullptr;
  if (!findExit(start, end)) return false;
  // exit's frame lies under the exit handlers and the loader's destructor walk: a few
  // frames from here, well inside this bound.
  Search search{start, end, 64, false};
  _Unwind_Backtrace(visit, &search);
  return search.found;
}
